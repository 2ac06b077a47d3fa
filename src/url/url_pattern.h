// WHATWG URL Pattern Standard: patterns over the eight components of a URL.
//
//   auto pattern = UrlPattern::Create("https://*.example.com/books/:id");
//   pattern->Test(url);                       // a parsed URL, the hot path
//   pattern->Exec("https://a.example.com/books/7");   // groups: id = "7"
//
// A UrlPattern is immutable once created; copies share the compiled
// components, so it can be used from any number of threads without locks.
// Where the standard throws a TypeError, these functions return an error.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "url/url.h"

namespace quenlith::url {

struct UrlPatternInit {
    std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash, base_url;
};

struct UrlPatternOptions {
    bool ignore_case = false;
};

struct UrlPatternComponentResult {
    std::string input;
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;   // in pattern order
};

struct UrlPatternResult {
    UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// The constructor-string parser alone: splits a pattern text such as
// "https://*.example.com/x/*" into components, without canonicalising them.
// Callers may adjust the components before Create.
Result<UrlPatternInit> ParseConstructorString(std::string_view input);

namespace pattern {
struct CompiledComponent;
}

class UrlPattern {
public:
    static Result<UrlPattern> Create(std::string_view input, std::optional<std::string_view> base_url = {},
                                     UrlPatternOptions options = {});
    static Result<UrlPattern> Create(const UrlPatternInit& init, UrlPatternOptions options = {});

    // The normalised pattern string of each component.
    std::string_view protocol() const;
    std::string_view username() const;
    std::string_view password() const;
    std::string_view hostname() const;
    std::string_view port() const;
    std::string_view pathname() const;
    std::string_view search() const;
    std::string_view hash() const;

    bool has_regexp_groups() const;

    // Each component's regular expression as the standard generates it for
    // JavaScript (flag "v", plus "i" where the component ignores case), in
    // the order protocol, username, password, hostname, port, pathname,
    // search, hash: what a page script needs to test an address the same way.
    struct ComponentRegexp {
        std::string_view source;
        bool ignore_case = false;
    };
    static constexpr size_t kComponentCount = 8;
    std::array<ComponentRegexp, kComponentCount> RegularExpressions() const;

    // All eight components of a parsed URL; a failure to evaluate is no match.
    bool Test(const Url& url) const;
    Result<bool> Test(std::string_view input, std::optional<std::string_view> base = {}) const;
    Result<bool> Test(const UrlPatternInit& input) const;

    Result<std::optional<UrlPatternResult>> Exec(const Url& url) const;
    Result<std::optional<UrlPatternResult>> Exec(std::string_view input,
                                                 std::optional<std::string_view> base = {}) const;
    Result<std::optional<UrlPatternResult>> Exec(const UrlPatternInit& input) const;

private:
    using Components = std::array<std::shared_ptr<const pattern::CompiledComponent>, kComponentCount>;
    explicit UrlPattern(Components components) : components_(std::move(components)) {}
    std::optional<UrlPatternResult> Match(const std::array<std::string_view, kComponentCount>& inputs,
                                          bool want_groups) const;

    Components components_;
};

}  // namespace quenlith::url
