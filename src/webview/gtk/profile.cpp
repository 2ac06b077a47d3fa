#include "webview/gtk/profile.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "policy/one_run.h"
#include "webview/gtk/gref.h"

namespace quenlith::webview::gtk {

namespace {

std::string Join(const char* base, const char* name) {
    g_autofree gchar* path = g_build_filename(base, name, nullptr);
    return std::string(path);
}

// The mode bits do not tell (a start as root, a read-only mount): try.
bool CanWriteIn(const std::string& folder, std::string& why) {
    std::string probe = Join(folder.c_str(), ".write-test-XXXXXX");
    const int fd = g_mkstemp_full(probe.data(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = g_strerror(errno);
        return false;
    }
    close(fd);
    g_unlink(probe.c_str());
    return true;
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
    return CanWriteIn(path, why);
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

std::string KeepTemporaryFolderWritable(const std::string& identifier) {
    const char* given = std::getenv("TMPDIR");
    const std::string current = given && *given ? given : P_tmpdir;
    std::string why;
    if (CanWriteIn(current, why)) return {};
    // The cache, else the runtime folder, else a private folder under the
    // system's temporary folder when TMPDIR named another.
    std::string chosen;
    const std::string cache = Join(g_get_user_cache_dir(), identifier.c_str());
    std::string unused;
    if (MakePrivateFolder(cache, unused) && MakePrivateFolder(Join(cache.c_str(), "tmp"), unused)) {
        chosen = Join(cache.c_str(), "tmp");
    }
    for (const char* base : {g_get_user_runtime_dir(), static_cast<const char*>(P_tmpdir)}) {
        if (!chosen.empty() || current == base) continue;
        std::string path = Join(base, "quenlith-tmp-XXXXXX");
        if (g_mkdtemp_full(path.data(), 0700) && CanWriteIn(path, unused)) chosen = path;
    }
    if (chosen.empty()) {
        std::fprintf(stderr, "quenlith: the temporary folder %s cannot be written (%s), nor one of the program's own\n",
                     current.c_str(), why.c_str());
        return {};
    }
    std::fprintf(stderr, "quenlith: the temporary folder %s cannot be written (%s); using %s\n", current.c_str(),
                 why.c_str(), chosen.c_str());
    setenv("TMPDIR", chosen.c_str(), 1);
    return chosen;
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

namespace {

constexpr char kShown[] = "shown\n";

// An abstract socket name (Linux): it always fits the 107 bytes of a socket
// address whatever the profile's path, leaves no file behind, and goes with
// the process. Made from the user and the profile's real path, so every
// start on one profile finds the same name.
std::string ListenerName(const std::string& data_folder) {
    char* real = realpath(data_folder.c_str(), nullptr);
    const std::string path = real ? real : data_folder;
    free(real);
    g_autofree gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, path.c_str(), -1);
    return "quenlith-" + std::to_string(getuid()) + "-" + std::string(digest).substr(0, 32);
}

GSocketAddress* ListenerAddress(const std::string& name) {
    return g_unix_socket_address_new_with_type(name.c_str(), static_cast<gint>(name.size()),
                                               G_UNIX_SOCKET_ADDRESS_ABSTRACT);
}

// Any local user can reach an abstract name: only this user's processes count.
bool PeerIsThisUser(GSocket* socket) {
    g_autoptr(GCredentials) peer = g_socket_get_credentials(socket, nullptr);
    return peer && g_credentials_get_unix_user(peer, nullptr) == getuid();
}

// Asks the run that holds the profile to show its window: true once it said it did.
bool AskToShow(const std::string& name) {
    g_autoptr(GSocketClient) client = g_socket_client_new();
    // A stopped run accepts, and never answers.
    g_socket_client_set_timeout(client, static_cast<guint>(policy::kAnswerWithin.count()));
    g_autoptr(GSocketAddress) address = ListenerAddress(name);
    g_autoptr(GSocketConnection) connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    if (!connection || !PeerIsThisUser(g_socket_connection_get_socket(connection))) return false;
    char answer[sizeof kShown] = {};
    gsize got = 0;
    g_input_stream_read_all(g_io_stream_get_input_stream(G_IO_STREAM(connection)), answer, sizeof answer - 1, &got,
                            nullptr, nullptr);
    return got == sizeof kShown - 1 && std::strcmp(answer, kShown) == 0;
}

}  // namespace

ProfileClaim ClaimProfile(const std::string& data_folder, LaterStarts& later) {
    if (data_folder.empty()) return ProfileClaim::Ours;   // nothing is kept: nothing to guard
    const std::string lock_path = Join(data_folder.c_str(), "instance.lock");
    const std::string name = ListenerName(data_folder);
    // Held for the life of the process; not inherited by the engine's helpers.
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return ProfileClaim::Ours;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return AskToShow(name) ? ProfileClaim::HeldByAnotherRun : ProfileClaim::HeldByARunNotAnswering;
    }
    // Earlier versions listened on a file here; a cut name could be left behind.
    g_unlink(Join(data_folder.c_str(), "instance.socket").c_str());
    later.service = GRef<GSocketService>::Adopt(g_socket_service_new());
    GSocketService* service = later.service.get();
    g_autoptr(GSocketAddress) address = ListenerAddress(name);
    g_autoptr(GError) error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
        // Guarded by the lock still, but a later start cannot reach this run.
        std::fprintf(stderr, "quenlith: cannot listen for later starts on this profile (%s): they will say it is "
                             "not answering\n", error ? error->message : "");
        return ProfileClaim::Ours;
    }
    g_signal_connect(service, "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*,
                                    gpointer data) -> gboolean {
                         if (!PeerIsThisUser(g_socket_connection_get_socket(connection))) return FALSE;
                         if (const auto& show = static_cast<LaterStarts*>(data)->show) show();
                         // Said once shown; a few bytes into a fresh connection never block.
                         g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), kShown,
                                                   sizeof kShown - 1, nullptr, nullptr, nullptr);
                         return FALSE;
                     }),
                     &later);
    g_socket_service_start(service);
    return ProfileClaim::Ours;
}

}  // namespace quenlith::webview::gtk
