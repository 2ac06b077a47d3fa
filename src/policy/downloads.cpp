#include "policy/downloads.h"

#include <cstdio>

#include "url/domain.h"
#include "url/url.h"

namespace quenlith::policy {

bool AdmitDownload(const DownloadStart& start, std::string_view service_domain) {
    auto source = url::Parse(start.address);
    if (!source) return false;
    if (source->scheme() == "data") return start.data_allowed;
    if (!url::DocumentIsOnDomain(*source, service_domain)) return false;
    if (!start.referer) return true;
    auto from = url::Parse(*start.referer);
    return from && url::DocumentIsOnDomain(*from, service_domain);
}

void WriteDownloadRefused(std::string_view address) {
    std::fprintf(stderr, "quenlith: refused a download of %s: the service did not start it\n",
                 std::string(address).c_str());
}

}  // namespace quenlith::policy
