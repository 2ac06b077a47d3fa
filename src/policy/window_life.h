// How a window ends, the same on every engine. Closing asks the page first,
// as a browser tab does: its "leave this page?" question may keep the window,
// and its pagehide / visibilitychange / unload handlers run (where it keeps
// its last writes). A page that does not finish within a short grace does not
// keep the window. The end of the user's session closes the window the same
// way, but asks the user nothing: nobody may be there to answer.
//
// The adapter translates the engine's and the system's events into the calls
// below and carries out the step each one answers; the state lives here.
#pragma once

#include <chrono>
#include <string_view>

namespace quenlith::policy {

// What the adapter does next.
enum class LifeStep {
    None,          // nothing
    AskPage,       // ask the page to close: it may ask the user whether to leave
    AskUser,       // show the page's "leave this page?" question
    AnswerLeave,   // answer the page's question with "leave", asking nobody
    LeavePage,     // the page agreed: hide the window and load a blank page, so the page's unload handlers run
    KeepWindow,    // the user chose to stay: the window stays as it is
    CloseWindow,   // destroy the window now
};

// The grace timer, which the adapter runs for the window.
enum class GraceTimer { Keep, Start, Stop };

struct LifeVerdict {
    LifeStep step = LifeStep::None;
    GraceTimer timer = GraceTimer::Keep;
    // A line for standard error, or empty.
    std::string_view line;
    friend bool operator==(const LifeVerdict&, const LifeVerdict&) = default;
};

class WindowLife {
public:
    // How long a page may take to close once asked (or once it agreed).
    static constexpr std::chrono::seconds kGrace{5};
    static constexpr std::string_view kGraceExpiredLine =
        "quenlith: the page did not close within 5 seconds; closing the window";
    static constexpr std::string_view kNotRespondingLine = "quenlith: the page is not responding; closing the window";

    // The user asked to close the window. A page the engine knows not to be
    // answering cannot run its close handlers: the window goes at once.
    LifeVerdict CloseRequested(bool page_answers = true);
    // The user's session is ending (sign-out, shut-down, or an installer's
    // Restart Manager asking the program to close): close without a question.
    LifeVerdict SessionEnding();
    // The page asks whether to leave it (its beforeunload handler).
    LifeVerdict LeaveQuestion();
    // The user answered that question.
    LifeVerdict LeaveAnswered(bool leave);
    // The page agreed to close (the engine's close request after the page's
    // beforeunload, or the page's own window.close()).
    LifeVerdict PageAgreed();
    // The blank page has replaced the page: its unload handlers have run.
    LifeVerdict PageGone();
    // The engine kept the page (the navigation that would leave it was
    // cancelled, as when the user chose to stay).
    LifeVerdict PageStayed();
    // The grace timer ran out.
    LifeVerdict GraceExpired();

    // A close is under way: the page is being asked or left.
    bool Closing() const { return state_ != State::Open; }
    // The page has agreed or been told to go: only the blank page may load now.
    bool Leaving() const { return state_ == State::Leaving || state_ == State::Gone; }
    bool Gone() const { return state_ == State::Gone; }

private:
    enum class State {
        Open,      // no close asked for
        Asking,    // the page is asked; the grace timer runs
        Deciding,  // the user is asked whether to leave; no timer
        Leaving,   // the page agreed; its unload handlers run; the grace timer runs
        Gone,      // the window is to be destroyed
    };
    LifeVerdict Close(std::string_view line = {});

    State state_ = State::Open;
    bool quiet_ = false;   // the session ends: nobody is asked
};

}  // namespace quenlith::policy
