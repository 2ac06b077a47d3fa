#include "policy/downloads.h"

#include <cstdio>

#include "policy/service_documents.h"
#include "url/url.h"

namespace quenlith::policy {

bool AdmitDownload(const DownloadStart& start, std::string_view service_domain) {
    auto source = url::Parse(start.address);
    if (!source) return false;
    if (source->scheme() == "data") return start.data_allowed;
    if (!IsServiceDocument(*source, service_domain)) return false;
    // A blob: address names the origin that made it, which only the service's documents have.
    if (source->scheme() == "blob" || start.user_action) return true;
    // Without a user action only the service's own documents may start one.
    if (start.fetch_site) return *start.fetch_site != "cross-site";
    return start.referer && IsServiceDocument(*start.referer, service_domain);
}

void WriteDownloadRefused(std::string_view address) {
    std::fprintf(stderr, "quenlith: refused a download of %s: the service did not start it\n",
                 std::string(address).c_str());
}

}  // namespace quenlith::policy
