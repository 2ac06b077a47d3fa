#include "platform/executable_path.h"

#include <windows.h>

#include "platform/win32/os_error.h"
#include "platform/win32/wide.h"

namespace quenlith::platform {

Result<std::string> ExecutableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return Fail(win32::LastOsErrorText());
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);  // truncated: try a larger buffer
    }
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return Fail("executable path has no folder: " + win32::Narrow(path));
    return win32::Narrow(std::wstring_view(path).substr(0, slash));
}

}  // namespace quenlith::platform
