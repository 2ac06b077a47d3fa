#include "shell/setup_main_window.h"

#include "shell/desktop_hand_off.h"
#include "shell/inject_link_handler.h"

namespace quenlith::shell {

Result<void> SetupMainWindow(const AppHandle& app) {
    const auto& windows = app->context.config.app.windows;
    if (windows.empty()) {
        return Failure(Error{"main window config missing in " + std::string(context::kConfigSource), true});
    }
    const context::WindowSpec spec = windows.front();
    auto open = OpenerOf(app);
    if (!open) return Fail(open.error());

    auto builder = MakeWebviewWindowBuilder(app, spec);
    if (!builder) return Fail(builder.error());
    builder->hand_off = DesktopHandOff{std::move(*open)};
    builder->on_page_load = InjectLinkHandler;
    if (auto window = BuildWindow(app, std::move(*builder)); !window) return Fail(window.error());
    return Ok();
}

}  // namespace quenlith::shell
