#include "shell/run_shell.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "context/shell_context.h"
#include "platform/context_thread.h"
#include "services/notification/desktop_notifier.h"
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

void RunShell() {
    // 2. The builder draws this run's invoke key.
    auto builder = shell::CreateAppBuilder();
    if (!builder) Fatal("error while running Quenlith desktop shell: " + builder.error().message);

    // 3-5. Services in order, then the setup step.
    builder->services.push_back(opener::MakeSystemOpener(opener::OpenerOptions{.open_links_on_click = true}));
    builder->services.push_back(notification::MakeDesktopNotifier());
    builder->setup = shell::SetupMainWindow;

    // 6. The context, on its own thread with an 8 MiB stack.
    std::optional<Result<context::ShellContext>> built;
    auto thread = platform::RunOnThreadWithStack(platform::kContextThreadStack,
                                                 [&built] { built.emplace(context::BuildShellContext()); });
    if (!thread) Fatal("unable to create thread with 8MiB stack: " + thread.error().message);
    if (!built || !built->has_value()) {
        Fatal("the generated application context failed during creation: " +
              (built ? built->error().message : std::string("no context was returned")));
    }

    // 7. The application.
    auto app = shell::BuildApp(std::move(*builder), std::move(**built));
    if (!app) Fatal("error while running Quenlith desktop shell: " + app.error().message);

    // 8. The event loop.
    const int code = shell::RunApp(*app);
    std::fflush(stderr);
    std::exit(code);
}

}  // namespace quenlith
