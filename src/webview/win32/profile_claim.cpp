// One run per profile folder (policy/one_run.h): the run that holds the
// profile holds a named mutex made from the folder; a second start finds it
// taken, lets that run's window come to the front (a process started by the
// user may hand its right to take the foreground on), asks it to show itself
// with a message only windows of the same profile know, and ends once it
// said it did. A run that says nothing for a while (hung, or still making
// its window) is not answering: the second start says so and fails, as on
// Linux. A run that ends meanwhile leaves the profile to the second start.
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "platform/win32/wide.h"
#include "policy/one_run.h"
#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

namespace {

// What a window answers when it has come to the front.
constexpr LRESULT kShown = 0x5155454E;   // "QUEN"
constexpr DWORD kAskAgainMs = 200;

struct Search {
    UINT message = 0;
    UINT wait_ms = 0;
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
    if (SendMessageTimeoutW(hwnd, search.message, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, search.wait_ms, &answer) &&
        static_cast<LRESULT>(answer) == kShown) {
        search.shown = true;
        return FALSE;
    }
    return TRUE;
}

// Windows 7 and later: the message may come from a run of lower integrity
// (the first run was started as administrator, the second not).
void LetThroughFromLowerIntegrity(HWND hwnd, UINT message) {
    using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto filter =
        reinterpret_cast<FilterFn>(reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilterEx")));
    if (filter) filter(hwnd, message, 1 /* MSGFLT_ALLOW */, nullptr);
}

}  // namespace

ProfileClaim ClaimProfile(State& state) {
    const std::string name =
        policy::ProfileClaimName(state.runtime.identifier, platform::win32::Narrow(state.user_data_folder));
    // The message's name is the profile's: another profile's windows do not answer it.
    state.show_message = RegisterWindowMessageW(platform::win32::Wide("Quenlith.ShowWindow." + name).c_str());
    const std::wstring mutex_name = platform::win32::Wide("Local\\" + name);
    const auto deadline = std::chrono::steady_clock::now() + policy::kAnswerWithin;
    for (;;) {
        // This session's namespace: each signed-in user has their own runs.
        HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
        const DWORD error = GetLastError();
        if (mutex && error != ERROR_ALREADY_EXISTS) {
            state.profile_claim = mutex;  // released when the process ends
            return ProfileClaim::Ours;
        }
        if (mutex) {
            CloseHandle(mutex);  // held by a run of this user
        } else if (error != ERROR_ACCESS_DENIED) {
            return ProfileClaim::Ours;  // cannot be guarded: this run goes on
        }
        // Held: access denied is a run started as administrator, whose
        // objects this one may not open; its browser holds the profile too.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ProfileClaim::HeldByARunNotAnswering;
        Search search{state.show_message, static_cast<UINT>(std::min<long long>(left.count(), 2000)), false};
        if (state.show_message) EnumWindows(AskToShow, reinterpret_cast<LPARAM>(&search));
        if (search.shown) return ProfileClaim::HeldByAnotherRun;
        // No window said so yet: a run still starting, or one that ends.
        Sleep(kAskAgainMs);
    }
}

void AllowShowRequests(HWND hwnd) {
    const UINT show = GetState().show_message;
    if (show) LetThroughFromLowerIntegrity(hwnd, show);
}

bool ShowOnRequest(Window* record, HWND hwnd, UINT message, LRESULT& answer) {
    const UINT show = GetState().show_message;
    if (!show || message != show) return false;
    answer = 0;
    // A window that is closing does not come back; the second start waits
    // for this run to end and then takes the profile.
    if (!record || record->life.Closing()) return true;
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    if (IsWindowVisible(hwnd)) answer = kShown;
    return true;
}

}  // namespace quenlith::webview::win32
