/*
 * Tests how permission grants are expanded into the command allow list that call checks consult.
 * One test pins the complete table of this build, covering keys, entry order, label patterns and
 * the absence of scopes or denials. The others take the desktop grant, change parts of it and
 * resolve it against the permission catalogue, to cover scoped sets, denied permissions and
 * failures. Failures are recognised by a fragment of the error message, so those fragments are
 * part of what the tests fix.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "permissions/call_check.h"
#include "permissions/command_allow_list.h"
#include "scope_text.h"
#include "test_support.h"

namespace quenlith::permissions {
namespace {

using testing::Domain;

// The test compares this list with the table's keys in iteration order, so it must stay sorted; a
// new command belongs at its sorted position, not at the end.
const std::vector<std::string> kNotificationKeys = {
    "plugin:notification|batch",          "plugin:notification|cancel",
    "plugin:notification|check_permissions", "plugin:notification|create_channel",
    "plugin:notification|delete_channel", "plugin:notification|get_active",
    "plugin:notification|get_pending",    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",  "plugin:notification|notify",
    "plugin:notification|permission_state", "plugin:notification|register_action_types",
    "plugin:notification|register_listener", "plugin:notification|remove_active",
    "plugin:notification|request_permission", "plugin:notification|show",
};

// Pins the whole table, so a command that becomes granted or loses its grant fails here even if no
// call test mentions it.
TEST(CommandAllowList, TableOfThisBuild) {
    auto table = BuildCommandAllowList(build::kServiceDomain);
    ASSERT_TRUE(table) << table.error().message;

    std::vector<std::string> keys;
    for (const auto& [name, entries] : table->allowed) {
        keys.push_back(name);
        SCOPED_TRACE(name);
        // Each command has one entry per context in a fixed order: local, the service domain, then
        // its subdomains. The size check is fatal because the lines below index all three.
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_FALSE(entries[0].remote.has_value());
        ASSERT_TRUE(entries[1].remote.has_value());
        ASSERT_TRUE(entries[2].remote.has_value());
        EXPECT_EQ(entries[1].remote->text, "https://" + Domain());
        EXPECT_EQ(entries[2].remote->text, "https://*." + Domain());
        for (const GrantEntry& entry : entries) {
            ASSERT_EQ(entry.windows.size(), 1u);
            EXPECT_TRUE(entry.windows[0].Matches("main"));
            EXPECT_FALSE(entry.windows[0].Matches("main2"));
            EXPECT_TRUE(entry.webviews.empty());
            EXPECT_FALSE(entry.scope_id.has_value());
        }
    }
    EXPECT_EQ(keys, kNotificationKeys);
    EXPECT_TRUE(table->denied.empty());
    EXPECT_TRUE(table->scopes.empty());
    EXPECT_TRUE(table->global_scopes.empty());
    EXPECT_FALSE(table->app_commands_checked);

    // Every key shares the two compiled remote patterns.
    const auto& first = table->allowed.begin()->second;
    // Addresses are compared because two separately compiled patterns could carry the same text.
    // The first and last keys stand for the whole table.
    const auto& last = table->allowed.rbegin()->second;
    EXPECT_EQ(first[1].remote->pattern.get(), last[1].remote->pattern.get());
    EXPECT_EQ(first[2].remote->pattern.get(), last[2].remote->pattern.get());
}

// A leading core: is dropped from the service name, so a permission written for core:window
// produces the key plugin:window|start_dragging, the form in which a caller names the command.
TEST(CommandAllowList, ServiceCommandNames) {
    EXPECT_EQ(ServiceCommandName("notification", "notify"), "plugin:notification|notify");
    EXPECT_EQ(ServiceCommandName("core:window", "start_dragging"), "plugin:window|start_dragging");
}

// A scoped permission gets a scope id that the dispatch resolves; denied
// permissions fill the denied map.
TEST(CommandAllowList, ResolvesScopesSetsAndDenials) {
    PermissionGrant grant = DesktopGrant(build::kServiceDomain);
    // Only the permissions are replaced; the contexts and labels of the desktop grant stay. That
    // is why the denied close command below has three entries, one for each context.
    grant.permissions = {"opener:default", "core:window:deny-close"};
    auto table = ResolveGrants(std::span(&grant, 1), BuildPermissionCatalogue());
    ASSERT_TRUE(table) << table.error().message;

    // The two keys come from opener:default. The deny permission must add nothing on the allowed
    // side.
    EXPECT_EQ(table->allowed.size(), 2u);
    ASSERT_TRUE(table->allowed.contains("plugin:opener|open_url"));
    ASSERT_TRUE(table->allowed.contains("plugin:opener|reveal_item_in_dir"));
    ASSERT_TRUE(table->denied.contains("plugin:window|close"));
    EXPECT_EQ(table->denied.at("plugin:window|close").size(), 3u);
    ASSERT_EQ(table->scopes.size(), 1u);
    // The scope is reached through begin(), so the test does not depend on which id the resolver
    // assigns. The comparison does fix the order of the values.
    EXPECT_EQ(testing::ScopeText(table->scopes.begin()->second.allow),
              R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
}

// Resolving must fail as a whole when a grant has a bad part, and the message must name the
// offending text so that the faulty grant can be found.
TEST(CommandAllowList, BadGrantsFailToResolve) {
    struct Case {
        const char* name;
        PermissionGrant grant;
        std::string error_part;
    };
    PermissionGrant base = DesktopGrant(build::kServiceDomain);
    // Changes a fresh copy of the valid desktop grant, so each case has a single fault and no
    // change carries over to the next.
    auto with = [&](auto change) {
        PermissionGrant grant = base;
        change(grant);
        return grant;
    };
    const std::vector<Case> cases = {
        {"unknown entry", with([](auto& g) { g.permissions = {"clipboard:default"}; }), "clipboard"},
        {"unknown permission", with([](auto& g) { g.permissions = {"notification:allow-fly"}; }), "allow-fly"},
        {"unqualified permission", with([](auto& g) { g.permissions = {"default"}; }), "default"},
        {"bad label pattern", with([](auto& g) { g.windows = {"[main"}; }), "[main"},
        {"remote text without scheme", with([](auto& g) { g.remote_urls = {"quenlith.io"}; }), "quenlith.io"},
    };
    const PermissionCatalogue catalogue = BuildPermissionCatalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = ResolveGrants(std::span(&c.grant, 1), catalogue);
        ASSERT_FALSE(table);
        EXPECT_NE(table.error().message.find(c.error_part), std::string::npos) << table.error().message;
    }

    PermissionCatalogue looping = catalogue;
    // Makes the default set a member of itself. Expansion would never end without a depth limit,
    // so the resolver has to report an error. The unchanged base grant is used so that the loop is
    // the only fault.
    looping.entries.at("notification").default_set.members.push_back("notification:default");
    auto table = ResolveGrants(std::span(&base, 1), looping);
    ASSERT_FALSE(table);
    EXPECT_NE(table.error().message.find("nests too deeply"), std::string::npos) << table.error().message;
}

}  // namespace
}  // namespace quenlith::permissions
