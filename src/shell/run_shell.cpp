#include "shell/run_shell.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "context/shell_context.h"
#include "platform/context_thread.h"
#include "platform/restart_registration.h"
#include "platform/standard_streams.h"
#include "policy/one_run.h"
#include "host/page_scripts.h"
#include "services/notification/desktop_notifier.h"
#include "services/notification/notification_scripts.h"
#include "services/opener/opener_scripts.h"
#include "services/opener/system_opener.h"
#include "shell/app.h"
#include "shell/setup_main_window.h"

namespace quenlith {

namespace {

[[noreturn]] void Fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

}  // namespace

std::span<const std::string_view> PageApiScripts() {
    static const std::array<std::string_view, 3> scripts = {host::CorePageApiScript(), notification::PageApiScript(),
                                                            opener::PageApiScript()};
    return scripts;
}

Result<context::ShellContext> BuildContextOnItsThread(const std::function<Result<context::ShellContext>()>& build) {
    constexpr std::string_view kFailed = "the generated application context failed during creation: ";
    // The context is built on an 8 MiB stack: deep URL and pattern parsing
    // must not depend on the main thread's limit. An exception must not leave
    // the thread (that would end the process without a word).
    std::optional<Result<context::ShellContext>> built;
    auto thread = platform::RunOnThreadWithStack(platform::kContextThreadStack, [&built, &build] {
        try {
            built.emplace(build());
        } catch (const std::exception& e) {
            built.emplace(Fail(std::string("an exception: ") + e.what()));
        } catch (...) {
            built.emplace(Fail("an exception of an unknown kind"));
        }
    });
    if (!thread) return Fail("unable to create thread with 8MiB stack: " + thread.error().message);
    if (!built) return Fail(std::string(kFailed) + "no context was returned");
    if (!built->has_value()) return Fail(std::string(kFailed) + built->error().message);
    return std::move(**built);
}

void RunShell() {
    platform::KeepStandardStreamsOpen();
    // The invoke key is drawn first: without it no page may call anything.
    auto builder = shell::CreateAppBuilder();
    if (!builder) Fatal("error while running Quenlith desktop shell: " + builder.error().message);

    // Services are initialised in this order; the main window comes last.
    builder->services.push_back(opener::MakeSystemOpener(opener::OpenerOptions{.open_links_on_click = true}));
    builder->services.push_back(notification::MakeDesktopNotifier());
    builder->setup = shell::SetupMainWindow;

    auto built = BuildContextOnItsThread([] { return context::BuildShellContext(PageApiScripts()); });
    if (!built) Fatal(built.error().message);

    auto app = shell::BuildApp(std::move(*builder), std::move(*built));
    if (!app) {
        Fatal(app.error().whole_line ? app.error().message
                                     : "error while running Quenlith desktop shell: " + app.error().message);
    }
    if (!*app) {
        // Two runs on one profile would lose what the user writes.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(policy::kAlreadyRunningLine.size()),
                     policy::kAlreadyRunningLine.data());
        std::fflush(stderr);
        std::exit(0);
    }
    // Only the instance that runs: an upgrade that closes it starts it again.
    platform::RegisterForRestart();

    auto code = shell::RunApp(*app);
    if (!code) Fatal(code.error().message);
    std::fflush(stderr);
    std::exit(*code);
}

}  // namespace quenlith
