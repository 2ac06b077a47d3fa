#include "permissions/permission_catalogue.h"

#include <initializer_list>
#include <utility>

#include <nlohmann/json.hpp>

namespace quenlith::permissions {

namespace {

// One catalogue entry in compact form: its commands (each gets an "allow-"
// and a "deny-" permission) and the commands whose allow- permission is in
// the default set, in set order.
struct EntryTable {
    std::string_view key;
    std::vector<std::string_view> commands;
    std::vector<std::string_view> defaults;
};

// The built-in services' command names are those the core page API calls.
// Their default sets admit what only reads state or works on objects the page
// itself made; the grant of this program names none of them.
constexpr std::string_view kCoreApp = "core:app";
constexpr std::string_view kCoreEvent = "core:event";
constexpr std::string_view kCoreImage = "core:image";
constexpr std::string_view kCoreMenu = "core:menu";
constexpr std::string_view kCorePath = "core:path";
constexpr std::string_view kCoreResources = "core:resources";
constexpr std::string_view kCoreTray = "core:tray";
constexpr std::string_view kCoreWebview = "core:webview";
constexpr std::string_view kCoreWindow = "core:window";

std::string Hyphenated(std::string_view command) {
    std::string out(command);
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

ServicePermissions FromTable(const EntryTable& table) {
    ServicePermissions entry;
    for (std::string_view command : table.commands) {
        entry.permissions.push_back(Permission{"allow-" + Hyphenated(command), {std::string(command)}, {}, {}});
    }
    for (std::string_view command : table.commands) {
        entry.permissions.push_back(Permission{"deny-" + Hyphenated(command), {}, {std::string(command)}, {}});
    }
    entry.default_set.identifier = "default";
    for (std::string_view command : table.defaults) {
        entry.default_set.members.push_back("allow-" + Hyphenated(command));
    }
    return entry;
}

}  // namespace

PermissionCatalogue BuildPermissionCatalogue() {
    const EntryTable tables[] = {
        {kCoreApp,
         {"version", "name", "identifier", "shell_version", "app_show", "app_hide", "default_window_icon",
          "set_app_theme"},
         {"version", "name", "identifier", "shell_version", "default_window_icon"}},
        {kCoreEvent, {"listen", "unlisten", "emit", "emit_to"}, {"listen", "unlisten", "emit", "emit_to"}},
        {kCoreImage, {"new", "from_bytes", "from_path", "rgba", "size"}, {"new", "from_bytes", "rgba", "size"}},
        {kCoreMenu, {"new", "popup", "set_as_app_menu"}, {"new", "popup"}},
        {kCorePath,
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
        {kCoreResources, {"close"}, {"close"}},
        {kCoreTray, {"new", "get_by_id", "remove_by_id"}, {"get_by_id"}},
        {kCoreWebview,
         {"create_webview_window", "get_all_webviews", "set_webview_zoom", "set_webview_focus", "reparent",
          "clear_all_browsing_data", "webview_close", "print"},
         {"get_all_webviews"}},
        {kCoreWindow,
         {"get_all_windows", "title", "set_title", "show", "hide", "close", "destroy", "minimize", "maximize",
          "unmaximize", "internal_toggle_maximize", "start_dragging", "set_size", "set_min_size", "set_focus",
          "set_fullscreen", "inner_size", "outer_size", "scale_factor"},
         {"get_all_windows", "title", "inner_size", "outer_size", "scale_factor"}},
        // Default set in the order the notification service lists it.
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
          "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
          "register_listener", "remove_active", "request_permission", "show"},
         {"is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
          "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show", "batch",
          "list_channels", "delete_channel", "create_channel", "permission_state"}},
        {"opener", {"open_url", "open_path", "reveal_item_in_dir"}, {"open_url", "reveal_item_in_dir"}},
    };

    PermissionCatalogue catalogue;
    for (const EntryTable& table : tables) catalogue.entries.emplace(std::string(table.key), FromTable(table));

    // A scope-only permission: the URLs the opener may open by default.
    ServicePermissions& opener = catalogue.entries.at("opener");
    CommandScope default_urls;
    for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        default_urls.allow.push_back(nlohmann::json::object({{"url", pattern}}));
    }
    opener.permissions.push_back(Permission{"allow-default-urls", {}, {}, std::move(default_urls)});
    opener.default_set.members.push_back("allow-default-urls");

    ServicePermissions core;
    core.default_set.identifier = "default";
    for (std::string_view key : {kCorePath, kCoreEvent, kCoreWindow, kCoreWebview, kCoreApp, kCoreImage,
                                 kCoreResources, kCoreMenu, kCoreTray}) {
        core.default_set.members.push_back(std::string(key) + ":default");
    }
    catalogue.entries.emplace("core", std::move(core));
    return catalogue;
}

const Permission* FindPermission(const ServicePermissions& entry, std::string_view identifier) {
    for (const Permission& permission : entry.permissions) {
        if (permission.identifier == identifier) return &permission;
    }
    return nullptr;
}

const PermissionSet* FindSet(const ServicePermissions& entry, std::string_view identifier) {
    if (identifier == entry.default_set.identifier) return &entry.default_set;
    for (const PermissionSet& set : entry.sets) {
        if (set.identifier == identifier) return &set;
    }
    return nullptr;
}

}  // namespace quenlith::permissions
