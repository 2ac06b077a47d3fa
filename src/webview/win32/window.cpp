// The main window: a top-level Win32 window whose client area is the
// WebView2 controller, made asynchronously once the environment exists.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/page_scripts.h"
#include "platform/win32/dpi.h"
#include "platform/win32/missing_runtime_dialog.h"
#include "platform/win32/native_icon.h"
#include "platform/win32/os_error.h"
#include "platform/win32/wide.h"
#include "webview/win32/environment_options.h"
#include "webview/win32/win32_state.h"


namespace quenlith::webview {

namespace win32 {

namespace {

// Edge features that would show Microsoft's own UI or send addresses to its
// services (out-of-process pickers, SmartScreen) are off, as in the browser
// arguments every copy of the program gets.
constexpr wchar_t kBrowserArguments[] = L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
constexpr int kNoticeButtonId = 1;

Window* RecordOf(HWND hwnd) {
    return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

int Scaled(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * dpi / 96.0)); }

// The controller while its web view lives: once the browser process has
// ended it is closed, and only closing it again is allowed.
ICoreWebView2Controller* Live(Window& record) { return record.view ? record.controller.get() : nullptr; }

void FitWebView(Window& record) {
    if (!Live(record)) return;
    RECT bounds{};
    GetClientRect(record.hwnd, &bounds);
    record.controller->put_Bounds(bounds);
}

// The notice sits in the middle of the client area, its button below it.
void PlaceNotice(Window& record) {
    if (!record.notice) return;
    RECT client{};
    GetClientRect(record.hwnd, &client);
    const UINT dpi = platform::win32::DpiOfWindow(record.hwnd);
    const int width = client.right - client.left, height = client.bottom - client.top;
    const int text_w = std::min(width - Scaled(32, dpi), Scaled(560, dpi)), text_h = Scaled(80, dpi);
    const int button_w = Scaled(120, dpi), button_h = Scaled(30, dpi);
    const int top = std::max(0, (height - text_h - button_h - Scaled(16, dpi)) / 2);
    MoveWindow(record.notice, (width - text_w) / 2, top, text_w, text_h, TRUE);
    MoveWindow(record.notice_button, (width - button_w) / 2, top + text_h + Scaled(16, dpi), button_w, button_h, TRUE);
}

void Closed(HWND hwnd) {
    auto& state = GetState();
    Window* record = RecordOf(hwnd);
    if (!record) return;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    KillTimer(hwnd, kCloseGraceTimer);
    ReleaseDroppedCalls(*record);
    ReleasePendingCalls(*record);
    ReleaseHeldDialogs(*record);
    ReleaseSignIns(*record);
    if (record->controller) record->controller->Close();
    if (record->icon) DestroyIcon(record->icon);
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
            if (!record) return 0;
            // A minimised window's page is hidden, so the engine can save its work; restored, it shows again.
            record->minimized = wparam == SIZE_MINIMIZED;
            if (Live(*record)) record->controller->put_IsVisible(!record->minimized && !record->notice);
            if (!record->minimized) {
                FitWebView(*record);
                PlaceNotice(*record);
            }
            return 0;
        case WM_MOVE:
        case WM_MOVING:
            // Pop-ups of the page (menus, pickers) are placed from the parent's position.
            if (record && Live(*record)) record->controller->NotifyParentWindowPositionChanged();
            break;
        case WM_SETFOCUS:
            if (record && record->notice_button) {
                SetFocus(record->notice_button);
            } else if (record && Live(*record)) {
                record->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            }
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            // The client area may keep its size in pixels: no WM_SIZE then.
            if (record) {
                FitWebView(*record);
                PlaceNotice(*record);
            }
            return 0;
        }
        case WM_GETMINMAXINFO:
            if (record && record->options.spec) {
                const auto& spec = *record->options.spec;
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                const UINT dpi = platform::win32::DpiOfWindow(hwnd);
                RECT frame{0, 0, 0, 0};
                platform::win32::AdjustWindowRectForDpi(&frame, WS_OVERLAPPEDWINDOW, 0, dpi);
                const int extra_w = frame.right - frame.left, extra_h = frame.bottom - frame.top;
                if (spec.min_width) info->ptMinTrackSize.x = Scaled(*spec.min_width, dpi) + extra_w;
                if (spec.min_height) info->ptMinTrackSize.y = Scaled(*spec.min_height, dpi) + extra_h;
                if (spec.max_width) info->ptMaxTrackSize.x = Scaled(*spec.max_width, dpi) + extra_w;
                if (spec.max_height) info->ptMaxTrackSize.y = Scaled(*spec.max_height, dpi) + extra_h;
            }
            return 0;
        case WM_DROPFILES:
            // The shell's own drop handling: files dropped on the window never reach the page.
            DragFinish(reinterpret_cast<HDROP>(wparam));
            return 0;
        case WM_COMMAND:
            if (record && LOWORD(wparam) == kNoticeButtonId && HIWORD(wparam) == BN_CLICKED &&
                record->on_notice_button) {
                auto act = record->on_notice_button;   // may hide the notice, and with it this function
                act();
            }
            return 0;
        case kAskUnresponsive:
            if (record) AskAboutUnresponsivePage(*record);
            return 0;
        case kShowDialogs:
            if (record) ShowHeldDialogs(*record);
            return 0;
        case kRestartWebView:
            if (record) RestartWebView(*record);
            return 0;
        case WM_CLOSE:
            // The page is asked first; the window goes when it has been left.
            if (!record) break;
            RequestClose(*record);
            return 0;
        case WM_TIMER:
            if (record && wparam == kCloseGraceTimer) {
                CloseGraceExpired(*record);
                return 0;
            }
            break;
        case kDestroyWindow:
            DestroyWindow(hwnd);
            return 0;
        case WM_SETTINGCHANGE:
            if (record && record->options.spec && IsThemeChange(lparam)) ApplyTheme(hwnd, *record->options.spec);
            break;
        case WM_QUERYENDSESSION:
            // Never in the way of the session's end: the page is closed when it comes.
            return TRUE;
        case WM_ENDSESSION:
            if (record && wparam) EndSession(*record);
            return 0;
        case WM_DESTROY:
            Closed(hwnd);
            return 0;
        default:
            if (LRESULT answer = 0; ShowOnRequest(record, hwnd, message, answer)) return answer;
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

Result<void> RegisterWindowClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    // No class icon: each window gets the one made from its definition's pixels.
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
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (!spec.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    if (!spec.maximizable) style &= ~WS_MAXIMIZEBOX;
    if (!spec.minimizable) style &= ~WS_MINIMIZEBOX;
    // The monitor the user started the program from (where the pointer is),
    // at its own DPI: the window is sized and centred for that one.
    POINT pointer{};
    GetCursorPos(&pointer);
    HMONITOR monitor = MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY);
    const UINT dpi = platform::win32::DpiOfMonitor(monitor);
    MONITORINFO screen{};
    screen.cbSize = sizeof screen;
    if (!GetMonitorInfoW(monitor, &screen)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen.rcWork, 0);
    const RECT& work = screen.rcWork;
    RECT frame{0, 0, Scaled(spec.width, dpi), Scaled(spec.height, dpi)};
    platform::win32::AdjustWindowRectForDpi(&frame, style, 0, dpi);
    // Never larger than the monitor's work area.
    const int width = std::min<int>(frame.right - frame.left, work.right - work.left);
    const int height = std::min<int>(frame.bottom - frame.top, work.bottom - work.top);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (spec.center) {
        x = work.left + ((work.right - work.left) - width) / 2;
        y = work.top + ((work.bottom - work.top) - height) / 2;
    }
    // Dropped files come to the window (WM_DROPFILES), which takes and ignores them.
    HWND hwnd = CreateWindowExW(WS_EX_ACCEPTFILES, kWindowClass, platform::win32::Wide(spec.title).c_str(), style, x,
                                y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return Fail("cannot create the window: " + platform::win32::LastOsErrorText());
    ApplyTheme(hwnd, spec);
    return hwnd;
}

// The window's icon, from the definition's pixels.
HICON SetWindowIcon(HWND hwnd, const WindowOptions& options) {
    HICON icon = platform::win32::IconFromRgba(options.icon_rgba, options.icon_width, options.icon_height);
    if (!icon) return nullptr;
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    return icon;
}

// The bridge's scheme may be fetched only from the service's pages.
std::vector<SchemeRegistration> BridgeScheme(const std::string& service_domain) {
    const std::wstring domain = platform::win32::Wide(service_domain);
    return {SchemeRegistration{L"ipc", {L"https://" + domain, L"https://*." + domain}, true, true}};
}

void CreateController(Window& record) {
    auto& state = GetState();
    const std::uint32_t id = record.id.value;
    record.environment = state.environment;
    auto done = MakeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                             IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [id](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
            Window* r = FindWindow(id);
            if (!r) {
                if (controller) controller->Close();   // closed meanwhile
                return S_OK;
            }
            if (FAILED(result) || !controller) {
                WebViewFailed(*r, HresultText("creating the web view", FAILED(result) ? result : E_FAIL));
                return S_OK;
            }
            r->controller = Ref<ICoreWebView2Controller>::Share(controller);
            if (auto ok = ConfigureWebView(*r); !ok) {
                WebViewFailed(*r, ok.error().message);
                return S_OK;
            }
            r->started = true;
            return S_OK;
        });
    const HRESULT hr = state.environment->CreateCoreWebView2Controller(record.hwnd, done.get());
    if (FAILED(hr)) WebViewFailed(record, HresultText("creating the web view", hr));
}

void CreateEnvironment() {
    auto& state = GetState();
    if (state.creating_environment) return;
    state.creating_environment = true;
    auto options = MakeEnvironmentOptions(kBrowserArguments, BridgeScheme(state.service_domain));
    auto failed = [](const std::string& message) {
        auto& s = GetState();
        s.creating_environment = false;
        for (std::uint32_t id : std::exchange(s.waiting, {})) {
            if (Window* r = FindWindow(id)) WebViewFailed(*r, message);
        }
    };
    auto done = MakeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                             IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [failed](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            auto& s = GetState();
            if (FAILED(result) || !environment) {
                failed(HresultText("creating the WebView2 environment", FAILED(result) ? result : E_FAIL));
                return S_OK;
            }
            s.creating_environment = false;
            s.environment = Ref<ICoreWebView2Environment>::Share(environment);
            ListenForBrowserExit(s);
            for (std::uint32_t id : std::exchange(s.waiting, {})) {
                if (Window* r = FindWindow(id)) CreateController(*r);
            }
            return S_OK;
        });
    // No browser folder: the loader honours WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
    // itself, else it finds the installed runtime.
    const HRESULT hr = state.loader.create_environment(nullptr, state.user_data_folder.c_str(), options.get(),
                                                       done.get());
    if (FAILED(hr)) failed(HresultText("creating the WebView2 environment", hr));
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

void WebViewFailed(Window& record, const std::string& message) {
    if (!record.started) return FailStartUp(message);
    std::fprintf(stderr, "quenlith: the page could not be shown again: %s\n", message.c_str());
    record.view.reset();
    if (record.controller) record.controller->Close();
    record.controller.reset();
    const std::uint32_t id = record.id.value;
    ShowNotice(record, L"The page could not be shown again.\n" + platform::win32::Wide(message), L"Try again", [id] {
        Window* r = FindWindow(id);
        if (!r) return;
        HideNotice(*r);
        StartWebView(*r);
    });
}

void ShowNotice(Window& record, const std::wstring& text, const std::wstring& button,
                std::function<void()> on_button) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!record.notice) {
        record.notice = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 0, 0, record.hwnd,
                                        nullptr, instance, nullptr);
        record.notice_button = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                               0, 0, 0, 0, record.hwnd,
                                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kNoticeButtonId)), instance,
                                               nullptr);
        const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
        SendMessageW(record.notice, WM_SETFONT, font, FALSE);
        SendMessageW(record.notice_button, WM_SETFONT, font, FALSE);
    }
    SetWindowTextW(record.notice, text.c_str());
    SetWindowTextW(record.notice_button, button.c_str());
    record.on_notice_button = std::move(on_button);
    if (Live(record)) record.controller->put_IsVisible(FALSE);
    PlaceNotice(record);
    if (GetFocus() == record.hwnd) SetFocus(record.notice_button);
}

void HideNotice(Window& record) {
    if (record.notice) DestroyWindow(record.notice);
    if (record.notice_button) DestroyWindow(record.notice_button);
    record.notice = record.notice_button = nullptr;
    record.on_notice_button = nullptr;
    if (Live(record)) record.controller->put_IsVisible(!record.minimized);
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
    // The engine runs document-creation scripts in every frame: the key's
    // script decides in each document whether the window trusts it.
    auto trusted = permissions::CompileTrustedOrigins(options.trusted_origins);
    if (!trusted) return Fail(trusted.error());
    auto hwnd = win32::MakeNativeWindow(*options.spec);
    if (!hwnd) return Fail(hwnd.error());

    const WindowId id = state.windows.NextId();
    auto record = std::make_unique<win32::Window>();
    record->id = id;
    record->label = options.spec->label;
    record->hwnd = *hwnd;
    record->spec = *options.spec;
    record->key_script = host::KeyScript(options.invoke_key, *trusted);
    record->navigation = policy::NavigationMemory(policy::MemorySettings{options.service_domain, false, false});
    record->options = std::move(options);
    record->options.spec = &record->spec;
    if (state.service_domain.empty()) state.service_domain = record->options.service_domain;
    win32::Window& r = state.windows.Add(id, std::move(record));
    SetWindowLongPtrW(r.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&r));
    r.icon = win32::SetWindowIcon(r.hwnd, r.options);
    win32::AllowShowRequests(r.hwnd);

    const auto& spec = *r.options.spec;
    if (spec.visible) ShowWindow(r.hwnd, spec.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    win32::StartWebView(r);
    return r.id;
}

}  // namespace quenlith::webview
