#include "policy/navigation_policy.h"

#include <optional>
#include <utility>

#include "policy/hand_off.h"
#include "policy/service_documents.h"
#include "url/domain.h"
#include "url/schemes.h"

namespace quenlith::policy {

namespace {

Ruling Allow() { return {}; }

Ruling Refuse(std::string reason) {
    return {{Verdict::Kind::Cancel, {}, std::move(reason)}, Ruling::Draws::Nothing, {}};
}

bool IsBlankScheme(std::string_view scheme) { return scheme == "about" || scheme == "data"; }

bool MayLoadInFrame(std::string_view scheme) {
    return url::IsHttpScheme(scheme) || scheme == "blob" || IsBlankScheme(scheme);
}

// Whatever document it would replace: an address for the desktop is opened
// there or refused, and never loads. Opening needs a fresh user action, or
// the service's own page within its allowance.
Ruling HandOffOrRefuse(const NavigationFacts& facts, const url::Url& target) {
    const std::string text(target.href());
    if (facts.redirect && !url::IsHttpScheme(target.scheme())) {
        // A server may send the page elsewhere on the web, never into a local file or program.
        return Refuse("refused a redirect to " + text);
    }
    if (!url::IsHandOffScheme(target.scheme())) {
        return Refuse("failed to open " + text + " in system browser: " + std::string(target.protocol()) +
                      " URLs are not handed to the system");
    }
    Ruling handed{{Verdict::Kind::HandOff, HandOffAddress(target), {}}, Ruling::Draws::UserAction, {}};
    if (facts.action == UserAction::Fresh) return handed;
    const auto refused = [&](const char* why) { return Refuse("did not open " + text + " in system browser: " + why); };
    if (facts.initiator == Initiator::Service) {
        if (!facts.service_allowance_left) return refused("too many without a user action");
        handed.draws = Ruling::Draws::ServiceAllowance;
        return handed;
    }
    return refused(facts.action == UserAction::Spent ? "that user action has already opened something"
                                                     : "no user action asked for it");
}

Ruling DecideForTop(const NavigationFacts& facts, const url::Url& target, const RuleSettings& settings) {
    const std::string_view domain = settings.service_domain;
    const std::string_view scheme = target.scheme();
    if (target.has_credentials()) {
        // Also on the service: it is how a foreign host hides behind the service's name.
        return Refuse("refused " + std::string(facts.target) +
                      ": an address with a user name or password is not opened");
    }
    if (url::IsHttpScheme(scheme)) {
        if (!url::DocumentIsOnDomain(target, domain)) return HandOffOrRefuse(facts, target);
        // A page of another site does not move the window to the service
        // without a user action, as browsers block it: a frame could swap
        // the app for any page of the service, or for an address of it that
        // does not resolve.
        if (facts.initiator == Initiator::Foreign && facts.action == UserAction::None && !facts.redirect &&
            !facts.revisit) {
            return Refuse("refused " + std::string(target.href()) +
                          ": a page of another site may not move the window without a user action");
        }
        if (!settings.engine_upgrades_http) {
            // The service is an https application: plain http on its hosts is
            // what a network attacker serves. A form's body cannot be carried
            // over to a new navigation, so a form sent that way is refused.
            if (auto upgraded = UpgradeToHttps(target, domain)) {
                if (facts.body) {
                    return Refuse("refused " + std::string(target.href()) +
                                  ": a form sent to the service over plain http is not sent again over https");
                }
                return {{Verdict::Kind::LoadInstead, std::move(*upgraded), {}}, Ruling::Draws::Nothing, {}};
            }
        }
        return Allow();
    }
    if (scheme == "blob") {
        // Only a blob the service made; its answer and commit are checked again.
        if (!url::DocumentIsOnDomain(target, domain)) return Refuse(NotShownReason(facts.target));
        return Allow();
    }
    if (IsBlankScheme(scheme)) {
        // Only what the service's page (or the program) asked for: a foreign
        // frame's about: or data: page must not replace the app.
        if (facts.initiator != Initiator::Program && facts.initiator != Initiator::Service) {
            return Refuse(NotShownReason(facts.target));
        }
        Ruling admitted = Allow();
        admitted.admits = std::string(facts.target);
        return admitted;
    }
    return HandOffOrRefuse(facts, target);
}

Ruling DecideForFrame(const NavigationFacts& facts, const url::Url& target) {
    if (MayLoadInFrame(target.scheme())) return Allow();
    return HandOffOrRefuse(facts, target);
}

}  // namespace

Ruling NavigationPolicy(const NavigationFacts& facts, const RuleSettings& settings) {
    auto target = url::Parse(facts.target);
    // What the program cannot read it does not load unexamined.
    if (!target) return Refuse("refused " + std::string(facts.target) + ": not a valid address");
    Document document = facts.document;
    // A srcdoc document only ever loads in a frame.
    if (target->scheme() == "about" && target->pathname() == "srcdoc") document = Document::Frame;
    switch (document) {
        case Document::Top: return DecideForTop(facts, *target, settings);
        case Document::Frame: return DecideForFrame(facts, *target);
        case Document::NotKnownYet: break;
    }
    Ruling as_top = DecideForTop(facts, *target, settings);
    const Ruling as_frame = DecideForFrame(facts, *target);
    if (as_top.verdict.kind == as_frame.verdict.kind && as_top.verdict.address == as_frame.verdict.address) {
        return as_top;
    }
    // Frames are the engine's business; the window's page is judged once the engine says it is the one.
    return {{Verdict::Kind::FrameOnly, {}, {}}, Ruling::Draws::Nothing, {}};
}

bool MayBeWindowPage(const url::Url& target, std::string_view text, std::string_view service_domain,
                     std::string_view admitted) {
    if (IsBlankScheme(target.scheme())) return !text.empty() && admitted == text;
    return IsServiceDocument(target, service_domain);
}

std::string NotShownReason(std::string_view text) {
    return "refused to show " + std::string(text) + " in the window: it is not the service's page";
}

}  // namespace quenlith::policy
