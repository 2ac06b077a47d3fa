// The web view adapter for Windows. This build has no WebView2 SDK, so no
// runtime can ever be found: creating a web view behaves as on a machine
// without the WebView2 runtime (the task dialog, then a failure that ends
// start-up). The event loop is a plain message loop.
#include "webview/webview.h"

#include <windows.h>

#include "platform/win32/missing_runtime_dialog.h"

// <windows.h> would turn the adapter's CreateWindow into CreateWindowW.
#undef CreateWindow

namespace quenlith::webview {

namespace {
bool quit_requested = false;
}  // namespace

Result<void> InitRuntime(const RuntimeOptions&) { return Ok(); }

Result<WindowId> CreateWindow(WindowOptions) {
    // Asking the loader for an installed runtime's version fails here, always.
    platform::win32::ShowMissingRuntimeDialog();
    return Fail("WebView2 runtime is not installed: Microsoft Edge WebView2 could not be found");
}

Result<void> EvaluateScript(WindowId, std::string_view) { return Fail("no such web view"); }

void RunEventLoop(const std::function<void()>& on_ready) {
    on_ready();
    MSG message;
    while (!quit_requested && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void QuitEventLoop() {
    quit_requested = true;
    PostQuitMessage(0);
}

}  // namespace quenlith::webview
