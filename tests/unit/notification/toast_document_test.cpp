/*
 * Checks the text side of a toast: the XML document, the audio element chosen by sound name, and
 * the identity chosen by the program's folder. The document is compared byte for byte with a copy
 * assembled here, so spaces and line ends count as much as the tags. The functions under test take
 * plain values and return text, which lets the tests run without a desktop.
 */
#include "services/notification/toast_document.h"

#include <gtest/gtest.h>

#include "services/notification/toast_identity.h"

namespace quenlith::notification {
namespace {

// The 17 pieces written out, with the three text lines and the audio
// fragment as the only variables.
std::string Expected(std::string_view template_name, std::string_view texts, std::string_view audio) {
    // The space before the closing bracket belongs to the expected bytes.
    std::string s = "<toast duration=\"short\" >\n";
    s += std::string(16, ' ') + "<visual>\n";
    s += std::string(20, ' ') + "<binding template=\"" + std::string(template_name) + "\">\n";
    // Lines holding nothing but spaces are part of the document; dropping them breaks the
    // comparison.
    s += std::string(24, ' ') + "\n";
    s += std::string(24, ' ') + std::string(texts) + "\n";
    s += std::string(24, ' ') + "\n";
    s += std::string(20, ' ') + "</binding>\n";
    s += std::string(16, ' ') + "</visual>\n";
    // With an empty audio fragment the line remains, as 16 spaces.
    s += std::string(16, ' ') + std::string(audio) + "\n";
    s += std::string(16, ' ') + "\n";
    // The document ends without a line break.
    s += std::string(12, ' ') + "</toast>";
    return s;
}

// The fragment for no sound, and also for a name that is not known.
constexpr std::string_view kSilent = "<audio silent=\"true\" />";

// The title goes into text 1 and the body into text 3, while text 2 stays empty. The five XML
// special characters are escaped, but line breaks, tabs and the control character pass through
// unchanged. Major version 10 gives the ToastGeneric template and 6 gives ToastText04.
TEST(ToastDocument, ByteExact) {
    struct Case {
        std::string_view title, body;
        std::optional<std::string_view> sound;
        unsigned major;
        std::string expected;
    };
    const Case cases[] = {
        {"A & B", "x < y", std::nullopt, 10,
         Expected("ToastGeneric", "<text id=\"1\">A &amp; B</text><text id=\"2\"></text><text id=\"3\">x &lt; y</text>",
                  kSilent)},
        {"Hi", "", std::nullopt, 10,
         Expected("ToastGeneric", "<text id=\"1\">Hi</text><text id=\"2\"></text><text id=\"3\"></text>", kSilent)},
        {"\"q\" 'a' >", "line\n\ttab\x01", "Default", 6,
         Expected("ToastText04",
                  "<text id=\"1\">&quot;q&quot; &apos;a&apos; &gt;</text><text id=\"2\"></text>"
                  "<text id=\"3\">line\n\ttab\x01</text>",
                  "")},
    };
    for (const auto& c : cases) EXPECT_EQ(ToastDocument(c.title, c.body, c.sound, c.major), c.expected) << c.title;
}

// Names match exactly, including case. "Default" gives no audio element at all, which differs from
// the silent one given for a missing name. Numbered sounds go up to 10, and neither "Alarm1" nor
// "Call0" is a name, so both fall back to silence.
TEST(ToastDocument, AudioFragmentBySoundName) {
    struct Case { std::optional<std::string_view> sound; std::string_view fragment; };
    const Case cases[] = {
        {std::nullopt, kSilent},
        {"Default", ""},
        {"default", kSilent},
        {"Mail", "<audio src=\"ms-winsoundevent:Notification.Mail\" />"},
        {"IM", "<audio src=\"ms-winsoundevent:Notification.IM\" />"},
        {"SMS", "<audio src=\"ms-winsoundevent:Notification.SMS\" />"},
        {"Reminder", "<audio src=\"ms-winsoundevent:Notification.Reminder\" />"},
        {"Alarm", "<audio src=\"ms-winsoundevent:Notification.Looping.Alarm\" />"},
        {"Alarm2", "<audio src=\"ms-winsoundevent:Notification.Looping.Alarm2\" />"},
        {"Alarm10", "<audio src=\"ms-winsoundevent:Notification.Looping.Alarm10\" />"},
        {"Call10", "<audio src=\"ms-winsoundevent:Notification.Looping.Call10\" />"},
        {"Alarm11", kSilent},
        {"Alarm1", kSilent},
        {"Call0", kSilent},
        {"mail", kSilent},
        {"", kSilent},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToastAudioFragment(c.sound), c.fragment) << (c.sound ? *c.sound : "<none>");
    }
}

// Only the end of the folder counts, with backslashes and in lower case. A trailing backslash, a
// deeper folder or forward slashes give the normal identity, and so does an empty folder.
TEST(ToastIdentity, DevelopmentFoldersBorrowPowerShell) {
    struct Case { std::string_view folder; bool development; };
    const Case cases[] = {
        {"C:\\src\\quenlith\\target\\release", true},
        {"C:\\src\\quenlith\\target\\debug", true},
        {"\\target\\debug", true},
        {"C:\\src\\quenlith\\Target\\Release", false},
        {"C:\\src\\quenlith\\target\\release\\", false},
        {"C:\\src\\quenlith\\target\\release\\bin", false},
        {"/home/me/quenlith/target/release", false},
        {"C:\\Program Files\\Quenlith", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseToastIdentity(c.folder, "io.quenlith.desktop"),
                  c.development ? std::string(kDevelopmentToastIdentity) : "io.quenlith.desktop")
            << c.folder;
    }
}

}  // namespace
}  // namespace quenlith::notification
