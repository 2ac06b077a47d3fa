// The window's navigation decision, for every engine: what a navigation may
// do, decided from its facts alone (navigation_facts.h). The window's page is
// the service's own; frames are the engine's business, except that nothing
// in them reaches the desktop without a user action. A rule for the window's
// page is never applied to a frame because an engine did not say which
// document navigates: such a navigation goes ahead as a frame's and is judged
// again once the engine says it is the window's page, before that page is
// replaced.
#pragma once

#include <string>
#include <string_view>

#include "policy/navigation_facts.h"
#include "url/url.h"

namespace quenlith::policy {

struct Verdict {
    enum class Kind {
        Allow,
        Cancel,       // stop it; the window keeps its page
        HandOff,      // stop it, and once the engine's event has returned, open `address` on the desktop
        LoadInstead,  // stop it and load `address` instead (the https address of plain http on the service)
        SendBack,     // the document is not the window's: leave it for history's previous page, else `address`
        // Let it go as a frame's; as the window's page it would be refused,
        // and is, when the engine says that is what it replaces.
        FrameOnly,
    };
    Kind kind = Kind::Allow;
    std::string address;
    std::string reason;  // one line for standard error after "quenlith: "; empty when there is nothing to say

    bool Stops() const { return kind != Kind::Allow && kind != Kind::FrameOnly; }
};

struct RuleSettings {
    std::string_view service_domain;
    // The engine upgrades plain http to the service itself, before the
    // request is sent (WebKitGTK's content rules).
    bool engine_upgrades_http = false;
};

// A verdict, and what allowing it takes from the window's memory.
struct Ruling {
    enum class Draws {
        Nothing,
        UserAction,        // the hand-off spends the user action it carries
        ServiceAllowance,  // the hand-off is one of the service's few without a user action
    };
    Verdict verdict;
    Draws draws = Draws::Nothing;
    // The about: or data: page that may become the window's page (the
    // program or the service's page asked for it); empty for any other.
    std::string admits;
};

// The one navigation decision of the window, for every engine.
Ruling NavigationPolicy(const NavigationFacts& facts, const RuleSettings& settings);

// The second line, asked again of a document about to become (or just
// become) the window's page: the service's own over https (a blob: by the
// origin that made it; plain http is upgraded before it loads, so it never
// gets here), or the about:/data: page that was admitted (`admitted`, the
// exact address; empty when none).
bool MayBeWindowPage(const url::Url& target, std::string_view text, std::string_view service_domain,
                     std::string_view admitted);

// Why a document is kept from being the window's page.
std::string NotShownReason(std::string_view text);

}  // namespace quenlith::policy
