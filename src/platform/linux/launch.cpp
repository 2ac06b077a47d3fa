#include "platform/launch.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <array>

#include "platform/linux/session_bus.h"

namespace quenlith::platform {

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A path as a file:// URI; relative paths resolve against the current folder.
std::string FileUri(const std::string& path) {
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    g_autofree char* uri = g_file_get_uri(file);
    return uri ? std::string(uri) : std::string();
}

// Symbolic links to folders do not count: they open like files.
bool IsFolder(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<void> LaunchUri(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return Fail(TakeErrorMessage(error));
    return Ok();
}

Result<void> CallFileManager(const char* method, const std::vector<std::string>& uris) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
    auto reply = CallSessionBus(kFileManagerName, kFileManagerPath, kFileManagerName, method,
                                g_variant_new("(ass)", &list, ""), nullptr);
    if (!reply) return Fail(reply.error());
    return Ok();
}

}  // namespace

Result<void> LaunchDefault(std::string_view target_view) {
    if (HasNul(target_view)) return Fail("target contains a NUL character");
    const std::string target(target_view);
    if (target.empty()) return Fail("nothing to open: the target is empty");
    if (!g_utf8_validate(target.data(), static_cast<gssize>(target.size()), nullptr)) {
        return Fail("target is not valid UTF-8");
    }
    if (IsFolder(target)) {
        const std::string uri = FileUri(target);
        if (CallFileManager("ShowFolders", {uri})) return Ok();
        return LaunchUri(uri);
    }
    // Text with a scheme is a URL, never a relative path that happens to exist.
    if (g_uri_peek_scheme(target.c_str()) != nullptr) return LaunchUri(target);
    return LaunchUri(FileUri(target));
}

Result<void> LaunchWithProgram(std::string_view target, std::string_view program) {
    if (HasNul(target) || HasNul(program)) return Fail("arguments contain a NUL character");
    if (program.empty()) return Fail("no program named");
    std::string program_text(program);
    std::string target_text(target);
    std::array<char*, 3> argv = {program_text.data(), target_text.data(), nullptr};
    GError* error = nullptr;
    // Without DO_NOT_REAP_CHILD the program is started through an intermediate
    // child, so it is never left as a zombie of ours.
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr,
                       nullptr, nullptr, &error)) {
        return Fail(TakeErrorMessage(error));
    }
    return Ok();
}

Result<void> RevealItems(std::string_view folder, const std::vector<std::string>& items) {
    if (HasNul(folder)) return Fail("path contains a NUL character");
    std::vector<std::string> uris;
    uris.reserve(items.size());
    for (const auto& item : items) {
        if (HasNul(item)) return Fail("path contains a NUL character");
        uris.push_back(FileUri(item));
    }
    const std::string folder_uri = FileUri(std::string(folder));
    if (uris.empty()) uris.push_back(folder_uri);
    if (CallFileManager("ShowItems", uris)) return Ok();
    // Desktops without the file-manager interface still show the folder.
    return LaunchUri(folder_uri);
}

}  // namespace quenlith::platform
