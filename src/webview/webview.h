// The web view adapter: what the window shell needs from an embedded web
// engine. One implementation per target (webview/gtk: GTK 3 + WebKitGTK 4.1).
// Every function runs on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "context/window_spec.h"
#include "host/bridge.h"
#include "permissions/trusted_origins.h"
#include "policy/permission_requests.h"
#include "url/url.h"

namespace quenlith::webview {

struct WindowId {
    std::uint32_t value = 0;
    friend bool operator==(WindowId, WindowId) = default;
};

struct PageLoad {
    enum class Event { Started, Finished };
    Event event;
    std::string url;   // the web view's current document URL
};

// Opens an address the window's navigation rule refused on the desktop
// (policy/navigation_policy.h decides which and when). Called on the main
// loop once the engine's event that asked has returned, never inside it.
using HandOffFn = std::function<void(std::string_view address)>;
using PageLoadHandler = std::function<void(WindowId, const PageLoad&)>;
using BridgeHandler = std::function<host::BridgeOutcome(host::BridgeRequest, host::ReplyFn)>;
// Whether pages of this origin may be asked for permissions (location, camera...).
using TrustedOriginTest = policy::TrustedOriginTest;

struct RuntimeOptions {
    std::string identifier;      // program class, profile and cache folder name
    std::string product_name;
    // A desktop notice of the program's own (a download finished or failed);
    // called on the main thread, must not block it.
    std::function<void(std::string title, std::string body)> notify;
    std::string service_domain;  // hosts that top-level documents may load from
    // Hosts the first page will need: looked up while the rest starts.
    std::vector<std::string> early_hosts;
};

struct WindowOptions {
    const context::WindowSpec* spec = nullptr;
    // Document-creation scripts, in order; the first is the bridge's page
    // side, which takes `invoke_key` from the adapter (host/page_scripts.h).
    std::vector<std::string> scripts;
    std::string invoke_key;                      // this run's key, only for documents the window trusts
    std::span<const std::uint8_t> icon_rgba;     // window icon, RGBA rows top to bottom
    int icon_width = 0, icon_height = 0;
    std::string service_domain;                  // hosts that top-level documents may load from
    HandOffFn hand_off;
    PageLoadHandler on_page_load;
    BridgeHandler on_bridge_request;
    TrustedOriginTest is_trusted_origin;
    std::function<void(WindowId)> on_closed;       // the window is gone
    permissions::TrustedOrigins trusted_origins;  // the same, as data for the web content processes
};

// Creates the engine's runtime and event loop on the calling thread. Another
// run of the program that holds the profile has shown its window when this
// answers AnotherRunShows (it said so): this process should end. A run that
// holds the profile and does not answer fails start-up (a whole line).
enum class RuntimeStart { Ready, AnotherRunShows };
Result<RuntimeStart> InitRuntime(const RuntimeOptions& options);

// Creates a native window with one web view and starts loading spec->url.
Result<WindowId> CreateWindow(WindowOptions options);

// Starts evaluating a script in the window's top-level document; not awaited.
Result<void> EvaluateScript(WindowId window, std::string_view script);

// Runs the event loop: `on_ready` once when it starts; returns when the last
// window has closed, or with the reason start-up could not finish (an engine
// that makes its web views asynchronously fails after `on_ready` returned).
Result<void> RunEventLoop(const std::function<void()>& on_ready);

// Ends the event loop from inside a handler (fatal set-up failures).
void QuitEventLoop();

}  // namespace quenlith::webview
