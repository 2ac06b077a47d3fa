// The web view adapter for Windows: Microsoft Edge WebView2, hosted in plain
// Win32 windows. WebView2Loader.dll is loaded from the program's folder; with
// no runtime installed, creating a window shows the missing-runtime dialog and
// fails. The event loop is a plain message loop.
#include "webview/webview.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/executable_path.h"
#include "platform/main_loop.h"
#include "platform/win32/dpi.h"
#include "platform/win32/os_error.h"
#include "platform/win32/wide.h"
#include "policy/one_run.h"
#include "webview/win32/win32_state.h"


namespace quenlith::webview {

namespace win32 {

namespace {

// Loaded once; a program folder without the loader is a broken install.
void LoadLoader(State& state) {
    auto folder = platform::ExecutableFolder();
    if (!folder) {
        state.loader_error = folder.error().message;
        return;
    }
    const std::wstring path = platform::win32::Wide(*folder) + L"\\WebView2Loader.dll";
    // Only the program's own folder: a DLL elsewhere on the search path must not stand in.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        state.loader_error = "cannot load " + platform::win32::Narrow(path) + ": " + platform::win32::LastOsErrorText();
        return;
    }
    state.loader.module = module;
    state.loader.create_environment = reinterpret_cast<Loader::CreateEnvironmentFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    state.loader.browser_version = reinterpret_cast<Loader::VersionFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
    if (!state.loader.create_environment || !state.loader.browser_version) {
        state.loader_error = platform::win32::Narrow(path) + " is not a WebView2 loader";
        state.loader = {};
    }
}

// The profile: the identifier inside the user's local application-data folder.
Result<std::wstring> UserDataFolder(const std::string& identifier) {
    PWSTR base = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base);
    if (FAILED(hr)) {
        CoTaskMemFree(base);
        return Fail(HresultText("finding the local application-data folder", hr));
    }
    std::wstring folder = base;
    CoTaskMemFree(base);
    return folder + L"\\" + platform::win32::Wide(identifier);
}

}  // namespace

State& GetState() {
    static State state;
    return state;
}

Window* FindWindow(std::uint32_t id) { return GetState().windows.Find(WindowId{id}); }

void FailStartUp(std::string message) {
    auto& state = GetState();
    if (!state.failure) state.failure = Error{std::move(message)};
    QuitEventLoop();
}

std::string HresultText(const char* what, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string(what) + " failed: " + platform::win32::OsErrorText(static_cast<std::uint32_t>(hr)) +
           " (HRESULT " + code + ")";
}

std::string TakeCoString(LPWSTR text) {
    if (!text) return {};
    std::string out = platform::win32::Narrow(text);
    CoTaskMemFree(text);
    return out;
}

}  // namespace win32

Result<RuntimeStart> InitRuntime(const RuntimeOptions& options) {
    auto& state = win32::GetState();
    state.runtime = options;
    // Before the first window of the process (the main loop's message window included).
    platform::win32::MakeProcessDpiAware();
    // WebView2 needs a single-threaded apartment on the thread that hosts it.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return Fail(win32::HresultText("CoInitializeEx", hr));
    if (auto bound = platform::BindMainLoop(); !bound) return Fail(bound.error());
    auto folder = win32::UserDataFolder(options.identifier);
    if (!folder) return Fail(folder.error());
    state.user_data_folder = std::move(*folder);
    // Before anything touches the profile.
    switch (win32::ClaimProfile(state)) {
        case win32::ProfileClaim::Ours: break;
        case win32::ProfileClaim::HeldByAnotherRun: return RuntimeStart::AnotherRunShows;
        case win32::ProfileClaim::HeldByARunNotAnswering:
            return Fail(Error{std::string(policy::kNotAnsweringLine), true});
    }
    win32::LoadLoader(state);
    return RuntimeStart::Ready;
}

Result<void> EvaluateScript(WindowId id, std::string_view script) {
    win32::Window* record = win32::FindWindow(id.value);
    if (!record || !record->view) return Fail("no such web view");
    const std::wstring text = platform::win32::Wide(script);
    // Not awaited: the result is of no use to the shell.
    const HRESULT hr = record->view->ExecuteScript(text.c_str(), nullptr);
    if (FAILED(hr)) return Fail(win32::HresultText("ExecuteScript", hr));
    return Ok();
}

Result<void> RunEventLoop(const std::function<void()>& on_ready) {
    auto& state = win32::GetState();
    on_ready();
    MSG message;
    while (!state.failure && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    platform::MarkMainLoopEnded();
    if (state.failure) return Fail(*state.failure);
    return Ok();
}

void QuitEventLoop() { PostQuitMessage(0); }

}  // namespace quenlith::webview
