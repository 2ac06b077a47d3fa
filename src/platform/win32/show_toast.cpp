#include "platform/show_toast.h"

#include <windows.h>

namespace quenlith::platform {

// RtlGetVersion tells the real version (GetVersionEx lies to unmanifested programs).
unsigned ToastTemplateVersion() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get_version = ntdll != nullptr ? reinterpret_cast<RtlGetVersionFn>(
                                              reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                                        : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (get_version != nullptr && get_version(&info) == 0) return info.dwMajorVersion;
    return 10;
}

// Windows Runtime toasts (XmlDocument.LoadXml, ToastNotifier.Show through
// RoGetActivationFactory) are not part of the cross-built program yet: the
// command reports that instead of showing nothing silently.
Result<void> ShowToastDocument(std::string_view, std::string_view, const ToastSender&) {
    return Fail("Windows toast notifications are not available in this build");
}

}  // namespace quenlith::platform
