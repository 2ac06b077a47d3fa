// Which documents become the window's page, and who is asked.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "harness.h"

namespace quenlith::webview::testing {
namespace {

std::string Navigate(const std::string& address) { return "location.href = '" + address + "';"; }

TEST(Navigation, TheFirstLoadIsReportedAndForeignPagesNeverReplaceIt) {
    Server server;
    server.Page("/app", "<title>app</title>");
    server.Page("/second", "<title>second</title>");
    server.Page("/elsewhere", "<title>foreign</title>");
    TestWindow window(server.Service("/app"));
    const Seen& seen = window.seen();

    ASSERT_TRUE(WaitFor([&] { return seen.Loaded(server.Service("/app")); }));
    ASSERT_GE(seen.loads.size(), 2u);
    EXPECT_EQ(seen.loads[0].event, PageLoad::Event::Started);
    EXPECT_EQ(seen.loads[0].url, server.Service("/app"));
    EXPECT_EQ(seen.loads[1].event, PageLoad::Event::Finished);
    EXPECT_TRUE(server.Saw(server.Service("/app")));

    // The page leaves for a foreign site: it is handed to the desktop once
    // refused, and the document stays (a token only this document holds survives).
    const std::size_t finished = seen.Count(PageLoad::Event::Finished);
    window.Eval("window.token = 'kept'; " + Navigate(server.Foreign("/elsewhere?x=1")));
    ASSERT_TRUE(WaitFor([&] { return seen.HandedOff(server.Foreign("/elsewhere?x=1")); }));
    ASSERT_TRUE(WaitFor([&] { return seen.Count(PageLoad::Event::Finished) > finished; }));
    window.Eval("fetch('/report?token=' + window.token);");
    ASSERT_TRUE(WaitFor([&] { return server.HasReport("token=kept"); }));
    EXPECT_FALSE(server.SawPath("/elsewhere")) << "the foreign site was asked for the page";
    EXPECT_EQ(seen.Count(PageLoad::Event::Started), 1u);

    // An address on the service loads.
    window.Eval(Navigate(server.Service("/second")));
    ASSERT_TRUE(WaitFor([&] { return seen.Loaded(server.Service("/second")); }));
    EXPECT_TRUE(seen.Committed(server.Service("/second")));

    // Plain http to the service is upgraded before it is sent: the https
    // document at the same port loads, and no plain http request was made
    // (the server, which speaks only TLS, would have seen none either way,
    // so the window's page is what tells).
    const std::string plain = "http://" + std::string(kServiceDomain) + ":" + std::to_string(server.port()) + "/third";
    server.Page("/third", "<title>third</title>");
    window.Eval(Navigate(plain));
    ASSERT_TRUE(WaitFor([&] { return seen.Loaded(server.Service("/third")); })) << StderrSince(0);
    EXPECT_FALSE(seen.Committed(plain));
}

// A server's redirect is decided as a navigation of its own.
TEST(Navigation, RedirectsAskTheHandler) {
    Server server;
    server.Page("/app", "<title>app</title>");
    server.Page("/landed", "<title>landed</title>");
    server.Page("/landing", "<title>foreign</title>");
    server.Route("/to-foreign", {302, "text/plain", "", {{"Location", server.Foreign("/landing")}}});
    server.Route("/to-service", {302, "text/plain", "", {{"Location", server.Service("/landed")}}});
    TestWindow window(server.Service("/app"));
    const Seen& seen = window.seen();
    ASSERT_TRUE(WaitFor([&] { return seen.Loaded(server.Service("/app")); }));

    window.Eval("window.token = 'kept'; " + Navigate(server.Service("/to-foreign")));
    ASSERT_TRUE(WaitFor([&] { return seen.HandedOff(server.Foreign("/landing")); })) << StderrSince(0);
    window.Eval("fetch('/report?token=' + window.token);");
    ASSERT_TRUE(WaitFor([&] { return server.HasReport("token=kept"); }));
    EXPECT_FALSE(server.SawPath("/landing"));

    window.Eval(Navigate(server.Service("/to-service")));
    ASSERT_TRUE(WaitFor([&] { return seen.Loaded(server.Service("/landed")); }));
    EXPECT_EQ(seen.handed.size(), 1u);
}

// A user name or password in the address is how a foreign host hides behind
// the service's name: refused before anything is asked for, on the service too.
TEST(Navigation, AddressesWithUserInformationAreRefusedWithoutAsking) {
    Server server;
    server.Page("/app", "<title>app</title>");
    server.Page("/hidden", "<title>hidden</title>");
    TestWindow window(server.Service("/app"));
    const Seen& seen = window.seen();
    ASSERT_TRUE(WaitFor([&] { return seen.Loaded(server.Service("/app")); }));

    const std::string port = std::to_string(server.port());
    for (const std::string& address : {"https://quenlith.io:x@evil.example:" + port + "/hidden",
                                       "https://user:secret@quenlith.io:" + port + "/hidden"}) {
        SCOPED_TRACE(address);
        const std::size_t from = StderrSize();
        window.Eval(Navigate(address));
        ASSERT_TRUE(WaitFor([&] { return StderrHas("an address with a user name or password is not opened", from); }))
            << StderrSince(from);
        EXPECT_TRUE(seen.handed.empty());
        EXPECT_FALSE(server.SawPath("/hidden"));
        EXPECT_EQ(seen.Count(PageLoad::Event::Started), 1u);
    }
}

// window.open and target=_blank: no second view, nothing of theirs is loaded.
TEST(Navigation, NewWindowRequestsOpenNothing) {
    Server server;
    server.Page("/app", "<a id=blank target=_blank href=/popup-link>new window</a>");
    server.Page("/after", "<title>after</title>");
    server.Page("/popup-open", "<title>popup</title>");
    server.Page("/popup-link", "<title>popup</title>");
    TestWindow window(server.Service("/app"));
    const Seen& seen = window.seen();
    ASSERT_TRUE(WaitFor([&] { return seen.Loaded(server.Service("/app")); }));

    window.Eval("const opened = window.open('/popup-open');"
                "fetch('/report?opened=' + (opened === null) + '&active=' + navigator.userActivation?.isActive);"
                "document.getElementById('blank').click();");
    ASSERT_TRUE(WaitFor([&] { return !server.Reports().empty(); }));
    EXPECT_EQ(server.Reports()[0].substr(0, 12), "opened=true&");
    // Anything a new view would load has been asked for by the time the window's own next page has loaded.
    window.Eval(Navigate(server.Service("/after")));
    ASSERT_TRUE(WaitFor([&] { return seen.Loaded(server.Service("/after")); }));
    EXPECT_FALSE(server.SawPath("/popup-open"));
    EXPECT_FALSE(server.SawPath("/popup-link"));
}

}  // namespace
}  // namespace quenlith::webview::testing
