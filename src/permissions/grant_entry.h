// One row of the resolved allow-list: which callers (execution context) in
// which windows and web views may make one command call.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "permissions/call_origin.h"
#include "permissions/remote_origin_pattern.h"
#include "url/glob.h"

namespace quenlith::permissions {

struct GrantEntry {
    std::optional<RemoteOriginPattern> remote;  // empty: the local context
    std::vector<url::Glob> windows;             // window-label patterns
    std::vector<url::Glob> webviews;            // web-view-label patterns
    std::optional<std::uint64_t> scope_id;      // key into CommandAllowList::scopes
};

// Execution context only: a local entry admits local calls, a remote entry
// remote calls whose URL its pattern matches. `caller` is null for a local call.
bool ContextAdmits(const GrantEntry& entry, const url::Url* caller);

// Context first, then the web view patterns against the web view's label,
// then the window patterns against the label of its window. An empty list
// admits nothing.
bool EntryAdmits(const GrantEntry& entry, const CallOrigin& origin, std::string_view webview_label,
                 std::string_view window_label);

// The same test without a CallOrigin, for the call check's hot path.
bool EntryAdmits(const GrantEntry& entry, const url::Url* caller, std::string_view webview_label,
                 std::string_view window_label);

}  // namespace quenlith::permissions
