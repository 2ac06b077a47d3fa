/*
 * Rebuilds a mailto: query pair by pair without its attachment parameters; other addresses pass
 * through as parsed.
 */
#include "policy/hand_off.h"

#include <string_view>

#include "url/percent_encode.h"

namespace quenlith::policy {

namespace {

// Mail programs decode the name and ignore its case: so does this test.
bool IsAttachmentParameter(std::string_view pair) {
    // Decoding comes first, so "%61ttach=x" is caught too; a pair without "=" is all name.
    std::string name = url::PercentDecode(pair.substr(0, pair.find('=')));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name == "attach" || name == "attachment";
}

}  // namespace

std::string HandOffAddress(const url::Url& target) {
    if (target.scheme() != "mailto" || !target.has_query()) return std::string(target.href());
    std::string_view query = target.search();
    query.remove_prefix(1);   // "?"
    std::string kept;
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        // Empty pairs are dropped as well: "a=1&&attach=x&b=2" becomes "a=1&b=2".
        if (!pair.empty() && !IsAttachmentParameter(pair)) {
            if (!kept.empty()) kept += '&';
            // The pair is copied still encoded, so a "%26" in a value does not become a separator.
            kept += pair;
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    url::Url cleaned = target;
    cleaned.set_search(kept);
    return std::string(cleaned.href());
}

}  // namespace quenlith::policy
