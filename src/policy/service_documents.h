// Which documents are the service's own. The service is an https
// application: a plain http answer on its hosts is what a network attacker
// serves, so http addresses there are upgraded before they load and a
// non-secure document never counts as the service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace quenlith::policy {

// An https document on the service's domain, or a blob: such a document made.
bool IsServiceDocument(const url::Url& address, std::string_view service_domain);
bool IsServiceDocument(std::string_view address, std::string_view service_domain);

// The https address to load instead of a plain http one on the service's
// domain (the port kept unless it is http's default); nullopt for any other.
std::optional<std::string> UpgradeToHttps(const url::Url& address, std::string_view service_domain);

}  // namespace quenlith::policy
