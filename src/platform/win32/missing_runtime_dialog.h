// The task dialog shown when no WebView2 runtime is installed for the user:
// title "Error", the error icon, one OK button, hyperlinks enabled, closable
// with Escape, no owner and no main instruction. Its link opens the download
// page with ShellExecuteW.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <string_view>

namespace quenlith::platform::win32 {

inline constexpr std::wstring_view kWebView2DownloadPage = L"https://developer.microsoft.com/en-us/microsoft-edge/webview2";

// The dialog's content as handed to TaskDialogIndirect, hyperlink markup
// included: 312 characters.
std::wstring MissingRuntimeDialogContent();

// What the dialog shows: the content without the markup around the link.
std::wstring MissingRuntimeDialogShownText();

// The dialog's configuration; `content` and `on_created` must outlive it.
TASKDIALOGCONFIG MissingRuntimeDialogConfig(const std::wstring& content,
                                            const std::function<void(void* dialog_window)>* on_created);

// Shows the dialog and returns when it has been dismissed. `on_created`, when
// given, is called with the dialog's window once it exists (a test hook).
// The result is TaskDialogIndirect's HRESULT.
long ShowMissingRuntimeDialog(const std::function<void(void* dialog_window)>& on_created = {});

}  // namespace quenlith::platform::win32
