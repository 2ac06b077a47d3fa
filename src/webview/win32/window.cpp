// The main window: a top-level Win32 window whose client area is the
// WebView2 controller, made asynchronously once the environment exists.
#include <windows.h>

#include <cmath>

#include "platform/win32/missing_runtime_dialog.h"
#include "platform/win32/os_error.h"
#include "platform/win32/wide.h"
#include "webview/win32/environment_options.h"
#include "webview/win32/win32_state.h"


namespace quenlith::webview {

namespace win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"QuenlithWindow";
// Edge features that would show Microsoft's own UI or send addresses to its
// services (out-of-process pickers, SmartScreen) are off, as in the browser
// arguments every copy of the program gets.
constexpr wchar_t kBrowserArguments[] = L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

Window* RecordOf(HWND hwnd) {
    return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

int Scaled(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * dpi / 96.0)); }

void FitWebView(Window& record) {
    if (!record.controller) return;
    RECT bounds{};
    GetClientRect(record.hwnd, &bounds);
    record.controller->put_Bounds(bounds);
}

void Closed(HWND hwnd) {
    auto& state = GetState();
    Window* record = RecordOf(hwnd);
    if (!record) return;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    ReleaseDroppedCalls(*record);
    ReleasePendingCalls(*record);
    if (record->controller) record->controller->Close();
    const WindowId id = record->id;
    auto on_closed = record->options.on_closed;
    state.windows.Remove(id);   // ends the window's record
    if (on_closed) on_closed(id);
    if (state.windows.empty()) QuitEventLoop();
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* record = RecordOf(hwnd);
    switch (message) {
        case WM_SIZE:
            if (record) FitWebView(*record);
            return 0;
        case WM_MOVE:
        case WM_MOVING:
            // Pop-ups of the page (menus, pickers) are placed from the parent's position.
            if (record && record->controller) record->controller->NotifyParentWindowPositionChanged();
            break;
        case WM_SETFOCUS:
            if (record && record->controller) record->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_GETMINMAXINFO:
            if (record && record->options.spec) {
                const auto& spec = *record->options.spec;
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                const UINT dpi = GetDpiForWindow(hwnd);
                RECT frame{0, 0, 0, 0};
                AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
                const int extra_w = frame.right - frame.left, extra_h = frame.bottom - frame.top;
                if (spec.min_width) info->ptMinTrackSize.x = Scaled(*spec.min_width, dpi) + extra_w;
                if (spec.min_height) info->ptMinTrackSize.y = Scaled(*spec.min_height, dpi) + extra_h;
                if (spec.max_width) info->ptMaxTrackSize.x = Scaled(*spec.max_width, dpi) + extra_w;
                if (spec.max_height) info->ptMaxTrackSize.y = Scaled(*spec.max_height, dpi) + extra_h;
            }
            return 0;
        case WM_DESTROY:
            Closed(hwnd);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

Result<void> RegisterWindowClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    // The program's icon group (the resource script's 32512).
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(32512));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return Fail("cannot register the window class: " + platform::win32::LastOsErrorText());
    }
    return Ok();
}

Result<HWND> MakeNativeWindow(const context::WindowSpec& spec) {
    if (auto ok = RegisterWindowClass(); !ok) return Fail(ok.error());
    DWORD style = WS_OVERLAPPEDWINDOW;
    if (!spec.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    if (!spec.maximizable) style &= ~WS_MAXIMIZEBOX;
    if (!spec.minimizable) style &= ~WS_MINIMIZEBOX;
    const UINT dpi = GetDpiForSystem();
    RECT frame{0, 0, Scaled(spec.width, dpi), Scaled(spec.height, dpi)};
    AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (spec.center) {
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        x = work.left + ((work.right - work.left) - width) / 2;
        y = work.top + ((work.bottom - work.top) - height) / 2;
    }
    HWND hwnd = CreateWindowExW(0, kWindowClass, platform::win32::Wide(spec.title).c_str(), style, x, y, width,
                                height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return Fail("cannot create the window: " + platform::win32::LastOsErrorText());
    return hwnd;
}

// The bridge's scheme may be fetched only from the service's pages.
std::vector<SchemeRegistration> BridgeScheme(const std::string& service_domain) {
    const std::wstring domain = platform::win32::Wide(service_domain);
    return {SchemeRegistration{L"ipc", {L"https://" + domain, L"https://*." + domain}, true, true}};
}

void CreateController(Window& record) {
    auto& state = GetState();
    const std::uint32_t id = record.id.value;
    auto done = MakeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                             IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [id](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
            Window* r = FindWindow(id);
            if (!r) return S_OK;   // closed meanwhile
            if (FAILED(result) || !controller) {
                FailStartUp(HresultText("creating the web view", FAILED(result) ? result : E_FAIL));
                return S_OK;
            }
            r->controller = Ref<ICoreWebView2Controller>::Share(controller);
            if (auto ok = ConfigureWebView(*r); !ok) FailStartUp(ok.error().message);
            return S_OK;
        });
    const HRESULT hr = state.environment->CreateCoreWebView2Controller(record.hwnd, done.get());
    if (FAILED(hr)) FailStartUp(HresultText("creating the web view", hr));
}

void CreateEnvironment() {
    auto& state = GetState();
    if (state.creating_environment) return;
    state.creating_environment = true;
    auto options = MakeEnvironmentOptions(kBrowserArguments, BridgeScheme(state.service_domain));
    auto done = MakeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                             IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            auto& s = GetState();
            s.creating_environment = false;
            if (FAILED(result) || !environment) {
                FailStartUp(HresultText("creating the WebView2 environment", FAILED(result) ? result : E_FAIL));
                return S_OK;
            }
            s.environment = Ref<ICoreWebView2Environment>::Share(environment);
            const auto waiting = std::exchange(s.waiting, {});
            for (std::uint32_t id : waiting) {
                if (Window* r = FindWindow(id)) CreateController(*r);
            }
            return S_OK;
        });
    // No browser folder: the loader honours WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
    // itself, else it finds the installed runtime.
    const HRESULT hr = state.loader.create_environment(nullptr, state.user_data_folder.c_str(), options.get(),
                                                       done.get());
    if (FAILED(hr)) {
        state.creating_environment = false;
        FailStartUp(HresultText("creating the WebView2 environment", hr));
    }
}

}  // namespace

// The web view for a window: made now if the environment exists, else once
// it does. Also used to start again after the browser process died.
void StartWebView(Window& record) {
    auto& state = GetState();
    if (state.environment) return CreateController(record);
    state.waiting.push_back(record.id.value);
    CreateEnvironment();
}

// Whether the loader finds an installed runtime.
bool RuntimeInstalled() {
    auto& state = GetState();
    LPWSTR version = nullptr;
    const HRESULT hr = state.loader.browser_version(nullptr, &version);
    const bool found = SUCCEEDED(hr) && version != nullptr;
    CoTaskMemFree(version);
    return found;
}

}  // namespace win32

Result<WindowId> CreateWindow(WindowOptions options) {
    auto& state = win32::GetState();
    if (!options.spec) return Fail("a window needs its definition");
    if (!state.loader.module) return Fail("WebView2 loader unavailable: " + state.loader_error);
    if (!win32::RuntimeInstalled()) {
        platform::win32::ShowMissingRuntimeDialog();
        return Fail("WebView2 runtime is not installed: Microsoft Edge WebView2 could not be found");
    }
    auto hwnd = win32::MakeNativeWindow(*options.spec);
    if (!hwnd) return Fail(hwnd.error());

    const WindowId id = state.windows.NextId();
    auto record = std::make_unique<win32::Window>();
    record->id = id;
    record->label = options.spec->label;
    record->hwnd = *hwnd;
    record->spec = *options.spec;
    record->options = std::move(options);
    record->options.spec = &record->spec;
    if (state.service_domain.empty()) state.service_domain = record->options.service_domain;
    win32::Window& r = state.windows.Add(id, std::move(record));
    SetWindowLongPtrW(r.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&r));

    const auto& spec = *r.options.spec;
    if (spec.visible) ShowWindow(r.hwnd, spec.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    win32::StartWebView(r);
    return r.id;
}

}  // namespace quenlith::webview
