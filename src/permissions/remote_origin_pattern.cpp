#include "permissions/remote_origin_pattern.h"

#include <optional>
#include <utility>

namespace quenlith::permissions {

namespace {

bool AbsentOrEmpty(const std::optional<std::string>& component) {
    return !component.has_value() || component->empty();
}

}  // namespace

Result<RemoteOriginPattern> BuildRemoteOriginPattern(std::string_view text) {
    auto init = url::ParseConstructorString(text);
    if (!init) {
        return Fail("invalid remote origin pattern \"" + std::string(text) + "\": " + init.error().message);
    }
    // Without a base URL a text without a scheme cannot name an origin.
    if (AbsentOrEmpty(init->protocol)) {
        return Fail("invalid remote origin pattern \"" + std::string(text) +
                    "\": it names no scheme and no base URL is given");
    }
    // A text that names no credentials leaves them absent (any), whatever
    // empty value a constructor-string parser may have filled in for them.
    if (text.find('@') == std::string_view::npos) {
        init->username.reset();
        init->password.reset();
    }
    if (init->hostname.has_value() && !init->port.has_value()) init->port = std::string();
    if (AbsentOrEmpty(init->search)) init->search = "*";
    if (AbsentOrEmpty(init->hash)) init->hash = "*";
    if (AbsentOrEmpty(init->pathname) || *init->pathname == "/") init->pathname = "*";
    init->base_url.reset();

    auto compiled = url::UrlPattern::Create(*init);
    if (!compiled) {
        return Fail("invalid remote origin pattern \"" + std::string(text) + "\": " + compiled.error().message);
    }
    return RemoteOriginPattern{std::make_shared<const url::UrlPattern>(std::move(*compiled)), std::string(text)};
}

bool Matches(const RemoteOriginPattern& pattern, const url::Url& caller) {
    return pattern.pattern != nullptr && pattern.pattern->Test(caller);
}

}  // namespace quenlith::permissions
