// The origins a window trusts, as plain data that another process (the web
// content process guarding frames) can be handed and test on its own: the
// remote patterns of the allow-list entries that admit the window, whether
// its local content is admitted, and the rules that say what is local.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "permissions/call_check.h"
#include "permissions/call_origin.h"
#include "permissions/remote_origin_pattern.h"

namespace quenlith::permissions {

struct TrustedOrigins {
    std::vector<std::string> remote_patterns;    // pattern texts, no duplicates
    bool local = false;                          // local content is trusted
    std::string base;                            // OriginRules::base, serialised
    std::string local_host;
    std::vector<std::string> registered_protocols;
};

// Snapshot of what `authority` admits for the window `label` (as web view
// and window label).
TrustedOrigins CollectTrustedOrigins(const PermissionAuthority& authority, const OriginRules& rules,
                                     std::string_view label);

struct TrustedOriginSet {
    std::vector<RemoteOriginPattern> remote;
    bool local = false;
    OriginRules rules;
};

Result<TrustedOriginSet> CompileTrustedOrigins(const TrustedOrigins& origins);

// The same answer the allow-list gives: local content when local is trusted,
// otherwise a remote pattern that matches.
bool IsTrusted(const TrustedOriginSet& set, const url::Url& page);

}  // namespace quenlith::permissions
