#include "platform/win32/missing_runtime_dialog.h"

#include <shellapi.h>

namespace quenlith::platform::win32 {

namespace {

const std::wstring kLink = std::wstring(kWebView2DownloadPage);

HRESULT CALLBACK OnDialogEvent(HWND window, UINT event, WPARAM, LPARAM lparam, LONG_PTR data) {
    if (event == TDN_HYPERLINK_CLICKED) {
        // The dialog stays open; the link's target comes with the event.
        ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
    } else if (event == TDN_CREATED && data != 0) {
        (*reinterpret_cast<const std::function<void(void*)>*>(data))(window);
    }
    return S_OK;
}

}  // namespace

std::wstring MissingRuntimeDialogContent() {
    return L"Could not find the WebView2 Runtime.\n\n"
           L"Make sure it is installed or download it from <A HREF=\"" + kLink + L"\">" + kLink + L"</A>\n\n"
           L"You may have it installed on another user account, but it is not available for this one.\n";
}

std::wstring MissingRuntimeDialogShownText() {
    return L"Could not find the WebView2 Runtime.\n\n"
           L"Make sure it is installed or download it from " + kLink + L"\n\n"
           L"You may have it installed on another user account, but it is not available for this one.\n";
}

TASKDIALOGCONFIG MissingRuntimeDialogConfig(const std::wstring& content,
                                            const std::function<void(void*)>* on_created) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszMainInstruction = nullptr;
    config.pszContent = content.c_str();
    config.pfCallback = &OnDialogEvent;
    config.lpCallbackData = on_created && *on_created ? reinterpret_cast<LONG_PTR>(on_created) : 0;
    return config;
}

long ShowMissingRuntimeDialog(const std::function<void(void*)>& on_created) {
    const std::wstring content = MissingRuntimeDialogContent();
    const TASKDIALOGCONFIG config = MissingRuntimeDialogConfig(content, &on_created);
    return TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace quenlith::platform::win32
