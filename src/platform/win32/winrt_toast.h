// Toast delivery through the Windows Runtime, with its entry points passed in
// so tests can stand in for the system's activation.
#pragma once

#include <objbase.h>
#include <roapi.h>

#include <string_view>

#include "base/result.h"

namespace quenlith::platform::win32 {

// The system's come from combase.dll at run time rather than through the
// import table: Windows 7 has no Windows Runtime, and a linked import would
// keep the whole program from starting there.
struct WinRtEntryPoints {
    // CoIncrementMTAUsage: joins a thread without an apartment to the
    // process's multithreaded one, for good.
    HRESULT(WINAPI* increment_mta_usage)(CO_MTA_USAGE_COOKIE* cookie);
    HRESULT(WINAPI* get_activation_factory)(HSTRING class_id, REFIID iid, void** factory);
    HRESULT(WINAPI* activate_instance)(HSTRING class_id, IInspectable** instance);
    HRESULT(WINAPI* create_string)(LPCWSTR text, UINT32 length, HSTRING* string);
    HRESULT(WINAPI* delete_string)(HSTRING string);
    PCWSTR(WINAPI* string_buffer)(HSTRING string, UINT32* length);
};

// Looked up once; fails on systems without the Windows Runtime.
Result<WinRtEntryPoints> SystemWinRt();

// Loads `document` into an XmlDocument, makes the toast from it (with
// Activated and Dismissed handlers that only count), and shows it with the
// notifier of `identity`. Runs in the thread's apartment; a thread without
// one joins the process's multithreaded apartment once, when the first
// activation says so, and stays in it. Each failing step is named in the error.
Result<void> DeliverToast(const WinRtEntryPoints& winrt, std::string_view document, std::string_view identity);

// What the toasts' handlers have counted: nothing of it reaches the page or
// the shell.
struct ToastEventCounts {
    unsigned long activated = 0;
    unsigned long dismissed = 0;
};
ToastEventCounts CountedToastEvents();

}  // namespace quenlith::platform::win32
