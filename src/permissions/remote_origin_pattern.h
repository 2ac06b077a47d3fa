// A trusted remote origin: one compiled URL Pattern plus the text it came
// from. Built once at start-up; copies share the compiled pattern.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace quenlith::permissions {

struct RemoteOriginPattern {
    std::shared_ptr<const url::UrlPattern> pattern;
    std::string text;
};

// Parses `text` as a URL Pattern constructor string with no base URL and
// widens it to an origin pattern: a hostname without a port admits only the
// default port; an absent path, query or fragment admits any.
Result<RemoteOriginPattern> BuildRemoteOriginPattern(std::string_view text);

// Tests all eight components; a pattern that fails to evaluate does not match.
bool Matches(const RemoteOriginPattern& pattern, const url::Url& caller);

}  // namespace quenlith::permissions
