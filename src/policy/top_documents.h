// Which top-level documents may stand in the window. The rules do not depend
// on the web engine: each adapter asks them at the points its engine offers
// (before a navigation, on the answer, at the commit).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace quenlith::policy {

// What the navigation handler decides: the service's hosts over http(s), and
// blob:, data: and about: addresses, stay in the window; everything else is
// refused (and may be handed to the desktop).
bool StaysInWindow(const url::Url& target, std::string_view service_domain);

// Refusals that come before the navigation handler is asked, whatever it
// would say: an address that does not parse, one with a user name or
// password (also on the service: it is how a foreign host hides behind the
// service's name), and a blob: made by another site. The reason, or nullopt.
std::optional<std::string> RefusedBeforeAsking(std::string_view text, const url::Url* target,
                                               std::string_view service_domain);

// The stricter test of a document about to become (or just become) the
// window's page: the service's own over https (a blob: by the origin that
// made it; plain http is upgraded before it loads, so it never gets here), or
// the about:/data: page that the service's own document asked for
// (`asked_by_service`, the exact address; empty when none).
bool MayBeWindowPage(const url::Url& target, std::string_view text, std::string_view service_domain,
                     std::string_view asked_by_service);

// A page of another site (a frame inside the service's page, as its Referer
// names it) does not move the window to the service without a user action,
// as browsers block it: otherwise a frame could swap the app for any page of
// the service, or for an address of it that does not resolve. The reason
// when `target` is refused for that, or nullopt.
std::optional<std::string> RefusedForeignMove(const url::Url& target, std::string_view referer, bool user_action,
                                              std::string_view service_domain);

// Why a document is kept from being the window's page.
std::string NotShownReason(std::string_view text);

}  // namespace quenlith::policy
