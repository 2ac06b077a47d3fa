#include "shell/app.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "build_constants.h"
#include "host/page_scripts.h"
#include "permissions/trusted_origins.h"
#include "platform/random.h"
#include "services/notification/show_toast.h"

namespace quenlith::shell {

namespace {

constexpr std::size_t kInvokeKeyBytes = 16;
constexpr std::string_view kLocalContentHost = "quenlith.localhost";

// The window shell's built-in command groups, in registration order. None of
// their commands is granted to the page; they exist so a call to them is
// refused by the allow-list rather than being unknown.
constexpr std::string_view kBuiltInGroups[] = {"path", "event", "window", "webview",
                                               "app",  "resources", "image", "menu"};

std::size_t WorkerCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 2 : (cores > 4 ? 4 : cores);
}

}  // namespace

Result<AppBuilder> CreateAppBuilder() {
    auto key = platform::RandomBytes(kInvokeKeyBytes);
    if (!key) return Fail(key.error());
    return AppBuilder{std::move(*key), {}, {}};
}

Result<AppHandle> BuildApp(AppBuilder builder, context::ShellContext context) {
    auto app = std::make_shared<AppState>();
    app->context = std::move(context);
    app->setup = std::move(builder.setup);
    app->authority.table = std::move(app->context.permissions.allow_list);
    app->origin_rules.base = app->context.config.build.frontend_dist;
    app->origin_rules.local_host = std::string(kLocalContentHost);
    app->workers = std::make_shared<host::WorkerPool>(WorkerCount());
    app->background = std::make_shared<host::WorkerPool>(WorkerCount());
    // Runs a task on the background pool while it exists; lower layers get this, not the application.
    auto spawn = [pool = std::weak_ptr<host::WorkerPool>(app->background)](std::function<void()> task) {
        if (auto running = pool.lock()) running->Post(std::move(task));
    };

    // The web view runtime is the system's, never a fixed runtime folder in
    // this build: the loader's folder variable is neither read nor set.

    // GTK and the engine belong to this thread: it runs the event loop. The
    // program's own notices (downloads) are toasts like the page's, delivered
    // on the background pool so the session bus never holds the main thread.
    const auto& identity = app->context.config.identity;
    auto notify = [spawn, id = identity.identifier, name = identity.product_name](std::string title, std::string body) {
        notification::ToastRequest request{std::move(title), std::move(body), std::nullopt, id, name, id};
        spawn([request] { (void)notification::ShowToast(request); });
    };
    webview::RuntimeOptions runtime_options{identity.identifier, identity.product_name, notify,
                                            std::string(build::kServiceDomain), {}};
    for (const context::WindowSpec& spec : app->context.config.app.windows) {
        if (spec.url.has_host()) runtime_options.early_hosts.emplace_back(spec.url.hostname());
    }
    auto runtime = webview::InitRuntime(runtime_options);
    if (!runtime) return Fail(runtime.error());
    if (*runtime == webview::RuntimeStart::AnotherRunShows) return AppHandle{};

    // Built-in groups first, so their commands are refused by the allow-list
    // rather than unknown.
    for (std::string_view group : kBuiltInGroups) {
        app->bridge.services.emplace(std::string(group), host::Service{std::string(group), {}, {}, {}});
    }
    app->encoded_key = host::EncodeInvokeKey(builder.invoke_key);
    app->bridge.invoke_key = app->encoded_key;
    app->bridge.authority = &app->authority;
    app->bridge.origin_rules = &app->origin_rules;
    app->bridge.workers = app->workers.get();

    // A service may rely on those registered before it.
    host::ServiceHost service_host{identity.product_name, identity.identifier, spawn};
    for (host::Service& service : builder.services) {
        if (service.init) {
            if (auto ok = service.init(service_host); !ok) {
                return Fail("failed to initialise the " + service.name + " service: " + ok.error().message);
            }
        }
        app->service_order.push_back(service.name);
        const std::string name = service.name;
        app->bridge.services.insert_or_assign(name, std::move(service));
    }
    return app;
}

Result<int> RunApp(const AppHandle& app) {
    std::optional<Error> failed;
    auto loop = webview::RunEventLoop([&app, &failed] {
        auto stop = [&failed](Error error) {
            failed = std::move(error);
            webview::QuitEventLoop();
        };
        for (const context::WindowSpec& spec : app->context.config.app.windows) {
            if (!spec.create) continue;
            auto built = MakeWebviewWindowBuilder(app, spec);
            auto window = built ? BuildWindow(app, std::move(*built)) : Result<webview::WindowId>(Fail(built.error()));
            if (!window) return stop(Error{"Failed to setup app: " + window.error().message});
        }
        // The asset store is empty: nothing to prepare.
        if (app->setup) {
            if (auto ok = app->setup(app); !ok) {
                if (ok.error().whole_line) return stop(ok.error());
                return stop(Error{"Failed to setup app: error encountered during setup hook: " + ok.error().message});
            }
        }
    });
    // The last window has closed (or start-up failed): let the workers finish, then leave.
    app->workers.reset();
    app->background.reset();
    if (failed) return Fail(std::move(*failed));
    if (!loop) return Fail("Failed to setup app: " + loop.error().message);
    return 0;
}

namespace {

// Labels name windows to the bridge and the allow-list: one window each.
Result<void> CheckWindowLabel(const AppState& app, const std::string& label) {
    if (label.empty()) return Fail("a window label must not be empty");
    if (app.windows.count(label)) return Fail("a window with label `" + label + "` already exists");
    return Ok();
}

}  // namespace

Result<WebviewWindowBuilder> MakeWebviewWindowBuilder(const AppHandle& app, const context::WindowSpec& spec) {
    if (auto ok = CheckWindowLabel(*app, spec.label); !ok) return Fail(ok.error());
    return WebviewWindowBuilder{spec, {}, {}};
}

Result<webview::WindowId> BuildWindow(const AppHandle& app, WebviewWindowBuilder builder) {
    if (auto ok = CheckWindowLabel(*app, builder.spec.label); !ok) return Fail(ok.error());
    webview::WindowOptions options;
    options.spec = &builder.spec;
    options.scripts.push_back(host::BridgeScript(builder.spec.label, builder.spec.label));
    options.invoke_key = app->encoded_key;
    if (app->context.config.app.with_global_api) {
        for (std::string_view script : app->context.page_api_scripts) options.scripts.emplace_back(script);
    }
    for (const std::string& name : app->service_order) {
        for (std::string_view script : app->bridge.services.find(name)->second.page_scripts) {
            options.scripts.emplace_back(script);
        }
    }
    const auto& icon = app->context.default_window_icon;
    options.icon_rgba = icon.rgba;
    options.icon_width = icon.width;
    options.icon_height = icon.height;
    options.service_domain = std::string(build::kServiceDomain);
    options.hand_off = std::move(builder.hand_off);
    options.on_page_load = std::move(builder.on_page_load);
    // The window's handlers reach the application only while it exists.
    std::weak_ptr<AppState> weak = app;
    options.on_bridge_request = [weak](host::BridgeRequest request, host::ReplyFn reply) {
        auto running = weak.lock();
        if (!running) return host::BridgeOutcome::Dropped;
        return host::HandleBridgeRequest(running->bridge, std::move(request), std::move(reply));
    };
    // The origins the allow-list trusts in this window may be asked for
    // permissions: one snapshot, for this process and the web processes alike.
    options.trusted_origins =
        permissions::CollectTrustedOrigins(app->authority, app->origin_rules, builder.spec.label);
    auto trusted = permissions::CompileTrustedOrigins(options.trusted_origins);
    if (!trusted) return Fail(trusted.error());
    options.is_trusted_origin = [set = std::make_shared<const permissions::TrustedOriginSet>(std::move(*trusted))](
                                    const url::Url& page) { return permissions::IsTrusted(*set, page); };
    // A closed window's label is free again.
    options.on_closed = [weak, label = builder.spec.label](webview::WindowId) {
        if (auto running = weak.lock()) running->windows.erase(label);
    };
    auto id = webview::CreateWindow(std::move(options));
    if (!id) return Fail(id.error());
    app->windows.emplace(builder.spec.label, *id);
    return id;
}

}  // namespace quenlith::shell
