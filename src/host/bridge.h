// The native side of the command bridge, independent of the web engine: the
// engine adapter turns each request on the bridge's URL scheme, and each call
// posted on its message channel (policy/bridge_messages.h), into a
// BridgeRequest and finishes it with the BridgeResponse given to `reply`.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/service.h"
#include "permissions/call_check.h"

namespace quenlith::host {

class WorkerPool;

inline constexpr std::string_view kBridgeScheme = "ipc";
inline constexpr std::string_view kInvokeKeyHeader = "Quenlith-Invoke-Key";
inline constexpr std::size_t kMaxBodyBytes = 16u * 1024u * 1024u;

struct BridgeRequest {
    std::string method;                       // "POST"; "OPTIONS" for a CORS preflight
    std::string command;                      // percent-decoded path of ipc://localhost/<command>
    // The calling document as the engine names it: the Origin header on the
    // request channel, the posting document's full URL on the message channel.
    std::optional<std::string> origin;
    std::optional<std::string> content_type;
    std::optional<std::string> invoke_key;
    std::string body;
    bool body_too_large = false;              // the adapter stopped reading at kMaxBodyBytes
    bool body_incomplete = false;             // reading the body failed before its end
    // Only the method and headers so far: what they decide is answered, and a
    // call with a wrong key is dropped, before any byte of the body is read.
    bool body_pending = false;
    std::string window_label;
    std::string webview_label;
};

struct BridgeResponse {
    int status = 200;
    std::string content_type;                 // "application/json" or "text/plain"
    std::string body;
    std::optional<std::string> allow_origin;  // echoed Origin, so the page can read the answer
};

// Called exactly once for every request that is answered, possibly from a
// worker thread: the adapter marshals it back to the main loop.
using ReplyFn = std::function<void(BridgeResponse)>;

enum class BridgeOutcome {
    Answered,    // reply has been called
    Pending,     // reply will be called from a worker
    Dropped,     // never answered (invoke key mismatch); the adapter may release the request
    NeedsBody,   // body_pending was set: read the body, then hand the request over again
};

struct Bridge {
    std::string invoke_key;                                  // this run's key, as the page sends it
    const permissions::PermissionAuthority* authority = nullptr;
    const permissions::OriginRules* origin_rules = nullptr;
    std::map<std::string, Service, std::less<>> services;    // by service name
    WorkerPool* workers = nullptr;
};

BridgeOutcome HandleBridgeRequest(const Bridge& bridge, BridgeRequest request, ReplyFn reply);

// Hex form of the run's random key, as embedded into the page's bridge script.
std::string EncodeInvokeKey(std::string_view raw_key);

}  // namespace quenlith::host
