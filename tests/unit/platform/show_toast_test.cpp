#include "platform/show_toast.h"

#include <gtest/gtest.h>

#include <chrono>

#include "private_bus.h"

namespace quenlith::platform {
namespace {

using quenlith::testing::PrivateBusAddress;
using quenlith::testing::RecordingServer;

constexpr const char* kNotificationsXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method></interface></node>";

const ToastSender kSender{"Quenlith", "io.quenlith.desktop"};

std::string Document(std::string_view title, std::string_view body, std::string_view audio) {
    return "<toast duration=\"short\" >\n<visual>\n<binding template=\"ToastGeneric\">\n\n<text id=\"1\">" +
           std::string(title) + "</text><text id=\"2\"></text><text id=\"3\">" + std::string(body) +
           "</text>\n\n</binding>\n</visual>\n" + std::string(audio) + "\n\n</toast>";
}

class ShowToastTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (PrivateBusAddress().empty()) GTEST_SKIP() << "dbus-daemon is not available";
    }
};

TEST_F(ShowToastTest, SendsNotifyWithTheDocumentsTextAndHints) {
    RecordingServer server("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml,
                           "(uint32 7,)");
    ASSERT_TRUE(server.ready());

    struct Case { std::string document; std::string parameters; };
    const Case cases[] = {
        {Document("A &amp; B", "x &lt; y", "<audio silent=\"true\" />"),
         "('Quenlith', 0, 'io.quenlith.desktop', 'A & B', 'x < y', [], "
         "{'desktop-entry': <'app.identity'>, 'suppress-sound': <true>}, -1)"},
        {Document("Hi", "", ""),
         "('Quenlith', 0, 'io.quenlith.desktop', 'Hi', '', [], {'desktop-entry': <'app.identity'>}, -1)"},
        {Document("Mail", "b", "<audio src=\"ms-winsoundevent:Notification.Mail\" />"),
         "('Quenlith', 0, 'io.quenlith.desktop', 'Mail', 'b', [], "
         "{'desktop-entry': <'app.identity'>, 'sound-name': <'message-new-email'>}, -1)"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto shown = ShowToastDocument(cases[i].document, "app.identity", kSender);
        ASSERT_TRUE(shown) << shown.error().message;
        auto calls = server.WaitForCalls(i + 1);
        ASSERT_EQ(calls.size(), i + 1);
        EXPECT_EQ(calls[i].method, "Notify");
        EXPECT_EQ(calls[i].parameters, cases[i].parameters);
    }
}

TEST_F(ShowToastTest, RejectedDocumentShowsNothing) {
    RecordingServer server("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml,
                           "(uint32 7,)");
    ASSERT_TRUE(server.ready());
    EXPECT_FALSE(ShowToastDocument(Document("bad \x01", "", ""), "app.identity", kSender));
    // A good document afterwards is the only call the server sees.
    ASSERT_TRUE(ShowToastDocument(Document("good", "", ""), "app.identity", kSender));
    auto calls = server.WaitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].parameters.find("'good'"), std::string::npos);
}

TEST_F(ShowToastTest, NoServerFailsQuicklyAsAValue) {
    const auto start = std::chrono::steady_clock::now();
    auto shown = ShowToastDocument(Document("t", "", ""), "app.identity", kSender);
    ASSERT_FALSE(shown);
    EXPECT_FALSE(shown.error().message.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace quenlith::platform
