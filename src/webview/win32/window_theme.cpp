// The title bar follows the light or dark setting: the definition's theme
// when it names one, else the system's "apps" setting, which the window
// follows when it changes (WM_SETTINGCHANGE "ImmersiveColorSet"). The DWM
// attribute exists on Windows 10 1809 and later and is looked up at run
// time; older systems keep their light title bar.
#include <windows.h>

#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, and its number before Windows 10 20H1.
constexpr DWORD kDarkModeAttribute = 20;
constexpr DWORD kDarkModeAttributeBefore20H1 = 19;

using SetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

SetAttributeFn SetAttribute() {
    static const SetAttributeFn set = [] {
        HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return dwm ? reinterpret_cast<SetAttributeFn>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")))
                   : nullptr;
    }();
    return set;
}

// The system's setting for programs: dark unless it says light (no value: light).
bool SystemPrefersDark() {
    DWORD light = 1;
    DWORD size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
        return false;
    }
    return light == 0;
}

}  // namespace

void ApplyTheme(HWND hwnd, const context::WindowSpec& spec) {
    const bool dark = spec.theme == "dark" ? true : spec.theme == "light" ? false : SystemPrefersDark();
    SetAttributeFn set = SetAttribute();
    if (!set) return;
    const BOOL value = dark ? TRUE : FALSE;
    if (FAILED(set(hwnd, kDarkModeAttribute, &value, sizeof value))) {
        set(hwnd, kDarkModeAttributeBefore20H1, &value, sizeof value);
    }
}

bool IsThemeChange(LPARAM lparam) {
    const auto* area = reinterpret_cast<const wchar_t*>(lparam);
    return area && lstrcmpW(area, L"ImmersiveColorSet") == 0;
}

}  // namespace quenlith::webview::win32
