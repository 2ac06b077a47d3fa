// A page service: a named set of native commands plus the page scripts it
// adds to every document. Services are plain records registered with the
// window shell; they run their commands on worker threads of the async runtime.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_value.h"
#include "base/result.h"

namespace quenlith::host {

// One admitted command call, as the bridge hands it to a service.
struct CommandCall {
    std::string command;          // the name after the bar: "notify", "open_url"
    JsonValue args;               // the call's JSON arguments (an object)
    std::string window_label;     // label of the window holding the calling web view
    std::string webview_label;    // label of the calling web view
    // Scope values of the entries that admitted the call, followed by the
    // service-wide scopes for the caller: (allowed, denied). Empty in this build.
    std::vector<JsonValue> scope_allow;
    std::vector<JsonValue> scope_deny;
};

// The answer to a command: a JSON result value, or an error whose text
// rejects the page's promise.
using CommandReply = Result<JsonValue>;

// What the window shell gives a service when it initialises it.
struct ServiceHost {
    std::string product_name;     // "Quenlith"
    std::string identifier;       // "io.quenlith.desktop"
    // Runs a task on the async runtime's workers; never blocks the caller.
    std::function<void(std::function<void()>)> spawn;
};

struct Service {
    std::string name;                              // "opener", "notification"
    std::vector<std::string_view> page_scripts;    // document-creation scripts, in order
    std::function<Result<void>(const ServiceHost&)> init;  // may be empty
    // Runs on a worker thread. std::nullopt: the service does not handle this
    // command, and the bridge answers "Command <command> not found".
    std::function<std::optional<CommandReply>(const CommandCall&)> handle;
};

}  // namespace quenlith::host
