// DPI awareness and the per-DPI metrics of windows. The manifest declares no
// awareness: the process sets it once, before its first window, with the
// newest call the system has, so Windows does not bitmap-scale the window and
// WM_DPICHANGED arrives. Every call that newer systems added is looked up at
// run time, so the program also loads where it is missing.
#pragma once

#include <windows.h>

namespace quenlith::platform::win32 {

enum class DpiAwareness { Unaware, System, PerMonitor, PerMonitorV2 };

// The first call sets the awareness: per-monitor v2, else per-monitor (the
// awareness-context call, then the shell-scaling one), else system-aware.
// Later calls return what the first one set.
DpiAwareness MakeProcessDpiAware();

// The DPI a window is shown at (96 is 100 %).
UINT DpiOfWindow(HWND window);
// The system's DPI, for a window not yet made.
UINT SystemDpi();
// The DPI of a monitor (the system's where the system cannot tell per monitor).
UINT DpiOfMonitor(HMONITOR monitor);
// AdjustWindowRectEx for the given DPI (at the system's where the system cannot do it per DPI).
BOOL AdjustWindowRectForDpi(RECT* rect, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace quenlith::platform::win32
