#include "url/semver.h"

#include <gtest/gtest.h>

namespace quenlith::url {
namespace {

TEST(SemVer, ParsesValidVersions) {
    struct Case {
        const char* text;
        SemVer expected;
    };
    const Case cases[] = {
        {"0.0.0", {0, 0, 0, {}, {}}},
        {"1.0.0", {1, 0, 0, {}, {}}},
        {"10.20.30", {10, 20, 30, {}, {}}},
        {"1.2.3-alpha", {1, 2, 3, {"alpha"}, {}}},
        {"1.2.3-alpha.1", {1, 2, 3, {"alpha", "1"}, {}}},
        {"1.2.3-0", {1, 2, 3, {"0"}, {}}},
        {"1.2.3-0a.00a.-", {1, 2, 3, {"0a", "00a", "-"}, {}}},   // leading zero allowed when not numeric
        {"1.2.3-alpha-1", {1, 2, 3, {"alpha-1"}, {}}},
        {"1.2.3+build.001", {1, 2, 3, {}, {"build", "001"}}},    // build metadata may have leading zeros
        {"1.2.3-rc.1+exp.sha.5114f85", {1, 2, 3, {"rc", "1"}, {"exp", "sha", "5114f85"}}},
        {"1.2.3+-", {1, 2, 3, {}, {"-"}}},
        {"1.0.0-x+y-z", {1, 0, 0, {"x"}, {"y-z"}}},
        {"18446744073709551615.0.0", {UINT64_MAX, 0, 0, {}, {}}},
    };
    for (const auto& c : cases) {
        auto version = ParseSemVer(c.text);
        ASSERT_TRUE(version.has_value()) << c.text << ": " << version.error().message;
        EXPECT_EQ(*version, c.expected) << c.text;
        EXPECT_EQ(ToString(*version), c.text);
    }
}

TEST(SemVer, RefusesInvalidVersions) {
    const char* cases[] = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "v1.2.3",
        " 1.2.3",
        "1.2.3 ",
        "1.2.3\n",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "1..3",
        ".1.2",
        "1.2.",
        "a.b.c",
        "1.2.-3",
        "+1.2.3",
        "1.2.3-",
        "1.2.3+",
        "1.2.3-+b",
        "1.2.3-a..b",
        "1.2.3-a.",
        "1.2.3-01",
        "1.2.3-a.00",
        "1.2.3+a..b",
        "1.2.3-a_b",
        "1.2.3+a b",
        "1.2.3-\xC3\xA9",
        "1.2.3+a+b",
        "18446744073709551616.0.0",
        "1.99999999999999999999.0",
    };
    for (const char* text : cases) {
        auto version = ParseSemVer(text);
        EXPECT_FALSE(version.has_value()) << "\"" << text << "\"";
        if (!version) {
            EXPECT_FALSE(version.error().message.empty());
        }
    }
}

}  // namespace
}  // namespace quenlith::url
