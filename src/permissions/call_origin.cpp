#include "permissions/call_origin.h"

#include <algorithm>

namespace quenlith::permissions {

namespace {

constexpr std::string_view kLocalhostSuffix = ".localhost";

}  // namespace

bool IsLocalCaller(const url::Url& caller, const OriginRules& rules) {
    const std::string_view scheme = caller.scheme();
    const std::string_view host = caller.hostname();

    // The local content URL takes the caller's scheme when that is https and
    // http otherwise, so only http and https can equal it.
    if (url::IsHttpScheme(scheme) && host == rules.local_host) return true;

    // Ports are compared as serialised, where the parser has already dropped
    // the scheme's default port.
    if (scheme == std::string_view(rules.base.scheme()) && host == std::string_view(rules.base.hostname()) &&
        std::string_view(caller.port()) == std::string_view(rules.base.port())) {
        return true;
    }

    if (url::IsHttpScheme(scheme) && host.size() > kLocalhostSuffix.size() && host.ends_with(kLocalhostSuffix)) {
        const std::string_view protocol = host.substr(0, host.size() - kLocalhostSuffix.size());
        return std::ranges::find(rules.registered_protocols, protocol) != rules.registered_protocols.end();
    }
    return false;
}

CallOrigin ClassifyOrigin(const url::Url& caller, const OriginRules& rules) {
    if (IsLocalCaller(caller, rules)) return CallOrigin{CallOrigin::Kind::Local, std::nullopt};
    return CallOrigin{CallOrigin::Kind::Remote, caller};
}

}  // namespace quenlith::permissions
