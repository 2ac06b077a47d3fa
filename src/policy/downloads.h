// Which downloads are saved. Only the service saves files to the user's
// disk; the adapters report what their engine says of a download's start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlith::policy {

struct DownloadStart {
    std::string_view address;             // what is to be saved
    std::optional<std::string> referer;   // the engine's Referer of the request, when it has one
    // Whether a data: address may be saved: only where no frame but the
    // service's could have made the link (the adapter knows).
    bool data_allowed = false;
};

// An http(s) address on the service (or a blob: the service made), asked for
// by a service document when the engine names one; data: as allowed.
bool AdmitDownload(const DownloadStart& start, std::string_view service_domain);

// The line written when a download is refused.
void WriteDownloadRefused(std::string_view address);

}  // namespace quenlith::policy
