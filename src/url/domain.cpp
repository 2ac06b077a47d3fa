#include "url/domain.h"

namespace quenlith::url {

bool HostIsOnDomain(std::string_view host, std::string_view domain) {
    if (domain.empty()) return false;
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool DocumentIsOnDomain(const Url& address, std::string_view domain) {
    if (IsHttpScheme(address.scheme())) return address.has_host() && HostIsOnDomain(address.hostname(), domain);
    if (address.scheme() != "blob") return false;
    // A blob: address names the origin of the document that made it.
    auto inner = Parse(address.pathname());
    return inner && IsHttpScheme(inner->scheme()) && DocumentIsOnDomain(*inner, domain);
}

}  // namespace quenlith::url
