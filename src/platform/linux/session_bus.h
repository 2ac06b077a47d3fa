// Calls on the desktop session bus with a bounded wait.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace quenlith::platform {

// A bounded wait: a hung server must not hold a thread for ever.
inline constexpr int kBusCallTimeoutMs = 5000;

// A reply that can travel in a Result (g_autoptr cannot).
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Calls `method` and returns the reply. `parameters` is consumed when
// floating. Errors carry GLib's message.
Result<VariantPtr> CallSessionBus(const char* bus_name, const char* object_path, const char* interface_name,
                                 const char* method, GVariant* parameters, const GVariantType* reply_type);

// GLib's message for `error`, which is freed.
std::string TakeErrorMessage(GError* error);

}  // namespace quenlith::platform
