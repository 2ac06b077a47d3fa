// What is handed to the desktop's default handler for a refused navigation.
#pragma once

#include <string>

#include "url/url.h"

namespace quenlith::policy {

// The address as it is handed off. A mailto: address loses its attach and
// attachment parameters (any letter case): some mail programs attach the
// local files they name, which would let a page mail the user's files away.
std::string HandOffAddress(const url::Url& target);

}  // namespace quenlith::policy
