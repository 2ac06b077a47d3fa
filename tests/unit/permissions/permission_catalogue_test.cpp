#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "permissions/permission_catalogue.h"

namespace quenlith::permissions {
namespace {

std::string Underscored(std::string text) {
    for (char& c : text) {
        if (c == '-') c = '_';
    }
    return text;
}

TEST(PermissionCatalogue, EntriesAndNamingRule) {
    const PermissionCatalogue catalogue = BuildPermissionCatalogue();
    for (const auto& [key, entry] : catalogue.entries) {
        SCOPED_TRACE(key);
        EXPECT_EQ(entry.default_set.identifier, "default");
        for (const Permission& permission : entry.permissions) {
            SCOPED_TRACE(permission.identifier);
            const std::string& id = permission.identifier;
            if (permission.scope.has_value()) continue;  // scope-only permissions allow nothing
            if (id.starts_with("allow-")) {
                EXPECT_EQ(permission.allowed, std::vector<std::string>{Underscored(id.substr(6))});
                EXPECT_TRUE(permission.denied.empty());
                EXPECT_NE(FindPermission(entry, "deny-" + id.substr(6)), nullptr);
            } else {
                ASSERT_TRUE(id.starts_with("deny-"));
                EXPECT_EQ(permission.denied, std::vector<std::string>{Underscored(id.substr(5))});
                EXPECT_TRUE(permission.allowed.empty());
            }
        }
        // Every member of a default set names something that exists.
        for (const std::string& member : entry.default_set.members) {
            SCOPED_TRACE(member);
            if (auto colon = member.rfind(':'); colon != std::string::npos) {
                auto other = catalogue.entries.find(member.substr(0, colon));
                ASSERT_NE(other, catalogue.entries.end());
                EXPECT_NE(FindSet(other->second, member.substr(colon + 1)), nullptr);
            } else {
                EXPECT_NE(FindPermission(entry, member), nullptr);
            }
        }
    }
}

}  // namespace
}  // namespace quenlith::permissions
