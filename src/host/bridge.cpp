#include "host/bridge.h"

#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/worker_pool.h"
#include "url/url.h"

namespace quenlith::host {

namespace {

BridgeResponse Json(int status, const nlohmann::json& value, const std::optional<std::string>& origin) {
    return {status, "application/json", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), origin};
}

BridgeResponse Text(int status, std::string text, const std::optional<std::string>& origin) {
    return {status, "text/plain; charset=utf-8", std::move(text), origin};
}

bool IsJsonContentType(const std::optional<std::string>& value) {
    if (!value) return false;
    std::string_view v = *value;
    v = v.substr(0, v.find(';'));
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v == "application/json";
}

void ReportKeyMismatch() {
    std::fprintf(stderr, "%s\n", std::string(permissions::kInvokeKeyMismatchLine).c_str());
}

// Runs an admitted service command on the worker pool and answers from there.
BridgeOutcome Dispatch(const Bridge& bridge, const BridgeRequest& request, permissions::DispatchService target,
                       ReplyFn reply) {
    const auto& origin = request.origin;
    if (request.body_too_large) {
        reply(Text(413, "command arguments exceed the " + std::to_string(kMaxBodyBytes / (1024 * 1024)) +
                            " MiB limit", origin));
        return BridgeOutcome::Answered;
    }
    nlohmann::json args = nlohmann::json::parse(request.body.empty() ? std::string_view("{}") : request.body,
                                                nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) {
        reply(Text(400, "invalid args for command `" + target.command + "`: the arguments are not valid JSON",
                   origin));
        return BridgeOutcome::Answered;
    }
    auto service = bridge.services.find(target.service);
    if (service == bridge.services.end() || !service->second.handle) {
        reply(Text(400, permissions::NotFoundText(target.command), origin));
        return BridgeOutcome::Answered;
    }
    CommandCall call{std::move(target.command), std::move(args), request.window_label, request.webview_label,
                     std::move(target.scope_allow), std::move(target.scope_deny)};
    bridge.workers->Post([handler = &service->second.handle, call = std::move(call), reply = std::move(reply),
                          origin]() mutable {
        std::optional<CommandReply> answer = (*handler)(call);
        if (!answer) {
            reply(Text(400, permissions::NotFoundText(call.command), origin));
        } else if (answer->has_value()) {
            reply(Json(200, *answer->value(), origin));
        } else {
            reply(Text(400, answer->error().message, origin));
        }
    });
    return BridgeOutcome::Pending;
}

}  // namespace

std::string EncodeInvokeKey(std::string_view raw_key) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(raw_key.size() * 2);
    for (unsigned char c : raw_key) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

BridgeOutcome HandleBridgeRequest(const Bridge& bridge, BridgeRequest request, ReplyFn reply) {
    const auto& origin = request.origin;
    if (request.method == "OPTIONS") {
        reply(BridgeResponse{204, "text/plain", "", origin});
        return BridgeOutcome::Answered;
    }
    // Only the engine sets Origin on a cors-mode fetch with a JSON body: an
    // <img src>, a no-cors fetch or a form post is not a command call.
    if (request.method != "POST" || !origin || !IsJsonContentType(request.content_type)) {
        reply(Text(400, "not a command call: expected a POST with an Origin header and a JSON body", origin));
        return BridgeOutcome::Answered;
    }
    // The key first, from the header: a page spamming the bridge with wrong
    // keys never has its bodies read.
    const std::string key = request.invoke_key.value_or("");
    if (!permissions::InvokeKeyMatches(key, bridge.invoke_key)) {
        ReportKeyMismatch();
        return BridgeOutcome::Dropped;
    }
    if (request.body_pending) return BridgeOutcome::NeedsBody;
    // A body cut short is not the call the page made: never run part of one.
    if (request.body_incomplete) {
        reply(Text(400, "not a command call: the request body could not be read to its end", origin));
        return BridgeOutcome::Answered;
    }

    auto caller = url::Parse(*origin);
    if (!caller) {
        // An opaque origin ("null": sandboxed frames, data: documents) is no
        // origin that any grant can name.
        if (request.command == permissions::kChannelFetchCommand) {
            reply(Json(200, nlohmann::json::array(), origin));
        } else {
            reply(Text(400, permissions::NotAllowedText(request.command), origin));
        }
        return BridgeOutcome::Answered;
    }

    permissions::IncomingCall call{request.command, key, *caller, request.window_label, request.webview_label};
    permissions::CallDecision decision =
        permissions::CheckCall(*bridge.authority, call, bridge.invoke_key, *bridge.origin_rules);

    if (std::holds_alternative<permissions::Dropped>(decision)) {
        ReportKeyMismatch();
        return BridgeOutcome::Dropped;
    }
    if (auto* refused = std::get_if<permissions::Refused>(&decision)) {
        reply(Text(400, refused->text, origin));
        return BridgeOutcome::Answered;
    }
    if (std::holds_alternative<permissions::ChannelFetch>(decision)) {
        // No native producer feeds a data channel in this build: always empty.
        reply(Json(200, nlohmann::json::array(), origin));
        return BridgeOutcome::Answered;
    }
    if (auto* app = std::get_if<permissions::DispatchApp>(&decision)) {
        // The application registers no commands of its own.
        reply(Text(400, permissions::NotFoundText(app->name), origin));
        return BridgeOutcome::Answered;
    }
    return Dispatch(bridge, request, std::get<permissions::DispatchService>(std::move(decision)), std::move(reply));
}

}  // namespace quenlith::host
