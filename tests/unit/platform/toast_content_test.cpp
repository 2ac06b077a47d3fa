#include "platform/linux/toast_content.h"

#include <gtest/gtest.h>

namespace quenlith::platform {
namespace {

std::string Document(std::string_view title, std::string_view body, std::string_view audio) {
    return "<toast duration=\"short\" >\n                <visual>\n                    <binding template=\"ToastGeneric\">"
           "\n                        \n                        <text id=\"1\">" + std::string(title) +
           "</text><text id=\"2\"></text><text id=\"3\">" + std::string(body) +
           "</text>\n                        \n                    </binding>\n                </visual>\n"
           "                " + std::string(audio) + "\n                \n            </toast>";
}

TEST(ToastContent, TakesFirstAndThirdTextWithEntitiesDecoded) {
    auto content = ParseToastDocument(Document("A &amp; B", "x &lt; y &quot;&apos;&gt;", "<audio silent=\"true\" />"));
    ASSERT_TRUE(content) << content.error().message;
    EXPECT_EQ(content->summary, "A & B");
    EXPECT_EQ(content->body, "x < y \"'>");
    EXPECT_TRUE(content->silent);
    EXPECT_EQ(content->sound_name, std::nullopt);
}

TEST(ToastContent, AudioElementChoosesTheSoundHint) {
    struct Case { const char* audio; bool silent; std::optional<std::string> sound; };
    const Case cases[] = {
        {"", false, std::nullopt},  // "Default": the server's own sound
        {"<audio silent=\"true\" />", true, std::nullopt},
        {"<audio src=\"ms-winsoundevent:Notification.Mail\" />", false, "message-new-email"},
        {"<audio src=\"ms-winsoundevent:Notification.IM\" />", false, "message-new-instant"},
        {"<audio src=\"ms-winsoundevent:Notification.SMS\" />", false, "message-new-instant"},
        {"<audio src=\"ms-winsoundevent:Notification.Reminder\" />", false, "alarm-clock-elapsed"},
        {"<audio src=\"ms-winsoundevent:Notification.Looping.Alarm2\" />", false, "alarm-clock-elapsed"},
        {"<audio src=\"ms-winsoundevent:Notification.Looping.Call10\" />", false, "phone-incoming-call"},
    };
    for (const auto& c : cases) {
        auto content = ParseToastDocument(Document("t", "", c.audio));
        ASSERT_TRUE(content) << c.audio;
        EXPECT_EQ(content->silent, c.silent) << c.audio;
        EXPECT_EQ(content->sound_name, c.sound) << c.audio;
    }
}

TEST(ToastContent, RejectsWhatTheToastSystemWouldNotLoad) {
    const std::string cases[] = {
        Document("bad \x01 title", "", ""),       // control character XML 1.0 does not allow
        Document("A & B", "", ""),                // unescaped ampersand
        Document("ok", "bad \xff byte", ""),      // not UTF-8
        "<toast><visual>",                        // truncated
        "",
        "<notatoast/>",
        "<!DOCTYPE toast SYSTEM \"http://127.0.0.1:9/x.dtd\"><toast>&ext;</toast>",
    };
    for (const auto& doc : cases) EXPECT_FALSE(ParseToastDocument(doc)) << doc;
}

}  // namespace
}  // namespace quenlith::platform
