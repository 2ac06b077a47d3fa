#include "permissions/call_check.h"

#include <optional>
#include <utility>

namespace quenlith::permissions {

namespace {

constexpr std::string_view kServicePrefix = "plugin:";

struct LookUp {
    bool granted = false;
    std::vector<GrantEntry> entries;
    std::vector<JsonValue> scope_allow;
    std::vector<JsonValue> scope_deny;
};

bool IsDenied(const CommandAllowList& table, std::string_view name, const url::Url* caller) {
    auto denied = table.denied.find(name);
    if (denied == table.denied.end()) return false;
    for (const GrantEntry& entry : denied->second) {
        if (ContextAdmits(entry, caller)) return true;
    }
    return false;
}

void AppendScope(const CommandScope& scope, LookUp& out) {
    out.scope_allow.insert(out.scope_allow.end(), scope.allow.begin(), scope.allow.end());
    out.scope_deny.insert(out.scope_deny.end(), scope.deny.begin(), scope.deny.end());
}

// Everything the decision needs from the table, copied out.
LookUp FindGrant(const CommandAllowList& table, const IncomingCall& call, const url::Url* caller,
                 const CommandName& name) {
    LookUp out;
    if (IsDenied(table, call.command, caller)) return out;
    auto allowed = table.allowed.find(call.command);
    if (allowed == table.allowed.end()) return out;
    for (const GrantEntry& entry : allowed->second) {
        if (EntryAdmits(entry, caller, call.webview_label, call.window_label)) out.entries.push_back(entry);
    }
    out.granted = !out.entries.empty();
    if (!out.granted || !name.is_service) return out;

    for (const GrantEntry& entry : out.entries) {
        if (!entry.scope_id.has_value()) continue;
        if (auto scope = table.scopes.find(*entry.scope_id); scope != table.scopes.end()) AppendScope(scope->second, out);
    }
    if (auto global = table.global_scopes.find(name.service); global != table.global_scopes.end()) {
        for (const CommandScope& scope : global->second) AppendScope(scope, out);
    }
    return out;
}

}  // namespace

CommandName SplitCommandName(std::string_view full_name) {
    if (!full_name.starts_with(kServicePrefix)) return CommandName{};
    std::string_view rest = full_name.substr(kServicePrefix.size());
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return CommandName{true, rest, {}};
    std::string_view command = rest.substr(bar + 1);
    return CommandName{true, rest.substr(0, bar), command.substr(0, command.find('|'))};
}

CallDecision CheckCall(const PermissionAuthority& authority, const IncomingCall& call, std::string_view run_key,
                       const OriginRules& rules) {
    // A local caller is passed on as null: no copy of its URL is needed.
    const url::Url* caller = IsLocalCaller(call.origin, rules) ? nullptr : &call.origin;

    if (!InvokeKeyMatches(call.invoke_key, run_key)) return Dropped{};
    if (call.command == kChannelFetchCommand) return ChannelFetch{};

    const CommandName name = SplitCommandName(call.command);
    bool needs_grant = name.is_service || caller != nullptr;
    LookUp found;
    needs_grant = needs_grant || authority.table.app_commands_checked;
    // An application command from local content that needs no grant would
    // ignore the result: skip the look-up.
    if (needs_grant) found = FindGrant(authority.table, call, caller, name);
    if (needs_grant && !found.granted) return Refused{NotAllowedText(call.command)};

    if (!name.is_service) return DispatchApp{std::string(call.command)};
    return DispatchService{std::string(name.service), std::string(name.command), std::move(found.entries),
                           std::move(found.scope_allow), std::move(found.scope_deny)};
}

std::string NotAllowedText(std::string_view full_name) {
    std::string text;
    text.reserve(full_name.size() + 27);
    text.append("Command ").append(full_name).append(" not allowed by ACL");
    return text;
}

std::string NotFoundText(std::string_view name) {
    std::string text;
    text.reserve(name.size() + 18);
    text.append("Command ").append(name).append(" not found");
    return text;
}

}  // namespace quenlith::permissions
