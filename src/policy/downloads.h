// Which downloads are saved. Only the service saves files to the user's
// disk, and a frame of another site never does without a user action, as in
// a browser. The adapters report what their engine says of a download's
// start; the decision rests on what a page can neither forge nor suppress.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlith::policy {

struct DownloadStart {
    std::string_view address;                 // what is to be saved
    // The request's Sec-Fetch-Site as the engine set it: "same-origin",
    // "same-site", "cross-site", or "none" for the user's own action. A page
    // can neither set nor drop it (unlike the Referer, which it can drop).
    std::optional<std::string> fetch_site;
    std::optional<std::string> referer;       // the Referer, when the engine sends no Sec-Fetch-Site
    bool user_action = false;                 // a real user action started it
    // Whether a data: address may be saved: only where no frame but the
    // service's could have made the link (the adapter knows).
    bool data_allowed = false;
};

// An https address on the service (or a blob: the service made), asked for
// by the service's own documents or by a user action; data: as allowed.
bool AdmitDownload(const DownloadStart& start, std::string_view service_domain);

// The line written when a download is refused.
void WriteDownloadRefused(std::string_view address);

// A file being downloaded is written under a hidden name beside its final
// place, ".<name>.<8 hex digits>.part", and gets its final name only when
// complete. Partial files are the program's own only when it recorded them
// as it made them: a run that ends (or is ended) cancels its downloads and
// removes their partial files, and the next start removes those that a run
// killed outright left behind, as listed in its record, never other files.
std::string PartialFileName(std::string_view name, std::uint32_t tag);
bool IsPartialFileName(std::string_view file_name);

// The record of partial files in progress: one absolute path a line. Reading
// keeps only absolute paths whose file name is a partial file's (a damaged or
// edited record names nothing else to remove).
std::string WritePartialRecord(const std::vector<std::string>& paths);
std::vector<std::string> ReadPartialRecord(std::string_view text);

// What an engine whose download event names no initiator (WebView2) still
// tells of a download's start. A download that a navigation turned into (a
// link without `download`, a form, an address change of the page or of a
// frame, a redirect) follows that navigation's start, whose Referer and user
// flag the adapter saw: the newest navigation to the same address speaks for
// it. A download that follows no navigation came from a link with
// `download`, which the engine honours only for an address of the link's own
// origin (else it navigates): its starter is a document of that origin. A
// data: address can come from any frame and is never admitted this way.
class NavigationsBeforeDownloads {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kKept = 32;
    static constexpr std::chrono::seconds kKeptFor{60};

    // A navigation of the page or of one of its frames is about to start.
    void Note(std::string address, std::string referer, bool user_action, Clock::time_point now = Clock::now());
    // The start of a download of `address` (which the result refers to).
    DownloadStart StartOf(std::string_view address, Clock::time_point now = Clock::now()) const;

private:
    struct Navigation {
        std::string address;
        std::string referer;
        bool user_action = false;
        Clock::time_point at;
    };
    std::deque<Navigation> recent_;
};

}  // namespace quenlith::policy
