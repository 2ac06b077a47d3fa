// The command bridge's channel: ipc://localhost/<command> from the page to the
// bridge handler and back.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <thread>

#include "harness.h"

namespace quenlith::webview::testing {
namespace {

// The engine's request objects alive in this process: the class's
// constructed and finalize are wrapped the first time this is asked.
long LiveSchemeRequests() {
    static long live = 0;
    static void (*constructed)(GObject*) = nullptr;
    static void (*finalize)(GObject*) = nullptr;
    static const bool counting = [] {
        auto* object_class = G_OBJECT_CLASS(g_type_class_ref(WEBKIT_TYPE_URI_SCHEME_REQUEST));
        constructed = object_class->constructed;
        finalize = object_class->finalize;
        object_class->constructed = [](GObject* object) {
            ++live;
            if (constructed) constructed(object);
        };
        object_class->finalize = [](GObject* object) {
            --live;
            finalize(object);
        };
        return true;
    }();
    (void)counting;
    return live;
}

TEST(Bridge, ACallReachesTheHandlerAndAnAnswerFromAnotherThreadReachesThePage) {
    Server server;
    server.Page("/app",
                "<script>"
                "fetch('ipc://localhost/greet%20me', {method: 'POST', headers: {'Content-Type': 'application/json'},"
                "                                     body: '{\"n\":1}'})"
                "  .then(r => r.text())"
                "  .then(t => fetch('/report?answer=' + encodeURIComponent(t)),"
                "        e => fetch('/report?error=' + encodeURIComponent(e)));"
                "</script>");
    std::vector<std::thread> workers;
    TestWindow::Setup setup;
    setup.bridge = [&workers](const host::BridgeRequest& call, host::ReplyFn reply) {
        if (call.method == "OPTIONS") {   // the engine's preflight for the JSON body
            reply({204, "text/plain", "", call.origin});
            return host::BridgeOutcome::Answered;
        }
        workers.emplace_back([reply = std::move(reply), origin = call.origin] {
            reply({200, "application/json", "{\"from\":\"a worker\"}", origin});
        });
        return host::BridgeOutcome::Pending;
    };
    TestWindow window(server.Service("/app"), std::move(setup));

    ASSERT_TRUE(WaitFor([&] { return !server.Reports().empty(); }));
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(server.Reports()[0], "answer=%7B%22from%22%3A%22a%20worker%22%7D");
    const auto& calls = window.seen().calls;
    ASSERT_FALSE(calls.empty());
    const host::BridgeRequest& call = calls.back();
    EXPECT_EQ(call.method, "POST");
    EXPECT_EQ(call.command, "greet me");
    EXPECT_EQ(call.origin, server.Service(""));
    EXPECT_EQ(call.content_type, "application/json");
    EXPECT_EQ(call.window_label, "main");
    EXPECT_EQ(call.body, "{\"n\":1}");
}

// A dropped call gets no answer while its document lives; past the limit the
// oldest is let go; the next document's commit lets go of the rest.
TEST(Bridge, DroppedCallsAreHeldUntilTheNextDocument) {
    Server server;
    server.Page("/app",
                "<script>"
                "window.settled = [];"
                "window.call = (command, n) => fetch('ipc://localhost/' + command, {method: 'POST', body: '' + n})"
                "  .then(r => r.text(), () => 'failed');"
                "window.drop = n => call('drop', n).then(outcome => settled.push(n + ':' + outcome));"
                "</script>");
    server.Page("/next", "<title>next</title>");
    TestWindow::Setup setup;
    setup.bridge = [](const host::BridgeRequest& call, host::ReplyFn reply) {
        if (call.command == "drop") return host::BridgeOutcome::Dropped;
        reply({200, "text/plain", "pong", call.origin});
        return host::BridgeOutcome::Answered;
    };
    TestWindow window(server.Service("/app"), std::move(setup));
    const Seen& seen = window.seen();
    ASSERT_TRUE(WaitFor([&] { return seen.Loaded(server.Service("/app")); }));
    const long live = LiveSchemeRequests();

    window.Eval("window.first = drop(1);");
    ASSERT_TRUE(WaitFor([&] { return seen.calls.size() == 1; }));
    // A later call is answered while the dropped one still waits.
    window.Eval("call('ping', 0).then(t => fetch('/report?ping=' + t + '&settled=' + settled.join()));");
    ASSERT_TRUE(WaitFor([&] { return !server.Reports().empty(); }));
    EXPECT_EQ(server.Reports().back(), "ping=pong&settled=");
    EXPECT_TRUE(WaitFor([&] { return LiveSchemeRequests() == live + 1; })) << LiveSchemeRequests() - live;

    // 256 more: the first one is let go (it fails), the others are held.
    window.Eval("for (let n = 2; n <= 257; ++n) drop(n);"
                "first.then(() => fetch('/report?settled=' + settled.join()));");
    ASSERT_TRUE(WaitFor([&] { return server.Reports().size() == 2; }));
    EXPECT_EQ(server.Reports().back(), "settled=1:failed");
    EXPECT_EQ(seen.calls.size(), 258u);
    EXPECT_TRUE(WaitFor([&] { return LiveSchemeRequests() == live + 256; })) << LiveSchemeRequests() - live;

    window.Eval("location.href = '/next';");
    ASSERT_TRUE(WaitFor([&] { return seen.Committed(server.Service("/next")); }));
    EXPECT_TRUE(WaitFor([&] { return LiveSchemeRequests() == live; }))
        << LiveSchemeRequests() - live << " calls are still held";
}

// This run's invoke key goes only to documents of an origin the window
// trusts: never to a foreign frame, a sandboxed one (its origin is opaque) or
// one without an address of its own, nor to any document of a window that
// trusts nothing. Every document reports, as it starts, what it was offered.
TEST(Bridge, TheInvokeKeyReachesOnlyTrustedDocuments) {
    Server server;
    server.Page("/app", "<iframe name=own src=/frame></iframe>"
                        "<iframe name=sandboxed sandbox=allow-scripts src=/frame></iframe>"
                        "<iframe name=srcdoc srcdoc='<p>inline'></iframe>"
                        "<iframe name=foreign src='" + server.Foreign("/frame") + "'></iframe>");
    server.Page("/frame", "<p>frame");
    const std::string report =
        "(() => {"
        "  const take = self.__QUENLITH_TAKE_KEY__;"
        "  const key = typeof take === 'function' ? take() : 'none';"
        "  fetch('/report?doc=' + (window === top ? 'top' : window.name) + '&key=' + encodeURIComponent(key));"
        "})();";
    const struct {
        bool trusted;
        std::vector<std::string> reports;   // sorted
    } cases[] = {
        {true, {"doc=foreign&key=none", "doc=own&key=key-of-this-run", "doc=sandboxed&key=none", "doc=srcdoc&key=none",
                "doc=top&key=key-of-this-run"}},
        {false, {"doc=foreign&key=none", "doc=own&key=none", "doc=sandboxed&key=none", "doc=srcdoc&key=none",
                 "doc=top&key=none"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trusted ? "a window that trusts the service" : "a window that trusts nothing");
        const std::size_t from = server.Reports().size();
        TestWindow::Setup setup;
        setup.scripts = {report};
        setup.invoke_key = "key-of-this-run";
        // The window's own content (the base's origin: the service page's) is what it trusts, as in the program.
        setup.trusted.local = c.trusted;
        TestWindow window(server.Service("/app"), std::move(setup));
        ASSERT_TRUE(WaitFor([&] { return server.Reports().size() >= from + c.reports.size(); }))
            << server.Reports().size() - from;
        ASSERT_TRUE(WaitFor([&] { return window.seen().Loaded(server.Service("/app")); }));
        auto reports = server.Reports();
        reports.erase(reports.begin(), reports.begin() + static_cast<std::ptrdiff_t>(from));
        std::sort(reports.begin(), reports.end());
        EXPECT_EQ(reports, c.reports);
    }
}

}  // namespace
}  // namespace quenlith::webview::testing
