// The window's page is not left for an about: page that the engine cannot
// say is a frame's (navigation_evidence.cpp). The window tells the module just
// before such a navigation goes ahead; the navigation then unloads a document
// first, before its own commits: if that is the window's page, the module
// asks the window's leave question (answered "stay"), and if it is a frame's,
// the hold is over.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace quenlith::webview::gtk::web_process {

// The window's message: the next navigation may not leave the window's page.
void HoldWindowPage(WebKitWebPage* page);
// Every new document of the page: its unload is watched, before its own scripts run.
void WatchUnload(WebKitWebPage* page, WebKitFrame* frame, JSCContext* context);

}  // namespace quenlith::webview::gtk::web_process
