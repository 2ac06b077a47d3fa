#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/navigation_policy.h"
#include "url/url.h"

namespace quenlith::shell {
namespace {

struct Case {
    const char* target;
    bool stays;
    bool handed_off;   // reached the system opener
};

class NavigationPolicyTest : public ::testing::TestWithParam<Case> {};

TEST_P(NavigationPolicyTest, DecidesAndHandsOff) {
    const Case& c = GetParam();
    auto target = url::Parse(c.target);
    ASSERT_TRUE(target.has_value()) << c.target;
    std::vector<std::string> opened;
    const bool stays = DecideNavigation(*target, "quenlith.io", [&](std::string_view text) -> Result<void> {
        opened.emplace_back(text);
        return Ok();
    });
    EXPECT_EQ(stays, c.stays) << c.target;
    if (c.handed_off) {
        ASSERT_EQ(opened.size(), 1u) << c.target;
        EXPECT_EQ(opened[0], target->href());
    } else {
        EXPECT_TRUE(opened.empty()) << c.target;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, NavigationPolicyTest,
    ::testing::Values(
        Case{"https://quenlith.io/app", true, false},
        Case{"http://quenlith.io:8080/a/b?q=1#f", true, false},
        Case{"https://a.b.quenlith.io/", true, false},
        Case{"HTTPS://QUENLITH.IO/App", true, false},
        Case{"https://xquenlith.io/", false, true},
        Case{"https://quenlith.io.evil.example/", false, true},
        Case{"https://quenlith.io./", false, true},
        Case{"https://127.0.0.1/", false, true},
        Case{"https://[::1]/", false, true},
        Case{"https://evil.example/#.quenlith.io", false, true},
        Case{"https://quenlith.io@evil.example/", false, true},
        Case{"https://user@quenlith.io/", true, false},
        Case{"about:blank", true, false},
        Case{"data:text/html,hi", true, false},
        Case{"blob:https://evil.example/0f0f", true, false},
        Case{"mailto:someone@example.com", false, true},
        Case{"tel:+15550100", false, true},
        // Not handed to the system at all: refused with a line on stderr.
        Case{"file:///etc/passwd", false, false},
        Case{"ftp://quenlith.io/x", false, false},
        Case{"ms-msdt:/id%20PCWDiagnostic", false, false},
        Case{"quenlith:open", false, false}));

TEST(NavigationPolicy, FailedHandOffStillRefuses) {
    auto target = url::Parse("https://evil.example/");
    ASSERT_TRUE(target.has_value());
    testing::internal::CaptureStderr();
    const bool stays =
        DecideNavigation(*target, "quenlith.io", [](std::string_view) -> Result<void> { return Fail("no handler"); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(stays);
    EXPECT_EQ(err, "quenlith: failed to open https://evil.example/ in system browser: no handler\n");
}

TEST(NavigationPolicy, UnsafeSchemeWritesTheRefusalLine) {
    auto target = url::Parse("file:///tmp/x.desktop");
    ASSERT_TRUE(target.has_value());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DecideNavigation(*target, "quenlith.io", [](std::string_view) -> Result<void> { return Ok(); }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("quenlith: failed to open file:///tmp/x.desktop in system browser: ", 0), 0u) << err;
}

}  // namespace
}  // namespace quenlith::shell
