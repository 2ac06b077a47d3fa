// Windows path rules of the opener, on UTF-16 text so lengths count as
// Windows counts them: dropping the verbatim "\\?\" prefix when the path means
// the same without it, making a path absolute, and grouping the items to
// reveal by their parent folder. The OS calls come in as functions so the
// rules run (and are tested) on every target.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quenlith::platform::windows {

inline constexpr std::size_t kMaxPath = 260;  // MAX_PATH, terminating NUL included

// "\\?\C:\dir" becomes "C:\dir" and "\\?\UNC\server\share\dir" becomes
// "\\server\share\dir" when the plain form names the same file: every
// component a plain file name (no reserved device name, no "." or "..", no
// trailing dot or space, none of <>:"/|?* or control characters) and the
// whole shorter than MAX_PATH. Anything else is returned unchanged.
std::u16string SimplifyVerbatimPath(std::u16string_view path);

// GetFullPathNameW, or a stand-in.
using FullPathFn = std::function<Result<std::u16string>(const std::u16string&)>;

// An empty path fails; a verbatim path is taken as it is (and fails when it
// holds a NUL); any other path goes through `full_path`.
Result<std::u16string> MakeAbsolute(std::u16string_view path, const FullPathFn& full_path);

// The folder that holds `path` ("C:\a\b" -> "C:\a", "C:\a" -> "C:\"), or
// nothing for a root ("C:\", "\\server\share").
std::optional<std::u16string> ParentFolder(std::u16string_view path);

struct FolderItems {
    std::u16string folder;
    std::vector<std::u16string> items;
};

using ExistsFn = std::function<bool(const std::u16string&)>;

// Steps before the shell calls of reveal_item_in_dir: each path simplified,
// made absolute and checked to exist (the first failure wins), then grouped
// by parent folder in order of first appearance.
Result<std::vector<FolderItems>> PrepareReveal(const std::vector<std::string>& paths, const FullPathFn& full_path,
                                               const ExistsFn& exists);

}  // namespace quenlith::platform::windows
