#include <gtest/gtest.h>

#include "shell/run_shell.h"

namespace quenlith {
namespace {

// The page API modules are loaded in this order: the core module defines the
// namespace object the service modules attach to.
TEST(PageApiScripts, CoreThenNotificationThenOpener) {
    const auto scripts = PageApiScripts();
    ASSERT_EQ(scripts.size(), 3u);
    for (std::string_view script : scripts) EXPECT_FALSE(script.empty());
    EXPECT_NE(scripts[1].find("notification"), std::string_view::npos);
    EXPECT_NE(scripts[2].find("opener"), std::string_view::npos);
}

}  // namespace
}  // namespace quenlith
