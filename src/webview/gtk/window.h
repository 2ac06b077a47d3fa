// One window of the GTK/WebKitGTK adapter: the object that owns the window's
// state and its references, carried as the data of every signal it connects.
// It lives from CreateWindow until the GTK window is destroyed. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <variant>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "policy/bridge_calls.h"
#include "policy/crash_reloads.h"
#include "policy/load_retries.h"
#include "policy/navigation_memory.h"
#include "policy/unresponsive_pages.h"
#include "policy/window_life.h"
#include "webview/gtk/gref.h"
#include "webview/webview.h"

namespace quenlith::webview::gtk {

struct Runtime;  // runtime.h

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
    policy::WindowLife life;
    guint timer = 0;        // the grace timer
};

// Crash recovery (crash_recovery.cpp).
struct CrashState {
    std::string last_committed_uri;
    policy::CrashReloads reloads;
    GtkWidget* banner = nullptr;   // a child of the window
};

// A page that stopped answering (unresponsive_page.cpp).
struct HangState {
    policy::UnresponsivePage rule;
    GtkWidget* question = nullptr;   // a child of the window while it asks
    bool reloading = false;          // the user chose Reload: the busy process is being ended
    guint again_timer = 0;           // after "Wait": ask again if it is still busy
};

// Find in page (find_bar.cpp); children of the window.
struct FindBar {
    GtkWidget* bar = nullptr;
    GtkWidget* entry = nullptr;
};

// A command call dropped for a wrong invoke key: a request on the bridge's
// scheme, or a call posted as a message (bridge_messages.cpp).
using DroppedCall = std::variant<GRef<WebKitURISchemeRequest>, GRef<WebKitUserMessage>>;

struct Window {
    Window(Runtime& runtime, WindowId id, WindowOptions options, WebKitWebView* view);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Runtime& runtime;  // the adapter's process-wide state; outlives every window
    WindowId id;
    WindowOptions options;                  // its spec pointer is not kept (see `label`)
    std::string label;
    std::string start_uri;                  // the window's first page
    GRef<WebKitWebView> view;
    GtkWidget* window = nullptr;            // the toplevel; its "destroy" ends this object
    // What the window's navigations leave behind, for the navigation rule
    // (navigation_evidence.cpp reads the engine's events into it).
    policy::NavigationMemory navigation;
    ErrorPageState error_page;
    ClosingState closing;
    CrashState crash;
    HangState hang;
    FindBar find;
    // Command calls waiting for their answer, and those dropped for a wrong
    // invoke key, which are released when the next document commits. Both
    // channels share the budget of held calls.
    policy::PendingCalls<GRef<WebKitURISchemeRequest>> answering;
    policy::PendingCalls<GRef<WebKitUserMessage>> answering_messages;
    policy::HeldCalls<DroppedCall> dropped;
};

// The window a web view belongs to, or null once it has gone.
Window* WindowOf(WebKitWebView* view);

// Each part connects its own signals, with the window as their data.
void ConnectNavigation(Window& window);      // navigation_evidence.cpp
void ConnectErrorPages(Window& window);      // error_page.cpp
void ConnectBrowserKeys(Window& window);     // browser_keys.cpp
void ConnectCrashRecovery(Window& window);   // crash_recovery.cpp
void ConnectPermissionRequests(Window& window);   // permission_requests.cpp
void ConnectSignIn(Window& window);          // sign_in.cpp
void ConnectUnresponsivePage(Window& window);   // unresponsive_page.cpp
void StopAskingAgain(Window& window);           // unresponsive_page.cpp
void ConnectContextMenu(Window& window);        // context_menu.cpp
// context_menu.cpp: takes out, submenus included, the items that would open a
// new window, and the separators that would be left at an end or doubled.
void DropNewWindowItems(WebKitContextMenu* menu);
GtkWidget* CreateFindBar(Window& window);
GtkWidget* CreateCrashBanner(Window& window);

// navigation_evidence.cpp: a committed top-level document is checked again;
// false when it was sent back.
bool CheckCommittedDocument(Window& window, const char* uri);
// navigation_evidence.cpp: the program itself loads `uri` in the window.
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
// Keeps a call dropped for a wrong key unanswered; the oldest go once the
// window holds too many.
void HoldDroppedCall(Window& window, DroppedCall call, std::size_t body_bytes);
// bridge_messages.cpp: the calls posted by pages whose policy blocks the scheme.
void ConnectBridgeMessages(Window& window);

}  // namespace quenlith::webview::gtk
