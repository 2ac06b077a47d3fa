#include "host/page_scripts.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "permissions/call_check.h"

namespace quenlith::embedded {
extern const std::string_view kBridgeScript;
extern const std::string_view kCorePageApiScript;
extern const std::string_view kKeyScript;
}  // namespace quenlith::embedded

namespace quenlith::host {

std::string_view CorePageApiScript() { return embedded::kCorePageApiScript; }

std::string BridgeScript(std::string_view window_label, std::string_view webview_label) {
    std::string script(embedded::kBridgeScript);
    ReplaceAll(script, "__QUENLITH_CHANNEL_FETCH__", permissions::kChannelFetchCommand);
    // The shell's own refusal text, with a NUL where the command's name goes
    // (written as an escape: the name itself never enters the literal).
    std::string refusal;
    for (char c : permissions::NotAllowedText(std::string_view("\0", 1))) {
        if (c == '\0') refusal += "\\u0000";
        else if (c == '\'' || c == '\\') refusal += std::string("\\") + c;
        else refusal += c;
    }
    ReplaceAll(script, "__QUENLITH_NOT_ALLOWED__", refusal);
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

std::string KeyScript(std::string_view encoded_key, const permissions::TrustedOriginSet& trusted) {
    std::string key;   // hex digits only
    for (char c : encoded_key) {
        if (std::isxdigit(static_cast<unsigned char>(c))) key += c;
    }
    nlohmann::json remote = nlohmann::json::array();
    for (const permissions::RemoteOriginPattern& pattern : trusted.remote) {
        if (!pattern.pattern) continue;
        nlohmann::json regexps = nlohmann::json::array(), ignore_case = nlohmann::json::array();
        for (const auto& component : pattern.pattern->RegularExpressions()) {
            regexps.push_back(std::string(component.source));
            ignore_case.push_back(component.ignore_case);
        }
        remote.push_back({{"regexps", std::move(regexps)}, {"ignoreCase", std::move(ignore_case)}});
    }
    const url::Url& base = trusted.rules.base;
    const nlohmann::json data = {
        {"local", trusted.local},
        {"localHost", trusted.rules.local_host},
        {"base", {{"scheme", std::string(base.scheme())}, {"host", std::string(base.hostname())},
                  {"port", std::string(base.port())}}},
        {"protocols", trusted.rules.registered_protocols},
        {"remote", std::move(remote)},
    };
    std::string script(embedded::kKeyScript);
    // Written as JSON with every non-ASCII character and "<" escaped, so no
    // text of the patterns can end the literal or the script.
    std::string literal = data.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    ReplaceAll(literal, "<", "\\u003c");
    ReplaceAll(script, "__QUENLITH_KEY__", key);
    ReplaceAll(script, "__QUENLITH_TRUSTED__", literal);
    return script;
}

}  // namespace quenlith::host
