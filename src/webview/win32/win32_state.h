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

#include "webview/webview.h"
#include "webview/win32/com.h"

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

// A bridge request held open: answered later from the main thread, or
// released unanswered (a call with the wrong key).
struct HeldRequest {
    Ref<ICoreWebView2WebResourceRequestedEventArgs> args;
    Ref<ICoreWebView2Deferral> deferral;
};

struct WindowRecord {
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
    std::deque<std::chrono::steady_clock::time_point> crashes;
    bool gave_up = false;                      // crashed too often: no more reloads
    std::deque<HeldRequest> dropped;           // wrong-key calls, released at the next page
};

struct State {
    RuntimeOptions runtime;
    Loader loader;
    std::string loader_error;                  // why the loader could not be loaded
    std::wstring user_data_folder;
    Ref<ICoreWebView2Environment> environment;
    bool creating_environment = false;
    std::vector<std::uint32_t> waiting;        // windows waiting for the environment
    std::map<std::uint32_t, std::unique_ptr<WindowRecord>> windows;
    std::uint32_t next_id = 1;
    std::optional<Error> failure;              // ends the loop: start-up failed
};

State& GetState();
WindowRecord* FindWindow(std::uint32_t id);

// Start-up cannot go on (the environment or the web view could not be made).
void FailStartUp(std::string message);

// window.cpp
void StartWebView(WindowRecord& record);
// web_events.cpp
Result<void> ConfigureWebView(WindowRecord& record);
// bridge_requests.cpp
Result<void> ConnectBridge(WindowRecord& record);
void ReleaseDroppedCalls(WindowRecord& record);

}  // namespace quenlith::webview::win32
