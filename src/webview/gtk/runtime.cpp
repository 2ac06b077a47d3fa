#include "webview/gtk/runtime.h"

#include <glib/gstdio.h>

#include "platform/main_loop.h"

namespace quenlith::webview {

namespace gtk {

Runtime& TheRuntime() {
    static Runtime runtime;
    return runtime;
}

namespace {
std::string UserFolder(const char* base, const std::string& identifier) {
    g_autofree gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
    return std::string(path);
}
}  // namespace

}  // namespace gtk

Result<void> InitRuntime(const RuntimeOptions& options) {
    auto& runtime = gtk::TheRuntime();
    runtime.identifier = options.identifier;
    runtime.product_name = options.product_name;
    runtime.notify = options.notify;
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

    // One profile for every run and window, kept between runs.
    const std::string data_dir = gtk::UserFolder(g_get_user_data_dir(), options.identifier);
    const std::string cache_dir = gtk::UserFolder(g_get_user_cache_dir(), options.identifier);
    g_autoptr(WebKitWebsiteDataManager) manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    runtime.context = gtk::GRef<WebKitWebContext>::Adopt(webkit_web_context_new_with_website_data_manager(manager));
    if (!runtime.context) return Fail("failed to create the web view runtime");
    WebKitWebContext* context = runtime.context.get();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    // Logins are cookies: keep those with an expiry between runs, as a browser
    // does (session cookies still end with the run).
    g_mkdir_with_parents(data_dir.c_str(), 0700);
    const std::string cookies = gtk::UserFolder(data_dir.c_str(), "cookies.sqlite");
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    gtk::RegisterBridgeScheme(context);
    gtk::EnableSpellChecking(context);
    gtk::ConnectDownloads(context);
    gtk::LoadFrameGuard(runtime);

    runtime.loop = gtk::MainLoopRef::Adopt(g_main_loop_new(nullptr, FALSE));
    return Ok();
}

Result<void> RunEventLoop(const std::function<void()>& on_ready) {
    auto& runtime = gtk::TheRuntime();
    // Ready: run once the loop is running, as the first thing it does.
    const guint ready = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            (*static_cast<const std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        const_cast<std::function<void()>*>(&on_ready), nullptr);
    g_main_loop_run(runtime.loop.get());
    // `on_ready` lives only as long as this call.
    if (g_main_context_find_source_by_id(nullptr, ready)) g_source_remove(ready);
    platform::MarkMainLoopEnded();
    return Ok();
}

void QuitEventLoop() {
    auto& runtime = gtk::TheRuntime();
    if (runtime.loop) g_main_loop_quit(runtime.loop.get());
}

}  // namespace quenlith::webview
