#include "url/url_pattern.h"

#include "url/url_pattern_canonicalize.h"
#include "url/url_pattern_component.h"

namespace quenlith::url {

namespace pattern {

Result<CompiledComponent> CompileComponent(const std::optional<std::string>& input, const EncodingCallback& encode,
                                           const Options& options) {
    const std::string_view text = input.has_value() ? std::string_view(*input) : std::string_view("*");
    auto parts = ParsePatternString(text, options, encode);
    if (!parts) return Fail(parts.error());
    auto matcher = CompileMatcher(*parts, options);
    if (!matcher) return Fail(matcher.error());
    CompiledComponent c;
    c.pattern_string = GeneratePatternString(*parts, options);
    c.regexp = GenerateRegexpAndNames(*parts, options).regexp;
    c.ignore_case = options.ignore_case;
    for (const Part& part : *parts) {
        if (part.type != PartType::FixedText) c.names.push_back(part.name);
        if (part.type == PartType::Regexp) c.has_regexp_groups = true;
    }
    c.matcher = std::move(*matcher);
    return c;
}

bool MatchesSpecialScheme(const CompiledComponent& protocol) {
    for (std::string_view scheme : SpecialSchemes()) {
        if (protocol.matcher.Match(scheme, nullptr)) return true;
    }
    return false;
}

}  // namespace pattern

namespace {

using pattern::CompiledComponent;

enum Component : size_t { kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash };

std::string_view DropFirst(std::string_view s) { return s.empty() ? s : s.substr(1); }

std::array<std::string_view, UrlPattern::kComponentCount> ComponentsOf(const Url& url) {
    return {url.scheme(), url.username(), url.password(), url.hostname(),
            url.port(),   url.pathname(), DropFirst(url.search()), DropFirst(url.hash())};
}

Result<std::shared_ptr<const CompiledComponent>> Compile(const char* name, const std::optional<std::string>& input,
                                                         const pattern::EncodingCallback& encode,
                                                         const pattern::Options& options) {
    auto c = pattern::CompileComponent(input, encode, options);
    if (!c) return Fail(std::string(name) + " pattern: " + c.error().message);
    return std::make_shared<const CompiledComponent>(std::move(*c));
}

}  // namespace

Result<UrlPattern> UrlPattern::Create(std::string_view input, std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
    auto init = ParseConstructorString(input);
    if (!init) return Fail(init.error());
    if (!base_url.has_value() && !init->protocol.has_value()) {
        return Fail("a relative pattern needs a base URL");
    }
    if (base_url.has_value()) init->base_url = std::string(*base_url);
    return Create(*init, options);
}

Result<UrlPattern> UrlPattern::Create(const UrlPatternInit& init, UrlPatternOptions options) {
    auto processed = pattern::ProcessInit(init, pattern::InitType::Pattern, UrlPatternInit{});
    if (!processed) return Fail(processed.error());
    UrlPatternInit& p = *processed;
    for (auto* field : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search,
                        &p.hash}) {
        if (!field->has_value()) *field = "*";
    }
    if (IsSpecialScheme(*p.protocol)) {
        const auto default_port = DefaultPort(*p.protocol);
        if (default_port.has_value() && *p.port == std::to_string(*default_port)) p.port = "";
    }

    Components c;
    const pattern::Options defaults = pattern::kDefaultOptions;
    auto set = [&c](size_t index, Result<std::shared_ptr<const CompiledComponent>> compiled) -> Result<void> {
        if (!compiled) return Fail(compiled.error());
        c[index] = std::move(*compiled);
        return Ok();
    };
    if (auto r = set(kProtocol, Compile("protocol", p.protocol, pattern::CanonicalizeProtocol, defaults)); !r) {
        return Fail(r.error());
    }
    if (auto r = set(kUsername, Compile("username", p.username, pattern::CanonicalizeUsername, defaults)); !r) {
        return Fail(r.error());
    }
    if (auto r = set(kPassword, Compile("password", p.password, pattern::CanonicalizePassword, defaults)); !r) {
        return Fail(r.error());
    }
    const bool ipv6 = pattern::HostnamePatternIsIpv6(*p.hostname);
    if (auto r = set(kHostname, Compile("hostname", p.hostname,
                                        ipv6 ? pattern::CanonicalizeIpv6Hostname : pattern::CanonicalizeHostname,
                                        pattern::kHostnameOptions));
        !r) {
        return Fail(r.error());
    }
    auto port_callback = [](std::string_view v) { return pattern::CanonicalizePort(v); };
    if (auto r = set(kPort, Compile("port", p.port, port_callback, defaults)); !r) return Fail(r.error());
    pattern::Options compile_options = defaults;
    compile_options.ignore_case = options.ignore_case;
    if (pattern::MatchesSpecialScheme(*c[kProtocol])) {
        pattern::Options path_options = pattern::kPathnameOptions;
        path_options.ignore_case = options.ignore_case;
        if (auto r = set(kPathname, Compile("pathname", p.pathname, pattern::CanonicalizePathname, path_options)); !r) {
            return Fail(r.error());
        }
    } else if (auto r = set(kPathname,
                            Compile("pathname", p.pathname, pattern::CanonicalizeOpaquePathname, compile_options));
               !r) {
        return Fail(r.error());
    }
    if (auto r = set(kSearch, Compile("search", p.search, pattern::CanonicalizeSearch, compile_options)); !r) {
        return Fail(r.error());
    }
    if (auto r = set(kHash, Compile("hash", p.hash, pattern::CanonicalizeHash, compile_options)); !r) {
        return Fail(r.error());
    }
    return UrlPattern(std::move(c));
}

std::string_view UrlPattern::protocol() const { return components_[kProtocol]->pattern_string; }
std::string_view UrlPattern::username() const { return components_[kUsername]->pattern_string; }
std::string_view UrlPattern::password() const { return components_[kPassword]->pattern_string; }
std::string_view UrlPattern::hostname() const { return components_[kHostname]->pattern_string; }
std::string_view UrlPattern::port() const { return components_[kPort]->pattern_string; }
std::string_view UrlPattern::pathname() const { return components_[kPathname]->pattern_string; }
std::string_view UrlPattern::search() const { return components_[kSearch]->pattern_string; }
std::string_view UrlPattern::hash() const { return components_[kHash]->pattern_string; }

std::array<UrlPattern::ComponentRegexp, UrlPattern::kComponentCount> UrlPattern::RegularExpressions() const {
    std::array<ComponentRegexp, kComponentCount> out;
    for (size_t i = 0; i < kComponentCount; ++i) out[i] = {components_[i]->regexp, components_[i]->ignore_case};
    return out;
}

bool UrlPattern::has_regexp_groups() const {
    for (const auto& c : components_) {
        if (c->has_regexp_groups) return true;
    }
    return false;
}

std::optional<UrlPatternResult> UrlPattern::Match(const std::array<std::string_view, kComponentCount>& inputs,
                                                  bool want_groups) const {
    std::array<pattern::Groups, kComponentCount> groups;
    for (size_t i = 0; i < kComponentCount; ++i) {
        if (!components_[i]->matcher.Match(inputs[i], want_groups ? &groups[i] : nullptr)) return std::nullopt;
    }
    UrlPatternResult result;
    if (!want_groups) return result;
    UrlPatternComponentResult* out[] = {&result.protocol, &result.username, &result.password, &result.hostname,
                                        &result.port,     &result.pathname, &result.search,   &result.hash};
    for (size_t i = 0; i < kComponentCount; ++i) {
        out[i]->input = std::string(inputs[i]);
        const auto& names = components_[i]->names;
        for (size_t g = 0; g < names.size(); ++g) {
            out[i]->groups.emplace_back(names[g], g < groups[i].size() ? groups[i][g] : std::nullopt);
        }
    }
    return result;
}

bool UrlPattern::Test(const Url& url) const {
    const auto inputs = ComponentsOf(url);
    for (size_t i = 0; i < kComponentCount; ++i) {
        if (!components_[i]->matcher.Match(inputs[i], nullptr)) return false;
    }
    return true;
}

Result<std::optional<UrlPatternResult>> UrlPattern::Exec(const Url& url) const {
    return Match(ComponentsOf(url), true);
}

namespace {

// Runs `match(components)` on the parsed input; input (or a base) that does
// not parse is no match, not an error.
template <class MatchFn>
std::optional<UrlPatternResult> WithParsedInput(std::string_view input, std::optional<std::string_view> base,
                                                MatchFn match) {
    std::optional<Url> base_url;
    if (base.has_value()) {
        auto parsed = Parse(*base);
        if (!parsed) return std::nullopt;
        base_url = std::move(*parsed);
    }
    auto url = base_url.has_value() ? Parse(input, *base_url) : Parse(input);
    if (!url) return std::nullopt;
    return match(ComponentsOf(*url));
}

// Input that fails to canonicalise is no match, not an error.
template <class MatchFn>
std::optional<UrlPatternResult> WithProcessedInit(const UrlPatternInit& input, MatchFn match) {
    const UrlPatternInit empty{"", "", "", "", "", "", "", "", std::nullopt};
    auto processed = pattern::ProcessInit(input, pattern::InitType::Url, empty);
    if (!processed) return std::nullopt;
    const UrlPatternInit& p = *processed;
    return match(std::array<std::string_view, UrlPattern::kComponentCount>{
        *p.protocol, *p.username, *p.password, *p.hostname, *p.port, *p.pathname, *p.search, *p.hash});
}

}  // namespace

Result<std::optional<UrlPatternResult>> UrlPattern::Exec(std::string_view input,
                                                         std::optional<std::string_view> base) const {
    return WithParsedInput(input, base, [this](const auto& c) { return Match(c, true); });
}

Result<std::optional<UrlPatternResult>> UrlPattern::Exec(const UrlPatternInit& input) const {
    return WithProcessedInit(input, [this](const auto& c) { return Match(c, true); });
}

Result<bool> UrlPattern::Test(std::string_view input, std::optional<std::string_view> base) const {
    return WithParsedInput(input, base, [this](const auto& c) { return Match(c, false); }).has_value();
}

Result<bool> UrlPattern::Test(const UrlPatternInit& input) const {
    return WithProcessedInit(input, [this](const auto& c) { return Match(c, false); }).has_value();
}

}  // namespace quenlith::url
