#include "permissions/trusted_origins.h"

#include <algorithm>
#include <utility>

namespace quenlith::permissions {

TrustedOrigins CollectTrustedOrigins(const PermissionAuthority& authority, const OriginRules& rules,
                                     std::string_view label) {
    TrustedOrigins out;
    out.base = std::string(rules.base.href());
    out.local_host = rules.local_host;
    out.registered_protocols = rules.registered_protocols;
    const CallOrigin local{CallOrigin::Kind::Local, std::nullopt};
    for (const auto& [name, entries] : authority.table.allowed) {
        for (const GrantEntry& entry : entries) {
            if (!entry.remote.has_value()) {
                out.local = out.local || EntryAdmits(entry, local, label, label);
                continue;
            }
            // The context is matched later, against each frame's origin: only the labels here.
            GrantEntry labels_only = entry;
            labels_only.remote.reset();
            if (!EntryAdmits(labels_only, local, label, label)) continue;
            if (std::ranges::find(out.remote_patterns, entry.remote->text) == out.remote_patterns.end()) {
                out.remote_patterns.push_back(entry.remote->text);
            }
        }
    }
    return out;
}

Result<TrustedOriginSet> CompileTrustedOrigins(const TrustedOrigins& origins) {
    TrustedOriginSet set;
    set.local = origins.local;
    for (const std::string& text : origins.remote_patterns) {
        auto pattern = BuildRemoteOriginPattern(text);
        if (!pattern) return Fail(pattern.error());
        set.remote.push_back(std::move(*pattern));
    }
    auto base = url::Parse(origins.base);
    if (!base) return Fail("invalid base URL \"" + origins.base + "\"");
    set.rules.base = std::move(*base);
    set.rules.local_host = origins.local_host;
    set.rules.registered_protocols = origins.registered_protocols;
    return set;
}

bool IsTrusted(const TrustedOriginSet& set, const url::Url& page) {
    if (IsLocalCaller(page, set.rules)) return set.local;
    return std::ranges::any_of(set.remote, [&](const RemoteOriginPattern& p) { return Matches(p, page); });
}

}  // namespace quenlith::permissions
