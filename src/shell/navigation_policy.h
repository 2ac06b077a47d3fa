// Decides every top-level navigation of the main window: the service's own
// hosts (and blob, data, about) stay; everything else is refused and handed
// to the desktop's default handler.
#pragma once

#include <functional>
#include <string_view>

#include "base/result.h"
#include "shell/app.h"
#include "url/url.h"

namespace quenlith::shell {

// Hands a URL to the system's default handler.
using OpenUrlFn = std::function<Result<void>(std::string_view url)>;

// Only these schemes are handed to the system; a page-controlled file: URL or
// an arbitrary scheme handler is a well-known route to running code.
bool IsHandOffScheme(std::string_view scheme);

// The decision alone, with the hand-off injected (true = stays in the window).
bool DecideNavigation(const url::Url& target, std::string_view service_domain, const OpenUrlFn& open);

// The main window's navigation handler: owns a copy of the application handle
// to reach the system opener.
struct NavigationPolicy {
    AppHandle app;
    bool operator()(const url::Url& target) const;
};

}  // namespace quenlith::shell
