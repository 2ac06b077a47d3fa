#include "webview/gtk/runtime.h"

#include <glib-unix.h>
#include <glib/gstdio.h>

#include <csignal>

#include "platform/main_loop.h"
#include "policy/one_run.h"
#include "webview/gtk/cookie_store.h"
#include "webview/gtk/profile.h"

namespace quenlith::webview {

namespace gtk {

Runtime& TheRuntime() {
    static Runtime runtime;
    return runtime;
}

namespace {

// A session that ends, a terminal that closes, Ctrl+C: the run ends as when
// its last window closes (downloads cancelled, their partial files and the
// temporary folders removed), then as the signal asked.
struct SignalEnd {
    Runtime* runtime;
    int signal;
};

void EndOnSignals(Runtime& runtime) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add_full(
            G_PRIORITY_DEFAULT, signal,
            [](gpointer data) -> gboolean {
                const auto& end = *static_cast<const SignalEnd*>(data);
                end.runtime->ended_by_signal = end.signal;
                QuitEventLoop();
                return G_SOURCE_CONTINUE;
            },
            new SignalEnd{&runtime, signal}, [](gpointer data) { delete static_cast<SignalEnd*>(data); });
    }
}

}  // namespace

}  // namespace gtk

Result<RuntimeStart> InitRuntime(const RuntimeOptions& options) {
    auto& runtime = gtk::TheRuntime();
    runtime.identifier = options.identifier;
    runtime.product_name = options.product_name;
    runtime.notify = options.notify;
    runtime.service_domain = options.service_domain;
    // First, before GTK or the engine read TMPDIR (GLib keeps the first value
    // it reads) or start threads; the program's worker threads only wait for work.
    const std::string temporary = gtk::KeepTemporaryFolderWritable(options.identifier);
    // WM_CLASS (both parts) and the desktop entry's StartupWMClass are the identifier.
    g_set_prgname(options.identifier.c_str());
    g_set_application_name(options.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        return Fail("failed to initialize GTK: cannot open display: " +
                    std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : ""));
    }
    // After initialisation, which would capitalise the class part.
    gdk_set_program_class(options.identifier.c_str());
    if (auto bound = platform::BindMainLoop(); !bound) return Fail(bound.error());

    // One profile for every window, kept between runs, and one run per profile.
    runtime.profile = gtk::PrepareProfile(options.identifier);
    runtime.profile.temporary = temporary;
    const auto& profile = runtime.profile;
    runtime.later_starts.show = [&runtime] {
        runtime.windows.ForEach(
            [](gtk::Window& window) { gtk_window_present_with_time(GTK_WINDOW(window.window), GDK_CURRENT_TIME); });
    };
    switch (gtk::ClaimProfile(profile.data, runtime.later_starts)) {
        case gtk::ProfileClaim::Ours:
            break;
        case gtk::ProfileClaim::HeldByAnotherRun:
            return RuntimeStart::AnotherRunShows;
        case gtk::ProfileClaim::HeldByARunNotAnswering:
            return Fail(Error{std::string(policy::kNotAnsweringLine), true});
    }
    gtk::EndOnSignals(runtime);
    gtk::RemoveDownloadLeftovers(runtime);
    g_autoptr(WebKitWebsiteDataManager) manager =
        profile.data.empty() ? webkit_website_data_manager_new_ephemeral()
                             : webkit_website_data_manager_new("base-data-directory", profile.data.c_str(),
                                                               "base-cache-directory", profile.cache.c_str(), nullptr);
    runtime.context = gtk::GRef<WebKitWebContext>::Adopt(webkit_web_context_new_with_website_data_manager(manager));
    if (!runtime.context) return Fail("failed to create the web view runtime");
    WebKitWebContext* context = runtime.context.get();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    // Logins are cookies: keep those with an expiry between runs, as a browser
    // does (session cookies still end with the run).
    if (!profile.data.empty()) {
        g_autofree gchar* cookies = g_build_filename(profile.data.c_str(), "cookies.sqlite", nullptr);
        gtk::RepairCookieStore(cookies);
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies,
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        gtk::WatchCookieWrites(runtime, webkit_web_context_get_cookie_manager(context), cookies, profile.data);
    }
    gtk::RegisterBridgeScheme(context);
    gtk::ConnectDownloads(runtime);
    gtk::LoadWebProcessModule(runtime);
    // What the first page needs first, started before anything else waits on it.
    for (const std::string& host : options.early_hosts) webkit_web_context_prefetch_dns(context, host.c_str());
    gtk::PrepareNavigationRules(runtime, options.service_domain);

    runtime.loop = gtk::MainLoopRef::Adopt(g_main_loop_new(nullptr, FALSE));
    return RuntimeStart::Ready;
}

Result<void> RunEventLoop(const std::function<void()>& on_ready) {
    auto& runtime = gtk::TheRuntime();
    if (runtime.failure) return Fail(*runtime.failure);
    // Ready: run once the loop is running, as the first thing it does.
    const guint ready = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            (*static_cast<const std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        const_cast<std::function<void()>*>(&on_ready), nullptr);
    g_main_loop_run(runtime.loop.get());
    // Windows still open when the loop ends: their engine processes end now,
    // as a closed window's do (one stuck in a script would outlive the
    // program), and nothing of the windows reloads them.
    runtime.windows.ForEach([](gtk::Window& window) {
        g_signal_handlers_disconnect_by_data(window.view.get(), &window);
        webkit_web_view_terminate_web_process(window.view.get());
    });
    // `on_ready` lives only as long as this call.
    if (g_main_context_find_source_by_id(nullptr, ready)) g_source_remove(ready);
    platform::MarkMainLoopEnded();
    gtk::CancelDownloads(runtime);
    gtk::ForgetTemporaryCache(runtime.profile);
    gtk::RemoveFolderTree(runtime.profile.temporary);
    if (const int signal = runtime.ended_by_signal) {
        std::fflush(stderr);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    if (runtime.failure) return Fail(*runtime.failure);
    return Ok();
}

void QuitEventLoop() {
    auto& runtime = gtk::TheRuntime();
    if (runtime.loop) g_main_loop_quit(runtime.loop.get());
}

}  // namespace quenlith::webview
