// The window's page is not left for an about: page that the engine cannot
// say is a frame's (navigation_evidence.cpp). The window tells the module
// just before such a navigation goes ahead, and lets no other navigation go
// until it has heard back. The navigation then unloads a document before its
// own commits: if that is the window's page, the module asks the window's
// leave question (answered "stay"); if it is a frame's, it tells the window.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace quenlith::webview::gtk::web_process {

// The window's message: the next unload is the held navigation's.
void HoldWindowPage(WebKitWebPage* page);
// Every new document of the page: its unload is watched, before its own scripts run.
void WatchUnload(WebKitWebExtension* extension, WebKitWebPage* page, WebKitFrame* frame, JSCContext* context);

}  // namespace quenlith::webview::gtk::web_process
