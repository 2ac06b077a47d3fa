// Which downloads are saved. Only the service saves files to the user's
// disk, and a frame of another site never does without a user action, as in
// a browser. The adapters report what their engine says of a download's
// start; the decision rests on what a page can neither forge nor suppress.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace quenlith::policy
