// The window shell's own page scripts.
#pragma once

#include <string>
#include <string_view>

namespace quenlith::host {

// The core page API (the first of the page API scripts).
std::string_view CorePageApiScript();

// The bridge's page side for one web view, with its labels written in. It
// holds no key: the adapter hands this run's key to the documents the window
// trusts (KeyScript where every document may have it).
std::string BridgeScript(std::string_view window_label, std::string_view webview_label);

// A document-creation script that gives the bridge script, which must run
// next, this run's key.
std::string KeyScript(std::string_view encoded_key);

}  // namespace quenlith::host
