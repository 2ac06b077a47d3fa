#include "policy/window_life.h"

namespace quenlith::policy {

LifeVerdict WindowLife::Close(std::string_view line) {
    state_ = State::Gone;
    return {LifeStep::CloseWindow, GraceTimer::Stop, line};
}

LifeVerdict WindowLife::CloseRequested(bool page_answers) {
    if (state_ != State::Open) return {};   // asked already: the page or the timer ends it
    if (!page_answers) return Close(kNotRespondingLine);
    state_ = State::Asking;
    return {LifeStep::AskPage, GraceTimer::Start, {}};
}

LifeVerdict WindowLife::SessionEnding() {
    quiet_ = true;
    switch (state_) {
        case State::Open:
            state_ = State::Asking;
            return {LifeStep::AskPage, GraceTimer::Start, {}};
        case State::Deciding:
            // The question stays unanswered: the session does not wait for it.
            return Close();
        default:
            return {};
    }
}

LifeVerdict WindowLife::LeaveQuestion() {
    switch (state_) {
        case State::Open:
            // Leaving the page for another one: the user decides, the window stays.
            return {LifeStep::AskUser, GraceTimer::Keep, {}};
        case State::Asking:
            if (quiet_) return {LifeStep::AnswerLeave, GraceTimer::Keep, {}};
            state_ = State::Deciding;
            // Nobody is hurried while deciding.
            return {LifeStep::AskUser, GraceTimer::Stop, {}};
        case State::Deciding:
            return {LifeStep::AskUser, GraceTimer::Keep, {}};
        case State::Leaving:
        case State::Gone:
            // Answered already: the page asks again as it is left.
            return {LifeStep::AnswerLeave, GraceTimer::Keep, {}};
    }
    return {};
}

LifeVerdict WindowLife::LeaveAnswered(bool leave) {
    if (state_ != State::Deciding) return {};
    if (leave) {
        // The page's unload handlers run now, for a while.
        state_ = State::Asking;
        return {LifeStep::None, GraceTimer::Start, {}};
    }
    state_ = State::Open;
    return {LifeStep::KeepWindow, GraceTimer::Stop, {}};
}

LifeVerdict WindowLife::PageAgreed() {
    if (state_ == State::Leaving || state_ == State::Gone) return {};
    state_ = State::Leaving;
    return {LifeStep::LeavePage, GraceTimer::Start, {}};
}

LifeVerdict WindowLife::PageGone() {
    if (state_ == State::Open || state_ == State::Gone) return {};
    return Close();
}

LifeVerdict WindowLife::PageStayed() {
    if (state_ != State::Asking && state_ != State::Deciding) return {};
    if (quiet_) return Close();   // the session ends whatever the page wants
    state_ = State::Open;
    return {LifeStep::KeepWindow, GraceTimer::Stop, {}};
}

LifeVerdict WindowLife::GraceExpired() {
    if (state_ != State::Asking && state_ != State::Leaving) return {};
    return Close(kGraceExpiredLine);
}

}  // namespace quenlith::policy
