// User actions for engines that mark a navigation only with a flag (WebView2's
// IsUserInitiated). The flag is the document's transient activation: one
// click sets it for a few seconds, and every navigation the page starts in
// that time carries it, so taken as it is one click would let a frame hand
// off any number of addresses. Here the first flagged navigation spends the
// activation: flagged navigations that follow within its lifetime are not
// user actions. A second real click in that time is not one either; the
// service's own page may still hand off then (the gate's unprompted rule).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quenlith::policy {

class FlaggedUserActions {
public:
    using Clock = std::chrono::steady_clock;
    // How long a transient activation lasts in Chromium (and at most in any
    // engine the standard allows): a flagged navigation later than this after
    // the spending one comes from a new activation.
    static constexpr std::chrono::seconds kActivationLifetime{5};

    // The user action behind a navigation the engine flags `user_initiated`:
    // a new number (from 1), or 0 when it is not flagged or its activation
    // was already spent.
    std::uint64_t Take(bool user_initiated, Clock::time_point now = Clock::now());

private:
    std::uint64_t serial_ = 0;
    std::optional<Clock::time_point> spent_at_;
};

}  // namespace quenlith::policy
