#include <gtest/gtest.h>

#include <algorithm>

#include "context/shell_context.h"
#include "url/semver.h"

namespace quenlith::context {
namespace {

constexpr std::string_view kScriptTexts[] = {"core", "notification", "opener"};
constexpr std::span<const std::string_view> kScripts = kScriptTexts;

// Values derived from the build's service domain and front-end host; the
// plain settings of each section are not repeated here.
TEST(BuildShellContext, ValuesDerivedFromTheBuildConstants) {
    auto ctx = BuildShellContext(kScripts);
    ASSERT_TRUE(ctx.has_value()) << ctx.error().message;
    EXPECT_EQ(ctx->config.identity.identifier, "io.quenlith.desktop");   // the domain's labels reversed, then ".desktop"
    ASSERT_EQ(ctx->config.app.windows.size(), 1u);
    EXPECT_EQ(ctx->config.app.windows.front().url.href(), "https://quenlith.io/app");
    EXPECT_EQ(ctx->config.build.frontend_dist.href(), "https://frontend.quenlith.io/");
    EXPECT_EQ(ctx->config.build.dev_url.href(), "https://frontend.quenlith.io/");
    EXPECT_NE(ctx->package.description.find("https://frontend.quenlith.io/"), std::string_view::npos);
}

// What one part of the context relies on in another.
TEST(BuildShellContext, PartsAgree) {
    auto ctx = BuildShellContext(kScripts);
    ASSERT_TRUE(ctx.has_value()) << ctx.error().message;
    EXPECT_EQ(url::ToString(ctx->package.version), ctx->config.identity.version);

    // Every granted command is granted to the one window.
    const std::string& label = ctx->config.app.windows.front().label;
    ASSERT_FALSE(ctx->permissions.allow_list.allowed.empty());
    for (const auto& [name, entries] : ctx->permissions.allow_list.allowed) {
        for (const auto& entry : entries) {
            EXPECT_TRUE(std::any_of(entry.windows.begin(), entry.windows.end(),
                                    [&](const url::Glob& window) { return window.Matches(label); }))
                << name;
        }
    }

    const IconRef& icon = ctx->default_window_icon;
    EXPECT_EQ(icon.rgba.size(), static_cast<std::size_t>(icon.width) * icon.height * 4);
    // The page API modules are the caller's, not copies.
    EXPECT_EQ(ctx->page_api_scripts.data(), kScripts.data());
    EXPECT_EQ(ctx->page_api_scripts.size(), kScripts.size());
}

}  // namespace
}  // namespace quenlith::context
