// One run per profile folder (policy/one_run.h): the run that holds the
// profile holds a named mutex made from the folder; a second start finds it
// taken, lets that run's window come to the front (a process started by the
// user may hand its right to take the foreground on), asks it to show itself
// with a message only windows of the same profile know, and ends.
#include <windows.h>

#include "platform/win32/wide.h"
#include "policy/one_run.h"
#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

namespace {

// What a window answers when it has come to the front.
constexpr LRESULT kShown = 0x5155454E;   // "QUEN"
constexpr UINT kAnswerWithinMs = 2000;

struct Search {
    UINT message = 0;
    bool shown = false;
};

BOOL CALLBACK AskToShow(HWND hwnd, LPARAM data) {
    auto& search = *reinterpret_cast<Search*>(data);
    wchar_t name[64] = {};
    if (!GetClassNameW(hwnd, name, 64) || lstrcmpW(name, kWindowClass) != 0) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process == GetCurrentProcessId()) return TRUE;
    AllowSetForegroundWindow(process);
    DWORD_PTR answer = 0;
    // A run that hangs does not hang this one.
    if (SendMessageTimeoutW(hwnd, search.message, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerWithinMs, &answer) &&
        static_cast<LRESULT>(answer) == kShown) {
        search.shown = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool AnotherRunHoldsProfile(State& state) {
    const std::string name =
        policy::ProfileClaimName(state.runtime.identifier, platform::win32::Narrow(state.user_data_folder));
    // The message's name is the profile's: another profile's windows do not answer it.
    state.show_message = RegisterWindowMessageW(platform::win32::Wide("Quenlith.ShowWindow." + name).c_str());
    // This session's namespace: each signed-in user has their own runs.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, platform::win32::Wide("Local\\" + name).c_str());
    if (!mutex) return false;   // cannot be guarded: this run goes on
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        state.profile_claim = mutex;   // released when the process ends
        return false;
    }
    CloseHandle(mutex);
    Search search{state.show_message, false};
    if (state.show_message) EnumWindows(AskToShow, reinterpret_cast<LPARAM>(&search));
    // A run still starting has no window to show yet; it keeps the profile either way.
    return true;
}

bool ShowOnRequest(HWND hwnd, UINT message, LRESULT& answer) {
    const UINT show = GetState().show_message;
    if (!show || message != show) return false;
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    answer = kShown;
    return true;
}

}  // namespace quenlith::webview::win32
