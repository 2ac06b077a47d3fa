#include "host/page_scripts.h"

#include <cctype>

#include "base/text.h"
#include "permissions/call_check.h"

namespace quenlith::embedded {
extern const std::string_view kBridgeScript;
extern const std::string_view kCorePageApiScript;
}  // namespace quenlith::embedded

namespace quenlith::host {

std::string_view CorePageApiScript() { return embedded::kCorePageApiScript; }

std::string BridgeScript(std::string_view encoded_key, std::string_view window_label, std::string_view webview_label) {
    std::string script(embedded::kBridgeScript);
    ReplaceAll(script, "__QUENLITH_INVOKE_KEY__", encoded_key);
    ReplaceAll(script, "__QUENLITH_CHANNEL_FETCH__", permissions::kChannelFetchCommand);
    // Labels are ours ("main"), never page input; they are still kept to
    // characters that cannot leave the string literal.
    auto safe = [](std::string_view s) {
        std::string out;
        for (char c : s) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '/' || c == ':') out += c;
        }
        return out;
    };
    ReplaceAll(script, "__QUENLITH_WINDOW_LABEL__", safe(window_label));
    ReplaceAll(script, "__QUENLITH_WEBVIEW_LABEL__", safe(webview_label));
    return script;
}

}  // namespace quenlith::host
