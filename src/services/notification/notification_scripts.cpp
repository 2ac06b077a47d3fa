/*
 * Serves the two embedded page scripts, the shim only after its platform placeholder has been
 * filled in.
 */
#include "services/notification/notification_scripts.h"

#include <string>

namespace quenlith::embedded {
extern const std::string_view kNotificationShimScript;
extern const std::string_view kNotificationPageApiScript;
}  // namespace quenlith::embedded

namespace quenlith::notification {

namespace {
constexpr std::string_view kPlatformPlaceholder = "__QUENLITH_PLATFORM_DESKTOP__";
}

std::string_view NotificationShimScript() {
    // Built once, on the first call, and kept until the program ends, so the returned view stays
    // valid.
    static const std::string script = [] {
        std::string text(embedded::kNotificationShimScript);
        for (auto at = text.find(kPlatformPlaceholder); at != std::string::npos;
             at = text.find(kPlatformPlaceholder, at)) {
            // The next search starts at the text just put in; it does not contain the placeholder,
            // so the loop ends.
            text.replace(at, kPlatformPlaceholder.size(), "true");
        }
        return text;
    }();
    return script;
}

std::string_view PageApiScript() { return embedded::kNotificationPageApiScript; }

}  // namespace quenlith::notification
