#include "platform/win32/os_error.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace quenlith::platform::win32 {

std::string OsErrorText(std::uint32_t code) {
    wchar_t buffer[2048];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    std::string message;
    if (length == 0) {
        message = "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
                  std::to_string(GetLastError()) + ")";
    } else {
        // System messages end with a line break (and sometimes a space).
        while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' ')) {
            --length;
        }
        message = Narrow(std::wstring_view(buffer, length));
    }
    return message + " (os error " + std::to_string(code) + ")";
}

std::string LastOsErrorText() { return OsErrorText(GetLastError()); }

}  // namespace quenlith::platform::win32
