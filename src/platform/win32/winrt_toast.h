// Toast delivery through the Windows Runtime, with its entry points passed in
// so tests can stand in for the system's activation.
#pragma once

#include <roapi.h>

#include <string_view>

#include "base/result.h"

namespace quenlith::platform::win32 {

// The system's come from combase.dll at run time rather than through the
// import table: Windows 7 has no Windows Runtime, and a linked import would
// keep the whole program from starting there.
struct WinRtEntryPoints {
    HRESULT(WINAPI* initialize)(RO_INIT_TYPE);
    void(WINAPI* uninitialize)();
    HRESULT(WINAPI* get_activation_factory)(HSTRING class_id, REFIID iid, void** factory);
    HRESULT(WINAPI* activate_instance)(HSTRING class_id, IInspectable** instance);
    HRESULT(WINAPI* create_string)(LPCWSTR text, UINT32 length, HSTRING* string);
    HRESULT(WINAPI* delete_string)(HSTRING string);
    PCWSTR(WINAPI* string_buffer)(HSTRING string, UINT32* length);
};

// Looked up once; fails on systems without the Windows Runtime.
Result<WinRtEntryPoints> SystemWinRt();

// Loads `document` into an XmlDocument and shows it with the notifier of
// `identity`. Joins the thread's apartment if it has one, else enters the
// multithreaded apartment for the call. Each failing step is named in the error.
Result<void> DeliverToast(const WinRtEntryPoints& winrt, std::string_view document, std::string_view identity);

}  // namespace quenlith::platform::win32
