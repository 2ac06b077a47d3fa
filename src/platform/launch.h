// Handing URLs and paths to the desktop: the default handler, a named
// program, or the file manager.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/schemes.h"

namespace quenlith::platform {

// Whether the text `url` starts with a scheme the shell hands to the system
// (url::IsHandOffScheme, compared ASCII case-insensitively).
inline bool IsHandOffScheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return url::IsHandOffScheme(scheme);
}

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
