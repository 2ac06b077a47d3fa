/*
 * Decides, from what the caller passes in, whether a top-level document may stand in the window.
 * The checks keep no state. A refusal comes back as a finished line of text, and nullopt means
 * only that this one check has no objection, so a later one may still refuse.
 */
#include "policy/top_documents.h"

#include <string>

#include "policy/service_documents.h"
#include "url/domain.h"

namespace quenlith::policy {

bool StaysInWindow(const url::Url& target, std::string_view service_domain) {
    const std::string_view scheme = target.scheme();
    if (url::IsHttpScheme(scheme)) return url::DocumentIsOnDomain(target, service_domain);
    return scheme == "blob" || scheme == "data" || scheme == "about";
}

std::optional<std::string> RefusedBeforeAsking(std::string_view text, const url::Url* target,
                                               std::string_view service_domain) {
    const std::string line(text);
    // What the program cannot read it does not show.
    if (!target) return "refused " + line + ": not a valid address";
    if (target->has_credentials()) {
        return "refused " + line + ": an address with a user name or password is not opened";
    }
    // A foreign blob: has to be caught here, since StaysInWindow accepts the blob scheme whoever
    // made the address.
    if (target->scheme() == "blob" && !url::DocumentIsOnDomain(*target, service_domain)) return NotShownReason(text);
    return std::nullopt;
}

bool MayBeWindowPage(const url::Url& target, std::string_view text, std::string_view service_domain,
                     std::string_view asked_by_service) {
    const std::string_view scheme = target.scheme();
    // The empty text is ruled out first: `asked_by_service` is empty when nothing was asked for,
    // and two empty strings would compare equal.
    if (scheme == "about" || scheme == "data") return !text.empty() && asked_by_service == text;
    return IsServiceDocument(target, service_domain);
}

std::optional<std::string> RefusedForeignMove(const url::Url& target, std::string_view referer, bool user_action,
                                              std::string_view service_domain) {
    // An empty referer passes, as it names no page to hold the move against.
    if (user_action || referer.empty() || !url::DocumentIsOnDomain(target, service_domain)) return std::nullopt;
    if (IsServiceDocument(referer, service_domain)) return std::nullopt;
    return "refused " + std::string(target.href()) + ": a page of another site may not move the window without a user action";
}

std::string NotShownReason(std::string_view text) {
    return "refused to show " + std::string(text) + " in the window: it is not the service's page";
}

}  // namespace quenlith::policy
