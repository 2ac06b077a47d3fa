// Delivery of one toast document to the desktop's notification system.
// Windows loads the text with XmlDocument.LoadXml and shows it with a toast
// notifier; Linux parses it with libxml2 and sends it to the freedesktop
// notification server on the session bus.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quenlith::platform {

struct ToastSender {
    std::string app_name;   // the product name
    std::string app_icon;   // an icon name; the identifier
};

// The Windows major version that chooses the toast template. Other systems
// report 10, so their documents use the current template.
unsigned ToastTemplateVersion();

// Shows `document` under `identity` and waits 10 ms. A document the toast
// system would not load is refused and nothing is shown. Never throws; a
// server that does not answer fails after a bounded wait.
Result<void> ShowToastDocument(std::string_view document, std::string_view identity, const ToastSender& sender);

}  // namespace quenlith::platform
