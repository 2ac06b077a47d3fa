// Hands the web content processes the program's module (web_process/): it
// keeps untrusted frames from asking for permissions, hands trusted documents
// the bridge's key and message channel, runs the program's scripts (the link
// script) and upgrades plain http requests to the service. It reads the
// start-up data published here.
#include <glib/gstdio.h>

#include <cstdio>

#include "platform/executable_path.h"
#include "webview/gtk/runtime.h"
#include "webview/gtk/web_process/startup_data.h"

namespace quenlith::webview::gtk {

void LoadWebProcessModule(Runtime& runtime) {
    auto folder = platform::ExecutableFolder();
    if (folder) {
        g_autofree gchar* dir = g_build_filename(folder->c_str(), QUENLITH_WEB_PROCESS_DIR, nullptr);
        g_autofree gchar* module = g_build_filename(dir, QUENLITH_WEB_PROCESS_FILE, nullptr);
        if (g_file_test(module, G_FILE_TEST_IS_REGULAR)) {
            webkit_web_context_set_web_extensions_directory(runtime.context.get(), dir);
            runtime.web_process_module = true;
        }
    }
    if (!runtime.web_process_module) {
        std::fprintf(stderr,
                     "quenlith: the web process module %s is missing; permission requests are denied, the "
                     "page cannot call the program (no bridge key, no message channel), the link script does "
                     "not run (_blank links and pop-ups are not kept in the window), plain http requests "
                     "to the service are not upgraded and about: pages started with a click are refused in "
                     "frames too\n",
                     QUENLITH_WEB_PROCESS_FILE);
    }
}

namespace {

// Read by each web content process as it starts, crash restarts included:
// this run's invoke key, the service's domain and, by page id, each window's
// trusted origins.
void PublishStartUpData(Runtime& runtime) {
    webkit_web_context_set_web_extensions_initialization_user_data(
        runtime.context.get(),
        web_process::BuildStartUpData({runtime.invoke_key, runtime.service_domain, runtime.trusted_origins}));
}

}  // namespace

void SetTrustedOrigins(Runtime& runtime, guint64 page_id, const permissions::TrustedOrigins& origins) {
    runtime.trusted_origins.insert_or_assign(page_id, origins);
    PublishStartUpData(runtime);
}

void ForgetTrustedOrigins(Runtime& runtime, guint64 page_id) {
    if (runtime.trusted_origins.erase(page_id)) PublishStartUpData(runtime);
}

}  // namespace quenlith::webview::gtk
