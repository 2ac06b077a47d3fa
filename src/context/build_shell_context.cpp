#include "build_constants.h"
#include "context/shell_context.h"
#include "packaging/default_window_icon.h"
#include "url/semver.h"
#include "url/url.h"

namespace quenlith::context {

namespace {

constexpr std::string_view kProductName = "Quenlith";
constexpr std::string_view kVersion = "1.0.0";
constexpr std::string_view kAuthors = "Quenlith";
constexpr std::string_view kPackageName = "quenlith-desktop";

Result<url::Url> ParseOrFail(std::string_view text, std::string_view what) {
    auto parsed = url::Parse(text);
    if (!parsed) return Fail(std::string(what) + " `" + std::string(text) + "` is not a valid URL");
    return parsed;
}

}  // namespace

Result<ShellContext> BuildShellContext(std::span<const std::string_view> page_api_scripts) {
    IdentitySection identity{std::string(kProductName), std::string(kVersion), std::string(build::kIdentifier), {}};

    // One window, created by the setup step rather than at start-up.
    WindowSpec main;
    main.label = "main";
    main.title = std::string(kProductName);
    auto start = ParseOrFail(build::kStartUrl, "window start location");
    if (!start) return Fail(start.error());
    main.url = std::move(*start);
    main.create = false;
    main.width = 1280.0;
    main.height = 800.0;
    main.min_width = 900.0;
    main.min_height = 600.0;
    main.center = true;
    main.resizable = main.maximizable = main.minimizable = main.closable = true;
    main.focus = main.focusable = main.visible = true;
    main.decorations = main.shadow = true;
    main.transparent = false;
    main.incognito = false;
    main.drag_drop_enabled = true;
    main.zoom_hotkeys_enabled = false;
    main.general_autofill_enabled = true;
    main.use_https_scheme = false;
    AppSection app;
    app.windows.push_back(std::move(main));

    // Two independent values: the development server and the bundled front end
    // are separate settings that happen to share a location here.
    auto dev = ParseOrFail(build::kFrontendUrl, "development-server location");
    if (!dev) return Fail(dev.error());
    auto frontend = ParseOrFail(build::kFrontendUrl, "front-end location");
    if (!frontend) return Fail(frontend.error());
    BuildSection build_section;
    build_section.dev_url = std::move(*dev);
    build_section.frontend_dist = std::move(*frontend);

    BundleSection bundle;
    bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                   "icons/icon.ico"};

    ShellConfig config{std::move(identity), std::move(app), std::move(build_section), std::move(bundle), {}};

    // The page comes from the network: nothing is bundled.
    AssetStore assets;

    auto version = url::ParseSemVer(kVersion);
    if (!version) return Fail("package version `" + std::string(kVersion) + "`: " + version.error().message);
    PackageIdentity package{std::string(kProductName), std::move(*version), kAuthors, build::kPackageDescription, kPackageName};

    // The allow-list names the service's hosts, from the one build constant.
    auto allow_list = permissions::BuildCommandAllowList(build::kServiceDomain);
    if (!allow_list) return Fail(allow_list.error());
    PermissionTables tables{permissions::BuildPermissionCatalogue(), std::move(*allow_list)};

    return ShellContext{std::move(config),
                        std::move(package),
                        IconRef{icons::kDefaultWindowIcon, icons::kDefaultWindowIconSize,
                                icons::kDefaultWindowIconSize},
                        std::move(tables),
                        std::move(assets),
                        page_api_scripts};
}

}  // namespace quenlith::context
