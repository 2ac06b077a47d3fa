// The options handed to the WebView2 loader when the environment is made:
// the browser arguments and the command bridge's URL scheme. The SDK's own
// helper class needs WRL, which mingw-w64 lacks, so these are small COM
// objects of ours.
#pragma once

#include <WebView2.h>

#include <string>
#include <vector>

#include "webview/win32/com.h"

namespace quenlith::webview::win32 {

struct SchemeRegistration {
    std::wstring scheme;                    // "ipc"
    std::vector<std::wstring> allowed_origins;
    bool treat_as_secure = true;
    bool has_authority = true;              // ipc://localhost/<command>
};

Ref<ICoreWebView2EnvironmentOptions> MakeEnvironmentOptions(std::wstring browser_arguments,
                                                            std::vector<SchemeRegistration> schemes);

}  // namespace quenlith::webview::win32
