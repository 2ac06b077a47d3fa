#include "policy/navigation_guard.h"

#include <optional>
#include <utility>

#include "policy/hand_off.h"
#include "policy/service_documents.h"
#include "policy/top_documents.h"
#include "url/domain.h"
#include "url/schemes.h"
#include "url/url.h"

namespace quenlith::policy {

namespace {

constexpr std::size_t kIdsKept = 16;
constexpr std::size_t kProgramKept = 8;
constexpr std::size_t kAnnouncedKept = 8;
constexpr std::size_t kPendingKept = 32;

Verdict Allow() { return {}; }
Verdict Stop(std::string reason) { return {Verdict::Kind::Cancel, {}, std::move(reason)}; }

// Addresses as the parser writes them, so the engine's spelling of one the
// program asked for still matches.
std::string Normal(std::string_view address) {
    auto parsed = url::Parse(address);
    return parsed ? std::string(parsed->href()) : std::string(address);
}

bool IsBlankScheme(std::string_view scheme) { return scheme == "about" || scheme == "data"; }

}  // namespace

NavigationGuard::NavigationGuard(GuardSettings settings) : settings_(std::move(settings)) {}

void NavigationGuard::NoteUserInput() { ++presses_; }

void NavigationGuard::NoteProgramNavigation(std::string_view address, std::uint64_t carried, Clock::time_point now) {
    program_.push_back({Normal(address), carried, now});
    if (program_.size() > kProgramKept) program_.pop_front();
}

void NavigationGuard::NoteAnnouncement(std::string_view address, std::string_view current, Clock::time_point now) {
    if (!IsServiceDocument(current, settings_.service_domain)) return;
    announced_.push_back({std::string(address), now});
    if (announced_.size() > kAnnouncedKept) announced_.pop_front();
}

bool NavigationGuard::TakeAnnouncement(std::string_view address, Clock::time_point now) {
    while (!announced_.empty() && now - announced_.front().at > kAnnouncementLife) announced_.pop_front();
    for (auto it = announced_.begin(); it != announced_.end(); ++it) {
        if (it->address == address) {
            announced_.erase(it);
            return true;
        }
    }
    return false;
}

std::uint64_t NavigationGuard::UserActionOf(const NavigationStart& start, bool& program, Clock::time_point now) {
    program = false;
    // A redirect belongs to the navigation it continues.
    if (start.redirect && start.id) {
        for (const auto& [id, action] : actions_by_id_) {
            if (id == start.id) return action;
        }
    }
    std::uint64_t action = 0;
    const std::string address = Normal(start.target);
    while (!program_.empty() && now - program_.front().at > kProgramNavigationLife) program_.pop_front();
    for (auto it = program_.begin(); it != program_.end(); ++it) {
        if (!start.redirect && it->address == address) {
            program = true;
            action = it->carried;
            program_.erase(it);
            break;
        }
    }
    if (!program && start.user_flag) action = settings_.counts_presses ? presses_ : flagged_.Take(true, now);
    if (start.id) {
        actions_by_id_.emplace_back(start.id, action);
        if (actions_by_id_.size() > kIdsKept) actions_by_id_.pop_front();
    }
    return action;
}

const char* NavigationGuard::RefusedHandOff(std::uint64_t action, bool from_service, Clock::time_point now) {
    if (action > spent_action_) {
        spent_action_ = action;
        return nullptr;
    }
    if (!from_service) return action ? "that user action has already opened something" : "no user action asked for it";
    while (!unprompted_.empty() && now - unprompted_.front() >= kUnpromptedWindow) unprompted_.pop_front();
    if (unprompted_.size() >= kUnpromptedLimit) return "too many without a user action";
    unprompted_.push_back(now);
    return nullptr;
}

Verdict NavigationGuard::HandOffOrRefuse(std::string_view target_text, std::uint64_t action, bool from_service,
                                         bool redirect, Clock::time_point now) {
    auto target = url::Parse(target_text);
    const std::string text(target->href());
    if (redirect && !url::IsHttpScheme(target->scheme())) {
        // A server may send the page elsewhere on the web, never into a local file or program.
        return Stop("refused a redirect to " + text);
    }
    if (!url::IsHandOffScheme(target->scheme())) {
        return Stop("failed to open " + text + " in system browser: " + std::string(target->protocol()) +
                    " URLs are not handed to the system");
    }
    if (const char* refused = RefusedHandOff(action, from_service, now)) {
        return Stop("did not open " + text + " in system browser: " + refused);
    }
    return {Verdict::Kind::HandOff, HandOffAddress(*target), {}};
}

Verdict NavigationGuard::OnStarting(const NavigationStart& start, Clock::time_point now) {
    const std::string_view domain = settings_.service_domain;
    bool program = false;
    const std::uint64_t action = UserActionOf(start, program, now);
    recent_.Note(std::string(start.target), std::string(start.referer), action != 0, now);
    auto target = url::Parse(start.target);
    if (!target) return Stop("refused " + std::string(start.target) + ": not a valid address");
    const std::string_view scheme = target->scheme();
    const bool web = url::IsHttpScheme(scheme);

    if (start.frame == NavigationFrame::Frame) {
        // A frame loads what a frame may; an address for the desktop never
        // loads in it and is asked about as a frame's, which hands off only
        // for a user action.
        if (web || scheme == "blob" || IsBlankScheme(scheme)) return Allow();
        return HandOffOrRefuse(start.target, action, false, start.redirect, now);
    }

    // A blob: another site made may be a frame's own page where the engine
    // does not say whose navigation it is: its answer is checked before it commits.
    const bool blob_of_unknown_frame = scheme == "blob" && start.frame == NavigationFrame::Unknown;
    if (auto refused = RefusedBeforeAsking(start.target, &*target, domain); refused && !blob_of_unknown_frame) {
        return Stop(std::move(*refused));
    }
    const bool announced = TakeAnnouncement(start.target, now);
    const bool top_document_is_service =
        start.frame == NavigationFrame::Top && IsServiceDocument(start.top_document, domain);
    const bool from_service = announced || (web && IsServiceDocument(start.referer, domain)) || top_document_is_service;

    if (web) {
        if (!start.redirect && !start.revisit && !program) {
            if (auto refused = RefusedForeignMove(*target, start.referer, start.user_flag, domain)) {
                return Stop(std::move(*refused));
            }
        }
        if (!settings_.engine_upgrades_http) {
            // The service is an https application: plain http on its hosts is
            // what a network attacker serves. A form's body cannot be carried
            // over to the new navigation, so a form sent that way is refused.
            if (auto upgraded = UpgradeToHttps(*target, domain)) {
                if (start.has_body) {
                    return Stop("refused " + std::string(target->href()) +
                                ": a form sent to the service over plain http is not sent again over https");
                }
                NoteProgramNavigation(*upgraded, action, now);
                return {Verdict::Kind::LoadInstead, std::move(*upgraded), {}};
            }
        }
        if (start.frame == NavigationFrame::Unknown) {
            // The engine's own rules decide the top-level http(s) documents;
            // if they block this one it is decided then, with what is known now.
            if (!start.redirect) {
                pending_.push_back({std::string(start.target), action, from_service});
                if (pending_.size() > kPendingKept) pending_.pop_front();
            }
            return Allow();
        }
        if (url::DocumentIsOnDomain(*target, domain)) return Allow();
        return HandOffOrRefuse(start.target, action, from_service, start.redirect, now);
    }
    // A blob the service made: its answer and its commit are checked again.
    if (scheme == "blob") return Allow();
    if (IsBlankScheme(scheme)) {
        // An about: or data: page only when the service's page (or the
        // program) asked for it: a foreign frame's must not replace the app.
        const bool asked = program || announced || (top_document_is_service && !start.user_flag);
        if (asked) {
            asked_blank_ = std::string(start.target);
            return Allow();
        }
        // Without a gesture it may be a frame navigating itself, which the
        // engine does not tell apart (and it keeps foreign frames from moving
        // the window without one): its commit is checked.
        if (start.frame == NavigationFrame::Unknown && !start.user_flag) return Allow();
        return Stop(NotShownReason(start.target));
    }
    return HandOffOrRefuse(start.target, action, from_service, start.redirect, now);
}

Verdict NavigationGuard::OnBlocked(std::string_view address, Clock::time_point now) {
    Pending known;
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        if (it->address == address) {
            known = *it;
            pending_.erase(std::next(it).base());
            break;
        }
    }
    auto target = url::Parse(address);
    if (auto refused = RefusedBeforeAsking(address, target ? &*target : nullptr, settings_.service_domain)) {
        return Stop(std::move(*refused));
    }
    if (url::DocumentIsOnDomain(*target, settings_.service_domain)) {
        // The rules block only hosts off the service: an address on it here is
        // a redirect from it to plain http elsewhere, whose target the engine
        // does not report.
        return Stop("blocked a redirect from " + std::string(address) + " to a page off the service");
    }
    return HandOffOrRefuse(address, known.action, known.from_service, false, now);
}

Verdict NavigationGuard::OnResponse(std::string_view address) const {
    auto target = url::Parse(address);
    if (target && MayBeWindowPage(*target, address, settings_.service_domain, asked_blank_)) return Allow();
    return Stop(NotShownReason(address));
}

Verdict NavigationGuard::OnCommitted(std::string_view address) {
    auto target = url::Parse(address);
    const bool admitted = target && MayBeWindowPage(*target, address, settings_.service_domain, asked_blank_);
    asked_blank_.clear();
    if (admitted) {
        last_admitted_ = std::string(address);
        return Allow();
    }
    return {Verdict::Kind::SendBack, last_admitted_, NotShownReason(address)};
}

void NavigationGuard::OnCompleted(std::uint64_t id) {
    // A redirect never follows a navigation that is over.
    for (auto it = actions_by_id_.begin(); it != actions_by_id_.end(); ++it) {
        if (it->first == id) {
            actions_by_id_.erase(it);
            break;
        }
    }
}

DownloadStart NavigationGuard::StartOfDownload(std::string_view address, Clock::time_point now) const {
    return recent_.StartOf(address, now);
}

}  // namespace quenlith::policy
