/*
 * Decides whether a download may be saved, and names and records the partial files of those in
 * progress. Where the engine names no initiator, Note must have run for each navigation before
 * StartOf builds the DownloadStart that AdmitDownload judges. Partial names and the record are
 * checked by form alone; nothing here touches the disk.
 */
#include "policy/downloads.h"

#include <cstdio>

#include "policy/service_documents.h"
#include "url/url.h"

namespace quenlith::policy {

namespace {

// The engine may name a download's address without the fragment its navigation had.
std::string_view WithoutFragment(std::string_view address) { return address.substr(0, address.find('#')); }

}  // namespace

bool AdmitDownload(const DownloadStart& start, std::string_view service_domain) {
    auto source = url::Parse(start.address);
    if (!source) return false;
    if (source->scheme() == "data") return start.data_allowed;
    // Comes before the user action is looked at, so a click cannot admit an address off the
    // service.
    if (!IsServiceDocument(*source, service_domain)) return false;
    // A blob: address names the origin that made it, which only the service's documents have.
    if (source->scheme() == "blob" || start.user_action) return true;
    // Without a user action only the service's own documents may start one.
    if (start.fetch_site) return *start.fetch_site != "cross-site";
    return start.referer && IsServiceDocument(*start.referer, service_domain);
}

void NavigationsBeforeDownloads::Note(std::string address, std::string referer, bool user_action,
                                      Clock::time_point now) {
    // StartOf cuts its argument the same way, so the two compare equal whichever of them had a
    // fragment.
    address.resize(WithoutFragment(address).size());
    recent_.push_back({std::move(address), std::move(referer), user_action, now});
    while (recent_.size() > kKept || (!recent_.empty() && now - recent_.front().at > kKeptFor)) recent_.pop_front();
}

DownloadStart NavigationsBeforeDownloads::StartOf(std::string_view address, Clock::time_point now) const {
    // Newest first, so a repeated address answers with its latest Referer and user flag.
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
        // The age is tested again because old entries are dropped only when Note runs.
        if (it->address != WithoutFragment(address) || now - it->at > kKeptFor) continue;
        return {address, std::nullopt, it->referer, it->user_action, false};
    }
    // With the address as its own Referer, AdmitDownload's last check asks whether that address is
    // the service's.
    return {address, std::nullopt, std::string(address), false, false};
}

std::string PartialFileName(std::string_view name, std::uint32_t tag) {
    // Eight digits and the terminating null: "a.pdf" with tag 42 gives ".a.pdf.0000002a.part".
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(tag));
    return "." + std::string(name) + "." + hex + ".part";
}

bool IsPartialFileName(std::string_view file_name) {
    constexpr std::string_view kEnd = ".part";
    constexpr std::size_t kTag = 8;
    // "." + at least one byte + "." + tag + ".part"
    if (file_name.size() < 1 + 1 + 1 + kTag + kEnd.size() || file_name.front() != '.' ||
        file_name.find('/') != std::string_view::npos || !file_name.ends_with(kEnd)) {
        return false;
    }
    // Counted from the end, since the name itself may contain dots.
    const std::string_view tag = file_name.substr(file_name.size() - kEnd.size() - kTag, kTag);
    const bool hex = tag.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    return hex && file_name[file_name.size() - kEnd.size() - kTag - 1] == '.';
}

std::string WritePartialRecord(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& path : paths) {
        // A path holding a newline would read back as two lines, so it is left out.
        if (path.find('\n') == std::string::npos) out += path + "\n";
    }
    return out;
}

std::vector<std::string> ReadPartialRecord(std::string_view text) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is still read, and the emptied text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t slash = line.rfind('/');
        if (line.starts_with('/') && IsPartialFileName(line.substr(slash + 1))) paths.emplace_back(line);
    }
    return paths;
}

void WriteDownloadRefused(std::string_view address) {
    std::fprintf(stderr, "quenlith: refused a download of %s: the service did not start it\n",
                 std::string(address).c_str());
}

}  // namespace quenlith::policy
