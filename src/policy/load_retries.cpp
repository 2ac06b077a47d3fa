/*
 * Doubles the wait up to the cap: 2, 4, 8, 16, 32, then 60.
 */
#include "policy/load_retries.h"

#include <algorithm>

namespace quenlith::policy {

unsigned LoadRetries::Next() {
    const unsigned now = next_seconds;
    next_seconds = std::min(next_seconds * 2, kLastSeconds);
    return now;
}

}  // namespace quenlith::policy
