#include "shell/navigation_policy.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "build_constants.h"
#include "policy/hand_off.h"
#include "policy/top_documents.h"
#include "services/opener/system_opener.h"
#include "url/schemes.h"

namespace quenlith::shell {

std::optional<std::string_view> AdmitHandOff(HandOffGate& gate, const webview::NavigationContext& how,
                                             Clock::time_point now) {
    if (how.gesture > gate.spent_gesture) {
        gate.spent_gesture = how.gesture;
        return std::nullopt;
    }
    if (!how.from_service_document) {
        return how.gesture ? "that user action has already opened something"
                           : "no user action asked for it";
    }
    while (!gate.unprompted.empty() && now - gate.unprompted.front() >= HandOffGate::kUnpromptedWindow) {
        gate.unprompted.pop_front();
    }
    if (gate.unprompted.size() >= HandOffGate::kUnpromptedLimit) return "too many without a user action";
    gate.unprompted.push_back(now);
    return std::nullopt;
}

bool DecideNavigation(const url::Url& target, const webview::NavigationContext& how, std::string_view service_domain,
                      HandOffGate& gate, const OpenUrlFn& open, Clock::time_point now) {
    if (policy::StaysInWindow(target, service_domain)) return true;
    const std::string text(target.href());
    if (how.redirect && !url::IsHttpScheme(target.scheme())) {
        // A server may send the page elsewhere on the web, never into a local file or program.
        std::fprintf(stderr, "quenlith: refused a redirect to %s\n", text.c_str());
        return false;
    }
    if (!url::IsHandOffScheme(target.scheme())) {
        std::fprintf(stderr, "quenlith: failed to open %s in system browser: %s: URLs are not handed to the system\n",
                     text.c_str(), std::string(target.protocol()).c_str());
        return false;
    }
    if (auto refused = AdmitHandOff(gate, how, now)) {
        std::fprintf(stderr, "quenlith: did not open %s in system browser: %s\n", text.c_str(),
                     std::string(*refused).c_str());
        return false;
    }
    const std::string handed = policy::HandOffAddress(target);
    if (auto opened = open(handed); !opened) {
        std::fprintf(stderr, "quenlith: failed to open %s in system browser: %s\n", handed.c_str(),
                     opened.error().message.c_str());
    }
    return false;
}

bool NavigationPolicy::operator()(const url::Url& target, const webview::NavigationContext& how) const {
    return DecideNavigation(target, how, build::kServiceDomain, *gate, open);
}

Result<OpenUrlFn> OpenerOf(const AppHandle& app) {
    if (!app->HasService("opener")) return Fail("the system opener is not registered");
    return OpenUrlFn([](std::string_view text) { return opener::OpenUrl(text, std::nullopt); });
}

}  // namespace quenlith::shell
