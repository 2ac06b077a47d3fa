// The application context: built once at start-up, then owned and only read
// by the window shell.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "context/package_identity.h"
#include "context/shell_config.h"
#include "permissions/command_allow_list.h"
#include "permissions/permission_catalogue.h"

namespace quenlith::context {

struct IconRef {
    std::span<const std::uint8_t> rgba;   // refers to the constant; not copied
    int width = 0;
    int height = 0;
};

struct PermissionTables {
    permissions::PermissionCatalogue catalogue;
    permissions::CommandAllowList allow_list;
};

// Embedded front-end files; the program embeds none and every page comes
// from the network.
struct AssetStore {
    std::map<std::string, std::string, std::less<>> files;
    std::vector<std::string> csp_hashes;
};

struct ShellContext {
    ShellConfig config;
    PackageIdentity package;
    IconRef default_window_icon;
    PermissionTables permissions;
    AssetStore assets;
    std::span<const std::string_view> page_api_scripts;   // core, notification, opener
};

// Fails when one of the compiled-in texts does not parse (never with this
// build's constants); the caller treats that as a fatal start-up failure.
// `page_api_scripts` are the window shell's and the services' modules of the
// global page API, owned by them and constant for the run.
Result<ShellContext> BuildShellContext(std::span<const std::string_view> page_api_scripts);

// The name given in the "main window config missing in " report.
inline constexpr std::string_view kConfigSource = "src/context/build_shell_context.cpp";

}  // namespace quenlith::context
