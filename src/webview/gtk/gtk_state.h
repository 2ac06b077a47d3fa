// Process-wide state of the GTK/WebKitGTK adapter. Touched on the main
// thread only.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "webview/webview.h"

namespace quenlith::webview::gtk {

struct WindowRecord {
    WindowId id;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string window_label;
    std::string webview_label;
    std::string service_domain;
    NavigationHandler on_navigation;
    PageLoadHandler on_page_load;
    BridgeHandler on_bridge_request;
    TrustedOriginTest is_trusted_origin;
    std::function<void(WindowId)> on_closed;
    // Calls dropped for a wrong invoke key stay unanswered while their
    // document lives; they are released when the next document commits.
    std::deque<WebKitURISchemeRequest*> dropped;
    // Browser behaviour of the window (browser_keys.cpp, find_bar.cpp, crash_recovery.cpp).
    std::string last_committed_uri;
    GtkWidget* find_bar = nullptr;
    GtkWidget* find_entry = nullptr;
    GtkWidget* crash_banner = nullptr;
    std::deque<std::chrono::steady_clock::time_point> terminations;
    // How navigations came about (navigation_filter.cpp).
    std::uint64_t input_serial = 0;   // presses the view has received: user gestures
    struct Pending {
        std::string uri;
        NavigationContext how;
    };
    std::deque<Pending> pending;      // http(s) navigations the content rules may yet block
    struct Announced {
        std::string uri;
        std::chrono::steady_clock::time_point at;
    };
    std::deque<Announced> announced;  // navigations the service's own page script is about to make
    std::string blank_allowed;        // an about:/data: page the service's document asked for
    std::string last_good_uri;        // the last page the window admitted
    // Closing (window.cpp): the page is asked first, for a few seconds at most.
    // The program's own page for load errors (error_page.cpp).
    bool error_page_next = false;      // the next commit is that page
    bool showing_error_page = false;   // no command bridge while it shows
    bool error_is_network = false;     // else TLS: never retried by itself
    std::string error_uri;
    guint retry_timer = 0;
    guint retry_delay = 0;             // seconds until the next automatic try
    bool closing = false;   // the user asked to close the window
    bool leaving = false;   // the page agreed; its unload handlers are running
    guint close_timer = 0;
};

struct State {
    std::string identifier;
    std::string product_name;
    std::function<void(std::string, std::string)> notify;
    WebKitWebContext* context = nullptr;
    WebKitUserContentFilter* navigation_filter = nullptr;   // compiled once, shared by every view
    bool frame_guard = false;   // the web process module is there: frames can be told apart
    std::map<guint64, permissions::TrustedOrigins> frame_guard_origins;   // by web view page id
    std::map<std::uint32_t, std::unique_ptr<WindowRecord>> windows;
    std::uint32_t next_id = 1;
    GMainLoop* loop = nullptr;
};

State& GetState();
WindowRecord* FindByView(WebKitWebView* view);

// The bridge's URL scheme handler (bridge_scheme.cpp).
void RegisterBridgeScheme(WebKitWebContext* context);
void ReleaseDroppedCalls(WindowRecord& record);

// Top-level navigation filtering (navigation_filter.cpp).
Result<WebKitUserContentFilter*> CompileNavigationFilter(std::string_view service_domain,
                                                         const std::string& store_dir);
void ConnectNavigationSignals(WindowRecord& record);
// Whether a download's request came from the service (its address, or the
// blob's origin, and the document that asked); data: as `data_allowed` says.
bool DownloadIsFromService(const WindowRecord& record, WebKitURIRequest* request, bool data_allowed);
// The program's error page for a failed top-level load of `uri`.
void ShowErrorPage(WindowRecord& record, const std::string& uri, bool network, const std::string& detail);
void NoteCommitted(WindowRecord& record);
void ConnectErrorPages(WindowRecord& record);
void StopErrorRetries(WindowRecord& record);
// Checks a committed top-level document; false when it was sent back.
bool CheckCommittedDocument(WindowRecord& record, const char* uri);

// What a browser tab gives for free: keys, find in page, crash recovery, spell checking.
void ConnectBrowserKeys(WindowRecord& record);
GtkWidget* CreateFindBar(WindowRecord& record);
void ShowFindBar(WindowRecord& record);
GtkWidget* CreateCrashBanner(WindowRecord& record);
void ConnectCrashRecovery(WindowRecord& record);
void EnableSpellChecking(WebKitWebContext* context);
void ConnectDownloads(WebKitWebContext* context);
void ConnectPermissionRequests(WindowRecord& record);

// The web process module that refuses untrusted frames (frame_guard_setup.cpp).
void LoadFrameGuard(State& state);
// Before the view's first load: its web process reads them as it starts.
void SetFrameGuardOrigins(State& state, guint64 page_id, const permissions::TrustedOrigins& origins);
void ForgetFrameGuardOrigins(State& state, guint64 page_id);

}  // namespace quenlith::webview::gtk
