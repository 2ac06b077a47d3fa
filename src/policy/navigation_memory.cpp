/*
 * Ties one window's separate navigation events together, so that each is judged with what came
 * before it. OnStarting works out who asked and which user action stands behind a navigation;
 * Judge turns that into facts, asks NavigationPolicy and books what the ruling spends or admits. A
 * navigation answered FrameOnly waits in unknown_ until a later event shows that it replaces the
 * window's page, and is then judged again as Document::Top. User actions are numbers, 0 for none,
 * compared with spent_action_. OnCommitted makes the last check and uses up admitted_.
 */
#include "policy/navigation_memory.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "policy/service_documents.h"
#include "url/domain.h"
#include "url/schemes.h"
#include "url/url.h"

namespace quenlith::policy {

namespace {

// Caps on the queues, so that entries which never find their match cannot pile up; the oldest goes
// first.
constexpr std::size_t kIdsKept = 16;
constexpr std::size_t kProgramKept = 8;
constexpr std::size_t kAnnouncedKept = 8;
constexpr std::size_t kUnknownKept = 32;

// Addresses as the parser writes them, so the engine's spelling of one the
// program asked for still matches.
std::string Normal(std::string_view address) {
    auto parsed = url::Parse(address);
    return parsed ? std::string(parsed->href()) : std::string(address);
}

}  // namespace

NavigationMemory::NavigationMemory(MemorySettings settings) : settings_(std::move(settings)) {}

void NavigationMemory::NoteUserInput() { ++presses_; }

void NavigationMemory::NoteProgramNavigation(std::string_view address, std::uint64_t carried, Clock::time_point now) {
    program_.push_back({Normal(address), carried, now});
    if (program_.size() > kProgramKept) program_.pop_front();
}

void NavigationMemory::NoteAnnouncement(std::string_view address, std::string_view speaker, Clock::time_point now) {
    if (!IsServiceDocument(speaker, settings_.service_domain)) return;
    // Kept as given, without Normal: TakeAnnouncement matches only the identical text.
    announced_.push_back({std::string(address), now});
    if (announced_.size() > kAnnouncedKept) announced_.pop_front();
}

bool NavigationMemory::TakeAnnouncement(std::string_view address, Clock::time_point now) {
    while (!announced_.empty() && now - announced_.front().at > kAnnouncementLife) announced_.pop_front();
    for (auto it = announced_.begin(); it != announced_.end(); ++it) {
        if (it->address == address) {
            // One announcement answers for one navigation; a second start of the address needs its
            // own.
            announced_.erase(it);
            return true;
        }
    }
    return false;
}

std::uint64_t NavigationMemory::UserActionOf(const NavigationStart& start, bool& program, Clock::time_point now) {
    program = false;
    // A redirect belongs to the navigation it continues.
    if (start.redirect && start.id) {
        // The first start stored its action under this id. `program` stays false here, so
        // OnStarting works out the redirect's initiator anew.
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
    // A program navigation ignores the engine's flag and keeps its carried number. Where presses
    // are counted, a flagged start after three presses gets 3.
    if (!program && start.user_flag) action = settings_.counts_presses ? presses_ : flagged_.Take(true, now);
    if (start.id) {
        actions_by_id_.emplace_back(start.id, action);
        if (actions_by_id_.size() > kIdsKept) actions_by_id_.pop_front();
    }
    return action;
}

NavigationFacts NavigationMemory::FactsOf(const Known& known, Document document, Clock::time_point now) {
    while (!unprompted_.empty() && now - unprompted_.front() >= kUnpromptedWindow) unprompted_.pop_front();
    NavigationFacts facts;
    facts.target = known.target;
    facts.document = document;
    facts.initiator = known.initiator;
    // With spent_action_ at 5, a navigation carrying 4 or 5 is Spent and one carrying 6 is Fresh.
    // This is read when judging, so a navigation that waited finds its action Spent if another
    // used it meanwhile.
    facts.action = known.action == 0              ? UserAction::None
                   : known.action > spent_action_ ? UserAction::Fresh
                                                  : UserAction::Spent;
    facts.redirect = known.redirect;
    facts.revisit = known.revisit;
    facts.body = known.body;
    // Hand-offs at 0, 2 and 4 seconds leave no allowance at 9 seconds; at 10 the first drops out
    // and one is free again.
    facts.service_allowance_left = unprompted_.size() < kUnpromptedLimit;
    return facts;
}

Verdict NavigationMemory::Judge(const Known& known, Document document, Clock::time_point now) {
    Ruling ruling =
        NavigationPolicy(FactsOf(known, document, now), {settings_.service_domain, settings_.engine_upgrades_http});
    if (ruling.verdict.kind == Verdict::Kind::HandOff) {
        // Spends this action and every lower number too. Only a Fresh action gets here, so
        // spent_action_ never goes down.
        if (ruling.draws == Ruling::Draws::UserAction) spent_action_ = known.action;
        if (ruling.draws == Ruling::Draws::ServiceAllowance) unprompted_.push_back(now);
    }
    // An empty `admits` leaves admitted_ alone, so judging a frame's navigation does not withdraw
    // a page still waiting to commit.
    if (!ruling.admits.empty()) admitted_ = std::move(ruling.admits);
    // The program's own navigation to the https address keeps the user action.
    if (ruling.verdict.kind == Verdict::Kind::LoadInstead)
        NoteProgramNavigation(ruling.verdict.address, known.action, now);
    return std::move(ruling.verdict);
}

Verdict NavigationMemory::OnStarting(const NavigationStart& start, Clock::time_point now) {
    bool program = false;
    Known known;
    known.target = std::string(start.target);
    known.action = UserActionOf(start, program, now);
    known.redirect = start.redirect;
    known.revisit = start.revisit;
    known.body = start.body;
    known.at = now;
    recent_.Note(known.target, std::string(start.referer), known.action != 0, now);
    // The program's own note wins, then an announcement, then the referer. With none of them the
    // initiator stays NotKnown, which has no share in the service's allowance.
    if (program) {
        known.initiator = Initiator::Program;
    } else if (TakeAnnouncement(start.target, now)) {
        known.initiator = Initiator::Service;
    } else if (!start.referer.empty()) {
        known.initiator =
            IsServiceDocument(start.referer, settings_.service_domain) ? Initiator::Service : Initiator::Foreign;
    }
    Verdict verdict = Judge(known, start.document, now);
    // FrameOnly has spent nothing so far: the action and the allowance are drawn on only if this
    // proves to be the window's page.
    if (verdict.kind == Verdict::Kind::FrameOnly) {
        // Web addresses, blob: and data: get an answer the engine reports
        // (or a block, or a failure) before the window's page is replaced;
        // about: pages get none and show only as the window's page unloads.
        auto parsed = url::Parse(start.target);
        known.waits_for_unload = parsed && parsed->scheme() == "about";
        unknown_.push_back(std::move(known));
        if (unknown_.size() > kUnknownKept) unknown_.pop_front();
    }
    return verdict;
}

bool NavigationMemory::TakeUnknown(std::string_view address, Known& known, Clock::time_point now) {
    while (!unknown_.empty() && now - unknown_.front().at > kUnknownDocumentLife) unknown_.pop_front();
    // Newest first: if one address waits twice, the later start is taken.
    for (auto it = unknown_.rbegin(); it != unknown_.rend(); ++it) {
        if (it->target == address) {
            known = std::move(*it);
            // A reverse iterator's base() is one past its element, so stepping on once first gives
            // the forward iterator to the same element.
            unknown_.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

Verdict NavigationMemory::OnBlocked(std::string_view address, Clock::time_point now) {
    Known known;
    // An address that was not waiting is judged with the defaults, no action and no known
    // initiator, so it cannot be handed off.
    if (!TakeUnknown(address, known, now)) {
        known.target = std::string(address);
        known.at = now;
    }
    Verdict verdict = Judge(known, Document::Top, now);
    if (!verdict.Stops()) {
        // The rules block only hosts off the service: an address on it here
        // is a redirect from it to plain http elsewhere, whose target the
        // engine does not report.
        return {Verdict::Kind::Cancel,
                {},
                "blocked a redirect from " + std::string(address) + " to a page off the service"};
    }
    return verdict;
}

Verdict NavigationMemory::OnResponse(std::string_view address, Clock::time_point now) {
    Known known;
    if (TakeUnknown(address, known, now)) {
        // Judged before the check below, because Judge may set admitted_, which that check reads
        // for a data: page. An address with no waiting entry still has to pass it.
        Verdict verdict = Judge(known, Document::Top, now);
        if (verdict.Stops()) return verdict;
    }
    auto target = url::Parse(address);
    if (target && MayBeWindowPage(*target, address, settings_.service_domain, admitted_)) return {};
    return {Verdict::Kind::Cancel, {}, NotShownReason(address)};
}

Verdict NavigationMemory::OnTopFailed(std::string_view address, Clock::time_point now) {
    Known known;
    if (!TakeUnknown(address, known, now)) return {};
    Verdict verdict = Judge(known, Document::Top, now);
    if (!verdict.Stops()) return {};
    // Nothing loaded: there is nothing to open or load instead either.
    verdict.kind = Verdict::Kind::Cancel;
    verdict.address.clear();
    return verdict;
}

bool NavigationMemory::WaitsForTopUnload() const {
    return std::any_of(unknown_.begin(), unknown_.end(), [](const Known& k) { return k.waits_for_unload; });
}

// The adapter lets one such navigation go at a time, in the order they came:
// the oldest waiting is the one that went.
Verdict NavigationMemory::OnTopUnloading(Clock::time_point now) {
    auto held = std::find_if(unknown_.begin(), unknown_.end(), [](const Known& k) { return k.waits_for_unload; });
    if (held == unknown_.end()) return {};
    // Moved out before the erase, which invalidates `held`; Judge still needs the facts.
    const Known known = std::move(*held);
    unknown_.erase(held);
    return Judge(known, Document::Top, now);
}

void NavigationMemory::EndTopUnloadWait() {
    auto held = std::find_if(unknown_.begin(), unknown_.end(), [](const Known& k) { return k.waits_for_unload; });
    if (held != unknown_.end()) unknown_.erase(held);
}

Verdict NavigationMemory::OnCommitted(std::string_view address) {
    auto target = url::Parse(address);
    const bool admitted = target && MayBeWindowPage(*target, address, settings_.service_domain, admitted_);
    // An admission lasts for one commit, whether it matched or not, so it has to be read before
    // this.
    admitted_.clear();
    if (admitted) {
        last_admitted_ = std::string(address);
        return {};
    }
    // last_admitted_ is empty until a first page has been accepted.
    return {Verdict::Kind::SendBack, last_admitted_, NotShownReason(address)};
}

// An id that is not stored, 0 included, changes nothing.
void NavigationMemory::OnCompleted(std::uint64_t id) {
    // A redirect never follows a navigation that is over.
    for (auto it = actions_by_id_.begin(); it != actions_by_id_.end(); ++it) {
        if (it->first == id) {
            actions_by_id_.erase(it);
            break;
        }
    }
}

DownloadStart NavigationMemory::StartOfDownload(std::string_view address, Clock::time_point now) const {
    return recent_.StartOf(address, now);
}

}  // namespace quenlith::policy
