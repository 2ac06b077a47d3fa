// The running application: the context, the services, the command bridge and
// the windows. AppHandle is the cheap copyable reference that handlers keep.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "context/shell_context.h"
#include "host/bridge.h"
#include "host/service.h"
#include "host/worker_pool.h"
#include "permissions/call_check.h"
#include "webview/webview.h"

namespace quenlith::shell {

struct AppState;
using AppHandle = std::shared_ptr<AppState>;
using SetupFn = std::function<Result<void>(const AppHandle&)>;

// Assembles the application before it is built: this run's key, the services
// in registration order, and the setup step.
struct AppBuilder {
    std::string invoke_key;               // 16 random bytes
    std::vector<host::Service> services;
    SetupFn setup;
};

// Fails only when the system random generator does.
Result<AppBuilder> CreateAppBuilder();

struct AppState {
    context::ShellContext context;
    SetupFn setup;
    std::vector<std::string> service_order;          // registration order
    permissions::PermissionAuthority authority;
    permissions::OriginRules origin_rules;
    host::Bridge bridge;                             // holds the services
    std::string encoded_key;
    std::map<std::string, webview::WindowId, std::less<>> windows;   // by label
    // Declared after the services they run, so they are joined before the
    // services go. Lower layers get weak references only.
    std::shared_ptr<host::WorkerPool> background;    // services' own jobs (toasts), so a slow
                                                     // notification server never delays a command
    std::shared_ptr<host::WorkerPool> workers;       // page commands

    bool HasService(std::string_view name) const { return bridge.services.count(name) != 0; }
};

// Builds the application (runtime, event loop, built-in command groups,
// service initialisation). Any failure is fatal for start-up. No application
// (a null handle) when another run of the program has the profile and shows
// its window instead.
Result<AppHandle> BuildApp(AppBuilder builder, context::ShellContext context);

// Runs the event loop; returns the process exit code once the last window
// closed, or the line start-up failed with.
Result<int> RunApp(const AppHandle& app);

// A window and its web view made from one window definition.
struct WebviewWindowBuilder {
    context::WindowSpec spec;
    webview::HandOffFn hand_off;
    webview::PageLoadHandler on_page_load;
};

Result<WebviewWindowBuilder> MakeWebviewWindowBuilder(const AppHandle& app, const context::WindowSpec& spec);
Result<webview::WindowId> BuildWindow(const AppHandle& app, WebviewWindowBuilder builder);

}  // namespace quenlith::shell
