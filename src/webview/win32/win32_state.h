// What the WebView2 adapter keeps: the loader, the one environment shared by
// every window, and a record per window. Main thread only.
#pragma once

#include <windows.h>
#include <WebView2.h>
// <windows.h> would turn the adapter's CreateWindow into CreateWindowW.
#undef CreateWindow

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "policy/bridge_calls.h"
#include "policy/crash_reloads.h"
#include "webview/webview.h"
#include "webview/win32/com.h"
#include "webview/window_table.h"

namespace quenlith::webview::win32 {

// WebView2Loader.dll, loaded from the program's folder.
struct Loader {
    HMODULE module = nullptr;
    using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    CreateEnvironmentFn create_environment = nullptr;
    VersionFn browser_version = nullptr;
};

// A bridge request held open: answered later on the main thread, or
// released unanswered (a call with the wrong key). WebView2's objects are
// single-threaded: these never leave the main thread.
struct HeldRequest {
    Ref<ICoreWebView2WebResourceRequestedEventArgs> args;
    Ref<ICoreWebView2Deferral> deferral;
};

struct Window {
    WindowId id;
    std::string label;
    HWND hwnd = nullptr;
    // The caller's definition lives only as long as the call that made the
    // window; the web view is made later, so the record keeps its own copy.
    context::WindowSpec spec;
    WindowOptions options;                     // options.spec points at `spec`
    Ref<ICoreWebView2Controller> controller;
    Ref<ICoreWebView2> view;
    std::uint64_t gesture_serial = 0;          // user-initiated navigations so far
    policy::CrashReloads crashes;
    policy::PendingCalls<HeldRequest> answering;   // command calls waiting for their answer
    policy::HeldCalls<HeldRequest> dropped;        // wrong-key calls, released at the next page
};

struct State {
    RuntimeOptions runtime;
    Loader loader;
    std::string loader_error;                  // why the loader could not be loaded
    std::wstring user_data_folder;
    Ref<ICoreWebView2Environment> environment;
    bool creating_environment = false;
    std::vector<std::uint32_t> waiting;        // windows waiting for the environment
    std::string service_domain;                // whose pages may fetch the bridge's scheme
    WindowTable<Window> windows;
    std::optional<Error> failure;              // ends the loop: start-up failed
};

State& GetState();
Window* FindWindow(std::uint32_t id);

// Start-up cannot go on (the environment or the web view could not be made).
void FailStartUp(std::string message);

// window.cpp
void StartWebView(Window& record);
// web_events.cpp
Result<void> ConfigureWebView(Window& record);
// bridge_requests.cpp
Result<void> ConnectBridge(Window& record);
void ReleaseDroppedCalls(Window& record);
void ReleasePendingCalls(Window& record);

}  // namespace quenlith::webview::win32
