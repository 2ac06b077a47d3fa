#include <gtest/gtest.h>

#include <algorithm>

#include "context/shell_context.h"

namespace quenlith::context {
namespace {

constexpr std::string_view kScriptTexts[] = {"core", "notification", "opener"};
constexpr std::span<const std::string_view> kScripts = kScriptTexts;

TEST(BuildShellContext, IdentityAndPackage) {
    auto ctx = BuildShellContext(kScripts);
    ASSERT_TRUE(ctx.has_value()) << ctx.error().message;
    const auto& id = ctx->config.identity;
    EXPECT_EQ(id.product_name, "Quenlith");
    EXPECT_EQ(id.version, "1.0.0");
    EXPECT_EQ(id.identifier, "io.quenlith.desktop");   // the domain's labels reversed, then ".desktop"
    EXPECT_FALSE(id.main_binary_name.has_value());
    EXPECT_EQ(ctx->package.name, "Quenlith");
    EXPECT_EQ(ctx->package.version.major, 1u);
    EXPECT_EQ(ctx->package.version.minor, 0u);
    EXPECT_EQ(ctx->package.version.patch, 0u);
    EXPECT_TRUE(ctx->package.version.pre_release.empty());
    EXPECT_TRUE(ctx->package.version.build.empty());
    EXPECT_EQ(ctx->package.authors, "Quenlith");
    EXPECT_EQ(ctx->package.package_name, "quenlith-desktop");
    EXPECT_EQ(ctx->package.description.size(), 71u);
    EXPECT_NE(ctx->package.description.find("https://frontend.quenlith.io/"), std::string_view::npos);
}

TEST(BuildShellContext, MainWindowDefinition) {
    auto ctx = BuildShellContext(kScripts);
    ASSERT_TRUE(ctx.has_value());
    ASSERT_EQ(ctx->config.app.windows.size(), 1u);
    const WindowSpec& w = ctx->config.app.windows.front();
    EXPECT_EQ(w.label, "main");
    EXPECT_FALSE(w.create);
    EXPECT_EQ(w.url.href(), "https://quenlith.io/app");
    EXPECT_EQ(w.title, "Quenlith");
    EXPECT_EQ(w.width, 1280.0);
    EXPECT_EQ(w.height, 800.0);
    EXPECT_EQ(w.min_width, 900.0);
    EXPECT_EQ(w.min_height, 600.0);
    EXPECT_FALSE(w.max_width.has_value());
    EXPECT_FALSE(w.x.has_value());
    EXPECT_TRUE(w.center);
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
    EXPECT_FALSE(w.fullscreen || w.maximized);
    EXPECT_TRUE(w.focus && w.visible && w.decorations);
    EXPECT_FALSE(w.transparent || w.always_on_top || w.skip_taskbar);
    EXPECT_FALSE(w.incognito);
    EXPECT_TRUE(w.drag_drop_enabled);
    EXPECT_FALSE(w.zoom_hotkeys_enabled);
    EXPECT_TRUE(w.general_autofill_enabled);
    EXPECT_FALSE(w.use_https_scheme);
    EXPECT_FALSE(w.devtools.has_value());
    EXPECT_FALSE(w.user_agent.has_value() || w.data_directory.has_value() || w.additional_browser_args.has_value());
}

TEST(BuildShellContext, SectionsAndTables) {
    auto ctx = BuildShellContext(kScripts);
    ASSERT_TRUE(ctx.has_value());
    EXPECT_EQ(ctx->config.build.frontend_dist.href(), "https://frontend.quenlith.io/");
    EXPECT_EQ(ctx->config.build.dev_url.href(), "https://frontend.quenlith.io/");
    EXPECT_TRUE(ctx->config.app.with_global_api);
    EXPECT_FALSE(ctx->config.app.freeze_prototype);
    EXPECT_FALSE(ctx->config.app.csp.has_value());
    EXPECT_TRUE(ctx->config.app.capabilities.empty());
    EXPECT_NE(ctx->config.bundle.webview_install, WebViewInstall::FixedRuntime);
    const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                            "icons/icon.icns", "icons/icon.ico"};
    EXPECT_EQ(ctx->config.bundle.icon, icons);
    EXPECT_TRUE(ctx->config.plugins.empty());
    EXPECT_TRUE(ctx->assets.files.empty());

    ASSERT_EQ(ctx->default_window_icon.rgba.size(), 4096u);
    EXPECT_EQ(ctx->default_window_icon.width, 32);
    EXPECT_EQ(ctx->default_window_icon.height, 32);
    EXPECT_EQ(ctx->permissions.allow_list.allowed.size(), 16u);
    EXPECT_EQ(ctx->page_api_scripts.data(), kScripts.data());
    EXPECT_EQ(ctx->page_api_scripts.size(), 3u);
}

}  // namespace
}  // namespace quenlith::context
