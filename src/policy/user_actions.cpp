/*
 * Turns flagged navigations into numbered user actions, at most one per activation lifetime.
 */
#include "policy/user_actions.h"

namespace quenlith::policy {

std::uint64_t FlaggedUserActions::Take(bool user_initiated, Clock::time_point now) {
    if (!user_initiated) return 0;
    // A refusal leaves `spent_at_` alone, so repeats do not prolong the wait: spent at 0 s,
    // refused at 4 s, counted again at 5 s.
    if (spent_at_ && now - *spent_at_ < kActivationLifetime) return 0;
    spent_at_ = now;
    return ++serial_;
}

}  // namespace quenlith::policy
