// Downloads: a response the view cannot show, or a link with `download`,
// from an allowed page is saved to the user's download folder under its
// suggested name, never overwriting ("name (1).ext"), written to a hidden
// temporary name and given its final name only when complete. A desktop
// notification says when it is done or failed. A download the service did
// not start is cancelled with one line on standard error. The partial files
// in progress are listed in a record in the profile: the end of a run
// (closed or signalled) cancels its downloads and removes them, and the next
// start removes those a killed run left behind.
#include <glib/gstdio.h>


#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/save_file.h"
#include "policy/downloads.h"
#include "webview/gtk/request_headers.h"
#include "webview/gtk/runtime.h"

namespace quenlith::webview::gtk {

namespace {

struct DownloadInfo {
    Runtime* runtime = nullptr;  // outlives every download
    std::string folder;
    std::string name;       // suggested, made safe
    std::string temp_path;
    bool failed = false;
    bool refused = false;
};

constexpr char kInfoKey[] = "quenlith-download";
// The engine writes a download to its destination plus this, and renames it when complete.
constexpr char kEnginePartSuffix[] = ".wkdownload";
constexpr char kRecordName[] = "downloads-in-progress";

DownloadInfo* InfoOf(WebKitDownload* download) { return AttachedData<DownloadInfo>(download, kInfoKey); }

std::string DownloadFolder() {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    g_autofree gchar* path = dir ? g_strdup(dir) : g_build_filename(g_get_home_dir(), "Downloads", nullptr);
    std::string out(path);
    g_mkdir_with_parents(out.c_str(), 0755);
    return out;
}

// Only a plain file name, never a path the server chose.
std::string SafeName(const char* suggested) {
    std::string name = suggested ? suggested : "";
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    std::string out;
    for (unsigned char c : name) out += (c < 0x20 || c == 0x7f) ? '_' : static_cast<char>(c);
    while (!out.empty() && out.front() == '.') out.erase(out.begin());
    return out.empty() ? "download" : out;
}

std::string Join(const std::string& folder, const std::string& name) {
    g_autofree gchar* path = g_build_filename(folder.c_str(), name.c_str(), nullptr);
    return std::string(path);
}

// Downloads in progress (the runtime's): for the record, and to cancel at the end of the run.
std::string RecordPath(const Runtime& runtime) {
    const std::string& profile = runtime.profile.data;
    return profile.empty() ? std::string() : Join(profile, kRecordName);
}

// Rewritten whenever a partial file is made or goes; no file while none is.
void WriteRecord(const Runtime& runtime) {
    const std::string record = RecordPath(runtime);
    if (record.empty()) return;
    std::vector<std::string> paths;
    for (const auto& download : runtime.downloads) {
        if (DownloadInfo* info = InfoOf(download.get()); info && !info->temp_path.empty()) {
            paths.push_back(info->temp_path);
        }
    }
    if (paths.empty()) {
        g_unlink(record.c_str());
        return;
    }
    const std::string text = policy::WritePartialRecord(paths);
    g_file_set_contents_full(record.c_str(), text.data(), static_cast<gssize>(text.size()),
                             G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

void RemovePartial(const std::string& path) {
    if (path.empty()) return;
    g_unlink(path.c_str());
    g_unlink((path + kEnginePartSuffix).c_str());
}

void Forget(Runtime& runtime, WebKitDownload* download) {
    auto& running = runtime.downloads;
    const auto gone = std::remove_if(running.begin(), running.end(),
                                     [download](const auto& item) { return item.get() == download; });
    if (gone == running.end()) return;
    running.erase(gone, running.end());
    WriteRecord(runtime);
}

void Notify(const Runtime& runtime, const std::string& title, const std::string& body) {
    if (const auto& notify = runtime.notify) notify(title, body);
}

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
    DownloadInfo* info = InfoOf(download);
    if (!info) return FALSE;
    info->folder = DownloadFolder();
    info->name = SafeName(suggested);
    // ".<name>.xxxxxxxx.part" must fit the file system's name limit too.
    const std::string stem = platform::FitFileName(info->name, platform::kMaxFileNameBytes - 15);
    info->temp_path = Join(info->folder, policy::PartialFileName(stem, g_random_int()));
    WriteRecord(*info->runtime);
    g_autofree gchar* uri = g_filename_to_uri(info->temp_path.c_str(), nullptr, nullptr);
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    return TRUE;
}

void OnFailed(WebKitDownload* download, GError* error, gpointer) {
    DownloadInfo* info = InfoOf(download);
    if (!info) return;
    info->failed = true;
    RemovePartial(info->temp_path);
    Forget(*info->runtime, download);
    if (info->refused) return;
    std::fprintf(stderr, "quenlith: download of %s failed: %s\n", info->name.c_str(), error ? error->message : "");
    Notify(*info->runtime, "Download failed",
           info->name + (error ? std::string(": ") + error->message : std::string()));
}

void OnFinished(WebKitDownload* download, gpointer) {
    DownloadInfo* info = InfoOf(download);
    if (!info || info->failed) return;
    auto saved = platform::MoveIntoPlace(info->temp_path, info->folder, info->name);
    Forget(*info->runtime, download);
    if (saved) {
        Notify(*info->runtime, "Download complete", *saved);
        return;
    }
    g_unlink(info->temp_path.c_str());
    std::fprintf(stderr, "quenlith: download of %s could not be saved in %s: %s\n", info->name.c_str(),
                 info->folder.c_str(), saved.error().message.c_str());
    Notify(*info->runtime, "Download failed", info->name + ": could not be saved in " + info->folder);
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto& runtime = *static_cast<Runtime*>(data);
    DownloadInfo* info = AttachData(download, kInfoKey, std::make_unique<DownloadInfo>());
    info->runtime = &runtime;
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(OnFailed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(OnFinished), nullptr);

    // Only the service saves files: its own addresses, blobs its pages made,
    // data: links (frames from other origins cannot click those: frame_guard.js),
    // and nothing a foreign document asked for.
    Window* window = WindowOf(webkit_download_get_web_view(download));
    WebKitURIRequest* request = webkit_download_get_request(download);
    if (!window || !DownloadIsFromService(*window, request, true)) {
        policy::WriteDownloadRefused(request ? webkit_uri_request_get_uri(request) : "");
        info->refused = true;
        webkit_download_cancel(download);
        return;
    }
    runtime.downloads.push_back(GRef<WebKitDownload>::Share(download));
}

}  // namespace

bool DownloadIsFromService(const Window& window, WebKitURIRequest* request, bool data_allowed) {
    auto header = [request](const char* name) {
        const char* value = RequestHeader(request, name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    policy::DownloadStart start;
    start.address = uri ? uri : "";
    start.fetch_site = header("Sec-Fetch-Site");
    start.referer = header("Referer");
    // A navigation that ends as a download was asked about first, with its user action.
    start.user_action = window.navigation.StartOfDownload(start.address).user_action;
    start.data_allowed = data_allowed;
    return policy::AdmitDownload(start, window.options.service_domain);
}

void ConnectDownloads(Runtime& runtime) {
    g_signal_connect(runtime.context.get(), "download-started", G_CALLBACK(OnDownloadStarted), &runtime);
}

void RemoveDownloadLeftovers(Runtime& runtime) {
    const std::string record = RecordPath(runtime);
    if (record.empty()) return;
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(record.c_str(), &text, &length, nullptr)) return;
    for (const std::string& path : policy::ReadPartialRecord(std::string_view(text, length))) RemovePartial(path);
    g_free(text);
    g_unlink(record.c_str());
}

void CancelDownloads(Runtime& runtime) {
    for (auto& download : std::exchange(runtime.downloads, {})) {
        DownloadInfo* info = InfoOf(download.get());
        if (!info) continue;
        info->failed = true;   // no notice: the user ended the run
        webkit_download_cancel(download.get());
        RemovePartial(info->temp_path);
    }
    WriteRecord(runtime);
}

}  // namespace quenlith::webview::gtk
