// Context-menu items that open what they point at in another window or tab
// ("Open Link in New Window", "Open image in new tab"): the shell has one
// window and refuses others, so they could only do nothing, and both
// adapters leave them out. What the link itself does (a click) stays the
// way to follow it.
#pragma once

#include <string_view>

namespace quenlith::policy {

// `name`: the engine's unlocalised name of the item, in lower camel case
// (WebView2: "openLinkInNewWindow") or in words joined by hyphens (WebKitGTK's
// stock actions: "open-link-in-new-window").
bool OpensAnotherWindow(std::string_view name);

}  // namespace quenlith::policy
