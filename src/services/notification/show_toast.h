// One notification shown as a toast: the document is built here and handed
// to the platform's toast delivery.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quenlith::notification {

struct ToastRequest {
    std::string title;
    std::string body;
    std::optional<std::string> sound;
    std::string identity;      // ChooseToastIdentity
    std::string product_name;  // the sending application's name
    std::string identifier;    // the application identifier (its icon name)
};

// Builds the toast document and shows it. Runs on a worker thread; the
// caller discards the result.
Result<void> ShowToast(const ToastRequest& request);

}  // namespace quenlith::notification
