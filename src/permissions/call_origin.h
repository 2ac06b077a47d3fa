// Where a command call comes from: the shell's own (local) content, or a
// remote document identified by its URL.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace quenlith::permissions {

// The fixed host under the reserved ".localhost" domain from which the
// window shell serves packaged content.
inline constexpr std::string_view kLocalContentHost = "quenlith.localhost";

struct CallOrigin {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Remote;
    std::optional<url::Url> url;  // set for Remote: the caller's URL, unchanged
};

struct OriginRules {
    // The application's base location: the front-end location, or the local
    // content location when there is none.
    url::Url base;
    std::string local_host = std::string(kLocalContentHost);
    // Asks the window shell's registry (under its own lock) whether a custom
    // URL-scheme protocol of this name is registered. Empty: none are.
    std::function<bool(std::string_view)> is_registered_protocol;
};

// True when the caller counts as local content: the local content host over
// http(s); the base's scheme, host and port; or "<protocol>.localhost" over
// http(s) for a registered custom protocol, tried in that order.
bool IsLocalCaller(const url::Url& caller, const OriginRules& rules);

CallOrigin ClassifyOrigin(const url::Url& caller, const OriginRules& rules);

}  // namespace quenlith::permissions
