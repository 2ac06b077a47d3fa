// Who may ask the user to sign in (HTTP authentication: an answer of 401
// with WWW-Authenticate). The engine's question looks the same whoever asks,
// and what the user types goes to the host that asked, so a frame of another
// site could ask for the service's password under the app's name. Only an
// origin the window trusts, asking while the window shows one of its own
// documents, gets the question, and the question names that host; any other
// request is cancelled without a word to the user, as the page's other
// dialogs are for documents the window does not trust.
#pragma once

#include <string>

#include "policy/permission_requests.h"
#include "url/url.h"

namespace quenlith::policy {

// `asker`: the origin that asks (the credentials go there); `page`: the
// window's top document; null when the engine's value cannot be read.
// A proxy's question is asked only over the window's own page.
bool MayAskToSignIn(const url::Url* asker, const url::Url* page, bool for_proxy,
                    const TrustedOriginTest& is_trusted);

// The host that asks, as the question names it: the port only when it is
// not the scheme's own.
std::string SignInHost(const url::Url& asker);

// The question's words.
struct SignInTexts {
    std::string title;         // "Sign in to quenlith.io"
    std::string instruction;   // "quenlith.io asks you to sign in"
    std::string detail;        // the site's own words (its realm) and a failed try
};
SignInTexts SignInQuestion(const std::string& host, const std::string& realm, bool for_proxy, bool retry);

}  // namespace quenlith::policy
