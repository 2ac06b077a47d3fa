#include "policy/sign_in_requests.h"

namespace quenlith::policy {

namespace {

bool Trusted(const url::Url* address, const TrustedOriginTest& is_trusted) {
    // An address with a user name hides a host behind another name.
    return address && is_trusted && !address->has_credentials() && is_trusted(*address);
}

}  // namespace

bool MayAskToSignIn(const url::Url* asker, const url::Url* page, bool for_proxy,
                    const TrustedOriginTest& is_trusted) {
    if (!Trusted(page, is_trusted)) return false;
    // The proxy is the machine's, not a site: it is asked about over the
    // window's own page only, and named as the proxy.
    return for_proxy || Trusted(asker, is_trusted);
}

std::string SignInHost(const url::Url& asker) { return std::string(asker.host()); }

SignInTexts SignInQuestion(const std::string& host, const std::string& realm, bool for_proxy, bool retry) {
    SignInTexts texts;
    texts.title = "Sign in to " + host;
    texts.instruction = for_proxy ? "The proxy " + host + " asks you to sign in" : host + " asks you to sign in";
    if (!realm.empty()) texts.detail = (for_proxy ? "The proxy says: \u201c" : "The site says: \u201c") + realm + "\u201d";
    if (retry) {
        if (!texts.detail.empty()) texts.detail += "\n";
        texts.detail += "The user name or password was not accepted.";
    }
    return texts;
}

}  // namespace quenlith::policy
