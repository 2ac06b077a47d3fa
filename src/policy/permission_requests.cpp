/*
 * Checks the asker and the test before calling it; either one missing refuses.
 */
#include "policy/permission_requests.h"

namespace quenlith::policy {

bool MayPrompt(const url::Url* asker, bool web_notification, const TrustedOriginTest& is_trusted) {
    return !web_notification && asker && is_trusted && is_trusted(*asker);
}

}  // namespace quenlith::policy
