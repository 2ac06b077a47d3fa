#include "services/opener/opener_commands.h"

#include <nlohmann/json.hpp>

#include "host/args.h"
#include "platform/launch.h"
#include "services/opener/opener_scope.h"

#ifdef _WIN32
#include "platform/win32/shell_launch.h"
#include "platform/windows/win_text.h"
#endif

namespace quenlith::opener {

using nlohmann::json;

namespace {

std::string Refusal(std::string_view what, std::string_view target, const std::optional<std::string>& program) {
    std::string text = "Not allowed to open ";
    text += what;
    text += ' ';
    text += target;
    if (program) text += " with " + *program;
    return text;
}

std::optional<std::string_view> View(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// open_url and open_path differ only in the argument name and the scope rule.
host::CommandReply OpenTarget(const host::CommandCall& call, const OpenerLauncher& launcher, std::string_view key,
                              std::string_view what,
                              Result<bool> (*allowed)(const OpenerScope&, std::string_view,
                                                      std::optional<std::string_view>)) {
    auto target = host::RequiredStringArg(*call.args, call.command, key);
    if (!target) return Fail(target.error());
    auto program = host::OptionalStringArg(*call.args, call.command, "with");
    if (!program) return Fail(program.error());

    auto scope = DecodeOpenerScope(call.scope_allow, call.scope_deny);
    if (!scope) return Fail(scope.error());
    auto admitted = allowed(*scope, *target, View(*program));
    if (!admitted) return Fail(admitted.error());
    if (!*admitted) return Fail(Refusal(what, *target, *program));

    if (auto launched = Launch(launcher, *target, View(*program)); !launched) return Fail(launched.error());
    return json(nullptr);
}

host::CommandReply RevealItemInDir(const host::CommandCall& call, const OpenerLauncher& launcher) {
    auto paths = host::RequiredStringListArg(*call.args, call.command, "paths");
    if (!paths) return Fail(paths.error());
    auto groups = launcher.prepare_reveal(*paths);
    if (!groups) return Fail(groups.error());
    // One file-manager window per folder; one that cannot be shown does not
    // stop the others.
    for (const auto& group : *groups) (void)launcher.reveal(group);
    return json(nullptr);
}

}  // namespace

OpenerLauncher SystemLauncher() {
    return OpenerLauncher{
        .open_default = [](std::string_view target) { return platform::LaunchDefault(target); },
        .open_with = [](std::string_view target, std::string_view program) {
            return platform::LaunchWithProgram(target, program);
        },
#ifdef _WIN32
        .prepare_reveal = [](const std::vector<std::string>& paths) -> Result<std::vector<RevealGroup>> {
            auto prepared = platform::win32::PrepareRevealPaths(paths);
            if (!prepared) return Fail(prepared.error());
            std::vector<RevealGroup> groups;
            for (const auto& folder : *prepared) {
                RevealGroup group{platform::windows::NarrowUtf16(folder.folder), {}};
                for (const auto& item : folder.items) group.items.push_back(platform::windows::NarrowUtf16(item));
                groups.push_back(std::move(group));
            }
            return groups;
        },
#else
        .prepare_reveal = [](const std::vector<std::string>& paths) { return PrepareRevealPaths(paths); },
#endif
        .reveal = [](const RevealGroup& group) { return platform::RevealItems(group.folder, group.items); },
    };
}

Result<void> Launch(const OpenerLauncher& launcher, std::string_view target,
                    std::optional<std::string_view> program) {
    if (program && *program != kInAppBrowserProgram) return launcher.open_with(target, *program);
    return launcher.open_default(target);
}

std::optional<host::CommandReply> HandleOpenerCommand(const host::CommandCall& call,
                                                      const OpenerLauncher& launcher) {
    if (call.command == "open_url") return OpenTarget(call, launcher, "url", "url", &UrlAllowed);
    if (call.command == "open_path") return OpenTarget(call, launcher, "path", "path", &PathAllowed);
    if (call.command == "reveal_item_in_dir") return RevealItemInDir(call, launcher);
    return std::nullopt;
}

}  // namespace quenlith::opener
