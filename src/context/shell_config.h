// The compiled-in configuration record: identity, application, build and
// packaging sections plus the (empty) per-service settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json/json_value.h"
#include "context/window_spec.h"
#include "url/url.h"

namespace quenlith::context {

struct IdentitySection {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
};

struct AssetProtocol {
    bool enabled = false;
    std::vector<std::string> scope;
};

struct AppSection {
    std::vector<WindowSpec> windows;
    std::optional<std::string> csp, dev_csp;
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    AssetProtocol asset_protocol;
    enum class Pattern { Direct, Isolation } pattern = Pattern::Direct;
    std::vector<std::string> capabilities;   // grants named in the configuration: none
    std::unordered_map<std::string, std::string> headers;
    bool tray_icon = false;
    bool with_global_api = true;
    bool macos_private_api = false;
    bool linux_application_id = false;
};

struct BuildSection {
    url::Url frontend_dist;       // front-end location
    url::Url dev_url;             // development-server location
    std::vector<std::string> before_dev_command, before_build_command, before_bundle_command;
    std::vector<std::string> features, additional_watch_folders;
    std::optional<std::string> runner;
    bool remove_unused_commands = false;
};

enum class WebViewInstall { DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime, Skip };

struct BundleSection {
    bool active = true;
    std::vector<std::string> icon;
    std::optional<std::string> publisher, homepage, copyright, license, license_file, category;
    std::optional<std::string> short_description, long_description;
    // The installer provides the system-wide runtime silently; never a fixed runtime folder.
    WebViewInstall webview_install = WebViewInstall::DownloadBootstrapper;
    bool webview_install_silent = true;
    std::optional<std::string> fixed_runtime_path;
};

struct ShellConfig {
    IdentitySection identity;
    AppSection app;
    BuildSection build;
    BundleSection bundle;
    std::unordered_map<std::string, JsonValue> plugins;   // service settings: empty
};

}  // namespace quenlith::context
