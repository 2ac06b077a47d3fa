#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "permissions/call_origin.h"
#include "permissions/remote_origin_pattern.h"
#include "test_support.h"

namespace quenlith::permissions {
namespace {

using testing::BuildRules;
using testing::Domain;
using testing::Frontend;
using testing::U;

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

enum class Admit { Local, Pattern1, Pattern2, None };

struct OriginCase {
    std::string caller;
    Admit expected;
};

// How every kind of calling document is classified and which of the grant's
// contexts admits it.
TEST(OriginClassification, ClassesAndPatternsOfThisBuild) {
    const std::string d = Domain();
    const std::vector<OriginCase> cases = {
        {"https://" + Frontend() + "/", Admit::Local},
        {"https://" + Frontend() + "/app/deep/page?q=1#frag", Admit::Local},
        {"https://" + Frontend() + ":443/x", Admit::Local},
        {"https://user:pw@" + Frontend() + "/", Admit::Local},
        {"https://" + d + "/app", Admit::Pattern1},
        {"https://" + d + "/", Admit::Pattern1},
        {"https://" + d + "/other/path", Admit::Pattern1},
        {"https://" + d + "/app?query=1", Admit::Pattern1},
        {"https://" + d + "/app#fragment", Admit::Pattern1},
        {"https://" + d + ":443/app", Admit::Pattern1},
        {"https://user@" + d + "/", Admit::Pattern1},
        {"https://" + Upper(d) + "/app", Admit::Pattern1},
        {"https://docs." + d + "/", Admit::Pattern2},
        {"https://a.b." + d + "/x?y#z", Admit::Pattern2},
        {"https://" + d + ".evil.example/", Admit::None},
        {"https://evil" + d + "/", Admit::None},
        {"https://" + d + ":8443/app", Admit::None},
        {"https://docs." + d + ":8443/", Admit::None},
        {"https://" + Frontend() + ":8443/", Admit::None},
        {"http://" + d + "/app", Admit::None},
        {"http://docs." + d + "/", Admit::None},
        {"http://" + Frontend() + "/", Admit::None},
        {"wss://" + d + "/", Admit::None},
        {"https://example.com/", Admit::None},
        {"https://" + std::string(kLocalContentHost) + ".evil.example/", Admit::None},
    };
    const OriginRules rules = BuildRules();
    auto pattern1 = BuildRemoteOriginPattern("https://" + d);
    auto pattern2 = BuildRemoteOriginPattern("https://*." + d);
    ASSERT_TRUE(pattern1) << pattern1.error().message;
    ASSERT_TRUE(pattern2) << pattern2.error().message;

    for (const OriginCase& c : cases) {
        SCOPED_TRACE(c.caller);
        const url::Url caller = U(c.caller);
        const CallOrigin origin = ClassifyOrigin(caller, rules);
        if (c.expected == Admit::Local) {
            EXPECT_EQ(origin.kind, CallOrigin::Kind::Local);
            EXPECT_FALSE(origin.url.has_value());
            continue;
        }
        ASSERT_EQ(origin.kind, CallOrigin::Kind::Remote);
        ASSERT_TRUE(origin.url.has_value());
        EXPECT_EQ(origin.url->href(), caller.href());
        EXPECT_EQ(Matches(*pattern1, caller), c.expected == Admit::Pattern1);
        EXPECT_EQ(Matches(*pattern2, caller), c.expected == Admit::Pattern2);
    }
}

// The shell's own local content host and registered custom protocols count
// as local over http and https only.
TEST(OriginClassification, LocalContentHostAndCustomProtocols) {
    const std::string local(kLocalContentHost);
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://" + local + "/", true},
        {"https://" + local + "/index.html", true},
        {"http://" + local + ":8080/", true},
        {"ftp://" + local + "/", false},
        {"http://assets.localhost/img.png", true},
        {"https://assets.localhost/", true},
        {"http://other.localhost/", false},
        {"http://localhost/", false},
        {"http://.localhost/", false},
        {"http://assets.localhost.example/", false},
    };
    const OriginRules rules = BuildRules();
    for (const auto& [text, local_expected] : cases) {
        SCOPED_TRACE(text);
        auto parsed = url::Parse(text);
        if (!parsed) continue;  // an unparsable caller never reaches classification
        EXPECT_EQ(ClassifyOrigin(*parsed, rules).kind == CallOrigin::Kind::Local, local_expected);
    }

    OriginRules without_registry = rules;
    without_registry.registered_protocols.clear();
    EXPECT_EQ(ClassifyOrigin(U("http://assets.localhost/"), without_registry).kind, CallOrigin::Kind::Remote);
}

// Without a front-end location the base is the local content location, and
// the front-end host is remote like any other.
TEST(OriginClassification, LocalContentBaseWhenNoFrontEnd) {
    OriginRules rules = BuildRules();
    rules.base = U("http://" + std::string(kLocalContentHost) + "/");
    EXPECT_EQ(ClassifyOrigin(U("https://" + Frontend() + "/"), rules).kind, CallOrigin::Kind::Remote);
    EXPECT_EQ(ClassifyOrigin(U("http://" + std::string(kLocalContentHost) + "/a"), rules).kind,
              CallOrigin::Kind::Local);
}

TEST(RemoteOriginPattern, KeepsTextAndSharesCompiledPattern) {
    auto built = BuildRemoteOriginPattern("https://*." + Domain());
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ(built->text, "https://*." + Domain());
    RemoteOriginPattern copy = *built;
    EXPECT_EQ(copy.pattern.get(), built->pattern.get());
    EXPECT_NE(copy.text.data(), built->text.data());
}

// A pattern that spells out its own port, path, query or fragment keeps them.
TEST(RemoteOriginPattern, ExplicitComponentsAreKept) {
    struct Case {
        std::string pattern, caller;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"https://example.com:8443", "https://example.com:8443/x", true},
        {"https://example.com:8443", "https://example.com/x", false},
        {"https://example.com/app/*", "https://example.com/app/page", true},
        {"https://example.com/app/*", "https://example.com/other", false},
        {"https://example.com/", "https://example.com/anything?q#h", true},
        {"https://example.com/*\\?q=1", "https://example.com/x?q=1", true},
        {"https://example.com/*\\?q=1", "https://example.com/x?q=2", false},
        {"https://example.com/*#top", "https://example.com/x?any#top", true},
        {"https://example.com/*#top", "https://example.com/x#bottom", false},
        {"https://example.com", "https://EXAMPLE.com/", true},  // hosts are lower-cased by the parser
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " vs " + c.caller);
        auto built = BuildRemoteOriginPattern(c.pattern);
        ASSERT_TRUE(built) << built.error().message;
        EXPECT_EQ(Matches(*built, U(c.caller)), c.matches);
    }
}

TEST(RemoteOriginPattern, TextsThatCannotNameAnOriginFail) {
    for (std::string_view text : {"", "quenlith.io", "*.quenlith.io", "/app", "https://("}) {
        SCOPED_TRACE(text);
        auto built = BuildRemoteOriginPattern(text);
        ASSERT_FALSE(built);
        EXPECT_NE(built.error().message.find("invalid remote origin pattern"), std::string::npos);
    }
}

}  // namespace
}  // namespace quenlith::permissions
