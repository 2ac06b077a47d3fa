// A private D-Bus session bus for the tests of this process, and a small
// server on it that records the method calls it receives.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quenlith::testing {

// Starts dbus-daemon once per process (no service activation) and points
// DBUS_SESSION_BUS_ADDRESS at it. Empty when no daemon could be started.
std::string PrivateBusAddress();

struct RecordedCall {
    std::string method;
    std::string parameters;  // g_variant_print with type annotations off
};

// Owns `bus_name` on the private bus and answers every method of
// `interface_xml` at `object_path` with `reply` (a GVariant text, "()" for none),
// on a thread of its own with its own main context.
class RecordingServer {
public:
    RecordingServer(std::string bus_name, std::string object_path, std::string interface_xml, std::string reply);
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    bool ready() const { return ready_; }
    // Waits until at least `count` calls arrived or `timeout` passed.
    std::vector<RecordedCall> WaitForCalls(std::size_t count,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(3));
    std::vector<RecordedCall> Calls();

private:
    void Run();
    static void OnMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    std::string bus_name_, object_path_, interface_xml_, reply_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool ready_ = false;
    std::vector<RecordedCall> calls_;
};

}  // namespace quenlith::testing
