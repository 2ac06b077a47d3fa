// How often a page whose process died is reloaded by itself: three times
// within a minute; after that the user decides, so a page that crashes its
// process at once does not loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace quenlith::policy {

struct CrashReloads {
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kPerMinute = 3;
    std::deque<Clock::time_point> recent;
    bool gave_up = false;

    // One more termination: true to reload, false once the limit is passed
    // (and from then on until Reset).
    bool Note(Clock::time_point now = Clock::now());
    // The user asked for the page again.
    void Reset();
};

}  // namespace quenlith::policy
