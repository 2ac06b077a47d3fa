#include "private_bus.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <signal.h>

namespace quenlith::testing {

namespace {

struct Daemon {
    GPid pid = 0;
    std::string address;
    std::string config_dir;
};

Daemon& TheDaemon() {
    static Daemon daemon;
    return daemon;
}

class BusEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        Daemon& d = TheDaemon();
        if (d.pid == 0) return;
        // The shared connection would otherwise end the process when the bus goes.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
        kill(d.pid, SIGTERM);
        g_spawn_close_pid(d.pid);
        d.pid = 0;
        unlink((d.config_dir + "/bus.conf").c_str());
        rmdir(d.config_dir.c_str());
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new BusEnvironment);

std::string StartDaemon() {
    char dir_template[] = "/tmp/quenlith-bus-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) return "";
    const std::string dir = dir_template;
    const std::string config = dir + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:tmpdir="
                          << dir
                          << "</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string config_arg = "--config-file=" + config;
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                    const_cast<char*>("--print-address"), const_cast<char*>("--nofork"), nullptr};
    GPid pid = 0;
    int out = -1;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid, nullptr,
                                  &out, nullptr, nullptr)) {
        unlink(config.c_str());
        rmdir(dir.c_str());
        return "";
    }
    std::string address;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') address += c;
    close(out);
    if (address.empty()) {
        kill(pid, SIGTERM);
        g_spawn_close_pid(pid);
        return "";
    }
    TheDaemon().pid = pid;
    TheDaemon().config_dir = dir;
    return address;
}

}  // namespace

std::string PrivateBusAddress() {
    static const std::string address = [] {
        std::string a = StartDaemon();
        if (!a.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", a.c_str(), 1);
        return a;
    }();
    return address;
}

RecordingServer::RecordingServer(std::string bus_name, std::string object_path, std::string interface_xml,
                                 std::string reply)
    : bus_name_(std::move(bus_name)),
      object_path_(std::move(object_path)),
      interface_xml_(std::move(interface_xml)),
      reply_(std::move(reply)) {
    if (PrivateBusAddress().empty()) return;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
}

RecordingServer::~RecordingServer() {
    if (!thread_.joinable()) return;
    g_main_context_invoke(
        context_, [](gpointer loop) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void RecordingServer::OnMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<RecordingServer*>(data);
    char* printed = g_variant_print(parameters, FALSE);
    {
        std::lock_guard lock(self->mutex_);
        self->calls_.push_back({method, printed});
    }
    g_free(printed);
    self->changed_.notify_all();
    GVariant* reply = g_variant_parse(nullptr, self->reply_.c_str(), nullptr, nullptr, nullptr);
    g_dbus_method_invocation_return_value(invocation, reply);
}

void RecordingServer::Run() {
    g_main_context_push_thread_default(context_);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        PrivateBusAddress().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml_.c_str(), nullptr);
    bool ok = false;
    guint registration = 0;
    if (connection != nullptr && node != nullptr && node->interfaces != nullptr && node->interfaces[0] != nullptr) {
        static const GDBusInterfaceVTable vtable = {&RecordingServer::OnMethodCall, nullptr, nullptr, {}};
        registration = g_dbus_connection_register_object(connection, object_path_.c_str(), node->interfaces[0],
                                                         &vtable, this, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", bus_name_.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 3000,
            nullptr, nullptr);
        if (owned != nullptr) {
            guint32 result = 0;
            g_variant_get(owned, "(u)", &result);
            ok = registration != 0 && result == 1;
            g_variant_unref(owned);
        }
    }
    {
        std::lock_guard lock(mutex_);
        started_ = true;
        ready_ = ok;
    }
    changed_.notify_all();
    if (ok) g_main_loop_run(loop_);
    if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (connection != nullptr) {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context_);
}

std::vector<RecordedCall> RecordingServer::WaitForCalls(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
    return calls_;
}

std::vector<RecordedCall> RecordingServer::Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace quenlith::testing
