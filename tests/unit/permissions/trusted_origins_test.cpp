#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "permissions/trusted_origins.h"
#include "test_support.h"

namespace quenlith::permissions {
namespace {

using testing::BuildRules;
using testing::Local;
using testing::Remote;
using testing::U;

// The answer the allow-list itself gives for a page in window `label`.
bool AllowListTrusts(const PermissionAuthority& authority, const OriginRules& rules, const url::Url& page,
                     std::string_view label) {
    const CallOrigin origin = ClassifyOrigin(page, rules);
    for (const auto& [name, entries] : authority.table.allowed) {
        for (const GrantEntry& entry : entries) {
            if (EntryAdmits(entry, origin, label, label)) return true;
        }
    }
    return false;
}

// A set handed to another process answers as the allow-list does, for every
// kind of origin and for windows the entries do and do not name.
TEST(TrustedOrigins, ExportedSetAnswersAsTheAllowList) {
    PermissionAuthority authority;
    authority.table.allowed["a"] = {Local({"main"}, {}), Remote("https://example.com", {"main"}, {})};
    authority.table.allowed["b"] = {Remote("https://*.example.com", {}, {"main"}),
                                    Remote("https://example.com", {"main"}, {}),
                                    Remote("https://other.example", {"tools-*"}, {})};
    const OriginRules rules = BuildRules();
    const std::vector<std::string> pages = {
        "https://example.com/app",     "https://example.com:8443/",  "http://example.com/",
        "https://a.example.com/x",     "https://other.example/",     "https://evil.example/",
        std::string(build::kFrontendUrl), "https://quenlith.localhost/", "http://assets.localhost/x",
        "http://unknown.localhost/",   "data:text/html,x",           "blob:https://example.com/1234",
    };
    for (std::string_view label : {"main", "tools-1", "other"}) {
        const TrustedOrigins data = CollectTrustedOrigins(authority, rules, label);
        auto set = CompileTrustedOrigins(data);
        ASSERT_TRUE(set) << set.error().message;
        for (const std::string& page : pages) {
            EXPECT_EQ(IsTrusted(*set, U(page)), AllowListTrusts(authority, rules, U(page), label))
                << label << " " << page;
        }
    }
    const TrustedOrigins main = CollectTrustedOrigins(authority, rules, "main");
    EXPECT_TRUE(main.local);
    EXPECT_EQ(main.remote_patterns, (std::vector<std::string>{"https://example.com", "https://*.example.com"}));
    EXPECT_FALSE(CollectTrustedOrigins(authority, rules, "other").local);
}

TEST(TrustedOrigins, BrokenDataIsRefused) {
    TrustedOrigins data{{"not a pattern"}, false, "https://example.com/", "quenlith.localhost", {}};
    EXPECT_FALSE(CompileTrustedOrigins(data));
    data.remote_patterns.clear();
    data.base = "no base";
    EXPECT_FALSE(CompileTrustedOrigins(data));
}

}  // namespace
}  // namespace quenlith::permissions
