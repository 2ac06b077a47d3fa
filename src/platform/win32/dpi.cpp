#include "platform/win32/dpi.h"

namespace quenlith::platform::win32 {

namespace {

// The values of the SDK's DPI_AWARENESS_CONTEXT_* and PROCESS_DPI_AWARENESS,
// which older headers lack.
const HANDLE kPerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
const HANDLE kPerMonitor = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3));
constexpr int kProcessPerMonitorDpiAware = 2;
constexpr int kMonitorEffectiveDpi = 0;

template <class Fn>
Fn Find(HMODULE module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HMODULE User32() {
    static const HMODULE module = GetModuleHandleW(L"user32.dll");
    return module;
}

HMODULE Shcore() {
    // Windows 8.1 and later; kept loaded for the life of the process.
    static const HMODULE module = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module;
}

DpiAwareness SetAwareness() {
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    using SetAwarenessFn = HRESULT(WINAPI*)(int);
    using SetAwareFn = BOOL(WINAPI*)();
    if (auto set = Find<SetContextFn>(User32(), "SetProcessDpiAwarenessContext")) {
        if (set(kPerMonitorV2)) return DpiAwareness::PerMonitorV2;
        if (set(kPerMonitor)) return DpiAwareness::PerMonitor;
        return DpiAwareness::Unaware;
    }
    if (auto set = Find<SetAwarenessFn>(Shcore(), "SetProcessDpiAwareness")) {
        return SUCCEEDED(set(kProcessPerMonitorDpiAware)) ? DpiAwareness::PerMonitor : DpiAwareness::Unaware;
    }
    if (auto set = Find<SetAwareFn>(User32(), "SetProcessDPIAware")) {
        return set() ? DpiAwareness::System : DpiAwareness::Unaware;
    }
    return DpiAwareness::Unaware;
}

UINT ScreenDpi(HDC dc) {
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

DpiAwareness MakeProcessDpiAware() {
    static const DpiAwareness set = SetAwareness();
    return set;
}

UINT DpiOfWindow(HWND window) {
    using ForWindowFn = UINT(WINAPI*)(HWND);
    using ForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto for_window = Find<ForWindowFn>(User32(), "GetDpiForWindow");
    if (for_window) {
        if (const UINT dpi = for_window(window)) return dpi;
    }
    static const auto for_monitor = Find<ForMonitorFn>(Shcore(), "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (for_monitor && SUCCEEDED(for_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST),
                                             kMonitorEffectiveDpi, &x, &y)) && x) {
        return x;
    }
    HDC dc = GetDC(window);
    const UINT dpi = ScreenDpi(dc);
    if (dc) ReleaseDC(window, dc);
    return dpi;
}

UINT SystemDpi() {
    using ForSystemFn = UINT(WINAPI*)();
    static const auto for_system = Find<ForSystemFn>(User32(), "GetDpiForSystem");
    if (for_system) return for_system();
    HDC dc = GetDC(nullptr);
    const UINT dpi = ScreenDpi(dc);
    if (dc) ReleaseDC(nullptr, dc);
    return dpi;
}

UINT DpiOfMonitor(HMONITOR monitor) {
    using ForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto for_monitor = Find<ForMonitorFn>(Shcore(), "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (monitor && for_monitor && SUCCEEDED(for_monitor(monitor, kMonitorEffectiveDpi, &x, &y)) && x) return x;
    return SystemDpi();
}

BOOL AdjustWindowRectForDpi(RECT* rect, DWORD style, DWORD ex_style, UINT dpi) {
    using AdjustFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = Find<AdjustFn>(User32(), "AdjustWindowRectExForDpi");
    if (adjust) return adjust(rect, style, FALSE, ex_style, dpi);
    return AdjustWindowRectEx(rect, style, FALSE, ex_style);
}

}  // namespace quenlith::platform::win32
