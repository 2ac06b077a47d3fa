#include "shell/setup_main_window.h"

#include <cstdio>
#include <cstdlib>

#include "shell/inject_link_handler.h"
#include "shell/navigation_policy.h"

namespace quenlith::shell {

Result<void> SetupMainWindow(const AppHandle& app) {
    const auto& windows = app->context.config.app.windows;
    if (windows.empty()) {
        std::fprintf(stderr, "main window config missing in %s\n", std::string(context::kConfigSource).c_str());
        std::fflush(stderr);
        std::_Exit(101);
    }
    const context::WindowSpec spec = windows.front();
    AppHandle handle = app;

    auto builder = MakeWebviewWindowBuilder(app, spec);
    if (!builder) return Fail(builder.error().message);
    builder->on_navigation = NavigationPolicy{std::move(handle)};
    builder->on_page_load = InjectLinkHandler;
    if (auto window = BuildWindow(app, std::move(*builder)); !window) return Fail(window.error().message);
    return Ok();
}

}  // namespace quenlith::shell
