#include "policy/top_documents.h"

#include <cstdio>
#include <string>

#include "policy/service_documents.h"
#include "url/domain.h"

namespace quenlith::policy {

bool StaysInWindow(const url::Url& target, std::string_view service_domain) {
    const std::string_view scheme = target.scheme();
    if (url::IsHttpScheme(scheme)) return url::DocumentIsOnDomain(target, service_domain);
    return scheme == "blob" || scheme == "data" || scheme == "about";
}

bool RefusedBeforeAsking(std::string_view text, const url::Url* target, std::string_view service_domain) {
    const std::string line(text);
    if (!target) {
        // What the program cannot read it does not show.
        std::fprintf(stderr, "quenlith: refused %s: not a valid address\n", line.c_str());
        return true;
    }
    if (target->has_credentials()) {
        std::fprintf(stderr, "quenlith: refused %s: an address with a user name or password is not opened\n",
                     line.c_str());
        return true;
    }
    if (target->scheme() == "blob" && !url::DocumentIsOnDomain(*target, service_domain)) {
        WriteNotShown(text);
        return true;
    }
    return false;
}

bool MayBeWindowPage(const url::Url& target, std::string_view text, std::string_view service_domain,
                     std::string_view asked_by_service) {
    const std::string_view scheme = target.scheme();
    if (scheme == "about" || scheme == "data") return !text.empty() && asked_by_service == text;
    return IsServiceDocument(target, service_domain);
}

bool RefusedForeignMove(const url::Url& target, std::string_view referer, bool user_action,
                        std::string_view service_domain) {
    if (user_action || referer.empty() || !url::DocumentIsOnDomain(target, service_domain)) return false;
    if (IsServiceDocument(referer, service_domain)) return false;
    std::fprintf(stderr, "quenlith: refused %s: a page of another site may not move the window without a user action\n",
                 std::string(target.href()).c_str());
    return true;
}

void WriteNotShown(std::string_view text) {
    std::fprintf(stderr, "quenlith: refused to show %s in the window: it is not the service's page\n",
                 std::string(text).c_str());
}

}  // namespace quenlith::policy
