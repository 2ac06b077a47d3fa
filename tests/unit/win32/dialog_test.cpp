// The missing-runtime task dialog: its exact text and its configuration.
// The live dialog is checked by tests/windows/check_missing_runtime.sh.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "platform/win32/missing_runtime_dialog.h"

namespace quenlith::platform::win32 {
namespace {

const std::wstring kUrl = L"https://developer.microsoft.com/en-us/microsoft-edge/webview2";

TEST(MissingRuntimeDialog, ContentAndShownText) {
    const std::wstring content = MissingRuntimeDialogContent();
    EXPECT_EQ(content,
              L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <A HREF=\"" +
                  kUrl + L"\">" + kUrl +
                  L"</A>\n\nYou may have it installed on another user account, but it is not available for this one.\n");
    // Shown: the link's text in place of the markup.
    const std::wstring shown = MissingRuntimeDialogShownText();
    EXPECT_EQ(shown.size(), content.size() - std::wstring(L"<A HREF=\"\"></A>").size() - kUrl.size());
    EXPECT_EQ(shown.find(L'<'), std::wstring::npos);
    EXPECT_EQ(shown.back(), L'\n');
}

TEST(MissingRuntimeDialog, Configuration) {
    const std::wstring content = MissingRuntimeDialogContent();
    const std::function<void(void*)> hook = [](void*) {};
    const TASKDIALOGCONFIG c = MissingRuntimeDialogConfig(content, &hook);
    EXPECT_EQ(c.cbSize, sizeof(TASKDIALOGCONFIG));
    EXPECT_EQ(c.hwndParent, nullptr);
    EXPECT_EQ(c.dwFlags, static_cast<TASKDIALOG_FLAGS>(TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION));
    EXPECT_EQ(c.dwCommonButtons, static_cast<TASKDIALOG_COMMON_BUTTON_FLAGS>(TDCBF_OK_BUTTON));
    EXPECT_STREQ(c.pszWindowTitle, L"Error");
    EXPECT_EQ(c.pszMainIcon, TD_ERROR_ICON);
    EXPECT_EQ(c.pszMainInstruction, nullptr);
    EXPECT_EQ(c.pszContent, content.c_str());
    EXPECT_EQ(c.cButtons, 0u);
    EXPECT_EQ(c.pButtons, nullptr);
    EXPECT_EQ(c.pszFooter, nullptr);
    EXPECT_EQ(c.pszVerificationText, nullptr);
    EXPECT_NE(c.pfCallback, nullptr);
    EXPECT_EQ(c.lpCallbackData, reinterpret_cast<LONG_PTR>(&hook));
    EXPECT_EQ(MissingRuntimeDialogConfig(content, nullptr).lpCallbackData, 0);
}

}  // namespace
}  // namespace quenlith::platform::win32
