#pragma once

#include <string_view>

#include "webview/webview.h"

namespace quenlith::shell {

std::string_view LinkHandlerScript();

// Page-load handler of the main window: after every finished top-level load,
// evaluates the link-handling script in the top document (its guard flag makes
// repeats harmless).
void InjectLinkHandler(webview::WindowId window, const webview::PageLoad& load);

}  // namespace quenlith::shell
