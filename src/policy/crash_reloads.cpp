/*
 * Counts terminations in a sliding one-minute queue: after three at 0, 20 and 40 seconds, a fourth
 * at 59 gives up, at 60 not.
 */
#include "policy/crash_reloads.h"

namespace quenlith::policy {

bool CrashReloads::Note(Clock::time_point now) {
    while (!recent.empty() && now - recent.front() >= std::chrono::minutes(1)) recent.pop_front();
    recent.push_back(now);
    if (recent.size() > kPerMinute) gave_up = true;
    return !gave_up;
}

void CrashReloads::Reset() {
    recent.clear();
    gave_up = false;
}

}  // namespace quenlith::policy
