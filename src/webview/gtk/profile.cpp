#include "webview/gtk/profile.h"

#include <fcntl.h>
#include <ftw.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>

#include "webview/gtk/gref.h"

namespace quenlith::webview::gtk {

namespace {

std::string Join(const char* base, const char* name) {
    g_autofree gchar* path = g_build_filename(base, name, nullptr);
    return std::string(path);
}

// The folder exists, is the user's alone (0700: it holds sign-ins and the
// list of sites visited) and can be written; else `why` says what is wrong.
bool MakePrivateFolder(const std::string& path, std::string& why) {
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
        why = g_strerror(errno);
        return false;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = "not a folder";
        return false;
    }
    // Made by an earlier version with the default mode: close it now.
    if ((info.st_mode & 077) != 0) g_chmod(path.c_str(), static_cast<int>(info.st_mode & 0700));
    // The mode bits do not tell (a start as root, a read-only mount): try.
    std::string probe = Join(path.c_str(), ".write-test-XXXXXX");
    const int fd = g_mkstemp_full(probe.data(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = g_strerror(errno);
        return false;
    }
    close(fd);
    g_unlink(probe.c_str());
    return true;
}

}  // namespace

std::string MakeTemporaryFolder(const char* name_template, std::string& why) {
    // The user's runtime folder (private, emptied at log-out) where there is one.
    const std::string runtime = g_get_user_runtime_dir();
    if (runtime != g_get_user_cache_dir()) {
        std::string path = Join(runtime.c_str(), name_template);
        if (g_mkdtemp_full(path.data(), 0700)) return path;
    }
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* path = g_dir_make_tmp(name_template, &error);   // 0700
    if (!path) {
        why = error ? error->message : "cannot make a temporary folder";
        return {};
    }
    return std::string(path);
}

void RemoveFolderTree(const std::string& path) {
    if (path.empty()) return;
    nftw(
        path.c_str(),
        [](const char* entry, const struct stat*, int, struct FTW*) {
            remove(entry);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

ProfileFolders PrepareProfile(const std::string& identifier) {
    ProfileFolders folders;
    std::string why;
    folders.data = Join(g_get_user_data_dir(), identifier.c_str());
    if (!MakePrivateFolder(folders.data, why)) {
        std::fprintf(stderr, "quenlith: cannot write %s (%s): sign-ins and site data are not kept after this run\n",
                     folders.data.c_str(), why.c_str());
        folders.data.clear();
    }
    folders.cache = Join(g_get_user_cache_dir(), identifier.c_str());
    if (!MakePrivateFolder(folders.cache, why)) {
        std::string temporary_why;
        std::string temporary = MakeTemporaryFolder("quenlith-cache-XXXXXX", temporary_why);
        std::fprintf(stderr, "quenlith: cannot write %s (%s): %s%s\n", folders.cache.c_str(), why.c_str(),
                     temporary.empty() ? "nothing is cached: " : "the cache is kept for this run only in ",
                     temporary.empty() ? temporary_why.c_str() : temporary.c_str());
        folders.cache = temporary;
        folders.temporary_cache = !temporary.empty();
    }
    return folders;
}

void ForgetTemporaryCache(const ProfileFolders& folders) {
    if (folders.temporary_cache) RemoveFolderTree(folders.cache);
}

void RepairCookieStore(const std::string& path) {
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return;
    sqlite3* db = nullptr;
    std::string problem;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        std::string verdict;
        char* message = nullptr;
        rc = sqlite3_exec(
            db, "PRAGMA quick_check",
            [](void* out, int columns, char** values, char**) {
                auto& first = *static_cast<std::string*>(out);
                if (first.empty() && columns > 0 && values[0]) first = values[0];
                return 0;
            },
            &verdict, &message);
        if (rc != SQLITE_OK) problem = message ? message : sqlite3_errstr(rc);
        else if (verdict != "ok") problem = verdict;
        sqlite3_free(message);
    } else {
        problem = sqlite3_errstr(rc);
    }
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
        if (g_file_test(part.c_str(), G_FILE_TEST_EXISTS)) g_rename(part.c_str(), (aside + suffix).c_str());
    }
    std::fprintf(stderr,
                 "quenlith: the cookie store %s was damaged (%s); it was moved to %s and a new one started, "
                 "so earlier sign-ins are gone\n",
                 path.c_str(), problem.c_str(), aside.c_str());
}

ProfileClaim ClaimProfile(const std::string& data_folder, std::function<void()> on_another_start) {
    if (data_folder.empty()) return ProfileClaim::Ours;   // nothing is kept: nothing to guard
    const std::string lock_path = Join(data_folder.c_str(), "instance.lock");
    const std::string socket_path = Join(data_folder.c_str(), "instance.socket");
    // Held for the life of the process; not inherited by the engine's helpers.
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return ProfileClaim::Ours;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        // Ask the run that holds the profile to show its window; end either way.
        g_autoptr(GSocketClient) client = g_socket_client_new();
        g_socket_client_set_timeout(client, 2);
        g_autoptr(GSocketAddress) address = g_unix_socket_address_new(socket_path.c_str());
        g_autoptr(GSocketConnection) connection =
            g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
        if (connection) {
            g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), "show\n", 5, nullptr,
                                      nullptr, nullptr);
        }
        return ProfileClaim::HeldByAnotherRun;
    }
    g_unlink(socket_path.c_str());   // left by a run that ended without removing it
    static GRef<GSocketService> service = GRef<GSocketService>::Adopt(g_socket_service_new());
    g_autoptr(GSocketAddress) address = g_unix_socket_address_new(socket_path.c_str());
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr)) {
        return ProfileClaim::Ours;   // guarded, but a second run cannot ask for the window
    }
    static std::function<void()> show = std::move(on_another_start);
    g_signal_connect(service.get(), "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection*, GObject*, gpointer) -> gboolean {
                         if (show) show();
                         return FALSE;
                     }),
                     nullptr);
    g_socket_service_start(service.get());
    return ProfileClaim::Ours;
}

}  // namespace quenlith::webview::gtk
