/*
 * Inspects the cookie database through short-lived read-only SQLite connections, so a missing file
 * is never created by looking. One function runs an integrity check and renames a damaged database
 * away together with its side files; the other reads the cookie table back and compares it with
 * the cookies it is given. They share no state: each call opens and closes its own connection.
 */
#include "webview/gtk/cookie_store.h"

#include <sqlite3.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace quenlith::webview::gtk {

void RepairCookieStore(const std::string& path) {
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return;
    sqlite3* db = nullptr;
    std::string problem;
    // SQLite reads little on opening, so a file that is no database usually fails only at the
    // check below.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        std::string verdict;
        char* message = nullptr;
        rc = sqlite3_exec(
            db, "PRAGMA quick_check",
            [](void* out, int columns, char** values, char**) {
                auto& first = *static_cast<std::string*>(out);
                // A healthy database yields the single row "ok"; a damaged one may yield many, and
                // the first is enough for the message.
                if (first.empty() && columns > 0 && values[0]) first = values[0];
                return 0;
            },
            &verdict, &message);
        // Copied into a string here because the message is freed just below.
        if (rc != SQLITE_OK) problem = message ? message : sqlite3_errstr(rc);
        else if (verdict != "ok") problem = verdict;
        sqlite3_free(message);
    } else {
        problem = sqlite3_errstr(rc);
    }
    // A failed open can still leave a handle, so both paths close it.
    sqlite3_close(db);
    // In use is not damaged.
    if (problem.empty() || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return;

    g_autoptr(GDateTime) now = g_date_time_new_now_local();
    g_autofree gchar* stamp = g_date_time_format(now, "%Y%m%d-%H%M%S");
    const std::string aside = path + ".damaged-" + stamp;
    if (g_rename(path.c_str(), aside.c_str()) != 0) {
        std::fprintf(stderr, "quenlith: the cookie store %s is damaged (%s) and cannot be moved aside: %s\n",
                     path.c_str(), problem.c_str(), g_strerror(errno));
        return;
    }
    // Its journal belongs to the damaged file, not to the next one.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string part = path + suffix;
        // The suffix goes after the new name, so SQLite still pairs these files with the moved
        // database.
        if (g_file_test(part.c_str(), G_FILE_TEST_EXISTS)) g_rename(part.c_str(), (aside + suffix).c_str());
    }
    std::fprintf(stderr,
                 "quenlith: the cookie store %s was damaged (%s); it was moved to %s and a new one started, "
                 "so earlier sign-ins are gone\n",
                 path.c_str(), problem.c_str(), aside.c_str());
}

std::optional<bool> StoreHolds(const std::string& path, const std::vector<StoredCookie>& cookies) {
    if (cookies.empty()) return true;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;   // never made: nothing was kept
    }
    // A short lock is waited out for up to 200 ms, which blocks the caller.
    sqlite3_busy_timeout(db, 200);
    std::vector<StoredCookie> stored;
    const int rc = sqlite3_exec(
        db, "SELECT name, value, host, path FROM moz_cookies",
        [](void* out, int columns, char** values, char**) {
            if (columns == 4) {
                auto text = [values](int i) { return std::string(values[i] ? values[i] : ""); };
                static_cast<std::vector<StoredCookie>*>(out)->push_back({text(0), text(1), text(2), text(3)});
            }
            return 0;
        },
        &stored, nullptr);
    sqlite3_close(db);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return std::nullopt;
    if (rc != SQLITE_OK) return false;   // no table: never written
    // All four fields must match, so a stored cookie with an old value counts as missing; extra
    // rows do not matter.
    return std::all_of(cookies.begin(), cookies.end(), [&stored](const StoredCookie& cookie) {
        return std::find(stored.begin(), stored.end(), cookie) != stored.end();
    });
}

}  // namespace quenlith::webview::gtk
