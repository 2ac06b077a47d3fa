#include "url/url_pattern.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "url/url.h"

namespace quenlith::url {
namespace {

using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The product's remote origin patterns: the constructor string, then a host
// without a port admits only the default port, and an absent path, query or
// fragment admits any.
UrlPattern RemotePattern(std::string_view text) {
    auto init = ParseConstructorString(text);
    EXPECT_TRUE(init.has_value()) << text;
    if (init->hostname.has_value() && !init->port.has_value()) init->port = "";
    for (auto* field : {&init->search, &init->hash}) {
        if (!field->has_value() || (*field)->empty()) *field = "*";
    }
    if (!init->pathname.has_value() || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
    auto pattern = UrlPattern::Create(*init);
    EXPECT_TRUE(pattern.has_value()) << pattern.error().message;
    return *pattern;
}

TEST(UrlPattern, RemoteOriginPatterns) {
    const UrlPattern service = RemotePattern("https://quenlith.io");
    const UrlPattern subdomains = RemotePattern("https://*.quenlith.io");
    struct Case {
        const char* url;
        bool service;
        bool subdomains;
    };
    const Case cases[] = {
        {"https://quenlith.io/app", true, false},
        {"https://quenlith.io/x?y#z", true, false},
        {"https://quenlith.io", true, false},
        {"https://QUENLITH.io/", true, false},
        {"https://quenlith.io:443/", true, false},          // the parsed URL drops the default port
        {"https://user:pw@quenlith.io/", true, false},      // username and password stay wildcards
        {"https://a.b.quenlith.io/", false, true},
        {"https://app.quenlith.io/x?y#z", false, true},
        {"https://.quenlith.io/", false, true},
        {"https://quenlith.io.evil.example/", false, false},
        {"https://quenlith.io:8443/", false, false},
        {"https://a.quenlith.io:8443/", false, false},
        {"http://quenlith.io/", false, false},
        {"http://a.quenlith.io/", false, false},
        {"wss://quenlith.io/", false, false},
        {"https://xquenlith.io/", false, false},
        {"https://evilquenlith.io/", false, false},
        {"https://quenlith.io.a.quenlith.io/", false, true},
    };
    for (const auto& c : cases) {
        auto url = Parse(c.url);
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(service.Test(*url), c.service) << c.url;
        EXPECT_EQ(subdomains.Test(*url), c.subdomains) << c.url;
        auto by_text = service.Test(c.url);
        ASSERT_TRUE(by_text.has_value());
        EXPECT_EQ(*by_text, c.service) << c.url;
    }
    EXPECT_EQ(service.hostname(), "quenlith.io");
    EXPECT_EQ(service.port(), "");
    EXPECT_EQ(service.pathname(), "*");
    EXPECT_EQ(subdomains.hostname(), "*.quenlith.io");
    EXPECT_FALSE(service.has_regexp_groups());
}

TEST(UrlPattern, ConstructorStringComponents) {
    auto init = ParseConstructorString("https://*.example.com:8080/a/b?q=*#h");
    ASSERT_TRUE(init.has_value());
    EXPECT_EQ(init->protocol, "https");
    EXPECT_FALSE(init->username.has_value());
    EXPECT_FALSE(init->password.has_value());
    EXPECT_EQ(init->hostname, "*.example.com");
    EXPECT_EQ(init->port, "8080");
    EXPECT_EQ(init->pathname, "/a/b");
    EXPECT_EQ(init->search, "q=*");
    EXPECT_EQ(init->hash, "h");

    auto origin = ParseConstructorString("https://example.com");
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(origin->port, "");                 // a host without a port: the default port only
    EXPECT_FALSE(origin->pathname.has_value());  // nothing after the host: wildcards

    auto relative = ParseConstructorString("/books/:id");
    ASSERT_TRUE(relative.has_value());
    EXPECT_FALSE(relative->protocol.has_value());
    EXPECT_EQ(relative->pathname, "/books/:id");
    EXPECT_FALSE(UrlPattern::Create("/books/:id").has_value());   // a relative text needs a base
    EXPECT_TRUE(UrlPattern::Create("/books/:id", "https://example.com").has_value());
}

// Group values must be what the standard's generated JavaScript regular
// expression captures: greedy "*" groups, lazy segment groups, undefined for
// groups that did not take part.
TEST(UrlPattern, ExecCapturesLikeTheGeneratedRegexp) {
    struct Case {
        const char* pathname;
        const char* input;
        Groups groups;
    };
    const Case cases[] = {
        {"/books/:id", "/books/42", {{"id", "42"}}},
        {"/:a/:b", "/x/y", {{"a", "x"}, {"b", "y"}}},
        {"/*/*", "/a/b/c", {{"0", "a/b"}, {"1", "c"}}},               // the first star is greedy
        {"/*.*", "/a.b.c", {{"0", "a.b"}, {"1", "c"}}},
        {"/:name.:ext", "/a.b.c", {{"name", "a"}, {"ext", "b.c"}}},   // a segment group is lazy
        {"/foo/:bar?", "/foo", {{"bar", std::nullopt}}},
        {"/foo/:bar*", "/foo/a/b", {{"bar", "a/b"}}},
        {"/foo/:bar+", "/foo/a/b", {{"bar", "a/b"}}},
        {"/foo{/:bar}*", "/foo", {{"bar", std::nullopt}}},
        {"/:a{-:b}?", "/x-y-z", {{"a", "x"}, {"b", "y-z"}}},
        {"*{}**?", "foobar", {{"0", "foobar"}, {"1", std::nullopt}}},   // an empty optional match is no match
        {"/(\\d+)/:rest*", "/12/a/b", {{"0", "12"}, {"rest", "a/b"}}},
    };
    for (const auto& c : cases) {
        UrlPatternInit init;
        init.pathname = c.pathname;
        auto pattern = UrlPattern::Create(init);
        ASSERT_TRUE(pattern.has_value()) << c.pathname << ": " << pattern.error().message;
        UrlPatternInit input;
        input.pathname = c.input;
        auto result = pattern->Exec(input);
        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->has_value()) << c.pathname << " on " << c.input;
        EXPECT_EQ((*result)->pathname.input, c.input);
        EXPECT_EQ((*result)->pathname.groups, c.groups) << c.pathname << " on " << c.input;
    }
}

// Whether a pattern of just `pathname` matches the path `input`; nothing
// when the pattern is refused.
std::optional<bool> PathnameMatches(const char* pathname, const char* input) {
    UrlPatternInit init;
    init.pathname = pathname;
    auto pattern = UrlPattern::Create(init);
    if (!pattern) return std::nullopt;
    UrlPatternInit in;
    in.pathname = input;
    auto matched = pattern->Test(in);
    return matched ? std::optional<bool>(*matched) : std::nullopt;
}

TEST(UrlPattern, NoMatchCases) {
    const std::pair<const char*, const char*> cases[] = {
        {"/books/:id", "/books/"},
        {"/books/:id", "/books/1/2"},
        {"/foo/:bar+", "/foo"},
        {"/*.png", "/a.jpg"},
        {"/a{b}?c", "/abbc"},
        {"/:a.:b", "/a"},
        {"/(\\d+)", "/x"},
    };
    for (const auto& [pathname, input] : cases) EXPECT_EQ(PathnameMatches(pathname, input), false) << pathname;
}

// Class set operations ("v" flag): each class still matches one character.
TEST(UrlPattern, ClassSetOperations) {
    struct Case {
        const char* pathname;
        const char* input;
        bool matches;
    };
    const Case cases[] = {
        {"/([[a-z]--[aeiou]])", "/b", true},
        {"/([[a-z]--[aeiou]])", "/e", false},
        {"/([[a-z]--a--b])", "/b", false},        // chained subtraction
        {"/([[a-z]--a--b])", "/c", true},
        {"/([\\w&&[^\\d]])", "/x", true},      // intersection with a negated class
        {"/([\\w&&[^\\d]])", "/7", false},
        {"/([^[0-4][6-9]])", "/5", true},        // negated union of nested classes
        {"/([^[0-4][6-9]])", "/7", false},
        {"/([a[x-z]]+)", "/ayz", true},           // a union keeps its plain members
        {"/([[a-c]&&[b-d]]x)", "/bx", true},      // the class is one character of a longer group
        {"/([[a-c]&&[b-d]]x)", "/ax", false},
        {"/([\\[\\]])", "/]", true},           // escaped brackets are no nesting
    };
    for (const Case& c : cases) EXPECT_EQ(PathnameMatches(c.pathname, c.input), c.matches) << c.pathname << " on " << c.input;
    for (const char* bad : {"/([[a-z]--)", "/([a--b&&c])", "/([[a-z]"}) {
        UrlPatternInit init;
        init.pathname = bad;
        EXPECT_FALSE(UrlPattern::Create(init).has_value()) << bad;
    }
}

TEST(UrlPattern, IgnoreCaseAppliesToPathSearchAndHash) {
    auto pattern = UrlPattern::Create("https://example.com/Caf\xC3\xA9/:id/x?Q=1#Top", std::nullopt, {.ignore_case = true});
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    auto yes = pattern->Test("https://EXAMPLE.com/caf%C3%A9/7/X?q=1#TOP");
    ASSERT_TRUE(yes.has_value());
    EXPECT_TRUE(*yes);
    auto strict = UrlPattern::Create("https://example.com/Foo");
    ASSERT_TRUE(strict.has_value());
    EXPECT_FALSE(*strict->Test("https://example.com/foo"));
}

TEST(UrlPattern, InvalidPatternsAreErrors) {
    const char* cases[] = {
        "https://example.com/(",           // unclosed group
        "https://example.com/(a(b))",      // capturing group inside a regexp group
        "https://example.com/:",           // group name missing
        "https://example.com/:a/:a",       // duplicate name
        "https://example.com/{a",          // unclosed brace
        "https://example.com/\\",          // lone backslash
        "https://example.com/([a-)",       // PCRE2 rejects it
        "https://example.com/((?R))",      // recursion is not JavaScript
        "https://example.com/(a++)",       // neither are possessive quantifiers
        "https://exa mple.com/",           // hostname that does not canonicalise
        "https://example.com:99999/",      // port out of range
        "(caf\xC3\xA9)://foo",            // non-ASCII regexp
    };
    for (const char* text : cases) {
        auto pattern = UrlPattern::Create(text);
        EXPECT_FALSE(pattern.has_value()) << text;
        if (!pattern) {
            EXPECT_FALSE(pattern.error().message.empty());
        }
    }
    UrlPatternInit bad_base;
    bad_base.pathname = "/a";
    bad_base.base_url = "not a url";
    EXPECT_FALSE(UrlPattern::Create(bad_base).has_value());
}

TEST(UrlPattern, LongInputsStayLinear) {
    // Many optional and repeated groups over a long text: a naive backtracker
    // would take exponential or cubic time here.
    UrlPatternInit init;
    init.pathname = "/:a*/:b*/:c*/x";
    auto pattern = UrlPattern::Create(init);
    ASSERT_TRUE(pattern.has_value());
    std::string path;
    for (int i = 0; i < 5000; ++i) path += "/s";
    UrlPatternInit input;
    input.pathname = path + "/y";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(*pattern->Test(input));
    input.pathname = path + "/x";
    EXPECT_TRUE(*pattern->Test(input));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    const std::string long_text(100000, 'a');
    auto tokens = UrlPattern::Create("https://example.com/" + long_text + "*");
    ASSERT_TRUE(tokens.has_value());
    EXPECT_TRUE(*tokens->Test("https://example.com/" + long_text + "b"));
}

TEST(UrlPattern, HostileRegexpIsBoundedNotHung) {
    UrlPatternInit init;
    init.pathname = "/((?:a|a)*)b";
    auto pattern = UrlPattern::Create(init);
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    EXPECT_TRUE(pattern->has_regexp_groups());
    UrlPatternInit input;
    input.pathname = "/" + std::string(40, 'a');
    const auto start = std::chrono::steady_clock::now();
    auto matched = pattern->Test(input);
    ASSERT_TRUE(matched.has_value());
    EXPECT_FALSE(*matched);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(UrlPattern, CopiesShareAndWorkAcrossThreads) {
    auto pattern = UrlPattern::Create("https://*.example.com/items/:id(\\d+)");
    ASSERT_TRUE(pattern.has_value());
    const UrlPattern copy = *pattern;
    auto hit = Parse("https://a.example.com/items/12");
    auto miss = Parse("https://a.example.com/items/x");
    ASSERT_TRUE(hit && miss);
    std::vector<std::thread> threads;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const UrlPattern& p = t % 2 ? copy : *pattern;
            for (int i = 0; i < 500; ++i) good[t] += (p.Test(*hit) && !p.Test(*miss)) ? 1 : 0;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int g : good) EXPECT_EQ(g, 500);
}

}  // namespace
}  // namespace quenlith::url
