// Behaviour the rest of the program relies on, beyond the web-platform-tests data.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "url/url.h"

namespace quenlith::url {
namespace {

struct Canonical {
    const char* input;
    const char* href;
    const char* hostname;
    Url::HostKind kind;
};

TEST(UrlParser, CanonicalFormsTheProductComparesByteForByte) {
    const Canonical cases[] = {
        {"HTTPS://QUENLITH.IO/app", "https://quenlith.io/app", "quenlith.io", Url::HostKind::Domain},
        {"https://quenlith.io./", "https://quenlith.io./", "quenlith.io.", Url::HostKind::Domain},
        {"https://Frontend.Quenlith.IO:443/", "https://frontend.quenlith.io/", "frontend.quenlith.io",
         Url::HostKind::Domain},
        {"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1", Url::HostKind::IPv4},
        {"https://2130706433/", "https://127.0.0.1/", "127.0.0.1", Url::HostKind::IPv4},
        {"https://0177.0.0.1/", "https://127.0.0.1/", "127.0.0.1", Url::HostKind::IPv4},
        {"https://[0:0::1]/", "https://[::1]/", "[::1]", Url::HostKind::IPv6},
        {"https://[::ffff:192.168.0.1]/", "https://[::ffff:c0a8:1]/", "[::ffff:c0a8:1]", Url::HostKind::IPv6},
        {"https://bücher.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example",
         Url::HostKind::Domain},
        {"https://quenlith.io@evil.example/", "https://quenlith.io@evil.example/", "evil.example",
         Url::HostKind::Domain},
        {"https://quenlith.io/a/./b/../../c/%2e%2E/d", "https://quenlith.io/d", "quenlith.io", Url::HostKind::Domain},
        {"file:///C|/x/../..", "file:///C:/", "", Url::HostKind::Empty},
        {"mailto:someone@example.com", "mailto:someone@example.com", "", Url::HostKind::None},
        {"sc://Opaque%20Host/x", "sc://Opaque%20Host/x", "Opaque%20Host", Url::HostKind::Opaque},
    };
    for (const Canonical& c : cases) {
        auto url = Parse(c.input);
        ASSERT_TRUE(url) << c.input << ": " << url.error().message;
        EXPECT_EQ(url->href(), c.href) << c.input;
        EXPECT_EQ(url->hostname(), c.hostname) << c.input;
        EXPECT_EQ(url->host_kind(), c.kind) << c.input;
        EXPECT_EQ(url->has_host(), c.kind != Url::HostKind::None) << c.input;
    }
}

TEST(UrlParser, ComponentsAndOrigin) {
    auto url = Parse("HTTPS://user:pa%20ss@Quenlith.io:8443/app/x?q=1#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->protocol(), "https:");
    EXPECT_EQ(url->username(), "user");
    EXPECT_EQ(url->password(), "pa%20ss");
    EXPECT_EQ(url->host(), "quenlith.io:8443");
    EXPECT_EQ(url->port(), "8443");
    EXPECT_EQ(url->port_number(), 8443);
    EXPECT_EQ(url->pathname(), "/app/x");
    EXPECT_EQ(url->search(), "?q=1");
    EXPECT_EQ(url->hash(), "#top");
    EXPECT_EQ(url->origin(), "https://quenlith.io:8443");
    EXPECT_TRUE(url->is_special());

    auto default_port = Parse("http://a.b:80/");
    ASSERT_TRUE(default_port);
    EXPECT_EQ(default_port->port(), "");
    EXPECT_FALSE(default_port->port_number());

    const std::pair<const char*, const char*> origins[] = {
        {"blob:https://quenlith.io/uuid", "https://quenlith.io"},
        {"blob:file:///x", "null"},
        {"data:text/plain,hi", "null"},
        {"file:///etc/hosts", "null"},
        {"ws://h:80/", "ws://h"},
    };
    for (const auto& [input, origin] : origins) {
        auto parsed = Parse(input);
        ASSERT_TRUE(parsed) << input;
        EXPECT_EQ(parsed->origin(), origin) << input;
    }
}

TEST(UrlParser, EmptyQueryAndFragmentAreKeptInHref) {
    auto url = Parse("https://a.b/?#");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://a.b/?#");
    EXPECT_EQ(url->search(), "");
    EXPECT_EQ(url->hash(), "");
    EXPECT_TRUE(url->has_query());
    EXPECT_TRUE(url->has_fragment());
}

TEST(UrlParser, RelativeToABase) {
    auto base = Parse("https://quenlith.io/app/page?x#y");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"other", "https://quenlith.io/app/other"},
        {"../up", "https://quenlith.io/up"},
        {"//cdn.example/x", "https://cdn.example/x"},
        {"?q", "https://quenlith.io/app/page?q"},
        {"#h", "https://quenlith.io/app/page?x#h"},
        {"", "https://quenlith.io/app/page?x"},
        {"\\\\evil.example", "https://evil.example/"},
    };
    for (const auto& [input, href] : cases) {
        auto url = Parse(input, *base);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->href(), href) << input;
    }
    EXPECT_FALSE(Parse("x", std::string_view("not a url")));
    EXPECT_FALSE(Parse("x"));
}

TEST(UrlParser, BadInputIsAFailureValue) {
    const std::vector<std::string> bad = {
        "",
        "https://",
        "https://exa mple.com/",
        "https://[::1/",
        "https://1.2.3.256/",
        "https://0x100000000/",
        "https://a.b:65536/",
        "https://a.b:8o/",
        "https://xn--a\xC3\xA9.com/",          // non-ASCII in a label is full UTS #46 processing
        "https://%zz%80.com/",
        "https://\xE2\x80\x8D.com/",             // joiner without context
        std::string("https://a\0b/", 12),
        "https://a.b/\xFF",                      // invalid UTF-8
        "https://a.b/\xC3",                      // truncated sequence
        "https://a.b/\xED\xA0\x80",              // encoded surrogate
        "https://\xC0\xAF.com/",                 // overlong
    };
    for (const std::string& input : bad) {
        auto url = Parse(input);
        EXPECT_FALSE(url) << input << " parsed as " << (url ? std::string(url->href()) : "");
        if (!url) {
            EXPECT_FALSE(url.error().message.empty());
        }
    }
}

TEST(UrlParser, LargeInputsStayLinear) {
    // Long runs of the constructs each state loops over: dot segments, '@'
    // signs, IPv4 digits, labels. Each must finish promptly.
    const std::string dots = "https://a.b/" + [] {
        std::string s;
        for (int i = 0; i < 200000; ++i) s += "../";
        return s;
    }();
    auto url = Parse(dots);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathname(), "/");

    auto ats = Parse("https://" + std::string(200000, '@') + "h/");
    ASSERT_TRUE(ats);
    EXPECT_EQ(ats->hostname(), "h");

    EXPECT_FALSE(Parse("https://1." + std::string(200000, '9') + "/"));
    EXPECT_FALSE(Parse("https://a.b:" + std::string(200000, '9') + "/"));
    auto labels = Parse("https://" + std::string(200000, 'a') + ".\xC3\xA9/");
    EXPECT_TRUE(labels);
}

TEST(UrlParser, StateOverridesCanonicaliseComponents) {
    auto dummy = Parse("https://dummy.invalid/");
    ASSERT_TRUE(dummy);

    Url hostname = *dummy;
    ASSERT_TRUE(ParseWithStateOverride("EXAMPLE.com", hostname, StateOverride::Hostname));
    EXPECT_EQ(hostname.hostname(), "example.com");
    EXPECT_FALSE(ParseWithStateOverride("a:1", hostname, StateOverride::Hostname));
    EXPECT_FALSE(ParseWithStateOverride("a b", hostname, StateOverride::Hostname));
    ASSERT_TRUE(ParseWithStateOverride("[0::1]", hostname, StateOverride::Hostname));
    EXPECT_EQ(hostname.hostname(), "[::1]");

    Url port = *dummy;
    ASSERT_TRUE(ParseWithStateOverride("8080", port, StateOverride::Port));
    EXPECT_EQ(port.port(), "8080");
    ASSERT_TRUE(ParseWithStateOverride("443", port, StateOverride::Port));
    EXPECT_EQ(port.port(), "");
    EXPECT_FALSE(ParseWithStateOverride("x", port, StateOverride::Port));
    EXPECT_FALSE(ParseWithStateOverride("70000", port, StateOverride::Port));

    Url path = *dummy;
    path.clear_path();
    ASSERT_TRUE(ParseWithStateOverride("/a/../b c", path, StateOverride::PathStart));
    EXPECT_EQ(path.pathname(), "/b%20c");

    auto opaque = Parse("data:x");
    ASSERT_TRUE(opaque);
    Url opaque_path = *opaque;
    opaque_path.clear_path();
    ASSERT_TRUE(ParseWithStateOverride("\x01y", opaque_path, StateOverride::OpaquePath));
    EXPECT_EQ(opaque_path.pathname(), "%01y");

    Url query = *dummy;
    query.set_search("?");
    ASSERT_TRUE(ParseWithStateOverride("a b#c", query, StateOverride::Query));
    EXPECT_EQ(query.search(), "?a%20b%23c");

    Url fragment = *dummy;
    fragment.set_hash("#");
    ASSERT_TRUE(ParseWithStateOverride("a b`", fragment, StateOverride::Fragment));
    EXPECT_EQ(fragment.hash(), "#a%20b%60");

    Url scheme = *dummy;
    ASSERT_TRUE(ParseWithStateOverride("WSS:", scheme, StateOverride::SchemeStart));
    EXPECT_EQ(scheme.protocol(), "wss:");
    EXPECT_FALSE(ParseWithStateOverride("1x:", scheme, StateOverride::SchemeStart));
}

// Found by fuzzing: set_pathname emptied the path before noticing that the
// value was not UTF-8, leaving "https://h" with no path at all.
TEST(UrlParser, SettersIgnoreValuesThatAreNotUtf8) {
    using Setter = void (Url::*)(std::string_view);
    const Setter setters[] = {&Url::set_href,     &Url::set_protocol, &Url::set_username, &Url::set_password,
                              &Url::set_host,     &Url::set_hostname, &Url::set_port,     &Url::set_pathname,
                              &Url::set_search,   &Url::set_hash};
    for (Setter setter : setters) {
        auto url = Parse("https://user:pw@quenlith.io:8443/a/b?q#f");
        ASSERT_TRUE(url);
        ((*url).*setter)(std::string_view("\0ae:e.cO\x9d/", 11));
        EXPECT_EQ(url->href(), "https://user:pw@quenlith.io:8443/a/b?q#f");
    }
}

TEST(UrlParser, SettersAcceptAViewOfTheSameUrl) {
    auto url = Parse("https://a.b/p/q?x=1#frag");
    ASSERT_TRUE(url);
    url->set_hash(url->hash());
    url->set_search(url->search());
    url->set_pathname(url->pathname());
    url->set_host(url->host());
    EXPECT_EQ(url->href(), "https://a.b/p/q?x=1#frag");
}

TEST(UrlParser, DomainToAscii) {
    const std::pair<const char*, const char*> ok[] = {
        {"Quenlith.IO", "quenlith.io"},
        {"b\xC3\xBC" "cher.de", "xn--bcher-kva.de"},
        {"xn--a", "xn--a"},  // ASCII input is only lower-cased
        {"faß.de", "xn--fa-hia.de"},
    };
    for (const auto& [input, output] : ok) {
        auto ascii = DomainToAscii(input);
        ASSERT_TRUE(ascii) << input;
        EXPECT_EQ(*ascii, output) << input;
    }
    EXPECT_FALSE(DomainToAscii(""));
    EXPECT_FALSE(DomainToAscii("a%b"));
    EXPECT_FALSE(DomainToAscii("\xFF"));
    EXPECT_FALSE(DomainToAscii("-x.com", /*be_strict=*/true));
    EXPECT_FALSE(DomainToAscii("a_b.com", /*be_strict=*/true));
    EXPECT_TRUE(DomainToAscii("a_b.com"));
}

}  // namespace
}  // namespace quenlith::url
