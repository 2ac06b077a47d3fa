// The window shell's own page scripts.
#pragma once

#include <string>
#include <string_view>

#include "permissions/trusted_origins.h"

namespace quenlith::host {

// The core page API (the first of the page API scripts).
std::string_view CorePageApiScript();

// The bridge's page side for one web view, with its labels written in. It
// holds no key: the adapter hands this run's key to the documents the window
// trusts (KeyScript where the engine runs scripts in every document).
std::string BridgeScript(std::string_view window_label, std::string_view webview_label);

// A document-creation script, to run just before the bridge script in every
// document, that gives the bridge script this run's key only in documents
// `trusted` admits: the same answer as permissions::IsTrusted for the
// document's address, decided in the document itself from its own origin.
std::string KeyScript(std::string_view encoded_key, const permissions::TrustedOriginSet& trusted);

}  // namespace quenlith::host
