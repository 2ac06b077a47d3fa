#include "platform/main_loop.h"

#include <windows.h>

#include <atomic>
#include <memory>

#include "platform/win32/os_error.h"

namespace quenlith::platform {

namespace {

constexpr UINT kRunTask = WM_APP + 1;
std::atomic<bool> g_ended{false};
std::atomic<HWND> g_window{nullptr};

LRESULT CALLBACK MainLoopWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunTask) {
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
        if (!g_ended.load(std::memory_order_acquire)) (*task)();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

// A message-only window rather than thread messages: modal loops (dialogs,
// menus, window moves) dispatch window messages but drop thread messages.
Result<void> BindMainLoop() {
    if (g_window.load()) return Ok();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MainLoopWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuenlithMainLoop";
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return Fail("cannot register the main loop's message window: " + win32::LastOsErrorText());
    }
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return Fail("cannot create the main loop's message window: " + win32::LastOsErrorText());
    g_window.store(hwnd);
    return Ok();
}

void PostToMainLoop(std::function<void()> task) {
    HWND hwnd = g_window.load();
    if (g_ended.load(std::memory_order_acquire) || !hwnd) return;
    auto* boxed = new std::function<void()>(std::move(task));
    if (!PostMessageW(hwnd, kRunTask, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
}

void MarkMainLoopEnded() { g_ended.store(true, std::memory_order_release); }

}  // namespace quenlith::platform
