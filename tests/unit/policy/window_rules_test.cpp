// The rules both web view adapters ask: which documents may be the window's
// page, which downloads are saved, how often a crashed page is reloaded.
#include <gtest/gtest.h>

#include <string>

#include "policy/crash_reloads.h"
#include "policy/downloads.h"
#include "policy/hand_off.h"
#include "policy/service_documents.h"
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
        {"http://quenlith.io/", false, false},   // upgraded before it loads; never the service itself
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

TEST(Downloads, OnlyTheServiceSavesAndForeignFramesNeedAUserAction) {
    using S = std::optional<std::string>;
    const struct {
        const char* address;
        S fetch_site;
        S referer;
        bool user_action;
        bool data_allowed;
        bool admitted;
    } cases[] = {
        {"https://quenlith.io/report.pdf", S("same-origin"), S(), false, false, true},
        {"https://files.quenlith.io/report.pdf", S("same-site"), S(), false, false, true},
        {"https://quenlith.io/report.pdf", S("none"), S(), false, false, true},
        // A frame of another site, even one that hides its Referer, needs the user.
        {"https://quenlith.io/report.pdf", S("cross-site"), S(), false, false, false},
        {"https://quenlith.io/report.pdf", S("cross-site"), S("https://quenlith.io/app"), false, false, false},
        {"https://quenlith.io/report.pdf", S("cross-site"), S(), true, false, true},
        // Without fetch metadata only a Referer on the service speaks for the service.
        {"https://quenlith.io/report.pdf", S(), S("https://quenlith.io/app"), false, false, true},
        {"https://quenlith.io/report.pdf", S(), S(), false, false, false},
        {"https://quenlith.io/report.pdf", S(), S("http://quenlith.io/app"), false, false, false},
        {"http://quenlith.io/report.pdf", S("same-origin"), S(), true, false, false},
        {"https://evil.example/payload.desktop", S("same-origin"), S(), true, false, false},
        {"blob:https://quenlith.io/0b1d", S(), S(), false, false, true},
        {"blob:https://evil.example/0b1d", S(), S(), true, false, false},
        {"data:text/plain,hi", S(), S(), false, true, true},
        {"data:text/plain,hi", S(), S(), true, false, false},
        {"not an address", S(), S(), true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.fetch_site.value_or("-") + " " + c.referer.value_or("-"));
        EXPECT_EQ(AdmitDownload({c.address, c.fetch_site, c.referer, c.user_action, c.data_allowed}, kDomain),
                  c.admitted);
    }
}

TEST(ServiceDocuments, PlainHttpIsUpgradedAndNeverTheService) {
    const struct {
        const char* address;
        bool service;
        const char* upgraded;   // null: not upgraded
    } cases[] = {
        {"https://quenlith.io/app", true, nullptr},
        {"https://a.quenlith.io:8443/x", true, nullptr},
        {"http://quenlith.io/app?q=1#f", false, "https://quenlith.io/app?q=1#f"},
        {"http://a.quenlith.io:8080/x", false, "https://a.quenlith.io:8080/x"},
        {"http://quenlith.io:80/x", false, "https://quenlith.io/x"},
        {"http://evil.example/", false, nullptr},
        {"http://quenlith.io.evil.example/", false, nullptr},
        {"blob:https://quenlith.io/0b1d", true, nullptr},
        {"blob:http://quenlith.io/0b1d", false, nullptr},
        {"wss://quenlith.io/", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto address = url::Parse(c.address);
        ASSERT_TRUE(address);
        EXPECT_EQ(IsServiceDocument(*address, kDomain), c.service);
        EXPECT_EQ(UpgradeToHttps(*address, kDomain), c.upgraded ? std::optional<std::string>(c.upgraded) : std::nullopt);
    }
}

TEST(HandOff, MailLinksCannotAttachTheUsersFiles) {
    const struct {
        const char* address;
        const char* handed;
    } cases[] = {
        {"mailto:a@example.com?subject=Hi&attach=/etc/passwd&body=x", "mailto:a@example.com?subject=Hi&body=x"},
        {"mailto:a@example.com?ATTACHMENT=file:///home/u/.ssh/id_rsa", "mailto:a@example.com"},
        {"mailto:a@example.com?%61ttach=/etc/shadow&cc=b@example.com", "mailto:a@example.com?cc=b@example.com"},
        {"mailto:a@example.com?attachments=keep", "mailto:a@example.com?attachments=keep"},
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"https://example.com/?attach=/etc/passwd", "https://example.com/?attach=/etc/passwd"},
    };
    for (const auto& c : cases) {
        auto target = url::Parse(c.address);
        ASSERT_TRUE(target) << c.address;
        EXPECT_EQ(HandOffAddress(*target), c.handed) << c.address;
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
