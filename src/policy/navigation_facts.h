// What is known of one navigation, whichever engine reports it: the one set
// of facts the window's navigation rule decides from (navigation_policy.h).
// Each web view adapter reads its engine's evidence into them in one file
// (webview/*/navigation_evidence.cpp); the window's navigation memory adds
// what only earlier events tell (navigation_memory.h).
#pragma once

#include <string_view>

namespace quenlith::policy {

// Which document the navigation replaces.
enum class Document {
    Top,          // the window's page
    Frame,        // a frame's document
    NotKnownYet,  // the engine says later, before the window's page could be replaced
};

// Who started it, as far as something the page cannot forge says.
enum class Initiator {
    Program,   // the program itself: its start page, a reload, "Try again", the blank page on close
    Service,   // the service's own page: its link script announced it, or its Referer is the service's
    Foreign,   // a document of another site, as its Referer names it
    NotKnown,  // nothing says (no Referer: a dropped one, or a scheme that carries none)
};

// The user action behind it, for the hand-off gate.
enum class UserAction {
    Fresh,  // a press, or the engine's activation, that has opened nothing yet
    Spent,  // its press has already opened something
    None,
};

struct NavigationFacts {
    std::string_view target;  // as the engine gives it
    Document document = Document::NotKnownYet;
    Initiator initiator = Initiator::NotKnown;
    UserAction action = UserAction::None;
    bool redirect = false;  // a server's answer asked for it
    bool revisit = false;   // back, forward or reload of a page the window had
    bool body = false;      // a form's body goes with it
    // The service's own page may open a few things on the desktop without a
    // user action (a sign-in redirect, say); whether it may now.
    bool service_allowance_left = false;
};

}  // namespace quenlith::policy
