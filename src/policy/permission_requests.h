// Who may be asked for a permission (location, camera, microphone, clipboard,
// pointer lock): a page on an origin the window trusts. Everything else is
// refused without a prompt; the web Notification permission is never asked
// for, because the page's Notification shim answers it.
#pragma once

#include <functional>

#include "url/url.h"

namespace quenlith::policy {

using TrustedOriginTest = std::function<bool(const url::Url&)>;

// `asker`: the document that asks, as the engine names it (null when it
// cannot be read).
bool MayPrompt(const url::Url* asker, bool web_notification, const TrustedOriginTest& is_trusted);

}  // namespace quenlith::policy
