// Decides every top-level navigation of the main window: the service's own
// hosts (and blob, data, about) stay; everything else is refused and handed
// to the desktop's default handler, when a user action asked for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "shell/app.h"
#include "url/url.h"
#include "webview/webview.h"

namespace quenlith::shell {

// Hands a URL to the system's default handler.
using OpenUrlFn = std::function<Result<void>(std::string_view url)>;
using Clock = std::chrono::steady_clock;

// Limits what a page can make the desktop open: one user action opens at
// most one thing, and the service's own document may open a few without one
// (a sign-in redirect, say); frames and foreign documents never may.
struct HandOffGate {
    static constexpr std::size_t kUnpromptedLimit = 3;
    static constexpr Clock::duration kUnpromptedWindow = std::chrono::seconds(10);
    std::uint64_t spent_gesture = 0;
    std::deque<Clock::time_point> unprompted;   // recent hand-offs without a user action
};

// Why a hand-off may not happen, or nullopt when it may (and is then counted).
std::optional<std::string_view> AdmitHandOff(HandOffGate& gate, const webview::NavigationContext& how,
                                             Clock::time_point now);

// The decision alone, with the hand-off injected (true = stays in the window).
bool DecideNavigation(const url::Url& target, const webview::NavigationContext& how, std::string_view service_domain,
                      HandOffGate& gate, const OpenUrlFn& open, Clock::time_point now = Clock::now());

// The main window's navigation handler. It reaches the system opener through
// `open` (OpenerOf), not through the application, which it does not keep alive.
struct NavigationPolicy {
    OpenUrlFn open;
    std::shared_ptr<HandOffGate> gate = std::make_shared<HandOffGate>();
    bool operator()(const url::Url& target, const webview::NavigationContext& how) const;
};

// The registered system opener's open-URL operation for the shell (no scope
// check); fails when the opener is not registered.
Result<OpenUrlFn> OpenerOf(const AppHandle& app);

}  // namespace quenlith::shell
