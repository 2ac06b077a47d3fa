// Handing URLs and paths to the desktop: the default handler, a named
// program, or the file manager.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quenlith::platform {

// The schemes the shell hands to the system when it refuses a navigation:
// http, https, mailto and tel (ASCII case-insensitive). Others are refused.
bool IsHandOffScheme(std::string_view url);

// Opens `target` with the desktop's default handler. A folder opens in the
// file manager; a URL goes to the handler of its scheme; any other text is
// taken as a path. Returns when the desktop has accepted or refused the launch.
Result<void> LaunchDefault(std::string_view target);

// Starts `program` with `target` as its one argument; no shell is involved.
Result<void> LaunchWithProgram(std::string_view target, std::string_view program);

// Opens one file-manager window on `folder` with `items` (absolute paths
// inside it) selected; without a file-manager service, opens the folder with
// its default handler.
Result<void> RevealItems(std::string_view folder, const std::vector<std::string>& items);

}  // namespace quenlith::platform
