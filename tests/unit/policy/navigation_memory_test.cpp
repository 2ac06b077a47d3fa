// A window's navigation memory, fed the events of each engine in the order
// that engine raises them.
#include <gtest/gtest.h>

#include <string>

#include "policy/navigation_memory.h"

namespace quenlith::policy {
namespace {

using Kind = Verdict::Kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kStart = "https://quenlith.io/app";
const auto t0 = NavigationMemory::Clock::time_point{} + std::chrono::hours(1);

NavigationMemory WebKitMemory() { return NavigationMemory({"quenlith.io", true, true}); }
NavigationMemory WebView2Memory() { return NavigationMemory({"quenlith.io", false, false}); }

// WebKitGTK's decide-policy: which document is never said (but for a redirect's).
NavigationStart Asked(std::string_view target, bool gesture, std::string_view referer = "") {
    NavigationStart start;
    start.target = target;
    start.user_flag = gesture;
    start.referer = referer;
    return start;
}

// WebView2's NavigationStarting (the top document) and FrameNavigationStarting.
NavigationStart Top(std::string_view target, bool user, std::uint64_t id = 0, std::string_view referer = "") {
    NavigationStart start = Asked(target, user, referer);
    start.document = Document::Top;
    start.id = id;
    return start;
}

NavigationStart FrameOf(std::string_view target, bool user, std::uint64_t id = 0) {
    NavigationStart start = Top(target, user, id);
    start.document = Document::Frame;
    return start;
}

// Who may make the desktop open something, through one run of presses.
TEST(NavigationMemory, OneUserActionOpensOneThingAndTheServiceAloneAFew) {
    NavigationMemory memory = WebKitMemory();
    struct Step {
        bool press;  // the user pressed before it
        bool gesture;
        const char* referer;
        milliseconds at;
        bool handed;
    };
    const Step steps[] = {
        {true, true, "", milliseconds(0), true},                            // a click
        {false, true, "", milliseconds(10), false},                         // the same click again
        {false, false, "https://quenlith.io/app", milliseconds(20), true},  // the service page, counted
        {false, false, "https://evil.example/", milliseconds(30), false},   // a foreign document, no click
        {true, true, "https://evil.example/", seconds(1), true},            // a new click, even in a frame
        {false, false, "https://quenlith.io/app", seconds(2), true},
        {false, false, "https://quenlith.io/app", seconds(3), true},   // the third in ten seconds
        {false, false, "https://quenlith.io/app", seconds(4), false},  // the fourth: too many
        {false, false, "https://quenlith.io/app", seconds(11), true},  // the first has left the window
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        if (step.press) memory.NoteUserInput();
        const std::string target = "https://other.example/" + std::to_string(n);
        // Let go as a frame's; the content rules block it at the top, and it is judged then.
        ASSERT_EQ(memory.OnStarting(Asked(target, step.gesture, step.referer), t0 + step.at).kind, Kind::FrameOnly);
        const Verdict verdict = memory.OnBlocked(target, t0 + step.at);
        EXPECT_EQ(verdict.kind, step.handed ? Kind::HandOff : Kind::Cancel) << verdict.reason;
    }
}

// WebKitGTK: decide-policy, then the content rules, the answer and the commit.
TEST(NavigationMemory, WebKitOrder) {
    NavigationMemory memory = WebKitMemory();
    memory.NoteProgramNavigation(kStart, 0, t0);
    ASSERT_EQ(memory.OnStarting(Asked(kStart, false), t0).kind, Kind::Allow);
    ASSERT_EQ(memory.OnResponse(kStart, t0).kind, Kind::Allow);
    ASSERT_EQ(memory.OnCommitted(kStart).kind, Kind::Allow);

    // A redirect off the service: https carries the document's destination
    // and is decided at once; plain http is blocked by the rules, which
    // report the address on the service it came from.
    memory.NoteUserInput();
    EXPECT_EQ(memory.OnStarting(Asked("https://quenlith.io/go", true, kStart), t0).kind, Kind::Allow);
    NavigationStart redirect = Asked("https://evil.example/landing", true);
    redirect.redirect = true;
    redirect.document = Document::Top;
    const Verdict off = memory.OnStarting(redirect, t0);
    EXPECT_EQ(off.kind, Kind::HandOff);
    EXPECT_EQ(off.address, "https://evil.example/landing");
    redirect.target = "http://evil.example/landing";
    redirect.document = Document::NotKnownYet;
    EXPECT_EQ(memory.OnStarting(redirect, t0).kind, Kind::FrameOnly);
    EXPECT_EQ(memory.OnBlocked("https://quenlith.io/go", t0).reason,
              "blocked a redirect from https://quenlith.io/go to a page off the service");
    // A frame's redirect is the frame's.
    redirect.target = "https://evil.example/ad";
    redirect.document = Document::Frame;
    EXPECT_EQ(memory.OnStarting(redirect, t0).kind, Kind::Allow);

    // A reload keeps the page, whoever sent the window there.
    NavigationStart reload = Asked(kStart, false, "https://evil.example/");
    reload.revisit = true;
    EXPECT_EQ(memory.OnStarting(reload, t0).kind, Kind::Allow);

    // An answer that is not the service's page never commits; one that
    // commits all the same is sent back to the last admitted page.
    EXPECT_EQ(memory.OnResponse("https://evil.example/", t0).kind, Kind::Cancel);
    const Verdict back = memory.OnCommitted("http://quenlith.io/app");
    EXPECT_EQ(back.kind, Kind::SendBack);
    EXPECT_EQ(back.address, kStart);
    EXPECT_EQ(memory.LastAdmitted(), kStart);
}

// The frames of the app and of the sites it embeds, on WebKitGTK: each goes
// ahead as a frame's; what turns out to be the window's page's is stopped
// before it replaces the page.
TEST(NavigationMemory, WebKitJudgesTheWindowsPageWhenTheEngineSaysItIsTheOne) {
    NavigationMemory memory = WebKitMemory();
    ASSERT_EQ(memory.OnCommitted(kStart).kind, Kind::Allow);
    const std::string_view foreign = "https://evil.example/";

    // A click sets a frame's srcdoc, about:blank or data: document.
    memory.NoteUserInput();
    EXPECT_EQ(memory.OnStarting(Asked("about:srcdoc", true), t0).kind, Kind::Allow);
    EXPECT_EQ(memory.OnStarting(Asked("about:blank", true), t0).kind, Kind::FrameOnly);
    EXPECT_TRUE(memory.WaitsForTopUnload());
    EXPECT_EQ(memory.OnStarting(Asked("data:text/html,<p>x", true), t0).kind, Kind::FrameOnly);
    // A frame of another site returns to the service inside itself, by
    // script and by a form, and makes a child frame there: no answer of
    // theirs is the window's page's.
    EXPECT_EQ(memory.OnStarting(Asked("https://quenlith.io/return", false, foreign), t0).kind, Kind::FrameOnly);
    NavigationStart form = Asked("https://quenlith.io/return?form", false, foreign);
    form.body = true;
    EXPECT_EQ(memory.OnStarting(form, t0).kind, Kind::FrameOnly);
    // The about: page unloads a frame's document: nothing of the window's page changes.
    memory.EndTopUnloadWait();
    EXPECT_FALSE(memory.WaitsForTopUnload());

    // The same from a frame of another site at the window's page, with one
    // of its own frames at once: the adapter lets the first go; it unloads
    // the window's page.
    memory.NoteUserInput();
    ASSERT_EQ(memory.OnStarting(Asked("about:blank#top", true), t0 + seconds(10)).kind, Kind::FrameOnly);
    ASSERT_EQ(memory.OnStarting(Asked("about:blank#own", true), t0 + seconds(10)).kind, Kind::FrameOnly);
    const Verdict unloading = memory.OnTopUnloading(t0 + seconds(10));
    EXPECT_EQ(unloading.kind, Kind::Cancel);
    EXPECT_EQ(unloading.reason, "refused to show about:blank#top in the window: it is not the service's page");
    EXPECT_TRUE(memory.WaitsForTopUnload());  // the second goes next, and unloads its frame's document
    memory.EndTopUnloadWait();
    EXPECT_EQ(memory.OnTopUnloading(t0 + seconds(10)).kind, Kind::Allow);  // nothing waits: the page's own question
    ASSERT_EQ(memory.OnStarting(Asked("data:text/html,<p>evil", true), t0 + seconds(10)).kind, Kind::FrameOnly);
    EXPECT_EQ(memory.OnResponse("data:text/html,<p>evil", t0 + seconds(10)).kind, Kind::Cancel);
    ASSERT_EQ(memory.OnStarting(Asked("https://quenlith.io/logout", false, foreign), t0 + seconds(10)).kind,
              Kind::FrameOnly);
    const Verdict moved = memory.OnResponse("https://quenlith.io/logout", t0 + seconds(10));
    EXPECT_EQ(moved.kind, Kind::Cancel);
    EXPECT_EQ(
        moved.reason,
        "refused https://quenlith.io/logout: a page of another site may not move the window without a user action");
    // To an address that does not resolve: no answer, a failure; no error page either.
    ASSERT_EQ(memory.OnStarting(Asked("https://offline.quenlith.io/app", false, foreign), t0 + seconds(10)).kind,
              Kind::FrameOnly);
    EXPECT_EQ(memory.OnTopFailed("https://offline.quenlith.io/app", t0 + seconds(10)).kind, Kind::Cancel);
    EXPECT_EQ(memory.OnTopFailed("https://quenlith.io/down", t0 + seconds(10)).kind, Kind::Allow);  // the error page

    // The link script announced it from the service's page: it may replace
    // the page. Only the service speaks, and only once.
    memory.NoteAnnouncement("about:blank", foreign, t0 + seconds(20));
    EXPECT_EQ(memory.OnStarting(Asked("about:blank", true), t0 + seconds(20)).kind, Kind::FrameOnly);
    memory.NoteAnnouncement("about:blank", kStart, t0 + seconds(20));
    EXPECT_EQ(memory.OnStarting(Asked("about:blank", true), t0 + seconds(21)).kind, Kind::Allow);
    EXPECT_EQ(memory.OnCommitted("about:blank").kind, Kind::Allow);
    ASSERT_EQ(memory.OnCommitted(kStart).kind, Kind::Allow);
    memory.NoteAnnouncement("data:text/html,x", kStart, t0 + seconds(20));
    EXPECT_EQ(memory.OnStarting(Asked("data:text/html,x", true), t0 + seconds(26)).kind, Kind::FrameOnly);
    // The program's own blank page (leaving the page on close).
    memory.NoteProgramNavigation("about:blank", 0, t0 + seconds(30));
    EXPECT_EQ(memory.OnStarting(Asked("about:blank", false), t0 + seconds(30)).kind, Kind::Allow);
    EXPECT_EQ(memory.OnCommitted("about:blank").kind, Kind::Allow);
}

// WebView2: API navigations are flagged as the user's; the first flagged
// navigation spends the activation; a redirect keeps its navigation's id.
TEST(NavigationMemory, WebView2Order) {
    NavigationMemory memory = WebView2Memory();
    // The start page, asked for through the API: no user action spent.
    memory.NoteProgramNavigation(kStart, 0, t0);
    ASSERT_EQ(memory.OnStarting(Top(kStart, true, 1), t0).kind, Kind::Allow);
    ASSERT_EQ(memory.OnCommitted(kStart).kind, Kind::Allow);
    memory.OnCompleted(1);
    // A click in a frame on a mail link, a moment later, is the user's.
    EXPECT_EQ(memory.OnStarting(FrameOf("mailto:a@example.org", true, 2), t0 + seconds(1)).kind, Kind::HandOff);
    // Its activation is spent: the next flagged navigation is no user action.
    EXPECT_EQ(memory.OnStarting(FrameOf("mailto:b@example.org", true, 3), t0 + seconds(2)).kind, Kind::Cancel);

    // The program reloads the page (a crash): flagged, yet not the user's.
    memory.NoteProgramNavigation(kStart, 0, t0 + seconds(7));
    EXPECT_EQ(memory.OnStarting(Top(kStart, true, 4), t0 + seconds(7)).kind, Kind::Allow);
    memory.OnCompleted(4);
    EXPECT_EQ(memory.OnStarting(FrameOf("mailto:c@example.org", true, 5), t0 + seconds(8)).kind, Kind::HandOff);

    // Plain http on the service: loaded as https instead, keeping the user
    // action; the program's navigation there is not a second one.
    const Verdict upgrade = memory.OnStarting(Top("http://quenlith.io/next", true, 6), t0 + seconds(14));
    ASSERT_EQ(upgrade.kind, Kind::LoadInstead);
    EXPECT_EQ(upgrade.address, "https://quenlith.io/next");
    memory.OnCompleted(6);  // the cancelled navigation completes
    EXPECT_EQ(memory.OnStarting(Top("https://quenlith.io/next", true, 7), t0 + seconds(14)).kind, Kind::Allow);
    // A redirect of that navigation off the service hands off with its action.
    NavigationStart redirect = Top("https://evil.example/sso", true, 7);
    redirect.redirect = true;
    EXPECT_EQ(memory.OnStarting(redirect, t0 + seconds(15)).kind, Kind::HandOff);

    // A cancelled navigation's completion changes nothing else: the page stays admitted.
    const Verdict away = memory.OnStarting(Top("https://evil.example/x", true, 8), t0 + seconds(30));
    EXPECT_EQ(away.kind, Kind::HandOff);
    memory.OnCompleted(8);
    EXPECT_EQ(memory.LastAdmitted(), kStart);
    EXPECT_EQ(memory.OnStarting(FrameOf("mailto:d@example.org", true, 9), t0 + seconds(31)).kind, Kind::Cancel);
}

// WebView2 reports a frame's moves of the top as the top document's
// navigations, flagged while the frame's activation lasts. What the window
// shows says nothing of who started them: one click, one hand-off.
TEST(NavigationMemory, WebView2GivesAForeignFrameOneHandOffPerClickOfItsOwn) {
    NavigationMemory memory = WebView2Memory();
    ASSERT_EQ(memory.OnCommitted(kStart).kind, Kind::Allow);
    const std::string_view frame = "https://evil.example/";
    const struct {
        NavigationStart start;
        milliseconds at;
    } moves[] = {
        {Top("https://other.example/one", true, 1, frame), milliseconds(0)},
        {Top("https://other.example/two", true, 2, frame), milliseconds(800)},
        {Top("mailto:three@example.org", true, 3), milliseconds(1600)},  // no Referer for mailto:
        {Top("https://other.example/four", true, 4, frame), milliseconds(2400)},
    };
    int handed = 0;
    for (const auto& move : moves) handed += memory.OnStarting(move.start, t0 + move.at).kind == Kind::HandOff;
    EXPECT_EQ(handed, 1);
    // A new click of the frame, once the first activation has run out, is one more.
    EXPECT_EQ(memory.OnStarting(Top("https://other.example/five", true, 5, frame), t0 + seconds(6)).kind,
              Kind::HandOff);

    // The service's own page, announced or named by its Referer, keeps its few.
    memory.NoteAnnouncement("mailto:help@quenlith.io", kStart, t0 + seconds(7));
    EXPECT_EQ(memory.OnStarting(Top("mailto:help@quenlith.io", true, 6), t0 + seconds(7)).kind, Kind::HandOff);
    EXPECT_EQ(memory.OnStarting(Top("https://other.example/docs", true, 7, kStart), t0 + seconds(7)).kind,
              Kind::HandOff);
}

// The app's own window.open('about:blank') after a click: WebView2 hears the
// link script's announcement (a message of the window's page); the same
// about:blank unannounced is refused, flagged or not, as on WebKitGTK.
TEST(NavigationMemory, WebView2LoadsTheAppsOwnBlankPageAndNoOtherOne) {
    NavigationMemory memory = WebView2Memory();
    ASSERT_EQ(memory.OnCommitted(kStart).kind, Kind::Allow);
    memory.NoteAnnouncement("about:blank", kStart, t0);
    EXPECT_EQ(memory.OnStarting(Top("about:blank", true, 1), t0).kind, Kind::Allow);
    EXPECT_EQ(memory.OnCommitted("about:blank").kind, Kind::Allow);
    ASSERT_EQ(memory.OnCommitted(kStart).kind, Kind::Allow);
    EXPECT_EQ(memory.OnStarting(Top("about:blank", true, 2), t0 + seconds(1)).kind, Kind::Cancel);
    EXPECT_EQ(memory.OnStarting(Top("about:blank", false, 3), t0 + seconds(1)).kind, Kind::Cancel);
    EXPECT_EQ(memory.OnStarting(Top("data:text/html,x", true, 4), t0 + seconds(1)).kind, Kind::Cancel);
    EXPECT_EQ(memory.OnStarting(FrameOf("about:blank", true, 5), t0 + seconds(1)).kind, Kind::Allow);
}

// What the navigations before a download say of it.
TEST(NavigationMemory, RemembersWhoStartedADownload) {
    NavigationMemory memory = WebView2Memory();
    NavigationStart frame = FrameOf("https://quenlith.io/export.csv", true, 1);
    frame.referer = "https://evil.example/";
    memory.OnStarting(frame, t0);
    const DownloadStart start = memory.StartOfDownload("https://quenlith.io/export.csv", t0);
    EXPECT_TRUE(start.user_action);
    EXPECT_EQ(start.referer, "https://evil.example/");
}

}  // namespace
}  // namespace quenlith::policy
