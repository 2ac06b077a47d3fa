#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/desktop_hand_off.h"

namespace quenlith::shell {
namespace {

// What the navigation rule hands off reaches the opener as it is; a failure is one line.
TEST(DesktopHandOff, OpensWhatTheRuleHandsOffAndSaysWhenItCannot) {
    std::vector<std::string> opened;
    DesktopHandOff hand_off{[&](std::string_view text) -> Result<void> {
        opened.emplace_back(text);
        if (text.rfind("tel:", 0) == 0) return Fail("no handler");
        return Ok();
    }};
    testing::internal::CaptureStderr();
    hand_off("https://evil.example/a%20b");
    hand_off("tel:+15550100");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quenlith: failed to open tel:+15550100 in system browser: no handler\n");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://evil.example/a%20b", "tel:+15550100"}));
}

}  // namespace
}  // namespace quenlith::shell
