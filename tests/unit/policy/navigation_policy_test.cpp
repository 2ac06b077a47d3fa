// The one navigation decision, from the facts alone.
#include <gtest/gtest.h>

#include <string>

#include "policy/navigation_policy.h"

namespace quenlith::policy {
namespace {

using Kind = Verdict::Kind;
constexpr RuleSettings kWebView2{"quenlith.io", false};
constexpr RuleSettings kWebKit{"quenlith.io", true};

NavigationFacts Facts(std::string_view target, Document document, Initiator initiator, UserAction action) {
    NavigationFacts facts;
    facts.target = target;
    facts.document = document;
    facts.initiator = initiator;
    facts.action = action;
    facts.service_allowance_left = true;
    return facts;
}

// One fresh click on the window's page: what stays, what is handed to the desktop, what is refused.
TEST(NavigationPolicy, DecidesEachTargetOfAClickOnTheWindowsPage) {
    const struct {
        const char* target;
        Kind kind;
        const char* address;  // handed off, or loaded instead
    } cases[] = {
        {"https://quenlith.io/app", Kind::Allow, ""},
        {"https://a.b.quenlith.io/", Kind::Allow, ""},
        {"HTTPS://QUENLITH.IO/App", Kind::Allow, ""},
        {"http://quenlith.io:8080/a?q=1#f", Kind::LoadInstead, "https://quenlith.io:8080/a?q=1#f"},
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
        {"blob:null/0f0f", Kind::Cancel, ""},
        {"mailto:someone@example.com?attach=/etc/passwd&subject=hi", Kind::HandOff,
         "mailto:someone@example.com?subject=hi"},
        {"tel:+15550100", Kind::HandOff, "tel:+15550100"},
        {"file:///etc/passwd", Kind::Cancel, ""},
        {"ftp://quenlith.io/x", Kind::Cancel, ""},
        {"ms-msdt:/id%20PCWDiagnostic", Kind::Cancel, ""},
        {"https://", Kind::Cancel, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Ruling ruling =
            NavigationPolicy(Facts(c.target, Document::Top, Initiator::Service, UserAction::Fresh), kWebView2);
        EXPECT_EQ(ruling.verdict.kind, c.kind);
        EXPECT_EQ(ruling.verdict.address, c.address);
        EXPECT_EQ(ruling.verdict.reason.empty(), c.kind != Kind::Cancel);
        EXPECT_EQ(ruling.draws, c.kind == Kind::HandOff ? Ruling::Draws::UserAction : Ruling::Draws::Nothing);
    }
}

// The same navigation as the window's page's, as a frame's, and before the
// engine has said which: a frame loads what a frame may, and a navigation
// whose document is not known yet goes ahead as a frame's only when the two
// answers differ.
TEST(NavigationPolicy, FramesAreTheEnginesBusinessAndTheWindowsPageIsTheServices) {
    const auto I = Initiator::NotKnown;
    const struct {
        const char* target;
        Initiator initiator;
        UserAction action;
        Kind top, frame, not_known_yet;
    } cases[] = {
        // The service's page sets a frame's document (or a frame of another site its own), by a click.
        {"about:blank", I, UserAction::Fresh, Kind::Cancel, Kind::Allow, Kind::FrameOnly},
        {"about:blank", I, UserAction::None, Kind::Cancel, Kind::Allow, Kind::FrameOnly},
        {"about:srcdoc", I, UserAction::Fresh, Kind::Allow, Kind::Allow, Kind::Allow},  // only ever a frame's
        {"data:text/html,<p>x", I, UserAction::Fresh, Kind::Cancel, Kind::Allow, Kind::FrameOnly},
        {"blob:https://evil.example/0f0f", I, UserAction::Fresh, Kind::Cancel, Kind::Allow, Kind::FrameOnly},
        // What the service's page (its link script) or the program asked for.
        {"about:blank", Initiator::Service, UserAction::Fresh, Kind::Allow, Kind::Allow, Kind::Allow},
        {"about:blank", Initiator::Program, UserAction::None, Kind::Allow, Kind::Allow, Kind::Allow},
        // A frame of another site returns to the service inside itself (3-D Secure), or moves the window.
        {"https://quenlith.io/return", Initiator::Foreign, UserAction::None, Kind::Cancel, Kind::Allow,
         Kind::FrameOnly},
        {"https://quenlith.io/return", Initiator::Foreign, UserAction::Fresh, Kind::Allow, Kind::Allow, Kind::Allow},
        {"https://quenlith.io/return", Initiator::NotKnown, UserAction::None, Kind::Allow, Kind::Allow, Kind::Allow},
        {"https://user:pw@quenlith.io/", I, UserAction::Fresh, Kind::Cancel, Kind::Allow, Kind::FrameOnly},
        {"https://evil.example/", I, UserAction::Fresh, Kind::HandOff, Kind::Allow, Kind::FrameOnly},
        // An address for the desktop is decided whatever document it would replace.
        {"mailto:a@example.org", I, UserAction::Fresh, Kind::HandOff, Kind::HandOff, Kind::HandOff},
        {"mailto:a@example.org", I, UserAction::None, Kind::Cancel, Kind::Cancel, Kind::Cancel},
        {"file:///etc/passwd", I, UserAction::Fresh, Kind::Cancel, Kind::Cancel, Kind::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        for (const auto& [document, kind] :
             {std::pair{Document::Top, c.top}, {Document::Frame, c.frame}, {Document::NotKnownYet, c.not_known_yet}}) {
            SCOPED_TRACE(static_cast<int>(document));
            EXPECT_EQ(NavigationPolicy(Facts(c.target, document, c.initiator, c.action), kWebKit).verdict.kind, kind);
        }
    }
}

TEST(NavigationPolicy, AdmitsTheBlankPageItLetsReplaceTheWindowsPage) {
    const Ruling asked =
        NavigationPolicy(Facts("about:blank", Document::Top, Initiator::Service, UserAction::Fresh), kWebView2);
    EXPECT_EQ(asked.admits, "about:blank");
    EXPECT_EQ(NavigationPolicy(Facts("about:blank", Document::Frame, Initiator::Service, UserAction::Fresh), kWebView2)
                  .admits,
              "");
}

TEST(NavigationPolicy, SaysWhyItOpensNothing) {
    const auto refusal = [](NavigationFacts facts) {
        const Ruling ruling = NavigationPolicy(facts, kWebView2);
        EXPECT_EQ(ruling.verdict.kind, Kind::Cancel);
        return ruling.verdict.reason;
    };
    auto mail = Facts("mailto:a@example.org", Document::Frame, Initiator::NotKnown, UserAction::None);
    EXPECT_EQ(refusal(mail), "did not open mailto:a@example.org in system browser: no user action asked for it");
    mail.initiator = Initiator::Foreign;
    mail.action = UserAction::Spent;
    EXPECT_EQ(refusal(mail),
              "did not open mailto:a@example.org in system browser: that user action has already opened something");
    mail.initiator = Initiator::Service;
    mail.service_allowance_left = false;
    EXPECT_EQ(refusal(mail), "did not open mailto:a@example.org in system browser: too many without a user action");
    auto redirect = Facts("file:///etc/passwd", Document::Top, Initiator::Service, UserAction::Fresh);
    redirect.redirect = true;
    EXPECT_EQ(refusal(redirect), "refused a redirect to file:///etc/passwd");
    EXPECT_EQ(refusal(Facts("file:///etc/passwd", Document::Top, Initiator::Service, UserAction::Fresh)),
              "failed to open file:///etc/passwd in system browser: file: URLs are not handed to the system");
    EXPECT_EQ(refusal(Facts("https://user:pw@quenlith.io/", Document::Top, Initiator::Service, UserAction::Fresh)),
              "refused https://user:pw@quenlith.io/: an address with a user name or password is not opened");
    EXPECT_EQ(refusal(Facts("https://", Document::Frame, Initiator::Service, UserAction::Fresh)),
              "refused https://: not a valid address");
    EXPECT_EQ(
        refusal(Facts("https://quenlith.io/logout", Document::Top, Initiator::Foreign, UserAction::None)),
        "refused https://quenlith.io/logout: a page of another site may not move the window without a user action");
    EXPECT_EQ(refusal(Facts("about:blank", Document::Top, Initiator::NotKnown, UserAction::Fresh)),
              "refused to show about:blank in the window: it is not the service's page");
    auto form = Facts("http://quenlith.io/send", Document::Top, Initiator::Service, UserAction::Fresh);
    form.body = true;
    EXPECT_EQ(
        refusal(form),
        "refused http://quenlith.io/send: a form sent to the service over plain http is not sent again over https");

    // The service's page within its allowance, and a foreign move the user asked for or that a server or history made.
    auto unprompted = Facts("mailto:a@example.org", Document::Top, Initiator::Service, UserAction::None);
    EXPECT_EQ(NavigationPolicy(unprompted, kWebView2).draws, Ruling::Draws::ServiceAllowance);
    auto revisit = Facts("https://quenlith.io/app", Document::Top, Initiator::Foreign, UserAction::None);
    revisit.revisit = true;
    EXPECT_EQ(NavigationPolicy(revisit, kWebView2).verdict.kind, Kind::Allow);
}

// The second line: what may stand in the window when it is about to (or just did).
TEST(NavigationPolicy, OnlyTheServiceOrWhatWasAdmittedIsTheWindowsPage) {
    const struct {
        const char* address;
        const char* admitted;
        bool window_page;
    } cases[] = {
        {"https://quenlith.io/app", "", true},
        {"https://a.b.quenlith.io:8443/x", "", true},
        {"http://quenlith.io/", "", false},  // upgraded before it loads; never the service itself
        {"https://quenlith.io:x@evil.example/", "", false},
        {"https://quenlith.io.evil.example/", "", false},
        {"blob:https://quenlith.io/0b1d", "", true},
        {"blob:https://evil.example/0b1d", "", false},
        {"about:blank", "", false},
        {"about:blank", "about:blank", true},
        {"data:text/html,hi", "about:blank", false},
        {"data:text/html,hi", "data:text/html,hi", true},
        {"file:///etc/passwd", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto target = url::Parse(c.address);
        ASSERT_TRUE(target);
        EXPECT_EQ(MayBeWindowPage(*target, c.address, "quenlith.io", c.admitted), c.window_page);
    }
}

}  // namespace
}  // namespace quenlith::policy
