#include "policy/bridge_messages.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "url/percent_encode.h"

namespace quenlith::policy {

namespace {

// The next line of `text`, taken off its front; nullopt when no line ends.
std::optional<std::string_view> TakeLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

}  // namespace

std::optional<BridgeMessage> ParseBridgeMessage(std::string_view text, std::string_view document_url,
                                                std::string_view window_label) {
    auto mark = TakeLine(text);
    if (!mark || *mark != kBridgeMessageMark) return std::nullopt;
    auto key = TakeLine(text);
    auto id = TakeLine(text);
    auto command = TakeLine(text);
    if (!key || !id || !command || id->empty()) return std::nullopt;
    BridgeMessage message;
    const char* end = id->data() + id->size();
    if (auto [at, error] = std::from_chars(id->data(), end, message.call_id); error != std::errc() || at != end) {
        return std::nullopt;
    }
    host::BridgeRequest& call = message.request;
    // What the request channel's engine-made headers say of a genuine call.
    call.method = "POST";
    call.content_type = "application/json";
    call.origin = std::string(document_url);
    call.invoke_key = std::string(*key);
    call.command = url::PercentDecode(*command);
    if (text.size() > host::kMaxBodyBytes) {
        call.body_too_large = true;
    } else {
        call.body = std::string(text);
    }
    call.window_label = std::string(window_label);
    call.webview_label = std::string(window_label);
    return message;
}

std::string BridgeAnswerJson(std::uint64_t call_id, const host::BridgeResponse& response) {
    const nlohmann::json answer = {{"quenlith-answer", call_id}, {"status", response.status}, {"body", response.body}};
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quenlith::policy
