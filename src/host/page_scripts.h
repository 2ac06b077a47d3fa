// The window shell's own page scripts.
#pragma once

#include <string>
#include <string_view>

namespace quenlith::host {

// The core page API (the first of the page API scripts).
std::string_view CorePageApiScript();

// The bridge's page side for one web view: this run's key and the labels are
// written into the embedded text.
std::string BridgeScript(std::string_view encoded_key, std::string_view window_label,
                         std::string_view webview_label);

}  // namespace quenlith::host
