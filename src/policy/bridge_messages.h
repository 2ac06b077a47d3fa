// The bridge's message channel, for pages whose Content-Security-Policy
// keeps their fetch from reaching the bridge's scheme: what both adapters do
// with a call posted as a message before and after the engine-independent
// bridge (host/bridge.h) has seen it. A message is text:
//
//   quenlith-call \n <invoke key> \n <call id> \n <percent-encoded command> \n <JSON arguments>
//
// The key comes first so that a wrong one is found before anything else is
// read. The calling document is never taken from the message: the adapter
// names it from what the engine says of the message's source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/bridge.h"

namespace quenlith::policy {

inline constexpr std::string_view kBridgeMessageMark = "quenlith-call";

struct BridgeMessage {
    std::uint64_t call_id = 0;    // the page's number for the call, to find it again with the answer
    host::BridgeRequest request;  // its origin is the posting document's full URL
};

// nullopt when `text` is no call of the bridge (the page's own messages, or a
// broken one): such a message is ignored. `document_url` is the URL of the
// document that posted it, as the engine reports it.
std::optional<BridgeMessage> ParseBridgeMessage(std::string_view text, std::string_view document_url,
                                                std::string_view window_label);

// The answer to call `call_id` as a JSON object for the page's bridge script:
// {"quenlith-answer": id, "status": n, "body": "<the answer's text>"}.
std::string BridgeAnswerJson(std::uint64_t call_id, const host::BridgeResponse& response);

}  // namespace quenlith::policy
