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

// A navigation that one fresh click started.
constexpr webview::NavigationContext kClicked{1, false, false};

bool Decide(const url::Url& target, const OpenUrlFn& open) {
    HandOffGate gate;
    return DecideNavigation(target, kClicked, "quenlith.io", gate, open);
}

class NavigationPolicyTest : public ::testing::TestWithParam<Case> {};

TEST_P(NavigationPolicyTest, DecidesAndHandsOff) {
    const Case& c = GetParam();
    auto target = url::Parse(c.target);
    ASSERT_TRUE(target.has_value()) << c.target;
    std::vector<std::string> opened;
    const bool stays = Decide(*target, [&](std::string_view text) -> Result<void> {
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
        Decide(*target, [](std::string_view) -> Result<void> { return Fail("no handler"); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(stays);
    EXPECT_EQ(err, "quenlith: failed to open https://evil.example/ in system browser: no handler\n");
}

TEST(NavigationPolicy, UnsafeSchemeWritesTheRefusalLine) {
    auto target = url::Parse("file:///tmp/x.desktop");
    ASSERT_TRUE(target.has_value());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Decide(*target, [](std::string_view) -> Result<void> { return Ok(); }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("quenlith: failed to open file:///tmp/x.desktop in system browser: ", 0), 0u) << err;
}

// Who may make the desktop open something, step by step through one run.
TEST(HandOffGate, OneUserActionOpensOneThingAndPagesAloneOpenFew) {
    using webview::NavigationContext;
    HandOffGate gate;
    const auto t0 = Clock::now();
    struct Step {
        NavigationContext how;
        Clock::duration at;
        bool admitted;
    };
    const Step steps[] = {
        {{1, false, false}, {}, true},                       // a click
        {{1, false, false}, {}, false},                      // the same click again
        {{1, true, false}, {}, true},                        // the service page, without a new click: counted
        {{0, false, false}, {}, false},                      // a foreign document or frame, no click
        {{2, false, false}, std::chrono::seconds(1), true},  // a new click
        {{0, true, false}, std::chrono::seconds(2), true},
        {{0, true, false}, std::chrono::seconds(3), true},   // third without a click in ten seconds
        {{0, true, false}, std::chrono::seconds(4), false},  // fourth: too many
        {{0, true, false}, std::chrono::seconds(10), true},  // the first has left the window
    };
    int n = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(!AdmitHandOff(gate, step.how, t0 + step.at).has_value(), step.admitted) << "step " << n;
        ++n;
    }
}

TEST(NavigationPolicy, RefusedHandOffsAndRedirectsWriteALineAndOpenNothing) {
    struct Refusal {
        const char* target;
        webview::NavigationContext how;
        const char* line;
    };
    const Refusal cases[] = {
        {"https://evil.example/", {0, false, false},
         "quenlith: did not open https://evil.example/ in system browser: no user action asked for it\n"},
        {"mailto:a@example.org", {0, false, false},
         "quenlith: did not open mailto:a@example.org in system browser: no user action asked for it\n"},
        {"file:///etc/passwd", {1, false, true}, "quenlith: refused a redirect to file:///etc/passwd\n"},
        {"mailto:a@example.org", {1, true, true}, "quenlith: refused a redirect to mailto:a@example.org\n"},
    };
    for (const Refusal& c : cases) {
        auto target = url::Parse(c.target);
        ASSERT_TRUE(target.has_value());
        HandOffGate gate;
        int opened = 0;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(DecideNavigation(*target, c.how, "quenlith.io", gate, [&](std::string_view) -> Result<void> {
            ++opened;
            return Ok();
        }));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.target;
        EXPECT_EQ(opened, 0) << c.target;
    }
}

}  // namespace
}  // namespace quenlith::shell
