#include "permissions/grant_entry.h"

namespace quenlith::permissions {

namespace {

bool AnyMatches(const std::vector<url::Glob>& patterns, std::string_view label) {
    for (const url::Glob& pattern : patterns) {
        if (pattern.Matches(label)) return true;
    }
    return false;
}

}  // namespace

bool ContextAdmits(const GrantEntry& entry, const url::Url* caller) {
    if (!entry.remote.has_value() || caller == nullptr) return !entry.remote.has_value() && caller == nullptr;
    return Matches(*entry.remote, *caller);
}

bool EntryAdmits(const GrantEntry& entry, const url::Url* caller, std::string_view webview_label,
                 std::string_view window_label) {
    if (!ContextAdmits(entry, caller)) return false;
    return AnyMatches(entry.webviews, webview_label) || AnyMatches(entry.windows, window_label);
}

bool EntryAdmits(const GrantEntry& entry, const CallOrigin& origin, std::string_view webview_label,
                 std::string_view window_label) {
    const url::Url* caller = nullptr;
    if (origin.kind == CallOrigin::Kind::Remote) {
        // A remote origin without its URL cannot be matched by any pattern.
        if (!origin.url.has_value()) return false;
        caller = &*origin.url;
    }
    return EntryAdmits(entry, caller, webview_label, window_label);
}

}  // namespace quenlith::permissions
