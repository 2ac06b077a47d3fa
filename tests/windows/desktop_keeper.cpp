// Holds Wine's desktop open for the whole run of the Windows checks. Wine
// closes the desktop, and its explorer process, a second after the last
// program that used it has ended; the next program then starts a new one,
// which takes seconds and holds that program's output pipes open until it
// closes again. One window that stays keeps the desktop for everyone.
#include <windows.h>

int main() {
    if (!CreateWindowExW(0, L"STATIC", L"desktop keeper", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {
        return 1;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
