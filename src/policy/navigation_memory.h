// What one window remembers across its navigation events, for the
// navigation rule (navigation_policy.h): the user's presses (or the engine's
// activations) and which of them opened something, the service's allowance
// of hand-offs without one, the program's own navigations, what the
// service's page announced it is about to open, the navigations allowed as a
// frame's until the engine says which document they replace, the about: or
// data: page the window admitted, and the last page it showed. Each event
// comes as a plain record from the adapter's evidence file and is answered
// with a verdict as data; a hand-off runs after the engine's event has
// returned, never inside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "policy/downloads.h"
#include "policy/navigation_facts.h"
#include "policy/navigation_policy.h"
#include "policy/user_actions.h"

namespace quenlith::policy {

// What the engine tells of a navigation as it starts.
struct NavigationStart {
    std::string_view target;
    Document document = Document::NotKnownYet;
    std::string_view referer;  // the request's Referer (a page can drop it, never forge it)
    bool user_flag = false;    // the engine marks it as made with the user's gesture or activation
    bool redirect = false;
    bool revisit = false;
    bool body = false;
    std::uint64_t id = 0;  // the engine's number for it, kept across its redirects; 0 when it has none
};

struct MemorySettings {
    std::string service_domain;
    // The adapter reports every press on the view (NoteUserInput): a flagged
    // navigation is the newest press's. Otherwise the flag is an activation
    // that lasts a few seconds, and the first flagged navigation spends it.
    bool counts_presses = false;
    // The engine upgrades plain http to the service itself.
    bool engine_upgrades_http = false;
};

class NavigationMemory {
public:
    using Clock = std::chrono::steady_clock;
    // The service's own page may open this many things in this time without
    // a user action; frames and foreign documents never may.
    static constexpr std::size_t kUnpromptedLimit = 3;
    static constexpr Clock::duration kUnpromptedWindow = std::chrono::seconds(10);
    // How long what the program or the service's page announced waits for its navigation.
    static constexpr Clock::duration kAnnouncementLife = std::chrono::seconds(5);
    static constexpr Clock::duration kProgramNavigationLife = std::chrono::seconds(30);
    // How long a navigation allowed as a frame's may still turn out to be the window's page's.
    static constexpr Clock::duration kUnknownDocumentLife = std::chrono::seconds(60);

    explicit NavigationMemory(MemorySettings settings);

    // A press on the view (button or key).
    void NoteUserInput();
    // The program itself is about to navigate the window: whatever the
    // engine says, that navigation is no user action (or keeps the one
    // `carried` from the navigation it replaces).
    void NoteProgramNavigation(std::string_view address, std::uint64_t carried = 0,
                               Clock::time_point now = Clock::now());
    // The window's page says it is about to navigate to `address` (the link
    // script). Only the service's own page (`speaker`, as the engine names
    // the document that said it) speaks for itself.
    void NoteAnnouncement(std::string_view address, std::string_view speaker, Clock::time_point now = Clock::now());

    // A navigation is about to start: asked before any request is made.
    Verdict OnStarting(const NavigationStart& start, Clock::time_point now = Clock::now());

    // The engine says that the navigation to `address` replaces the window's
    // page, before it does. Each judges a navigation that was let go as a
    // frame's (FrameOnly) as the window's page's:
    // - the engine's own rules blocked it as a top-level document;
    Verdict OnBlocked(std::string_view address, Clock::time_point now = Clock::now());
    // - its answer arrived for the window's page (then the answer is checked
    //   as the window's page, whoever asked for it);
    Verdict OnResponse(std::string_view address, Clock::time_point now = Clock::now());
    // - it failed before any answer (a Cancel here: show no error page either);
    Verdict OnTopFailed(std::string_view address, Clock::time_point now = Clock::now());
    // - the window's page is about to be left for the navigation whose
    //   answer never comes (about:) that the adapter let go: the oldest that
    //   waits (WaitsForTopUnload). Allow when none waits.
    Verdict OnTopUnloading(Clock::time_point now = Clock::now());
    bool WaitsForTopUnload() const;
    // A frame's document was unloaded for that navigation instead (or none
    // was): it was a frame's.
    void EndTopUnloadWait();

    // A document became the window's page.
    Verdict OnCommitted(std::string_view address);
    // The navigation numbered `id` is over: loaded, failed or cancelled.
    void OnCompleted(std::uint64_t id);

    // What the navigations before a download tell of its start.
    DownloadStart StartOfDownload(std::string_view address, Clock::time_point now = Clock::now()) const;
    const std::string& LastAdmitted() const { return last_admitted_; }

private:
    struct Program {
        std::string address;
        std::uint64_t carried = 0;
        Clock::time_point at;
    };
    struct Announced {
        std::string address;
        Clock::time_point at;
    };
    // A navigation as the memory keeps it: its facts but the document, and
    // its user action by number, whose freshness is read when it is judged.
    struct Known {
        std::string target;
        Initiator initiator = Initiator::NotKnown;
        std::uint64_t action = 0;
        bool redirect = false;
        bool revisit = false;
        bool body = false;
        bool waits_for_unload = false;  // no answer will come: its document shows when the page unloads
        Clock::time_point at;
    };

    std::uint64_t UserActionOf(const NavigationStart& start, bool& program, Clock::time_point now);
    bool TakeAnnouncement(std::string_view address, Clock::time_point now);
    NavigationFacts FactsOf(const Known& known, Document document, Clock::time_point now);
    Verdict Judge(const Known& known, Document document, Clock::time_point now);
    bool TakeUnknown(std::string_view address, Known& known, Clock::time_point now);

    MemorySettings settings_;
    std::uint64_t presses_ = 0;
    FlaggedUserActions flagged_;
    std::deque<std::pair<std::uint64_t, std::uint64_t>> actions_by_id_;  // (engine's id, user action)
    std::deque<Program> program_;
    std::deque<Announced> announced_;
    std::deque<Known> unknown_;  // let go as a frame's; judged if it turns out to be the window's page's
    NavigationsBeforeDownloads recent_;
    std::string admitted_;  // the about:/data: page admitted before it commits
    std::string last_admitted_;
    std::uint64_t spent_action_ = 0;
    std::deque<Clock::time_point> unprompted_;
};

}  // namespace quenlith::policy
