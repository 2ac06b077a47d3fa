#include "shell/navigation_policy.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "build_constants.h"
#include "services/opener/system_opener.h"

namespace quenlith::shell {

namespace {

bool StaysInWindow(const url::Url& target, std::string_view domain) {
    const std::string_view scheme = target.scheme();
    if (scheme == "https" || scheme == "http") {
        if (!target.has_host()) return false;
        const std::string_view host = target.hostname();
        if (host == domain) return true;
        // Host ends with "." + domain, compared without building the suffix.
        return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
    }
    return scheme == "blob" || scheme == "data" || scheme == "about";
}

}  // namespace

bool IsHandOffScheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

bool DecideNavigation(const url::Url& target, std::string_view service_domain, const OpenUrlFn& open) {
    if (StaysInWindow(target, service_domain)) return true;
    const std::string text(target.href());
    if (!IsHandOffScheme(target.scheme())) {
        std::fprintf(stderr, "quenlith: failed to open %s in system browser: %s: URLs are not handed to the system\n",
                     text.c_str(), std::string(target.protocol()).c_str());
        return false;
    }
    if (auto opened = open(text); !opened) {
        std::fprintf(stderr, "quenlith: failed to open %s in system browser: %s\n", text.c_str(),
                     opened.error().message.c_str());
    }
    return false;
}

bool NavigationPolicy::operator()(const url::Url& target) const {
    return DecideNavigation(target, build::kServiceDomain, [this](std::string_view text) -> Result<void> {
        if (!app->HasService("opener")) {
            std::fprintf(stderr, "quenlith: the system opener is not registered\n");
            std::abort();
        }
        return opener::OpenUrl(text, std::nullopt);
    });
}

}  // namespace quenlith::shell
