// The system opener: hands URLs and paths to the desktop's default programs.
// The shell calls OpenUrl for every navigation it refuses; the page reaches
// the same launch through the service's commands, behind the allow-list and
// the service's own scope.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "host/service.h"

namespace quenlith::opener {

struct OpenerOptions {
    // Adds the click script that sends "_blank", Ctrl- and Shift-clicks on
    // web, mail and telephone links to open_url.
    bool open_links_on_click = false;
};

// Service "opener" with the commands open_url, open_path and reveal_item_in_dir.
host::Service MakeSystemOpener(OpenerOptions options);

// The shell's own launch: no scope check, synchronous (it returns once the
// desktop accepted or refused the launch). "inAppBrowser" means no program.
Result<void> OpenUrl(std::string_view target, std::optional<std::string_view> program = std::nullopt);

}  // namespace quenlith::opener
