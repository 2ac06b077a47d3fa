/*
 * Builds the toast document for the template version that the platform reports and passes it on
 * for delivery.
 */
#include "services/notification/show_toast.h"

#include "platform/show_toast.h"
#include "services/notification/toast_document.h"

namespace quenlith::notification {

Result<void> ShowToast(const ToastRequest& request) {
    // A view into the string that `request` holds, valid throughout this call; it stays unset when
    // no sound was given.
    std::optional<std::string_view> sound;
    if (request.sound) sound = *request.sound;
    const std::string document =
        ToastDocument(request.title, request.body, sound, platform::ToastTemplateVersion());
    return platform::ShowToastDocument(document, request.identity,
                                       platform::ToastSender{request.product_name, request.identifier});
}

}  // namespace quenlith::notification
