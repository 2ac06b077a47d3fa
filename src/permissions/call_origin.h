// Where a command call comes from: the shell's own (local) content, or a
// remote document identified by its URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // The custom URL-scheme protocols registered with the window shell, fixed
    // at start-up (the program registers none).
    std::vector<std::string> registered_protocols;
};

// True when the caller counts as local content: the local content host over
// http(s); the base's scheme, host and port; or "<protocol>.localhost" over
// http(s) for a registered custom protocol, tried in that order.
bool IsLocalCaller(const url::Url& caller, const OriginRules& rules);

CallOrigin ClassifyOrigin(const url::Url& caller, const OriginRules& rules);

}  // namespace quenlith::permissions
