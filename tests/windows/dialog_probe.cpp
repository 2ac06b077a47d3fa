// Shows the missing-runtime dialog and prints, once it exists, what it holds:
// its title, owner, and each child control's class and text. The check
// script reads this, finds the window on the X display and dismisses it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/missing_runtime_dialog.h"
#include "platform/win32/wide.h"

namespace {

BOOL CALLBACK PrintChild(HWND child, LPARAM) {
    wchar_t cls[128], text[1024];
    GetClassNameW(child, cls, 128);
    GetWindowTextW(child, text, 1024);
    std::wstring flat;
    for (const wchar_t* p = text; *p; ++p) flat += *p == L'\n' ? std::wstring(L"\\n") : *p == L'\r' ? L"" : std::wstring(1, *p);
    std::printf("child %s: %s\n", quenlith::platform::win32::Narrow(cls).c_str(),
                quenlith::platform::win32::Narrow(flat).c_str());
    return TRUE;
}

}  // namespace

int main() {
    using namespace quenlith::platform::win32;
    const long result = ShowMissingRuntimeDialog([](void* dialog) {
        HWND window = static_cast<HWND>(dialog);
        wchar_t title[256];
        GetWindowTextW(window, title, 256);
        std::printf("title: %s\nowner: %s\n", Narrow(title).c_str(), GetParent(window) ? "some" : "none");
        EnumChildWindows(window, &PrintChild, 0);
        std::printf("shown\n");
        std::fflush(stdout);
    });
    std::printf("dismissed: 0x%08lx\n", static_cast<unsigned long>(result));
    return 0;
}
