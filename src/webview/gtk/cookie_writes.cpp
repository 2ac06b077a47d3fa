// The engine's network process writes each cookie change to the profile's
// store as it makes it, and says nothing when the write fails (a full disk,
// a profile gone read-only): the page keeps its sign-in for the run, and it
// is gone at the next. The engine reports no write error, so the store is
// read back a moment after cookies change: a cookie with an expiry that the
// engine holds and the store does not, twice in a row, is a write that
// failed. Said once on standard error.
#include <sys/statvfs.h>

#include <cstdio>
#include <string>
#include <vector>

#include "webview/gtk/cookie_store.h"
#include "webview/gtk/runtime.h"

namespace quenlith::webview::gtk {

namespace {

// The engine writes at once; this only lets a burst of changes settle.
constexpr guint kSettleSeconds = 1;
constexpr guint kAgainSeconds = 2;

void CheckSoon(CookieWatch& watch, guint seconds);

void Say(const CookieWatch& watch) {
    struct statvfs disk {};
    const bool full = statvfs(watch.folder.c_str(), &disk) == 0 && disk.f_bavail == 0;
    std::fprintf(stderr, "quenlith: the profile %s could not be written%s: sign-ins made now are not kept after this run\n",
                 watch.folder.c_str(), full ? " (its disk is full)" : "");
}

void OnCookies(GObject* object, GAsyncResult* result, gpointer data) {
    GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(object), result, nullptr);
    std::vector<StoredCookie> kept;
    g_autoptr(GDateTime) now = g_date_time_new_now_utc();
    for (GList* item = cookies; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        GDateTime* expires = soup_cookie_get_expires(cookie);
        if (!expires || g_date_time_compare(expires, now) <= 0) continue;   // ends with the run: never written
        kept.push_back({soup_cookie_get_name(cookie), soup_cookie_get_value(cookie), soup_cookie_get_domain(cookie),
                        soup_cookie_get_path(cookie)});
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));

    CookieWatch& watch = *static_cast<CookieWatch*>(data);
    const auto holds = StoreHolds(watch.store, kept);
    if (holds && *holds) {
        watch.misses = 0;
        return;
    }
    // In use, or behind by a change made since: looked at again.
    if (holds && ++watch.misses >= 2) {
        watch.said = true;
        return Say(watch);
    }
    CheckSoon(watch, kAgainSeconds);
}

// The watch is the runtime's, which outlives the loop's sources.
void CheckSoon(CookieWatch& watch, guint seconds) {
    if (watch.said || watch.timer) return;
    watch.timer = g_timeout_add_seconds(
        seconds,
        [](gpointer data) -> gboolean {
            auto& w = *static_cast<CookieWatch*>(data);
            w.timer = 0;
            webkit_cookie_manager_get_all_cookies(w.manager.get(), nullptr, OnCookies, &w);
            return G_SOURCE_REMOVE;
        },
        &watch);
}

}  // namespace

void WatchCookieWrites(Runtime& runtime, WebKitCookieManager* manager, const std::string& store,
                       const std::string& profile) {
    CookieWatch& watch = runtime.cookie_watch;
    watch.manager = GRef<WebKitCookieManager>::Share(manager);
    watch.store = store;
    watch.folder = profile;
    g_signal_connect(manager, "changed", G_CALLBACK(+[](WebKitCookieManager*, gpointer data) {
                         CheckSoon(*static_cast<CookieWatch*>(data), kSettleSeconds);
                     }),
                     &watch);
}

}  // namespace quenlith::webview::gtk
