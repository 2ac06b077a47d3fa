#include "platform/linux/session_bus.h"

namespace quenlith::platform {

std::string TakeErrorMessage(GError* error) {
    if (error == nullptr) return "unknown error";
    std::string message = error->message != nullptr ? error->message : "unknown error";
    g_error_free(error);
    return message;
}

Result<VariantPtr> CallSessionBus(const char* bus_name, const char* object_path, const char* interface_name,
                                  const char* method, GVariant* parameters, const GVariantType* reply_type) {
    g_autoptr(GVariant) owned_parameters = parameters != nullptr ? g_variant_ref_sink(parameters) : nullptr;
    GError* error = nullptr;
    // The shared connection: created once per process, safe from any thread.
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return Fail(TakeErrorMessage(error));
    VariantPtr reply(g_dbus_connection_call_sync(bus, bus_name, object_path, interface_name, method, owned_parameters,
                                                 reply_type, G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr,
                                                 &error));
    if (!reply) return Fail(TakeErrorMessage(error));
    return reply;
}

}  // namespace quenlith::platform
