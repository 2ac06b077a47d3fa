// The decision around one page command call: origin, invoke key, look-up in
// the allow-list, then refusal or dispatch. The bridge acts on the decision.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/json_value.h"
#include "permissions/call_origin.h"
#include "permissions/command_allow_list.h"
#include "permissions/grant_entry.h"
#include "permissions/invoke_key.h"
#include "url/url.h"

namespace quenlith::permissions {

// The bridge's own command for fetching data queued on one of its channels.
// It has the form of a service command but never needs a grant.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__quenlith|read_channel";

// Owns the table for the run. It is filled before the first call and only
// read afterwards, from any thread: no lock.
struct PermissionAuthority {
    CommandAllowList table;
};

struct IncomingCall {
    std::string_view command;     // full name as received
    std::string_view invoke_key;  // as received
    const url::Url& origin;       // the calling document's URL
    std::string_view window_label;
    std::string_view webview_label;
};

// The invoke key did not match: write kInvokeKeyMismatchLine, send no answer.
struct Dropped {};

// Reject the page's promise with `text`.
struct Refused {
    std::string text;
};

// Run `command` of the service registered as `service`.
struct DispatchService {
    std::string service;
    std::string command;                 // the part after the bar
    std::vector<GrantEntry> entries;     // the entries that admitted the call, in table order
    // The entries' scopes, then the service's global scopes.
    std::vector<JsonValue> scope_allow;
    std::vector<JsonValue> scope_deny;
};

// Run the application command `name`.
struct DispatchApp {
    std::string name;
};

// The bridge's channel-fetch command: the bridge answers it itself.
struct ChannelFetch {};

using CallDecision = std::variant<Dropped, Refused, DispatchService, DispatchApp, ChannelFetch>;

// A command name split as the bridge routes it.
struct CommandName {
    bool is_service = false;        // begins with "plugin:" (this case only)
    std::string_view service;       // up to the first bar
    std::string_view command;       // from the first bar to the second bar or the end; empty without a bar
};

CommandName SplitCommandName(std::string_view full_name);

CallDecision CheckCall(const PermissionAuthority& authority, const IncomingCall& call, std::string_view run_key,
                       const OriginRules& rules);

// "Command <full name> not allowed by ACL".
std::string NotAllowedText(std::string_view full_name);
// "Command <name> not found": the bridge passes the part after the bar for a
// service command, the full name for an application command.
std::string NotFoundText(std::string_view name);

}  // namespace quenlith::permissions
