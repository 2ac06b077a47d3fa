#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/navigation_policy.h"

namespace quenlith::shell {
namespace {

// What the guard hands off reaches the opener as it is; a failure is one line.
TEST(NavigationPolicy, OpensWhatTheGuardHandsOffAndSaysWhenItCannot) {
    std::vector<std::string> opened;
    NavigationPolicy policy{[&](std::string_view text) -> Result<void> {
        opened.emplace_back(text);
        if (text.rfind("tel:", 0) == 0) return Fail("no handler");
        return Ok();
    }};
    testing::internal::CaptureStderr();
    policy("https://evil.example/a%20b");
    policy("tel:+15550100");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quenlith: failed to open tel:+15550100 in system browser: no handler\n");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://evil.example/a%20b", "tel:+15550100"}));
}

}  // namespace
}  // namespace quenlith::shell
