// What the GTK/WebKitGTK adapter keeps for the whole process: the one web
// context (profile, bridge scheme, downloads, web process module) shared by
// every window, the compiled navigation rules, the event loop and the open
// windows. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "permissions/trusted_origins.h"
#include "webview/gtk/gref.h"
#include "webview/gtk/profile.h"
#include "webview/gtk/window.h"
#include "webview/window_table.h"

namespace quenlith::webview::gtk {

using ContentFilterRef = GRef<WebKitUserContentFilter, webkit_user_content_filter_ref, webkit_user_content_filter_unref>;
using MainLoopRef = GRef<GMainLoop, g_main_loop_ref, g_main_loop_unref>;

// Whether the cookies the engine holds reach the profile's store (cookie_writes.cpp).
struct CookieWatch {
    GRef<WebKitCookieManager> manager;
    std::string store;
    std::string folder;
    guint timer = 0;
    int misses = 0;
    bool said = false;
};

// A permission question on screen (permission_requests.cpp).
struct PermissionPrompt;
using PermissionKey = std::pair<std::string, std::string>;  // origin, what is asked

struct Runtime {
    std::string identifier;
    std::string product_name;
    ProfileFolders profile;
    std::function<void(std::string, std::string)> notify;
    GRef<WebKitWebContext> context;
    ContentFilterRef navigation_filter;   // compiled once, shared by every view
    bool rules_by_checks_only = false;     // they could not be compiled: the checks alone decide
    bool web_process_module = false;       // the web process module is there (web_process_setup.cpp)
    std::map<guint64, permissions::TrustedOrigins> trusted_origins;  // by web view page id
    std::string invoke_key;     // handed by the module to the documents a window trusts
    std::string service_domain;   // the module upgrades plain http requests to it
    bool spell_checking = false;   // started with the first key (browser_keys.cpp)
    std::vector<std::function<void()>> waiting_for_rules;   // first loads that wait for the rules
    std::optional<Error> failure;                           // start-up cannot go on
    int ended_by_signal = 0;                                // the run ends as this signal asks
    WindowTable<Window> windows;
    MainLoopRef loop;
    // What the context-wide parts keep for the run.
    CookieWatch cookie_watch;                                       // cookie_writes.cpp
    std::vector<GRef<WebKitDownload>> downloads;                    // in progress (downloads.cpp)
    bool watching_network = false;                                  // error_page.cpp
    std::map<PermissionKey, bool> permission_answers;               // for the run (permission_requests.cpp)
    std::map<PermissionKey, PermissionPrompt*> permission_prompts;  // open ones, by the same key
    LaterStarts later_starts;  // later starts on the profile ask here (profile.cpp)
};

// The adapter's one runtime. Only the adapter's entry points (webview.h) and
// WindowFrom reach it from here; everything else is given it: each window
// holds it, and context-wide handlers carry it as their data.
Runtime& TheRuntime();

// The window a signal's or a source's data names, or null once that window
// has gone: every handler given a window as its data takes it from here and
// returns at once on null.
inline Window* WindowFrom(gpointer data) {
    return data && TheRuntime().windows.Holds(data) ? static_cast<Window*>(data) : nullptr;
}

// The bridge's URL scheme handler (bridge_scheme.cpp).
void RegisterBridgeScheme(WebKitWebContext* context);

// The top-level navigation rules (navigation_filter.cpp): loaded from the
// cache folder, compiled there when they changed, or compiled for this run
// only when it cannot keep them. Starts at once and finishes on the main
// loop; no page loads before they are in place, or before they are known
// not to be: then the navigation checks alone decide (said once).
void PrepareNavigationRules(Runtime& runtime, std::string_view service_domain);
void WhenNavigationRulesReady(Runtime& runtime, std::function<void()> start);

// Says once when cookies the engine holds did not reach the profile's store
// (cookie_writes.cpp).
void WatchCookieWrites(Runtime& runtime, WebKitCookieManager* manager, const std::string& store,
                       const std::string& profile);

// Context-wide behaviour (downloads.cpp).
void ConnectDownloads(Runtime& runtime);
// Partial files that an earlier run on this profile recorded and left (it
// was killed): removed once the profile is this run's.
void RemoveDownloadLeftovers(Runtime& runtime);
// The end of the run: every download in progress stops, its partial files go.
void CancelDownloads(Runtime& runtime);

// The web process module (web_process/, set up in web_process_setup.cpp):
// the frame guard, the bridge's key and message channel, the link script's
// runner and the http upgrade.
void LoadWebProcessModule(Runtime& runtime);
// Before the view's first load: its web process reads them as it starts.
void SetTrustedOrigins(Runtime& runtime, guint64 page_id, const permissions::TrustedOrigins& origins);
void ForgetTrustedOrigins(Runtime& runtime, guint64 page_id);

}  // namespace quenlith::webview::gtk
