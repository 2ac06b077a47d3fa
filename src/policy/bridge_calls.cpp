#include "policy/bridge_calls.h"

#include <memory>

#include "platform/main_loop.h"
#include "url/percent_encode.h"

namespace quenlith::policy {

host::BridgeRequest MakeBridgeRequest(std::string_view method, std::string_view path,
                                      const std::function<std::optional<std::string>(std::string_view)>& header,
                                      std::string_view window_label) {
    host::BridgeRequest call;
    call.method = method.empty() ? "GET" : std::string(method);
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    call.command = url::PercentDecode(path);
    call.origin = header("Origin");
    call.content_type = header("Content-Type");
    call.invoke_key = header(host::kInvokeKeyHeader);
    call.window_label = std::string(window_label);
    call.webview_label = std::string(window_label);
    return call;
}

host::ReplyFn ReplyOnMainLoop(std::function<void(host::BridgeResponse)> deliver) {
    auto shared = std::make_shared<const std::function<void(host::BridgeResponse)>>(std::move(deliver));
    return [shared](host::BridgeResponse response) {
        platform::PostToMainLoop([shared, answer = std::move(response)]() mutable { (*shared)(std::move(answer)); });
    };
}

bool BodyReader::Add(std::string_view chunk) {
    if (body.size() + chunk.size() > host::kMaxBodyBytes) {
        too_large = true;
        body.clear();
        return false;
    }
    body.append(chunk);
    return true;
}

void BodyReader::Failed() {
    incomplete = true;
    body.clear();
}

void BodyReader::Into(host::BridgeRequest& request) {
    request.body = std::move(body);
    request.body_too_large = too_large;
    request.body_incomplete = incomplete;
}

std::vector<std::pair<std::string, std::string>> BridgeResponseHeaders(const host::BridgeResponse& response) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (response.allow_origin) headers.emplace_back("Access-Control-Allow-Origin", *response.allow_origin);
    headers.emplace_back("Access-Control-Allow-Methods", "POST");
    headers.emplace_back("Access-Control-Allow-Headers", "Content-Type, " + std::string(host::kInvokeKeyHeader));
    headers.emplace_back("Access-Control-Max-Age", "600");
    headers.emplace_back("Vary", "Origin");
    headers.emplace_back("Cache-Control", "no-store");
    return headers;
}

std::string_view ReasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 413: return "Content Too Large";
        case 500: return "Internal Server Error";
        default: return status < 400 ? "OK" : "Error";
    }
}

}  // namespace quenlith::policy
