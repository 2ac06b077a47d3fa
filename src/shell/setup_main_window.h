#pragma once

#include "shell/app.h"

namespace quenlith::shell {

// The setup step: creates the main window from the first window definition,
// with the navigation policy and the link-handler injection attached.
Result<void> SetupMainWindow(const AppHandle& app);

}  // namespace quenlith::shell
