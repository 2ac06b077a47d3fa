// URL Pattern canonicalisation: the encoding callbacks that canonicalise
// fixed text of each component by running the URL parser on a dummy URL,
// and "process a URLPatternInit".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url_pattern.h"

namespace quenlith::url::pattern {

Result<std::string> CanonicalizeProtocol(std::string_view value);
Result<std::string> CanonicalizeUsername(std::string_view value);
Result<std::string> CanonicalizePassword(std::string_view value);
Result<std::string> CanonicalizeHostname(std::string_view value);
Result<std::string> CanonicalizeIpv6Hostname(std::string_view value);
Result<std::string> CanonicalizePort(std::string_view value, std::optional<std::string_view> protocol = {});
Result<std::string> CanonicalizePathname(std::string_view value);
Result<std::string> CanonicalizeOpaquePathname(std::string_view value);
Result<std::string> CanonicalizeSearch(std::string_view value);
Result<std::string> CanonicalizeHash(std::string_view value);

enum class InitType { Pattern, Url };

// `defaults` gives the starting value of each component (absent or "").
Result<UrlPatternInit> ProcessInit(const UrlPatternInit& init, InitType type, const UrlPatternInit& defaults);

bool HostnamePatternIsIpv6(std::string_view input);

}  // namespace quenlith::url::pattern
