// One window of the GTK/WebKitGTK adapter: the object that owns the window's
// state and its references, carried as the data of every signal it connects.
// It lives from CreateWindow until the GTK window is destroyed. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "policy/bridge_calls.h"
#include "policy/crash_reloads.h"
#include "policy/load_retries.h"
#include "policy/navigation_guard.h"
#include "webview/gtk/gref.h"
#include "webview/webview.h"

namespace quenlith::webview::gtk {

// The program's own page for load errors (error_page.cpp).
struct ErrorPageState {
    bool next = false;       // the next commit is that page
    bool showing = false;    // no command bridge while it shows
    bool network = false;    // else TLS: never retried by itself
    std::string uri;
    guint retry_timer = 0;
    policy::LoadRetries retries;
};

// Closing (window.cpp): the page is asked first, for a few seconds at most.
struct ClosingState {
    bool asked = false;     // the user asked to close the window
    bool leaving = false;   // the page agreed; its unload handlers are running
    guint timer = 0;
};

// Crash recovery (crash_recovery.cpp).
struct CrashState {
    std::string last_committed_uri;
    policy::CrashReloads reloads;
    GtkWidget* banner = nullptr;   // a child of the window
};

// Find in page (find_bar.cpp); children of the window.
struct FindBar {
    GtkWidget* bar = nullptr;
    GtkWidget* entry = nullptr;
};

struct Window {
    Window(WindowId id, WindowOptions options, WebKitWebView* view);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WindowId id;
    WindowOptions options;                  // its spec pointer is not kept (see `label`)
    std::string label;
    std::string start_uri;                  // the window's first page
    GRef<WebKitWebView> view;
    GtkWidget* window = nullptr;            // the toplevel; its "destroy" ends this object
    // Decides every navigation of the window (navigation_filter.cpp carries its verdicts out).
    policy::NavigationGuard guard;
    ErrorPageState error_page;
    ClosingState closing;
    CrashState crash;
    FindBar find;
    // Command calls waiting for their answer, and those dropped for a wrong
    // invoke key, which are released when the next document commits.
    policy::PendingCalls<GRef<WebKitURISchemeRequest>> answering;
    policy::HeldCalls<GRef<WebKitURISchemeRequest>> dropped;
};

// The window a web view belongs to, or null once it has gone.
Window* WindowOf(WebKitWebView* view);

// Each part connects its own signals, with the window as their data.
void ConnectNavigation(Window& window);      // navigation_filter.cpp
void ConnectErrorPages(Window& window);      // error_page.cpp
void ConnectBrowserKeys(Window& window);     // browser_keys.cpp
void ConnectCrashRecovery(Window& window);   // crash_recovery.cpp
void ConnectPermissionRequests(Window& window);   // permission_requests.cpp
GtkWidget* CreateFindBar(Window& window);
GtkWidget* CreateCrashBanner(Window& window);

// navigation_filter.cpp: a committed top-level document is checked again;
// false when it was sent back.
bool CheckCommittedDocument(Window& window, const char* uri);
// navigation_filter.cpp: the program itself loads `uri` in the window.
void LoadFromProgram(Window& window, const std::string& uri);
// downloads.cpp: whether a download's request came from the service (its
// address, or the blob's origin, and the document that asked); data: as
// `data_allowed` says.
bool DownloadIsFromService(const Window& window, WebKitURIRequest* request, bool data_allowed);
// error_page.cpp
void ShowErrorPage(Window& window, const std::string& uri, bool network, const std::string& detail);
void NoteCommitted(Window& window);
void StopErrorRetries(Window& window);
// find_bar.cpp
void ShowFindBar(Window& window);
// bridge_scheme.cpp
void ReleaseDroppedCalls(Window& window);
void ReleasePendingCalls(Window& window);

}  // namespace quenlith::webview::gtk
