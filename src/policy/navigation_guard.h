// The one navigation guard of a window: every engine's navigation events, as
// plain records, go through one state machine that answers each with a
// verdict as data. It holds what a window's navigations leave behind: the
// user actions and the hand-off gate, the program's own navigations (never a
// user action), what the service's page said it is about to open, the
// navigations an engine may still report on, and the last page the window
// admitted. The adapters translate their engine's events into these records
// and carry the verdicts out; a hand-off runs after the engine's event has
// returned, never inside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "policy/downloads.h"
#include "policy/user_actions.h"

namespace quenlith::policy {

// Which document a navigation replaces, as far as the engine tells.
enum class NavigationFrame {
    Top,       // the window's page (WebView2's NavigationStarting, a redirect the engine marks as a document's)
    Frame,     // a frame's (WebView2's FrameNavigationStarting, a redirect marked as a frame's)
    Unknown,   // the engine does not say (WebKitGTK's decide-policy)
};

struct NavigationStart {
    std::string_view target;     // as the engine gives it
    std::string_view referer;    // the request's Referer (http(s) only; a page can drop it, never forge it)
    bool user_flag = false;      // the engine marks it as made with the user's gesture or activation
    bool redirect = false;       // a server's answer asked for it
    bool revisit = false;        // back, forward or reload of a page the window had
    bool has_body = false;       // a form's body goes with it
    std::uint64_t id = 0;        // the engine's number for it, kept across its redirects; 0 when it has none
    NavigationFrame frame = NavigationFrame::Unknown;
    // The window's document now, for engines that report a top-level
    // navigation only when that document or a frame with the user's
    // activation starts it (WebView2): without the flag it is the document's
    // own. Empty where the engine reports frames' navigations too.
    std::string_view top_document;
};

struct Verdict {
    enum class Kind {
        Allow,
        Cancel,        // stop it; the window keeps its page
        HandOff,       // stop it, and once the engine's event has returned, open `address` on the desktop
        LoadInstead,   // stop it and load `address` instead (the https address of plain http on the service)
        SendBack,      // the document is not the window's: leave it for history's previous page, else `address`
    };
    Kind kind = Kind::Allow;
    std::string address;
    std::string reason;   // one line for standard error after "quenlith: "; empty when there is nothing to say

    bool Stops() const { return kind != Kind::Allow; }
};

struct GuardSettings {
    std::string service_domain;
    // The adapter reports every press on the view (NoteUserInput): a flagged
    // navigation is the newest press's. Otherwise the flag is an activation
    // that lasts a few seconds, and the first flagged navigation spends it.
    bool counts_presses = false;
    // The engine upgrades plain http to the service itself, before the
    // request is sent (WebKitGTK's content rules).
    bool engine_upgrades_http = false;
};

class NavigationGuard {
public:
    using Clock = std::chrono::steady_clock;
    // A hand-off needs an unspent user action, except from the service's own
    // document, which may open this many in this time without one (a sign-in
    // redirect, say); frames and foreign documents never may.
    static constexpr std::size_t kUnpromptedLimit = 3;
    static constexpr Clock::duration kUnpromptedWindow = std::chrono::seconds(10);
    // How long what the program or the service's page announced waits for its navigation.
    static constexpr Clock::duration kAnnouncementLife = std::chrono::seconds(5);
    static constexpr Clock::duration kProgramNavigationLife = std::chrono::seconds(30);

    explicit NavigationGuard(GuardSettings settings);

    // A press on the view (button or key).
    void NoteUserInput();
    // The program itself is about to navigate the window (its start page, a
    // reload, an upgrade, "Try again", leaving for a blank page on close):
    // whatever the engine says, that navigation is no user action (or keeps
    // the one `carried` from the navigation it replaces).
    void NoteProgramNavigation(std::string_view address, std::uint64_t carried = 0, Clock::time_point now = Clock::now());
    // The window's page says it is about to navigate to `address` (the link
    // script, through the web process module). Only the service's own page
    // (`current`) speaks for itself.
    void NoteAnnouncement(std::string_view address, std::string_view current, Clock::time_point now = Clock::now());

    // A navigation is about to start: asked before any request is made.
    Verdict OnStarting(const NavigationStart& start, Clock::time_point now = Clock::now());
    // The engine's own rules blocked a top-level document (WebKitGTK's
    // content rules, which keep http(s) documents to the service's hosts).
    Verdict OnBlocked(std::string_view address, Clock::time_point now = Clock::now());
    // The answer to a top-level navigation arrived; it has not replaced the page yet.
    Verdict OnResponse(std::string_view address) const;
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
    struct Pending {   // an http(s) navigation the engine's rules may still block
        std::string address;
        std::uint64_t action = 0;
        bool from_service = false;
    };
    struct Announced {
        std::string address;
        Clock::time_point at;
    };

    std::uint64_t UserActionOf(const NavigationStart& start, bool& program, Clock::time_point now);
    bool TakeAnnouncement(std::string_view address, Clock::time_point now);
    Verdict HandOffOrRefuse(std::string_view target_text, std::uint64_t action, bool from_service, bool redirect,
                            Clock::time_point now);
    const char* RefusedHandOff(std::uint64_t action, bool from_service, Clock::time_point now);

    GuardSettings settings_;
    std::uint64_t presses_ = 0;
    FlaggedUserActions flagged_;
    std::deque<std::pair<std::uint64_t, std::uint64_t>> actions_by_id_;   // (engine's id, user action)
    std::deque<Program> program_;
    std::deque<Announced> announced_;
    std::deque<Pending> pending_;
    NavigationsBeforeDownloads recent_;
    std::string asked_blank_;     // the about:/data: page admitted before it commits
    std::string last_admitted_;
    std::uint64_t spent_action_ = 0;
    std::deque<Clock::time_point> unprompted_;
};

}  // namespace quenlith::policy
