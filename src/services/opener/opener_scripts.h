// The opener's page scripts.
#pragma once

#include <string_view>

namespace quenlith::opener {

// Sends qualifying link clicks to open_url; added by the service when links
// open on click.
std::string_view OpenerClickScript();

// The opener module of the global page API (a PageApiScripts slot).
std::string_view PageApiScript();

}  // namespace quenlith::opener
