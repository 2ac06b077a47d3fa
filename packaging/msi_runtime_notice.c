/* A custom action of the Windows installer, run when no WebView2 runtime is
 * registered. It posts the text of the WEBVIEW2_NOTICE property as a warning
 * through the installer's own message route, so the UI level decides what
 * happens: a full-UI install shows it in a message box with an OK button, a
 * silent one only writes it to its log. It always succeeds: the program is
 * still installed, and says the same itself when it is started without a
 * runtime. */
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

__declspec(dllexport) UINT __stdcall ReportMissingWebView2(MSIHANDLE install) {
    WCHAR text[1024];
    DWORD length = ARRAYSIZE(text);
    if (MsiGetPropertyW(install, L"WEBVIEW2_NOTICE", text, &length) != ERROR_SUCCESS || length == 0) {
        return ERROR_SUCCESS;
    }
    MSIHANDLE record = MsiCreateRecord(1);
    if (record == 0) {
        return ERROR_SUCCESS;
    }
    /* The text goes in as a field, so nothing in it is read as a property
     * reference. */
    MsiRecordSetStringW(record, 0, L"[1]");
    MsiRecordSetStringW(record, 1, text);
    MsiProcessMessage(install, (INSTALLMESSAGE)(INSTALLMESSAGE_WARNING | MB_OK | MB_ICONWARNING), record);
    MsiCloseHandle(record);
    return ERROR_SUCCESS;
}
