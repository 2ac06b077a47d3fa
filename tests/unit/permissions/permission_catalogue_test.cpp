#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "permissions/permission_catalogue.h"
#include "scope_text.h"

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
    std::vector<std::string> keys;
    for (const auto& [key, entry] : catalogue.entries) {
        keys.push_back(key);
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
    EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                              "core:path", "core:resources", "core:tray", "core:webview",
                                              "core:window", "notification", "opener"}));
}

TEST(PermissionCatalogue, DefaultSetsThatBearOnThisProgram) {
    const PermissionCatalogue catalogue = BuildPermissionCatalogue();
    EXPECT_EQ(catalogue.entries.at("notification").default_set.members,
              (std::vector<std::string>{
                  "allow-is-permission-granted", "allow-request-permission", "allow-notify",
                  "allow-register-action-types", "allow-register-listener", "allow-cancel", "allow-get-pending",
                  "allow-remove-active", "allow-get-active", "allow-check-permissions", "allow-show", "allow-batch",
                  "allow-list-channels", "allow-delete-channel", "allow-create-channel", "allow-permission-state"}));
    for (const Permission& permission : catalogue.entries.at("notification").permissions) {
        EXPECT_FALSE(permission.scope.has_value()) << permission.identifier;
    }

    const ServicePermissions& opener = catalogue.entries.at("opener");
    EXPECT_EQ(opener.default_set.members,
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
    const Permission* urls = FindPermission(opener, "allow-default-urls");
    ASSERT_NE(urls, nullptr);
    EXPECT_TRUE(urls->allowed.empty());
    EXPECT_TRUE(urls->denied.empty());
    ASSERT_TRUE(urls->scope.has_value());
    EXPECT_EQ(testing::ScopeText(urls->scope->allow),
              R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
    EXPECT_TRUE(urls->scope->deny.empty());

    const ServicePermissions& core = catalogue.entries.at("core");
    EXPECT_TRUE(core.permissions.empty());
    EXPECT_TRUE(core.sets.empty());
    EXPECT_EQ(core.default_set.members,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
}

}  // namespace
}  // namespace quenlith::permissions
