// How a window ends on WebView2 (the rule: policy/window_life.h). Closing
// asks the page first: the web view is sent to a blank page, which runs the
// page's beforeunload (its "leave this page?" comes to the window's dialogs)
// and its pagehide / unload handlers; the window goes once the blank page
// has loaded, stays when the user chooses to, and goes anyway when the page
// takes longer than the grace. Controller::Close would skip all of that.
// The end of the user's session (WM_ENDSESSION, also what Restart Manager
// sends when an installer asks the program to close) closes the window the
// same way before the message returns, asking nobody and starting nothing
// again, and waits a moment for the browser process to end, so that the
// profile's last writes land; all of it well within the 5 seconds after
// which Windows names the program as keeping it from signing out.
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

namespace {

constexpr wchar_t kBlankPage[] = L"about:blank";
// From WM_ENDSESSION's arrival: the page has this long to go, and the
// browser process until the end of the whole.
constexpr auto kPageGoesWithin = std::chrono::seconds(2);
constexpr auto kSessionEndWithin = std::chrono::seconds(3);

// Runs the window's messages (and the engine's events with them) until
// `done` or the deadline. Outside every WebView2 event: a WM_ENDSESSION.
template <class Done>
void PumpUntil(Done done, std::chrono::steady_clock::time_point deadline, bool& quit) {
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;   // the last window went: the main loop ends after this message
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// Once every window has gone, the browser process writes the profile as it
// ends. Older runtimes cannot tell; then there is nothing to wait for.
bool BrowserGone() {
    const auto& state = GetState();
    return !state.environment || !state.hears_browser_exit || state.browser_exited;
}

}  // namespace

void ListenForBrowserExit(State& state) {
    state.hears_browser_exit = state.browser_exited = false;
    auto environment5 = state.environment.As<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5);
    if (!environment5) return;
    // From now on: it may end before anything waits for it.
    const ICoreWebView2Environment* mine = state.environment.get();
    EventRegistrationToken token{};
    state.hears_browser_exit = SUCCEEDED(environment5->add_BrowserProcessExited(
        MakeCallback<ICoreWebView2BrowserProcessExitedEventHandler, IID_ICoreWebView2BrowserProcessExitedEventHandler>(
            [mine](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) -> HRESULT {
                auto& s = GetState();
                if (s.environment.get() == mine) s.browser_exited = true;
                return S_OK;
            })
            .get(),
        &token));
}

HRESULT ProcessFailedWhileClosing(Window& record, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            record.view.reset();  // gone with its browser process
            [[fallthrough]];
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: CarryOut(record, record.life.PageGone()); break;
        default: break;  // a busy page: the grace decides
    }
    return S_OK;
}

void CarryOut(Window& record, const policy::LifeVerdict& verdict) {
    if (verdict.timer == policy::GraceTimer::Start) {
        SetTimer(record.hwnd, kCloseGraceTimer,
                 static_cast<UINT>(std::chrono::milliseconds(policy::WindowLife::kGrace).count()), nullptr);
    } else if (verdict.timer == policy::GraceTimer::Stop) {
        KillTimer(record.hwnd, kCloseGraceTimer);
    }
    if (!verdict.line.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(verdict.line.size()), verdict.line.data());
    switch (verdict.step) {
        case policy::LifeStep::AskPage:
            record.blank_navigation.reset();
            // No page to ask (it is being made again, or a notice stands in
            // its place): nothing can be lost.
            if (!record.view || FAILED(record.view->Navigate(kBlankPage))) CarryOut(record, record.life.PageGone());
            break;
        case policy::LifeStep::LeavePage:
            ShowWindow(record.hwnd, SW_HIDE);
            break;
        case policy::LifeStep::AskUser:
        case policy::LifeStep::KeepWindow:
            if (!IsWindowVisible(record.hwnd)) ShowWindow(record.hwnd, SW_SHOW);
            break;
        case policy::LifeStep::CloseWindow:
            // Not inside the engine's event that brought the window here.
            KillTimer(record.hwnd, kCloseGraceTimer);
            PostMessageW(record.hwnd, kDestroyWindow, 0, 0);
            break;
        default:
            break;
    }
}

void RequestClose(Window& record) { CarryOut(record, record.life.CloseRequested()); }

void CloseGraceExpired(Window& record) {
    KillTimer(record.hwnd, kCloseGraceTimer);
    CarryOut(record, record.life.GraceExpired());
}

void EndSession(Window& record) {
    const auto arrived = std::chrono::steady_clock::now();
    const std::uint32_t id = record.id.value;
    // Nobody answers now: the page's waiting dialogs go unshown, and a
    // question or a new web view asked for earlier finds the window closing.
    record.session_ending = true;
    ReleaseHeldDialogs(record);
    CarryOut(record, record.life.SessionEnding());
    // Windows may end the process as soon as this message returns.
    bool quit = false;
    PumpUntil([id] { return FindWindow(id) == nullptr; }, arrived + kPageGoesWithin, quit);
    if (Window* still = FindWindow(id)) DestroyWindow(still->hwnd);
    if (GetState().windows.empty()) PumpUntil(BrowserGone, arrived + kSessionEndWithin, quit);
    if (quit) QuitEventLoop();
}

bool ClosingNavigationStarting(Window& record, ICoreWebView2NavigationStartingEventArgs* args,
                               const std::string& uri) {
    if (!record.life.Closing()) return false;
    UINT64 navigation = 0;
    args->get_NavigationId(&navigation);
    BOOL redirect = FALSE;
    args->get_IsRedirected(&redirect);
    if (uri == "about:blank" && !redirect) {
        record.blank_navigation = navigation;
        // The page is being left (its beforeunload comes first): hidden while
        // its unload handlers run. Should its question still come, the
        // window shows again to ask it.
        if (!record.dialog_open && record.dialogs.empty()) ShowWindow(record.hwnd, SW_HIDE);
    } else {
        args->put_Cancel(TRUE);   // the page is being closed: it goes nowhere else
    }
    return true;
}

bool ClosingNavigationCompleted(Window& record, ICoreWebView2NavigationCompletedEventArgs* args) {
    if (!record.life.Closing()) return false;
    UINT64 navigation = 0;
    BOOL success = FALSE;
    if (args) {
        args->get_NavigationId(&navigation);
        args->get_IsSuccess(&success);
    }
    // Another navigation's end (the one the blank page cut short) says nothing.
    if (record.blank_navigation && *record.blank_navigation == navigation) {
        record.blank_navigation.reset();
        CarryOut(record, success ? record.life.PageGone() : record.life.PageStayed());
    }
    return true;
}

}  // namespace quenlith::webview::win32
