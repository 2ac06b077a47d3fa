#include "url/url_pattern_canonicalize.h"

#include "url/url_pattern_parser.h"

namespace quenlith::url::pattern {

namespace {

// Dummy URLs the component parsers run on, parsed once.
const Url& SpecialDummy() {
    static const Url url = *Parse("https://dummy.test");
    return url;
}
const Url& NonSpecialDummy() {
    static const Url url = *Parse("fake://dummy.test");
    return url;
}
const Url& OpaqueDummy() {
    static const Url url = *Parse("fake:dummy");
    return url;
}

std::string_view DropFirst(std::string_view s) { return s.empty() ? s : s.substr(1); }

Result<std::string> Invalid(const char* component, std::string_view value, const Error& error) {
    return Fail(std::string("invalid ") + component + " \"" + std::string(value) + "\": " + error.message);
}

bool IsAsciiHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Result<std::string> CanonicalizeProtocol(std::string_view value) {
    if (value.empty()) return std::string();
    auto url = Parse(std::string(value) + "://dummy.test");
    if (!url) return Invalid("protocol", value, url.error());
    return std::string(url->scheme());
}

Result<std::string> CanonicalizeUsername(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = NonSpecialDummy();
    url.set_username(value);
    return std::string(url.username());
}

Result<std::string> CanonicalizePassword(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = NonSpecialDummy();
    url.set_password(value);
    return std::string(url.password());
}

Result<std::string> CanonicalizeHostname(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = SpecialDummy();
    if (auto r = ParseWithStateOverride(value, url, StateOverride::Hostname); !r) {
        return Invalid("hostname", value, r.error());
    }
    return std::string(url.hostname());
}

Result<std::string> CanonicalizeIpv6Hostname(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (char c : value) {
        if (!IsAsciiHexDigit(c) && c != '[' && c != ']' && c != ':') {
            return Fail("invalid IPv6 hostname \"" + std::string(value) + "\"");
        }
        result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return result;
}

Result<std::string> CanonicalizePort(std::string_view value, std::optional<std::string_view> protocol) {
    if (value.empty()) return std::string();
    Url url = NonSpecialDummy();
    if (protocol.has_value() && !protocol->empty()) {
        // The scheme lets the parser drop the scheme's default port.
        if (auto with_scheme = Parse(std::string(*protocol) + "://dummy.test")) url = std::move(*with_scheme);
    }
    if (auto r = ParseWithStateOverride(value, url, StateOverride::Port); !r) {
        return Invalid("port", value, r.error());
    }
    return std::string(url.port());
}

Result<std::string> CanonicalizePathname(std::string_view value) {
    if (value.empty()) return std::string();
    const bool leading_slash = value[0] == '/';
    std::string modified = leading_slash ? std::string() : std::string("/-");
    modified += value;
    Url url = NonSpecialDummy();
    url.clear_path();
    if (auto r = ParseWithStateOverride(modified, url, StateOverride::PathStart); !r) {
        return Invalid("pathname", value, r.error());
    }
    std::string result(url.pathname());
    if (!leading_slash) result.erase(0, 2);
    return result;
}

Result<std::string> CanonicalizeOpaquePathname(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = OpaqueDummy();
    url.clear_path();
    if (auto r = ParseWithStateOverride(value, url, StateOverride::OpaquePath); !r) {
        return Invalid("pathname", value, r.error());
    }
    return std::string(url.pathname());
}

Result<std::string> CanonicalizeSearch(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = NonSpecialDummy();
    url.set_search("?");
    if (auto r = ParseWithStateOverride(value, url, StateOverride::Query); !r) {
        return Invalid("search", value, r.error());
    }
    return std::string(DropFirst(url.search()));
}

Result<std::string> CanonicalizeHash(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = NonSpecialDummy();
    url.set_hash("#");
    if (auto r = ParseWithStateOverride(value, url, StateOverride::Fragment); !r) {
        return Invalid("hash", value, r.error());
    }
    return std::string(DropFirst(url.hash()));
}

bool HostnamePatternIsIpv6(std::string_view input) {
    if (input.size() < 2) return false;
    if (input[0] == '[') return true;
    return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

namespace {

bool IsAbsolutePathname(std::string_view input, InitType type) {
    if (input.empty()) return false;
    if (input[0] == '/') return true;
    if (type == InitType::Url) return false;
    if (input.size() < 2) return false;
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

std::string BaseUrlString(std::string_view input, InitType type) {
    return type == InitType::Pattern ? EscapePatternString(input) : std::string(input);
}

}  // namespace

Result<UrlPatternInit> ProcessInit(const UrlPatternInit& init, InitType type, const UrlPatternInit& defaults) {
    UrlPatternInit result = defaults;
    result.base_url.reset();
    std::optional<Url> base;
    if (init.base_url.has_value()) {
        auto parsed = Parse(*init.base_url);
        if (!parsed) return Fail("invalid base URL \"" + *init.base_url + "\": " + parsed.error().message);
        base = std::move(*parsed);
        const Url& b = *base;
        if (!init.protocol) result.protocol = BaseUrlString(b.scheme(), type);
        if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username) {
            result.username = BaseUrlString(b.username(), type);
        }
        if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
            !init.password) {
            result.password = BaseUrlString(b.password(), type);
        }
        if (!init.protocol && !init.hostname) result.hostname = BaseUrlString(b.hostname(), type);
        if (!init.protocol && !init.hostname && !init.port) result.port = BaseUrlString(b.port(), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
            result.pathname = BaseUrlString(b.pathname(), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
            result.search = BaseUrlString(DropFirst(b.search()), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash) {
            result.hash = BaseUrlString(DropFirst(b.hash()), type);
        }
    }
    if (init.protocol) {
        std::string_view stripped = *init.protocol;
        if (stripped.ends_with(':')) stripped.remove_suffix(1);
        if (type == InitType::Pattern) {
            result.protocol = std::string(stripped);
        } else {
            auto c = CanonicalizeProtocol(stripped);
            if (!c) return Fail(c.error());
            result.protocol = std::move(*c);
        }
    }
    auto process = [type](const std::optional<std::string>& value, auto canonicalize,
                          std::optional<std::string>& out) -> Result<void> {
        if (!value) return Ok();
        if (type == InitType::Pattern) {
            out = *value;
            return Ok();
        }
        auto c = canonicalize(*value);
        if (!c) return Fail(c.error());
        out = std::move(*c);
        return Ok();
    };
    if (auto r = process(init.username, CanonicalizeUsername, result.username); !r) return Fail(r.error());
    if (auto r = process(init.password, CanonicalizePassword, result.password); !r) return Fail(r.error());
    if (auto r = process(init.hostname, CanonicalizeHostname, result.hostname); !r) return Fail(r.error());
    if (init.port) {
        if (type == InitType::Pattern) {
            result.port = *init.port;
        } else {
            auto c = CanonicalizePort(*init.port, result.protocol);
            if (!c) return Fail(c.error());
            result.port = std::move(*c);
        }
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        if (base.has_value() && !base->has_opaque_path() && !IsAbsolutePathname(pathname, type)) {
            const std::string base_path = BaseUrlString(base->pathname(), type);
            const size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
        }
        if (type == InitType::Pattern) {
            result.pathname = std::move(pathname);
        } else {
            const std::string protocol = result.protocol.value_or(std::string());
            auto c = (protocol.empty() || IsSpecialScheme(protocol)) ? CanonicalizePathname(pathname)
                                                                     : CanonicalizeOpaquePathname(pathname);
            if (!c) return Fail(c.error());
            result.pathname = std::move(*c);
        }
    }
    auto strip = [](const std::optional<std::string>& value, char lead) -> std::optional<std::string> {
        if (!value) return std::nullopt;
        std::string_view v = *value;
        if (v.starts_with(lead)) v.remove_prefix(1);
        return std::string(v);
    };
    if (auto r = process(strip(init.search, '?'), CanonicalizeSearch, result.search); !r) {
        return Fail(r.error());
    }
    if (auto r = process(strip(init.hash, '#'), CanonicalizeHash, result.hash); !r) return Fail(r.error());
    return result;
}

}  // namespace quenlith::url::pattern
