// The rules both web view adapters ask: which documents may be the window's
// page, which downloads are saved, how often a crashed page is reloaded.
#include <gtest/gtest.h>

#include <string>

#include "policy/crash_reloads.h"
#include "policy/downloads.h"
#include "policy/load_retries.h"
#include "policy/top_documents.h"
#include "url/url.h"

namespace quenlith::policy {
namespace {

constexpr std::string_view kDomain = "quenlith.io";

// (address, refused before the navigation handler is asked, may be the window's page when no
// about:/data: page was asked for)
struct DocumentCase {
    const char* address;
    bool refused_first;
    bool window_page;
};

TEST(TopDocuments, AnAttackersAddressesNeverBecomeTheWindowsPage) {
    const DocumentCase cases[] = {
        {"https://quenlith.io/app", false, true},
        {"https://a.b.quenlith.io:8443/x", false, true},
        {"http://quenlith.io/", false, true},
        {"https://quenlith.io:x@evil.example/", true, false},
        {"https://user:pw@quenlith.io/", true, true},   // refused first, whatever the host
        {"https://quenlith.io.evil.example/", false, false},
        {"https://xquenlith.io/", false, false},
        {"blob:https://quenlith.io/0b1d", false, true},
        {"blob:https://evil.example/0b1d", true, false},
        {"blob:null/0b1d", true, false},
        {"about:blank", false, false},
        {"data:text/html,hi", false, false},
        {"file:///etc/passwd", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto target = url::Parse(c.address);
        ASSERT_TRUE(target);
        EXPECT_EQ(RefusedBeforeAsking(c.address, &*target, kDomain), c.refused_first);
        EXPECT_EQ(MayBeWindowPage(*target, c.address, kDomain, ""), c.window_page);
    }
    EXPECT_TRUE(RefusedBeforeAsking("https://", nullptr, kDomain));   // does not parse
}

TEST(TopDocuments, AnAboutOrDataPageOnlyWhenTheServiceAskedForThatOne) {
    auto blank = url::Parse("about:blank");
    auto data = url::Parse("data:text/html,hi");
    EXPECT_TRUE(MayBeWindowPage(*blank, "about:blank", kDomain, "about:blank"));
    EXPECT_FALSE(MayBeWindowPage(*data, "data:text/html,hi", kDomain, "about:blank"));
    EXPECT_TRUE(MayBeWindowPage(*data, "data:text/html,hi", kDomain, "data:text/html,hi"));
    EXPECT_FALSE(MayBeWindowPage(*blank, "", kDomain, ""));
}

TEST(Downloads, OnlyTheServiceSaves) {
    const struct {
        const char* address;
        std::optional<std::string> referer;
        bool data_allowed;
        bool admitted;
    } cases[] = {
        {"https://quenlith.io/report.pdf", std::nullopt, false, true},
        {"https://files.quenlith.io/report.pdf", std::string("https://quenlith.io/app"), false, true},
        {"https://quenlith.io/report.pdf", std::string("https://evil.example/"), false, false},
        {"https://evil.example/payload.desktop", std::string("https://quenlith.io/app"), false, false},
        {"blob:https://quenlith.io/0b1d", std::nullopt, false, true},
        {"blob:https://evil.example/0b1d", std::nullopt, false, false},
        {"data:text/plain,hi", std::nullopt, true, true},
        {"data:text/plain,hi", std::nullopt, false, false},
        {"not an address", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(AdmitDownload({c.address, c.referer, c.data_allowed}, kDomain), c.admitted);
    }
}

TEST(CrashReloads, ThreeAMinuteThenTheUserDecides) {
    CrashReloads reloads;
    const auto t0 = CrashReloads::Clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(reloads.Note(t0 + std::chrono::seconds(i)));
    EXPECT_FALSE(reloads.Note(t0 + std::chrono::seconds(3)));
    // Given up stays given up, even once the minute has passed, until the user asks again.
    EXPECT_FALSE(reloads.Note(t0 + std::chrono::minutes(5)));
    reloads.Reset();
    EXPECT_TRUE(reloads.Note(t0 + std::chrono::minutes(6)));

    CrashReloads spread;   // far enough apart, a page is always reloaded
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(spread.Note(t0 + std::chrono::seconds(25 * i)));
}

TEST(LoadRetries, DoubleUpToAMinuteAndStartOverWhenReset) {
    LoadRetries retries;
    std::vector<unsigned> delays;
    for (int i = 0; i < 7; ++i) delays.push_back(retries.Next());
    EXPECT_EQ(delays, (std::vector<unsigned>{2, 4, 8, 16, 32, 60, 60}));
    retries.Reset();
    EXPECT_EQ(retries.Next(), 2u);
}

}  // namespace
}  // namespace quenlith::policy
