// How a window ends: whole sequences of events in the order each engine
// reports them, replayed through the one rule both adapters use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "policy/window_life.h"

namespace quenlith::policy {
// Named apart: the test files of a folder share one unity build.
namespace window_life_cases {

enum class Event { Close, CloseHung, SessionEnds, Question, Leave, Stay, Agreed, Gone, Stayed, Expired };

struct Step {
    Event event;
    LifeVerdict want;
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
    bool gone_at_end;
};

LifeVerdict Feed(WindowLife& life, Event event) {
    switch (event) {
        case Event::Close: return life.CloseRequested();
        case Event::CloseHung: return life.CloseRequested(false);
        case Event::SessionEnds: return life.SessionEnding();
        case Event::Question: return life.LeaveQuestion();
        case Event::Leave: return life.LeaveAnswered(true);
        case Event::Stay: return life.LeaveAnswered(false);
        case Event::Agreed: return life.PageAgreed();
        case Event::Gone: return life.PageGone();
        case Event::Stayed: return life.PageStayed();
        case Event::Expired: return life.GraceExpired();
    }
    return {};
}

constexpr LifeVerdict kNothing{};
constexpr LifeVerdict kAsk{LifeStep::AskPage, GraceTimer::Start, {}};
constexpr LifeVerdict kAskUser{LifeStep::AskUser, GraceTimer::Stop, {}};
constexpr LifeVerdict kAskUserAgain{LifeStep::AskUser, GraceTimer::Keep, {}};
constexpr LifeVerdict kAnswerLeave{LifeStep::AnswerLeave, GraceTimer::Keep, {}};
constexpr LifeVerdict kUnloadRuns{LifeStep::None, GraceTimer::Start, {}};
constexpr LifeVerdict kLeave{LifeStep::LeavePage, GraceTimer::Start, {}};
constexpr LifeVerdict kKeep{LifeStep::KeepWindow, GraceTimer::Stop, {}};
constexpr LifeVerdict kClose{LifeStep::CloseWindow, GraceTimer::Stop, {}};
constexpr LifeVerdict kCloseLate{LifeStep::CloseWindow, GraceTimer::Stop, WindowLife::kGraceExpiredLine};
constexpr LifeVerdict kCloseHung{LifeStep::CloseWindow, GraceTimer::Stop, WindowLife::kNotRespondingLine};

void Replay(const Sequence& sequence) {
    SCOPED_TRACE(sequence.name);
    WindowLife life;
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const LifeVerdict got = Feed(life, sequence.steps[i].event);
        EXPECT_EQ(got.step, sequence.steps[i].want.step);
        EXPECT_EQ(got.timer, sequence.steps[i].want.timer);
        EXPECT_EQ(got.line, sequence.steps[i].want.line);
    }
    EXPECT_EQ(life.Gone(), sequence.gone_at_end);
}

// WebKitGTK: the engine's try-close runs beforeunload and answers with its
// close signal; the window then loads a blank page, whose commit ends it.
TEST(WindowLife, GtkOrder) {
    const Sequence sequences[] = {
        {"no question", {{Event::Close, kAsk}, {Event::Agreed, kLeave}, {Event::Gone, kClose}}, true},
        {"the user stays, and closes again later",
         {{Event::Close, kAsk}, {Event::Question, kAskUser}, {Event::Stay, kKeep}, {Event::Gone, kNothing},
          {Event::Close, kAsk}},
         false},
        {"the user leaves; the page asks again as it is left",
         {{Event::Close, kAsk}, {Event::Question, kAskUser}, {Event::Leave, kUnloadRuns}, {Event::Agreed, kLeave},
          {Event::Question, kAnswerLeave}, {Event::Gone, kClose}},
         true},
        {"a hung page does not keep the window", {{Event::Close, kAsk}, {Event::Expired, kCloseLate}}, true},
        {"a page the engine knows to be hung is not asked", {{Event::CloseHung, kCloseHung}, {Event::Gone, kNothing}},
         true},
        {"unload handlers that never end", {{Event::Close, kAsk}, {Event::Agreed, kLeave}, {Event::Expired, kCloseLate}},
         true},
        {"a second close while the page is asked changes nothing",
         {{Event::Close, kAsk}, {Event::Close, kNothing}, {Event::Agreed, kLeave}, {Event::Close, kNothing},
          {Event::Gone, kClose}},
         true},
        {"no timer while the user decides", {{Event::Close, kAsk}, {Event::Question, kAskUser}, {Event::Expired, kNothing}},
         false},
        {"the page's own window.close()", {{Event::Agreed, kLeave}, {Event::Gone, kClose}}, true},
        {"a question of an ordinary navigation is no close",
         {{Event::Question, kAskUserAgain}, {Event::Stay, kNothing}, {Event::Gone, kNothing}, {Event::Expired, kNothing}},
         false},
    };
    for (const auto& sequence : sequences) Replay(sequence);
}

// WebView2: closing navigates to a blank page, which runs beforeunload (a
// ScriptDialogOpening of its own kind) and the unload handlers; its
// completion ends the window, its cancellation keeps it. The session's end
// (WM_ENDSESSION, Restart Manager) asks nobody.
TEST(WindowLife, WebView2Order) {
    const Sequence sequences[] = {
        {"no question", {{Event::Close, kAsk}, {Event::Gone, kClose}, {Event::Expired, kNothing}}, true},
        {"the user stays; the blank navigation is cancelled",
         {{Event::Close, kAsk}, {Event::Question, kAskUser}, {Event::Stay, kKeep}, {Event::Stayed, kNothing}}, false},
        {"the engine cancels without a question", {{Event::Close, kAsk}, {Event::Stayed, kKeep}}, false},
        {"the user leaves", {{Event::Close, kAsk}, {Event::Question, kAskUser}, {Event::Leave, kUnloadRuns},
                             {Event::Gone, kClose}},
         true},
        {"the page hangs after the user left",
         {{Event::Close, kAsk}, {Event::Question, kAskUser}, {Event::Leave, kUnloadRuns}, {Event::Expired, kCloseLate}},
         true},
        {"the session ends: the question is answered for the user",
         {{Event::SessionEnds, kAsk}, {Event::Question, kAnswerLeave}, {Event::Gone, kClose}}, true},
        {"the session ends while the user decides",
         {{Event::Close, kAsk}, {Event::Question, kAskUser}, {Event::SessionEnds, kClose}, {Event::Leave, kNothing}},
         true},
        {"the session ends while the page is asked",
         {{Event::Close, kAsk}, {Event::SessionEnds, kNothing}, {Event::Question, kAnswerLeave}, {Event::Gone, kClose}},
         true},
        {"the session ends and the page stays anyway", {{Event::SessionEnds, kAsk}, {Event::Stayed, kClose}}, true},
        {"a hung page at the session's end", {{Event::SessionEnds, kAsk}, {Event::Expired, kCloseLate}}, true},
        {"nothing after the end",
         {{Event::Close, kAsk}, {Event::Gone, kClose}, {Event::Close, kNothing}, {Event::SessionEnds, kNothing},
          {Event::Stayed, kNothing}, {Event::Gone, kNothing}},
         true},
    };
    for (const auto& sequence : sequences) Replay(sequence);
}

}  // namespace window_life_cases
}  // namespace quenlith::policy
