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
#include "policy/navigation_memory.h"
#include "policy/unresponsive_pages.h"
#include "policy/user_actions.h"
#include "policy/window_life.h"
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

// A command call posted as a message, waiting for its answer: the answer is
// posted to the same document (a frame's, or the top one's when `frame` is
// null), and only while that document is still there.
struct MessageCall {
    Ref<ICoreWebView2Frame2> frame;
    std::uint64_t page_call = 0;                  // the page's number for the call
    std::shared_ptr<const std::uint64_t> documents;   // that frame's documents so far
    std::uint64_t document = 0;                   // the one that posted the call
};

// A page's dialog (alert, confirm, prompt, leave) waiting to be shown: never
// inside the event that asked for it, where a modal loop is not allowed.
struct HeldDialog {
    Ref<ICoreWebView2ScriptDialogOpeningEventArgs> args;
    Ref<ICoreWebView2Deferral> deferral;
};

// A sign-in request waiting while the program finds out whether its address
// is the proxy Windows uses (sign_in_requests.cpp).
struct HeldSignIn {
    Ref<ICoreWebView2BasicAuthenticationRequestedEventArgs> args;
    Ref<ICoreWebView2Deferral> deferral;
};

// Messages the adapter posts to a window, so that what they do runs after
// the WebView2 event that asked for it has returned.
enum : UINT {
    kAskUnresponsive = WM_APP + 10,   // the page is not responding: Wait or Reload
    kShowDialogs,                     // the page's held dialogs
    kRestartWebView,                  // the browser process ended: a new environment and web view
    kDestroyWindow,                   // the window's life has ended (window_life.cpp)
};

// The window's grace timer while it closes (window_life.cpp).
constexpr UINT_PTR kCloseGraceTimer = 1;

// The class of the program's windows; a second run looks for them.
inline constexpr wchar_t kWindowClass[] = L"QuenlithWindow";

struct Window {
    WindowId id;
    std::string label;
    HWND hwnd = nullptr;
    HICON icon = nullptr;                       // made from the definition's pixels, destroyed with the window
    // The caller's definition lives only as long as the call that made the
    // window; the web view is made later, so the record keeps its own copy.
    context::WindowSpec spec;
    WindowOptions options;                     // options.spec points at `spec`
    std::string key_script;                    // the first document-creation script
    Ref<ICoreWebView2Environment> environment; // the one this window's web view came from
    Ref<ICoreWebView2Controller> controller;
    Ref<ICoreWebView2> view;
    bool started = false;                      // a web view has been shown in this window
    bool minimized = false;
    // What the window's navigations leave behind, for the navigation rule
    // (navigation_evidence.cpp reads the engine's events into it).
    policy::NavigationMemory navigation{policy::MemorySettings{}};
    policy::CrashReloads crashes;
    policy::UnresponsivePage unresponsive;
    policy::PendingCalls<HeldRequest> answering;   // command calls waiting for their answer
    policy::PendingCalls<MessageCall> answering_messages;   // the same, posted as messages
    policy::HeldCalls<HeldRequest> dropped;        // wrong-key calls, released at the next page
    std::deque<HeldDialog> dialogs;                // the page's dialogs, shown one at a time
    bool dialog_open = false;
    policy::PendingCalls<HeldSignIn> signing_in;  // sign-in requests waiting for the proxy's lookup
    // Closing asks the page first: the blank page it is left for, by the
    // engine's navigation id once that navigation has started.
    policy::WindowLife life;
    std::optional<UINT64> blank_navigation;
    bool session_ending = false;  // closed by the session's end: nobody is asked anything
    // A message in place of the page (it stopped, or could not be made
    // again), with one button that tries again.
    HWND notice = nullptr;
    HWND notice_button = nullptr;
    std::function<void()> on_notice_button;
};

struct State {
    RuntimeOptions runtime;
    Loader loader;
    std::string loader_error;                  // why the loader could not be loaded
    std::wstring user_data_folder;
    Ref<ICoreWebView2Environment> environment;
    bool creating_environment = false;
    // Its browser process: whether the program hears it end, and whether it has.
    bool hears_browser_exit = false;
    bool browser_exited = false;
    std::vector<std::uint32_t> waiting;        // windows waiting for the environment
    std::string service_domain;                // whose pages may fetch the bridge's scheme
    WindowTable<Window> windows;
    std::optional<Error> failure;              // ends the loop: start-up failed
    HANDLE profile_claim = nullptr;            // held while the process lives: one run per profile
    UINT show_message = 0;                     // a second run's "show your window", for this profile only
};

State& GetState();
Window* FindWindow(std::uint32_t id);

// Start-up cannot go on (the environment or the web view could not be made).
void FailStartUp(std::string message);

// window.cpp
void StartWebView(Window& record);
// The web view could not be made: at start-up that ends the program; later
// the window says so and offers to try again.
void WebViewFailed(Window& record, const std::string& message);
// A message in place of the page, with a button that calls `on_button`.
void ShowNotice(Window& record, const std::wstring& text, const std::wstring& button, std::function<void()> on_button);
void HideNotice(Window& record);
// web_events.cpp
Result<void> ConfigureWebView(Window& record);
void AskAboutUnresponsivePage(Window& record);
void RestartWebView(Window& record);
// navigation_evidence.cpp: the navigations of the page and its frames, the
// link script's announcements and downloads by navigation.
Result<void> ConnectNavigation(Window& record);
// The document that began to load is checked again: one that is not the
// window's page is left for the last page the window admitted.
void CheckCommitted(Window& record);
// The program itself navigates or reloads the window: whatever the engine
// flags, that is no user action.
HRESULT NavigateFromProgram(Window& record, const std::string& address);
HRESULT ReloadFromProgram(Window& record);
// page_dialogs.cpp
void ShowHeldDialogs(Window& record);
void ReleaseHeldDialogs(Window& record);
HRESULT OnScriptDialogOpening(std::uint32_t id, ICoreWebView2ScriptDialogOpeningEventArgs* args);
// sign_in_requests.cpp
HRESULT OnBasicAuthenticationRequested(std::uint32_t id, ICoreWebView2BasicAuthenticationRequestedEventArgs* args);
void ReleaseSignIns(Window& record);
// Wait (true) or Reload (false), asked in a dialog the window owns.
bool AskToWait(HWND owner, const std::string& product_name);
// window_life.cpp: closing, and the end of the user's session.
void RequestClose(Window& record);                    // WM_CLOSE
void EndSession(Window& record);                      // WM_ENDSESSION: the window is gone when it returns
void CloseGraceExpired(Window& record);               // the grace timer
void CarryOut(Window& record, const policy::LifeVerdict& verdict);
// The environment was made: its browser process's end is heard from now on.
void ListenForBrowserExit(State& state);
// A process of the web view failed while the window closes: nothing is
// asked or started again; a page whose engine went has nothing left to close.
HRESULT ProcessFailedWhileClosing(Window& record, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
// While the window closes, a top-level navigation is the blank page it asked
// for (allowed) or none (cancelled). True when the window closes.
bool ClosingNavigationStarting(Window& record, ICoreWebView2NavigationStartingEventArgs* args, const std::string& uri);
// True when the window closes (the completion is not the page's).
bool ClosingNavigationCompleted(Window& record, ICoreWebView2NavigationCompletedEventArgs* args);
// profile_claim.cpp: one run per profile folder, claimed before anything
// touches the profile.
enum class ProfileClaim { Ours, HeldByAnotherRun, HeldByARunNotAnswering };
ProfileClaim ClaimProfile(State& state);
// A window of this run takes the second run's request, whatever the second
// run's integrity level.
void AllowShowRequests(HWND hwnd);
// The second run's request to show this window: true when `message` was it.
bool ShowOnRequest(Window* record, HWND hwnd, UINT message, LRESULT& answer);
// window_theme.cpp: the title bar's light or dark look.
void ApplyTheme(HWND hwnd, const context::WindowSpec& spec);
bool IsThemeChange(LPARAM lparam);   // a WM_SETTINGCHANGE of the light or dark setting
// plain_http.cpp: the window's requests to plain http on the service's
// hosts; true when the request was answered (with a redirect to https).
Result<void> AddPlainHttpFilters(Window& record);
bool AnswerPlainHttp(Window& record, ICoreWebView2WebResourceRequestedEventArgs* args, const url::Url& address);
// bridge_requests.cpp
// A WebResourceRequested filter for every frame's requests; where the
// runtime cannot, the page's and its same-origin frames' (said once).
HRESULT AddRequestFilter(Window& record, const std::wstring& filter);
Result<void> ConnectBridge(Window& record);
void ReleaseDroppedCalls(Window& record);
void ReleasePendingCalls(Window& record);
// bridge_messages.cpp: the calls posted by pages whose policy blocks the scheme.
Result<void> ConnectBridgeMessages(Window& record);
void ReleasePendingMessages(Window& record);

}  // namespace quenlith::webview::win32
