// When a page that could not be loaded for a network error is tried again by
// itself: after 2 seconds, then twice as long each time, at most a minute
// apart (and at once when the network comes back).
#pragma once

namespace quenlith::policy {

struct LoadRetries {
    static constexpr unsigned kFirstSeconds = 2;
    static constexpr unsigned kLastSeconds = 60;
    unsigned next_seconds = kFirstSeconds;

    // The delay before the next try; the one after it doubles.
    unsigned Next();
    void Reset() { next_seconds = kFirstSeconds; }
};

}  // namespace quenlith::policy
