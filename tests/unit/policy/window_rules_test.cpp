// The rules both web view adapters ask: which downloads are saved, how often
// a crashed page is reloaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "policy/context_menus.h"
#include "policy/crash_reloads.h"
#include "policy/downloads.h"
#include "policy/hand_off.h"
#include "policy/load_retries.h"
#include "policy/service_documents.h"
#include "policy/sign_in_requests.h"
#include "policy/unresponsive_pages.h"
#include "policy/user_actions.h"
#include "url/url.h"

namespace quenlith::policy {
namespace {

constexpr std::string_view kDomain = "quenlith.io";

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

// Only files named as the program names its partial downloads, and listed in
// its own record, are ever removed as leftovers.
TEST(Downloads, OnlyThePartialFilesTheProgramRecordedAreLeftovers) {
    EXPECT_EQ(PartialFileName("report.pdf", 0xbeef), ".report.pdf.0000beef.part");
    const struct {
        const char* name;
        bool partial;
    } names[] = {
        {".report.pdf.0000beef.part", true},
        {".a.0123abcd.part", true},
        {".x.part", false},                 // another program's
        {".report.pdf.0000BEEF.part", false},
        {".report.pdf.0000beef.part.wkdownload", false},
        {"report.pdf.0000beef.part", false},
        {".0000beef.part", false},
        {".report.pdf.000beef.part", false},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(IsPartialFileName(n.name), n.partial);
    }

    const std::vector<std::string> kept = {"/home/u/Downloads/.a.txt.00000001.part", "/tmp/.b.00000002.part"};
    EXPECT_EQ(ReadPartialRecord(WritePartialRecord(kept)), kept);
    // A damaged or edited record names nothing else.
    EXPECT_EQ(ReadPartialRecord("/home/u/Downloads/.x.part\n"
                                "Downloads/.a.txt.00000001.part\n"
                                "/home/u/Downloads/thesis.odt\n"
                                "/home/u/.c.00000003.part/../thesis.odt\n"
                                "/home/u/Downloads/.a.txt.00000001.part"),
              std::vector<std::string>{"/home/u/Downloads/.a.txt.00000001.part"});
}

// WebView2 names no initiator: the navigation that turned into the download
// speaks for it, else the link's own origin.
TEST(Downloads, TheNavigationBeforeADownloadSpeaksForIt) {
    using Clock = NavigationsBeforeDownloads::Clock;
    const auto t0 = Clock::time_point{} + std::chrono::hours(1);
    const struct {
        const char* navigated;   // null: no navigation before the download
        const char* referer;
        bool user_action;
        const char* downloaded;
        std::chrono::seconds later;
        bool admitted;
    } cases[] = {
        // The service's page moves itself (or a frame) to a file of the service.
        {"https://quenlith.io/report.pdf", "https://quenlith.io/app", false, "https://quenlith.io/report.pdf",
         std::chrono::seconds(1), true},
        // A frame of another site navigates to a file of the service: only with the user.
        {"https://quenlith.io/report.pdf", "https://evil.example/", false, "https://quenlith.io/report.pdf",
         std::chrono::seconds(1), false},
        {"https://quenlith.io/report.pdf", "https://evil.example/", true, "https://quenlith.io/report.pdf",
         std::chrono::seconds(1), true},
        // A frame that hides its Referer is no service document.
        {"https://quenlith.io/report.pdf", "", false, "https://quenlith.io/report.pdf", std::chrono::seconds(1), false},
        // The download's address without the navigation's fragment.
        {"https://quenlith.io/r.pdf#page=2", "https://evil.example/", false, "https://quenlith.io/r.pdf",
         std::chrono::seconds(1), false},
        // A link with `download`, which only works for its own origin's addresses.
        {nullptr, nullptr, false, "https://quenlith.io/report.pdf", std::chrono::seconds(0), true},
        {nullptr, nullptr, false, "https://evil.example/x.exe", std::chrono::seconds(0), false},
        {nullptr, nullptr, false, "data:text/plain,hi", std::chrono::seconds(0), false},
        {nullptr, nullptr, false, "blob:https://quenlith.io/0b1d", std::chrono::seconds(0), true},
        // A navigation long past says nothing of this download.
        {"https://quenlith.io/report.pdf", "https://evil.example/", false, "https://quenlith.io/report.pdf",
         std::chrono::seconds(61), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.navigated ? c.navigated : "(no navigation)") + " -> " + c.downloaded);
        NavigationsBeforeDownloads recent;
        recent.Note("https://quenlith.io/other", "https://quenlith.io/app", true, t0);
        if (c.navigated) recent.Note(c.navigated, c.referer, c.user_action, t0);
        EXPECT_EQ(AdmitDownload(recent.StartOf(c.downloaded, t0 + c.later), kDomain), c.admitted);
    }
    // The newest navigation to the address is the one that turned into the download.
    NavigationsBeforeDownloads recent;
    recent.Note("https://quenlith.io/f", "https://quenlith.io/app", false, t0);
    recent.Note("https://quenlith.io/f", "https://evil.example/", false, t0 + std::chrono::seconds(2));
    EXPECT_FALSE(AdmitDownload(recent.StartOf("https://quenlith.io/f", t0 + std::chrono::seconds(3)), kDomain));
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

TEST(UserActions, AFlaggedNavigationSpendsItsActivation) {
    using std::chrono::milliseconds;
    FlaggedUserActions actions;
    const auto t0 = FlaggedUserActions::Clock::time_point{} + std::chrono::hours(1);
    EXPECT_EQ(actions.Take(false, t0), 0u);
    EXPECT_EQ(actions.Take(true, t0), 1u);
    // One click, many navigations: only the first is the user's.
    EXPECT_EQ(actions.Take(true, t0 + milliseconds(10)), 0u);
    EXPECT_EQ(actions.Take(true, t0 + milliseconds(4999)), 0u);
    // Past the activation's lifetime a flag comes from a new click.
    EXPECT_EQ(actions.Take(true, t0 + milliseconds(5000)), 2u);
    EXPECT_EQ(actions.Take(false, t0 + milliseconds(5001)), 0u);
    EXPECT_EQ(actions.Take(true, t0 + milliseconds(10000)), 3u);
}

TEST(UnresponsivePage, AskedOnceAtATimeAndNotAgainSoonAfterWait) {
    using std::chrono::seconds;
    UnresponsivePage page;
    const auto t0 = UnresponsivePage::Clock::time_point{} + std::chrono::hours(1);
    EXPECT_TRUE(page.Ask(t0));
    // The engine repeats itself every few seconds while the question is open.
    EXPECT_FALSE(page.Ask(t0 + seconds(5)));
    page.Waited(t0 + seconds(10));
    EXPECT_FALSE(page.Ask(t0 + seconds(15)));
    EXPECT_TRUE(page.Ask(t0 + seconds(40)));
    page.Reloaded();
    EXPECT_TRUE(page.Ask(t0 + seconds(41)));
    page.Waited(t0 + seconds(42));
    // A new document hangs on its own account.
    page.NewDocument();
    EXPECT_TRUE(page.Ask(t0 + seconds(43)));
    page.NewDocument();
    EXPECT_FALSE(page.Ask(t0 + seconds(44)));   // still the one open question
}

// (origin that asks, the window's page, a proxy asks, the user is asked)
struct SignInCase {
    const char* asker;
    const char* page;
    bool proxy;
    bool asked;
};

TEST(SignInRequests, OnlyTheServiceAsksAndOnlyOverItsOwnPage) {
    const TrustedOriginTest service = [](const url::Url& u) {
        return u.protocol() == "https:" && IsServiceDocument(u, kDomain);
    };
    const SignInCase cases[] = {
        {"https://quenlith.io", "https://quenlith.io/app", false, true},
        {"https://api.quenlith.io:8443", "https://quenlith.io/app", false, true},
        {"https://evil.example", "https://quenlith.io/app", false, false},       // a foreign frame
        {"https://quenlith.io.evil.example", "https://quenlith.io/app", false, false},
        {"http://quenlith.io", "https://quenlith.io/app", false, false},         // never plain http
        {"https://quenlith.io", "https://evil.example/", false, false},          // over a foreign page
        {"https://u:p@quenlith.io", "https://quenlith.io/app", false, false},
        {"", "https://quenlith.io/app", false, false},                           // unreadable
        {"https://quenlith.io", "", false, false},
        {"", "https://quenlith.io/app", true, true},                             // the machine's proxy
        {"", "https://evil.example/", true, false},
    };
    for (const auto& c : cases) {
        auto asker = url::Parse(c.asker);
        auto page = url::Parse(c.page);
        EXPECT_EQ(MayAskToSignIn(asker ? &*asker : nullptr, page ? &*page : nullptr, c.proxy, service), c.asked)
            << c.asker << " over " << c.page;
    }
    auto asker = url::Parse("https://quenlith.io");
    auto page = url::Parse("https://quenlith.io/app");
    EXPECT_FALSE(MayAskToSignIn(&*asker, &*page, false, nullptr));
}

TEST(SignInRequests, TheQuestionNamesTheHostAndItsPort) {
    EXPECT_EQ(SignInHost(*url::Parse("https://quenlith.io:443/x")), "quenlith.io");
    EXPECT_EQ(SignInHost(*url::Parse("https://api.quenlith.io:8443")), "api.quenlith.io:8443");
    const auto texts = SignInQuestion("api.quenlith.io:8443", "Quenlith sign-in", false, true);
    EXPECT_EQ(texts.title, "Sign in to api.quenlith.io:8443");
    EXPECT_EQ(texts.instruction, "api.quenlith.io:8443 asks you to sign in");
    EXPECT_EQ(texts.detail, "The site says: \u201cQuenlith sign-in\u201d\nThe user name or password was not accepted.");
    EXPECT_EQ(SignInQuestion("proxy:3128", "", true, false).instruction, "The proxy proxy:3128 asks you to sign in");
}

TEST(ContextMenus, ItemsThatOpenAnotherWindowOrTabInEitherEnginesNames) {
    for (const char* name : {"openLinkInNewWindow", "openLinkInNewTab", "openImageInNewTab",
                             "openLinkInInPrivateWindow", "open-link-in-new-window", "open-image-in-new-window",
                             "open-frame-in-new-window", "open-video-in-new-window", "open-audio-in-new-window"}) {
        EXPECT_TRUE(OpensAnotherWindow(name)) << name;
    }
    for (const char* name : {"openLink", "open-link", "saveLinkAs", "copyLinkLocation", "download-link-to-disk",
                             "copy-image-url-to-clipboard", "reload", "inspect-element", "", "open"}) {
        EXPECT_FALSE(OpensAnotherWindow(name)) << name;
    }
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
