#include <gtest/gtest.h>

#include "url/domain.h"

namespace quenlith::url {
namespace {

TEST(Domain, DocumentsOnTheServiceByAddressOrByTheOriginThatMadeTheBlob) {
    struct Case {
        const char* address;
        bool on;
    };
    const Case cases[] = {
        {"https://quenlith.io/app", true},
        {"http://a.b.quenlith.io:8080/x", true},
        {"HTTPS://QUENLITH.IO/", true},
        {"https://quenlith%2Eio/", true},                 // percent-encoded dot, decoded by the parser
        {"https://quenlith.io:x@evil.example/", false},   // the password is not the host
        {"https://api.quenlith.io:pw@evil.example/", false},
        {"https://quenlith.io@evil.example/", false},
        {"https://evil.example/#.quenlith.io", false},
        {"https://evil.example/?quenlith.io", false},
        {"https://evil.example\\\\quenlith.io/", false},
        {"https://quenlith.io./", false},
        {"https://xquenlith.io/", false},
        {"https://quenlith.io.evil.example/", false},
        {"https://xn--quenlth-6db.io/", false},           // a look-alike in punycode
        {"https://127.0.0.1/", false},
        {"https://[::1]/", false},
        {"blob:https://quenlith.io/7f3c", true},
        {"blob:https://app.quenlith.io:8443/7f3c", true},
        {"blob:https://evil.example/7f3c", false},
        {"blob:null/7f3c", false},
        {"blob:ftp://quenlith.io/7f3c", false},
        {"data:text/html,<p>quenlith.io</p>", false},
        {"about:blank", false},
        {"ftp://quenlith.io/", false},
        {"ws://quenlith.io/", false},
    };
    for (const Case& c : cases) {
        auto address = Parse(c.address);
        ASSERT_TRUE(address.has_value()) << c.address;
        EXPECT_EQ(DocumentIsOnDomain(*address, "quenlith.io"), c.on) << c.address;
    }
}

TEST(Domain, HostsEndAtAFullStop) {
    EXPECT_TRUE(HostIsOnDomain("quenlith.io", "quenlith.io"));
    EXPECT_TRUE(HostIsOnDomain("a.quenlith.io", "quenlith.io"));
    EXPECT_FALSE(HostIsOnDomain("aquenlith.io", "quenlith.io"));
    EXPECT_FALSE(HostIsOnDomain(".quenlith.io.", "quenlith.io"));
    EXPECT_FALSE(HostIsOnDomain("", "quenlith.io"));
    EXPECT_FALSE(HostIsOnDomain("quenlith.io", ""));
}

}  // namespace
}  // namespace quenlith::url
