// Hands the web content processes the module that keeps untrusted frames
// from asking for permissions (frame_guard/), with the origins to trust.
#include <glib/gstdio.h>

#include <cstdio>

#include "platform/executable_path.h"
#include "webview/gtk/runtime.h"

namespace quenlith::webview::gtk {

namespace {

GVariant* StringArray(const std::vector<std::string>& items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& item : items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
}

}  // namespace

void LoadFrameGuard(Runtime& runtime) {
    auto folder = platform::ExecutableFolder();
    if (folder) {
        g_autofree gchar* dir = g_build_filename(folder->c_str(), QUENLITH_WEB_PROCESS_DIR, nullptr);
        g_autofree gchar* module = g_build_filename(dir, QUENLITH_FRAME_GUARD_FILE, nullptr);
        if (g_file_test(module, G_FILE_TEST_IS_REGULAR)) {
            webkit_web_context_set_web_extensions_directory(runtime.context.get(), dir);
            runtime.frame_guard = true;
        }
    }
    if (!runtime.frame_guard) {
        std::fprintf(stderr,
                     "quenlith: the web process module %s is missing; permission requests are denied and "
                     "the page cannot call the program\n",
                     QUENLITH_FRAME_GUARD_FILE);
    }
}

namespace {

// Read by each web content process as it starts, crash restarts included:
// this run's invoke key, the service's domain and, by page id, each window's
// trusted origins.
void PublishFrameGuardOrigins(Runtime& runtime) {
    GVariantBuilder windows;
    g_variant_builder_init(&windows, G_VARIANT_TYPE("a{t(asbssas)}"));
    for (const auto& [page_id, origins] : runtime.frame_guard_origins) {
        g_variant_builder_add(&windows, "{t(@asbss@as)}", page_id, StringArray(origins.remote_patterns),
                              origins.local, origins.base.c_str(), origins.local_host.c_str(),
                              StringArray(origins.registered_protocols));
    }
    webkit_web_context_set_web_extensions_initialization_user_data(
        runtime.context.get(), g_variant_new("(ss@a{t(asbssas)})", runtime.invoke_key.c_str(),
                                             runtime.service_domain.c_str(), g_variant_builder_end(&windows)));
}

}  // namespace

void SetFrameGuardOrigins(Runtime& runtime, guint64 page_id, const permissions::TrustedOrigins& origins) {
    runtime.frame_guard_origins.insert_or_assign(page_id, origins);
    PublishFrameGuardOrigins(runtime);
}

void ForgetFrameGuardOrigins(Runtime& runtime, guint64 page_id) {
    if (runtime.frame_guard_origins.erase(page_id)) PublishFrameGuardOrigins(runtime);
}

}  // namespace quenlith::webview::gtk
