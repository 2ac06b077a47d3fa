// The opener's commands and launch rule, with the desktop calls passed in so
// the decisions can be exercised without starting programs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/service.h"
#include "services/opener/reveal_paths.h"

namespace quenlith::opener {

struct OpenerLauncher {
    std::function<Result<void>(std::string_view target)> open_default;
    std::function<Result<void>(std::string_view target, std::string_view program)> open_with;
    std::function<Result<std::vector<RevealGroup>>(const std::vector<std::string>& paths)> prepare_reveal;
    std::function<Result<void>(const RevealGroup& group)> reveal;
};

// The running system's launcher.
OpenerLauncher SystemLauncher();

// Opens `target` with `program`, or with its default handler when no program
// (or "inAppBrowser") is named. No scope check.
Result<void> Launch(const OpenerLauncher& launcher, std::string_view target,
                    std::optional<std::string_view> program);

// open_url, open_path and reveal_item_in_dir; std::nullopt for any other name.
std::optional<host::CommandReply> HandleOpenerCommand(const host::CommandCall& call,
                                                      const OpenerLauncher& launcher);

}  // namespace quenlith::opener
