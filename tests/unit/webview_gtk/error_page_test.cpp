// The program's own page when the service cannot be reached.
#include <gtest/gtest.h>

#include "harness.h"

namespace quenlith::webview::testing {
namespace {

// A port where nothing listens yet (bound, so no one else takes it): a
// connection is refused until the test makes it listen.
struct ClosedPort {
    GSocket* socket = nullptr;
    unsigned port = 0;

    ClosedPort() {
        socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
        EXPECT_TRUE(g_socket_bind(socket, any_port, TRUE, nullptr));
        g_object_unref(any_port);
        g_object_unref(loopback);
        GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
        port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
        g_object_unref(bound);
    }
    ~ClosedPort() { g_object_unref(socket); }
    void Open(Server& server) {
        EXPECT_TRUE(g_socket_listen(socket, nullptr));
        server.Listen(socket);
    }
};

// Every top-level document tries the bridge as it starts (before the error
// page's content security policy, which forbids every fetch, is read), then
// tells the test what came back and what the document was: leaving for a
// foreign address is the one way out that policy leaves, and the window
// refuses it (handing it off, or saying why not). (At its start the error page's document
// still calls itself about:blank.)
std::string Probe(const std::string& report) {
    return "if (window === top) {"
           "  const answer = fetch('ipc://localhost/probe', {method: 'POST', body: 'from the page'})"
           "      .then(r => r.text(), () => 'refused');"
           "  const parsed = new Promise(done => addEventListener('DOMContentLoaded', done));"
           "  Promise.all([answer, parsed]).then(([text]) => location.replace('" + report +
           "?probe=' + encodeURIComponent(text) + '&title=' + encodeURIComponent(document.title)));"
           "}";
}

TEST(ErrorPage, ShowsTheProgramsPageWithoutBridgeAndComesBackByItself) {
    Server server;
    ClosedPort closed;
    const std::string address = "https://" + std::string(kServiceDomain) + ":" + std::to_string(closed.port) + "/app";
    server.Page("/app", "<title>the app</title>");
    const std::string report = server.Foreign("/report");
    TestWindow::Setup setup;
    setup.scripts = {Probe(report)};
    setup.bridge = [](const host::BridgeRequest& call, host::ReplyFn reply) {
        reply({200, "text/plain", "answered", call.origin});
        return host::BridgeOutcome::Answered;
    };
    const std::size_t from = StderrSize();
    TestWindow window(address, std::move(setup));
    const Seen& seen = window.seen();

    // The error page stands at the address that failed, and is the program's own.
    auto reported = [&](const char* probe) {
        std::vector<std::string> refused = seen.handed;
        const std::string said = StderrSince(from);
        for (auto at = said.find(report); at != std::string::npos; at = said.find(report, at + 1)) {
            refused.push_back(said.substr(at, said.find(' ', at) - at));
        }
        for (const std::string& sent : refused) {
            if (QueryValue(sent, "probe") == probe) return sent;
        }
        return std::string();
    };
    ASSERT_TRUE(WaitFor([&] { return !reported("refused").empty(); })) << StderrSince(from);
    EXPECT_EQ(QueryValue(reported("refused"), "title"), "Quenlith Test \u2014 Can't reach the service");
    EXPECT_TRUE(StderrHas("quenlith: could not load " + address + ": ", from));
    EXPECT_TRUE(seen.Committed(address));
    EXPECT_TRUE(seen.calls.empty()) << "the bridge handler was called from the error page";

    // The service starts answering: the window gets there without being asked.
    closed.Open(server);
    ASSERT_TRUE(WaitFor([&] { return !reported("answered").empty(); }, 15s)) << StderrSince(from);
    EXPECT_EQ(QueryValue(reported("answered"), "title"), "the app");
    EXPECT_TRUE(server.Saw(address));
    ASSERT_EQ(seen.calls.size(), 1u);
    EXPECT_EQ(seen.calls[0].command, "probe");
}

}  // namespace
}  // namespace quenlith::webview::testing
