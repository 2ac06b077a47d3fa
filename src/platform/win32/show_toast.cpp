#include "platform/show_toast.h"

namespace quenlith::platform {

// Windows Runtime toasts (XmlDocument.LoadXml, ToastNotifier.Show through
// RoGetActivationFactory) are not part of the cross-built program yet: the
// command reports that instead of showing nothing silently.
Result<void> ShowToastDocument(std::string_view, std::string_view, const ToastSender&) {
    return Fail("Windows toast notifications are not available in this build");
}

}  // namespace quenlith::platform
