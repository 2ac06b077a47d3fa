// The main window's hand-off to the desktop: what the window's navigation
// rule refuses and hands off (policy/navigation_policy.h) is opened by the
// system opener, after the engine's event has returned. It decides nothing.
#pragma once

#include <functional>
#include <string_view>

#include "base/result.h"
#include "shell/app.h"

namespace quenlith::shell {

// Hands a URL to the system's default handler.
using OpenUrlFn = std::function<Result<void>(std::string_view url)>;

// It reaches the system opener through `open` (OpenerOf), not through the
// application, which it does not keep alive. A failure is one line on
// standard error; the window stays where it was.
struct DesktopHandOff {
    OpenUrlFn open;
    void operator()(std::string_view address) const;
};

// The registered system opener's open-URL operation for the shell (no scope
// check); fails when the opener is not registered.
Result<OpenUrlFn> OpenerOf(const AppHandle& app);

}  // namespace quenlith::shell
