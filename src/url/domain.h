// Whether an address belongs to a registrable domain: the one test behind
// "is this the service?" wherever the program asks it.
#pragma once

#include <string_view>

#include "url/url.h"

namespace quenlith::url {

// `host` (serialised: lower case, ASCII) is `domain` itself or ends with a
// full stop followed by `domain`. Byte comparisons only.
bool HostIsOnDomain(std::string_view host, std::string_view domain);

// An http(s) address whose host is on `domain`, or a blob: address made by
// such a document (its inner origin). Nothing else counts.
bool DocumentIsOnDomain(const Url& address, std::string_view domain);

}  // namespace quenlith::url
