// Giving a downloaded file its name in the download folder: names that fit
// the file system, and never replacing a file that is already there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quenlith::platform {

inline constexpr std::size_t kMaxFileNameBytes = 255;   // NAME_MAX of the usual Linux file systems

// `name` shortened to at most `max_bytes` bytes: the end of the stem goes,
// cut on a UTF-8 character boundary, and a short extension is kept.
std::string FitFileName(std::string_view name, std::size_t max_bytes = kMaxFileNameBytes);

// "report.pdf", "report (1).pdf", "report (2).pdf", ... for n = 0, 1, 2, ..., each fitted.
std::string NumberedName(std::string_view name, int n);

// rename(2) that refuses to replace (EEXIST); fails with EINVAL where the
// file system cannot do that.
using RenameNoReplaceFn = int (*)(const char* from, const char* to);
int KernelRenameNoReplace(const char* from, const char* to);

// Moves the finished file `temp` into `folder` under the first of
// NumberedName(name, 0, 1, ...) that no file has, without ever replacing one
// (also on file systems without hard links or RENAME_NOREPLACE). Returns the
// name used.
Result<std::string> MoveIntoPlace(const std::string& temp, const std::string& folder, std::string_view name,
                                  RenameNoReplaceFn rename_no_replace = KernelRenameNoReplace);

}  // namespace quenlith::platform
