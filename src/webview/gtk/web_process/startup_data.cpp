/*
 * Packs the start-up data into one GVariant and unpacks it again. Building writes one dictionary
 * entry per page id; parsing checks the whole type first, then copies the strings out, so the
 * result outlives the variant. The two directions share no state, only the order and types of the
 * fields.
 */
#include "webview/gtk/web_process/startup_data.h"

#include <vector>

namespace quenlith::webview::gtk::web_process {

namespace {

// The dictionary inside kStartUpDataType; the format strings below repeat its shape, so a changed
// field must change in all of them.
constexpr char kWindowsType[] = "a{t(asbssas)}";

// Returns a floating array; the definite type lets an empty list build too.
GVariant* StringArray(const std::vector<std::string>& items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& item : items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
}

std::vector<std::string> Strings(GVariant* array) {
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const char* text = nullptr;
    while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
    return out;
}

}  // namespace

GVariant* BuildStartUpData(const StartUpData& data) {
    GVariantBuilder windows;
    g_variant_builder_init(&windows, G_VARIANT_TYPE(kWindowsType));
    for (const auto& [page_id, origins] : data.trusted_origins) {
        // Each "@as" takes over the floating array passed for it, so nothing is unreferenced here.
        g_variant_builder_add(&windows, "{t(@asbss@as)}", page_id, StringArray(origins.remote_patterns), origins.local,
                              origins.base.c_str(), origins.local_host.c_str(),
                              StringArray(origins.registered_protocols));
    }
    return g_variant_new("(ss@a{t(asbssas)})", data.invoke_key.c_str(), data.service_domain.c_str(),
                         g_variant_builder_end(&windows));
}

std::optional<StartUpData> ParseStartUpData(GVariant* variant) {
    // Checked before unpacking, since g_variant_get requires a format that matches the type.
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE(kStartUpDataType))) return std::nullopt;
    StartUpData data;
    const char* key = nullptr;
    const char* domain = nullptr;
    g_autoptr(GVariant) windows = nullptr;
    // "&s" borrows from the variant, while "@" hands over a reference that the autoptr drops.
    g_variant_get(variant, "(&s&s@a{t(asbssas)})", &key, &domain, &windows);
    data.invoke_key = key;
    data.service_domain = domain;
    GVariantIter iter;
    g_variant_iter_init(&iter, windows);
    guint64 page_id = 0;
    GVariant* patterns = nullptr;
    gboolean local = FALSE;
    const char* base = nullptr;
    const char* local_host = nullptr;
    GVariant* protocols = nullptr;
    while (
        g_variant_iter_next(&iter, "{t(@asb&s&s@as)}", &page_id, &patterns, &local, &base, &local_host, &protocols)) {
        // g_variant_iter_next gives new references on each pass, so each pass releases its own.
        g_autoptr(GVariant) owned_patterns = patterns;
        g_autoptr(GVariant) owned_protocols = protocols;
        // If a page id occurs twice, the later entry wins.
        data.trusted_origins.insert_or_assign(
            page_id,
            permissions::TrustedOrigins{Strings(patterns), local != FALSE, base, local_host, Strings(protocols)});
    }
    return data;
}

}  // namespace quenlith::webview::gtk::web_process
