/*
 * Keeps the question about a hung page to one at a time: `asking_` is held from Ask until Waited
 * or Reloaded clears it.
 */
#include "policy/unresponsive_pages.h"

namespace quenlith::policy {

bool UnresponsivePage::Ask(Clock::time_point now) {
    if (asking_ || (quiet_until_ && now < *quiet_until_)) return false;
    asking_ = true;
    return true;
}

void UnresponsivePage::Waited(Clock::time_point now) {
    asking_ = false;
    // Waited at second 100 keeps Ask false until second 130.
    quiet_until_ = now + kAskAgainAfter;
}

void UnresponsivePage::Reloaded() {
    asking_ = false;
    quiet_until_.reset();
}

void UnresponsivePage::NewDocument() { quiet_until_.reset(); }

}  // namespace quenlith::policy
