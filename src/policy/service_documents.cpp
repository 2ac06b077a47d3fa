/*
 * Tells whether an address counts as the service's own document, and rewrites the service's http
 * addresses to https.
 */
#include "policy/service_documents.h"

#include "url/domain.h"

namespace quenlith::policy {

bool IsServiceDocument(const url::Url& address, std::string_view service_domain) {
    if (address.scheme() == "blob") {
        // A blob's path is the address of the origin that made it, so that is judged in turn.
        auto inner = url::Parse(address.pathname());
        return inner && IsServiceDocument(*inner, service_domain);
    }
    return address.scheme() == "https" && url::DocumentIsOnDomain(address, service_domain);
}

bool IsServiceDocument(std::string_view address, std::string_view service_domain) {
    auto parsed = url::Parse(address);
    return parsed && IsServiceDocument(*parsed, service_domain);
}

std::optional<std::string> UpgradeToHttps(const url::Url& address, std::string_view service_domain) {
    if (address.scheme() != "http" || !url::DocumentIsOnDomain(address, service_domain)) return std::nullopt;
    // Changes a copy; the caller's address stays http.
    url::Url upgraded = address;
    upgraded.set_protocol("https");
    return std::string(upgraded.href());
}

}  // namespace quenlith::policy
