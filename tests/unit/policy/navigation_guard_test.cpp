// The window's one navigation guard, fed the events of each engine in the
// order that engine raises them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "policy/navigation_guard.h"

namespace quenlith::policy {
namespace {

using Kind = Verdict::Kind;
using Frame = NavigationFrame;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kStart = "https://quenlith.io/app";
const auto t0 = NavigationGuard::Clock::time_point{} + std::chrono::hours(1);

NavigationGuard WebKitGuard() { return NavigationGuard({"quenlith.io", true, true}); }
NavigationGuard WebView2Guard() { return NavigationGuard({"quenlith.io", false, false}); }

// A top-level navigation as WebView2 reports it while the app is the window's page.
NavigationStart Top(std::string_view target, bool user, std::uint64_t id = 0) {
    NavigationStart start;
    start.target = target;
    start.user_flag = user;
    start.id = id;
    start.frame = Frame::Top;
    start.top_document = kStart;
    return start;
}

NavigationStart FrameOf(std::string_view target, bool user, std::uint64_t id = 0) {
    NavigationStart start = Top(target, user, id);
    start.frame = Frame::Frame;
    return start;
}

// WebKitGTK's decide-policy: which frame is never said.
NavigationStart Asked(std::string_view target, bool user, std::string_view referer = "") {
    NavigationStart start;
    start.target = target;
    start.user_flag = user;
    start.referer = referer;
    return start;
}

struct DecisionCase {
    const char* target;
    Kind kind;
    const char* handed;   // what the desktop is given, when it is
};

// One fresh click each: what stays, what is handed to the desktop, what is refused.
TEST(NavigationGuard, DecidesEachTargetOfAClick) {
    const DecisionCase cases[] = {
        {"https://quenlith.io/app", Kind::Allow, ""},
        {"https://a.b.quenlith.io/", Kind::Allow, ""},
        {"HTTPS://QUENLITH.IO/App", Kind::Allow, ""},
        {"http://quenlith.io:8080/a?q=1#f", Kind::LoadInstead, ""},
        {"https://xquenlith.io/", Kind::HandOff, "https://xquenlith.io/"},
        {"https://quenlith.io.evil.example/", Kind::HandOff, "https://quenlith.io.evil.example/"},
        {"https://quenlith.io./", Kind::HandOff, "https://quenlith.io./"},
        {"https://127.0.0.1/", Kind::HandOff, "https://127.0.0.1/"},
        {"https://[::1]/", Kind::HandOff, "https://[::1]/"},
        {"https://evil.example/#.quenlith.io", Kind::HandOff, "https://evil.example/#.quenlith.io"},
        {"https://quenlith.io@evil.example/", Kind::Cancel, ""},
        {"https://user@quenlith.io/", Kind::Cancel, ""},
        {"blob:https://quenlith.io/0f0f", Kind::Allow, ""},
        {"blob:https://evil.example/0f0f", Kind::Cancel, ""},
        {"mailto:someone@example.com?attach=/etc/passwd&subject=hi", Kind::HandOff, "mailto:someone@example.com?subject=hi"},
        {"tel:+15550100", Kind::HandOff, "tel:+15550100"},
        {"file:///etc/passwd", Kind::Cancel, ""},
        {"ftp://quenlith.io/x", Kind::Cancel, ""},
        {"ms-msdt:/id%20PCWDiagnostic", Kind::Cancel, ""},
        {"https://", Kind::Cancel, ""},   // not an address: refused on every engine
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        NavigationGuard guard = WebView2Guard();
        const Verdict verdict = guard.OnStarting(Top(c.target, true), t0);
        EXPECT_EQ(verdict.kind, c.kind);
        if (c.kind == Kind::HandOff) {
            EXPECT_EQ(verdict.address, c.handed);
        } else if (c.kind == Kind::Cancel) {
            EXPECT_FALSE(verdict.reason.empty());
        }
    }
}

TEST(NavigationGuard, SaysWhyItOpensNothing) {
    struct Refusal {
        NavigationStart start;
        const char* reason;
    };
    NavigationStart redirect = Top("file:///etc/passwd", true);
    redirect.redirect = true;
    NavigationStart foreign_move = Asked("https://quenlith.io/logout", false, "https://evil.example/ad");
    NavigationStart form = Top("http://quenlith.io/send", true);
    form.has_body = true;
    const Refusal cases[] = {
        {FrameOf("mailto:a@example.org", false),
         "did not open mailto:a@example.org in system browser: no user action asked for it"},
        {Top("file:///etc/passwd", true), "failed to open file:///etc/passwd in system browser: file: URLs are not "
                                          "handed to the system"},
        {redirect, "refused a redirect to file:///etc/passwd"},
        {Top("https://user:pw@quenlith.io/", true),
         "refused https://user:pw@quenlith.io/: an address with a user name or password is not opened"},
        {Top("https://", true), "refused https://: not a valid address"},
        {foreign_move,
         "refused https://quenlith.io/logout: a page of another site may not move the window without a user action"},
        {form, "refused http://quenlith.io/send: a form sent to the service over plain http is not sent again over https"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        NavigationGuard guard = c.start.frame == Frame::Unknown ? WebKitGuard() : WebView2Guard();
        const Verdict verdict = guard.OnStarting(c.start, t0);
        EXPECT_EQ(verdict.kind, Kind::Cancel);
        EXPECT_EQ(verdict.reason, c.reason);
    }
}

// Who may make the desktop open something, through one run of presses.
TEST(NavigationGuard, OneUserActionOpensOneThingAndTheServiceAloneAFew) {
    NavigationGuard guard = WebKitGuard();
    struct Step {
        bool press;                     // the user pressed before it
        bool user;                      // the engine flags it
        const char* referer;
        milliseconds at;
        bool handed;
    };
    const Step steps[] = {
        {true, true, "", milliseconds(0), true},                              // a click
        {false, true, "", milliseconds(10), false},                           // the same click again
        {false, false, "https://quenlith.io/app", milliseconds(20), true},    // the service page, counted
        {false, false, "https://evil.example/", milliseconds(30), false},     // a foreign document, no click
        {true, true, "https://evil.example/", seconds(1), true},              // a new click, even in a frame
        {false, false, "https://quenlith.io/app", seconds(2), true},
        {false, false, "https://quenlith.io/app", seconds(3), true},          // the third in ten seconds
        {false, false, "https://quenlith.io/app", seconds(4), false},         // the fourth: too many
        {false, false, "https://quenlith.io/app", seconds(11), true},         // the first has left the window
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        if (step.press) guard.NoteUserInput();
        const std::string target = "https://other.example/" + std::to_string(n);
        ASSERT_EQ(guard.OnStarting(Asked(target, step.user, step.referer), t0 + step.at).kind, Kind::Allow);
        // The content rules block it: asked then, with what was known when it started.
        const Verdict verdict = guard.OnBlocked(target, t0 + step.at);
        EXPECT_EQ(verdict.kind, step.handed ? Kind::HandOff : Kind::Cancel) << verdict.reason;
    }
}

// WebKitGTK: decide-policy, then the content rules, the answer and the commit.
TEST(NavigationGuard, WebKitOrder) {
    NavigationGuard guard = WebKitGuard();
    guard.NoteProgramNavigation(kStart, 0, t0);
    ASSERT_EQ(guard.OnStarting(Asked(kStart, false), t0).kind, Kind::Allow);
    ASSERT_EQ(guard.OnResponse(kStart).kind, Kind::Allow);
    ASSERT_EQ(guard.OnCommitted(kStart).kind, Kind::Allow);

    // A redirect off the service: https carries the document's destination
    // and is decided at once; plain http is blocked by the rules, which
    // report the address on the service it came from.
    guard.NoteUserInput();
    EXPECT_EQ(guard.OnStarting(Asked("https://quenlith.io/go", true, kStart), t0).kind, Kind::Allow);
    NavigationStart redirect = Asked("https://evil.example/landing", true);
    redirect.redirect = true;
    redirect.frame = Frame::Top;
    const Verdict off = guard.OnStarting(redirect, t0);
    EXPECT_EQ(off.kind, Kind::HandOff);
    EXPECT_EQ(off.address, "https://evil.example/landing");
    redirect.target = "http://evil.example/landing";
    redirect.frame = Frame::Unknown;
    EXPECT_EQ(guard.OnStarting(redirect, t0).kind, Kind::Allow);
    EXPECT_EQ(guard.OnBlocked("https://quenlith.io/go", t0).reason,
              "blocked a redirect from https://quenlith.io/go to a page off the service");
    // A frame's redirect is the frame's.
    redirect.target = "https://evil.example/ad";
    redirect.frame = Frame::Frame;
    EXPECT_EQ(guard.OnStarting(redirect, t0).kind, Kind::Allow);

    // A reload keeps the page, whoever sent the window there.
    NavigationStart reload = Asked(kStart, false, "https://evil.example/");
    reload.revisit = true;
    EXPECT_EQ(guard.OnStarting(reload, t0).kind, Kind::Allow);

    // An answer that is not the service's page never commits; one that
    // commits all the same is sent back to the last admitted page.
    EXPECT_EQ(guard.OnResponse("https://evil.example/").kind, Kind::Cancel);
    const Verdict back = guard.OnCommitted("http://quenlith.io/app");
    EXPECT_EQ(back.kind, Kind::SendBack);
    EXPECT_EQ(back.address, kStart);
    EXPECT_EQ(guard.LastAdmitted(), kStart);
}

// about: and data: at the top only when the service's page (or the program) asked.
TEST(NavigationGuard, BlankPagesOnlyWhenTheServiceAsked) {
    {
        NavigationGuard guard = WebKitGuard();
        ASSERT_EQ(guard.OnCommitted(kStart).kind, Kind::Allow);
        // A click in a foreign frame: refused before anything commits.
        guard.NoteUserInput();
        const Verdict foreign = guard.OnStarting(Asked("about:blank", true), t0);
        EXPECT_EQ(foreign.kind, Kind::Cancel);
        EXPECT_EQ(foreign.reason, "refused to show about:blank in the window: it is not the service's page");
        EXPECT_EQ(guard.OnStarting(Asked("data:text/html,x", true), t0).kind, Kind::Cancel);
        // The link script announced it from the service's page: it loads and stays.
        guard.NoteAnnouncement("about:blank", "https://evil.example/", t0);   // only the service speaks
        EXPECT_EQ(guard.OnStarting(Asked("about:blank", true), t0).kind, Kind::Cancel);
        guard.NoteAnnouncement("about:blank", kStart, t0);
        EXPECT_EQ(guard.OnStarting(Asked("about:blank", true), t0 + seconds(1)).kind, Kind::Allow);
        EXPECT_EQ(guard.OnResponse("about:blank").kind, Kind::Allow);
        EXPECT_EQ(guard.OnCommitted("about:blank").kind, Kind::Allow);
        // The announcement was used up, and an old one has expired.
        ASSERT_EQ(guard.OnCommitted(kStart).kind, Kind::Allow);
        guard.NoteAnnouncement("data:text/html,x", kStart, t0);
        EXPECT_EQ(guard.OnStarting(Asked("data:text/html,x", true), t0 + seconds(6)).kind, Kind::Cancel);
        // Without a gesture it may be a frame blanking itself: allowed, and
        // sent back if it was the window's page after all.
        EXPECT_EQ(guard.OnStarting(Asked("about:blank", false), t0).kind, Kind::Allow);
        EXPECT_EQ(guard.OnCommitted("about:blank").kind, Kind::SendBack);
        // The program's own blank page (leaving the page on close).
        guard.NoteProgramNavigation("about:blank", 0, t0);
        EXPECT_EQ(guard.OnStarting(Asked("about:blank", false), t0).kind, Kind::Allow);
        EXPECT_EQ(guard.OnCommitted("about:blank").kind, Kind::Allow);
    }
    {
        // WebView2 reports only the top document's navigations and a frame's
        // with the user's activation, so without the flag the app asked.
        NavigationGuard guard = WebView2Guard();
        EXPECT_EQ(guard.OnStarting(Top("about:blank", false), t0).kind, Kind::Allow);
        EXPECT_EQ(guard.OnCommitted("about:blank").kind, Kind::Allow);
        EXPECT_EQ(guard.OnStarting(Top("data:text/html,x", true), t0).kind, Kind::Cancel);
        EXPECT_EQ(guard.OnStarting(FrameOf("about:blank", true), t0).kind, Kind::Allow);   // inside its frame
    }
}

// WebView2: API navigations are flagged as the user's; the first flagged
// navigation spends the activation; a redirect keeps its navigation's id.
TEST(NavigationGuard, WebView2Order) {
    NavigationGuard guard = WebView2Guard();
    // The start page, asked for through the API: no user action spent.
    guard.NoteProgramNavigation(kStart, 0, t0);
    ASSERT_EQ(guard.OnStarting(Top(kStart, true, 1), t0).kind, Kind::Allow);
    ASSERT_EQ(guard.OnCommitted(kStart).kind, Kind::Allow);
    guard.OnCompleted(1);
    // A click in a frame on a mail link, a moment later, is the user's.
    EXPECT_EQ(guard.OnStarting(FrameOf("mailto:a@example.org", true, 2), t0 + seconds(1)).kind, Kind::HandOff);
    // Its activation is spent: the next flagged navigation is no user action.
    EXPECT_EQ(guard.OnStarting(FrameOf("mailto:b@example.org", true, 3), t0 + seconds(2)).kind, Kind::Cancel);

    // The program reloads the page (a crash): flagged, yet not the user's.
    guard.NoteProgramNavigation(kStart, 0, t0 + seconds(7));
    EXPECT_EQ(guard.OnStarting(Top(kStart, true, 4), t0 + seconds(7)).kind, Kind::Allow);
    guard.OnCompleted(4);
    EXPECT_EQ(guard.OnStarting(FrameOf("mailto:c@example.org", true, 5), t0 + seconds(8)).kind, Kind::HandOff);

    // Plain http on the service: loaded as https instead, keeping the user
    // action; the program's navigation there is not a second one.
    const Verdict upgrade = guard.OnStarting(Top("http://quenlith.io/next", true, 6), t0 + seconds(14));
    ASSERT_EQ(upgrade.kind, Kind::LoadInstead);
    EXPECT_EQ(upgrade.address, "https://quenlith.io/next");
    guard.OnCompleted(6);   // the cancelled navigation completes
    EXPECT_EQ(guard.OnStarting(Top("https://quenlith.io/next", true, 7), t0 + seconds(14)).kind, Kind::Allow);
    // A redirect of that navigation off the service hands off with its action.
    NavigationStart redirect = Top("https://evil.example/sso", true, 7);
    redirect.redirect = true;
    EXPECT_EQ(guard.OnStarting(redirect, t0 + seconds(15)).kind, Kind::HandOff);

    // A cancelled navigation's completion changes nothing else: the page stays admitted.
    const Verdict away = guard.OnStarting(Top("https://evil.example/x", true, 8), t0 + seconds(30));
    EXPECT_EQ(away.kind, Kind::HandOff);
    guard.OnCompleted(8);
    EXPECT_EQ(guard.LastAdmitted(), kStart);
    EXPECT_EQ(guard.OnStarting(FrameOf("mailto:d@example.org", true, 9), t0 + seconds(31)).kind, Kind::Cancel);
}

// What the navigations before a download say of it.
TEST(NavigationGuard, RemembersWhoStartedADownload) {
    NavigationGuard guard = WebView2Guard();
    NavigationStart frame = FrameOf("https://quenlith.io/export.csv", true, 1);
    frame.referer = "https://evil.example/";
    guard.OnStarting(frame, t0);
    const DownloadStart start = guard.StartOfDownload("https://quenlith.io/export.csv", t0);
    EXPECT_TRUE(start.user_action);
    EXPECT_EQ(start.referer, "https://evil.example/");
}

}  // namespace
}  // namespace quenlith::policy
