// The ShellExecuteExW records and the quoting of a program's argument.
#include <gtest/gtest.h>

#include "platform/windows/win_command_line.h"
#include "platform/windows/win_shell_execute.h"
#include "platform/windows/win_text.h"

namespace quenlith::platform::windows {
namespace {

TEST(WinShellExecute, TargetWithoutProgramIsPassedUnchanged) {
    for (const std::optional<std::string>& program : {std::optional<std::string>{}, std::optional<std::string>{"inAppBrowser"}}) {
        ShellExecuteFields f = LaunchFields("https://example.com/a%20b?q=\"x\"#f", program);
        EXPECT_EQ(f.cb_size, 112u);
        EXPECT_EQ(f.mask, 0u);
        EXPECT_EQ(f.verb, std::nullopt);
        EXPECT_EQ(f.file, u"https://example.com/a%20b?q=\"x\"#f");
        EXPECT_EQ(f.parameters, std::nullopt);
        EXPECT_EQ(f.directory, std::nullopt);
        EXPECT_EQ(f.show, 1);
        EXPECT_EQ(f.class_name, std::nullopt);
    }
}

TEST(WinShellExecute, NamedProgramGetsTheTargetAsOneQuotedArgument) {
    ShellExecuteFields f = LaunchFields("C:\\My Files\\a \"b\".txt", std::string("viewer.exe"));
    EXPECT_EQ(f.file, u"viewer.exe");
    EXPECT_EQ(f.parameters, u"\"C:\\My Files\\a \\\"b\\\".txt\"");
    EXPECT_EQ(f.verb, std::nullopt);
    EXPECT_EQ(f.show, 1);
    EXPECT_EQ(f.mask, 0u);
    // The exact name only: another spelling is a program like any other.
    EXPECT_EQ(LaunchFields("x", std::string("InAppBrowser")).file, u"InAppBrowser");
}

TEST(WinShellExecute, FolderFallbackExplores) {
    ShellExecuteFields f = FolderFallbackFields("C:\\Users\\Ädä");
    EXPECT_EQ(f.verb, u"explore");
    EXPECT_EQ(f.class_name, u"folder");
    EXPECT_EQ(f.file, u"C:\\Users\\\u00C4d\u00E4");
    EXPECT_EQ(f.parameters, std::nullopt);
    EXPECT_EQ(f.cb_size, 112u);
    EXPECT_EQ(f.show, 1);
    EXPECT_TRUE(ShellExecuteSucceeded(1));
    EXPECT_FALSE(ShellExecuteSucceeded(0));
    EXPECT_FALSE(ShellExecuteSucceeded(42));  // the old ShellExecute's "success" is no success here
}

// Expected texts are what CommandLineToArgvW must turn back into the input.
TEST(WinCommandLine, QuotesOneArgument) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"two words", R"("two words")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\dir\file)", R"("C:\dir\file")"},        // backslashes not before a quote stay single
        {R"(C:\dir\)", R"("C:\dir\\")"},               // trailing backslash doubled
        {R"(C:\dir\\)", R"("C:\dir\\\\")"},
        {R"(a\"b)", R"("a\\\"b")"},                    // backslash before a quote: doubled, then \"
        {R"(a\\"b)", R"("a\\\\\"b")"},
        {R"(")", R"("\"")"},
        {"tab\there", "\"tab\there\""},
        {"\xC3\xA4\\", "\"\xC3\xA4\\\\\""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(QuoteWindowsArgument(in), want) << in;
}

TEST(WinText, RoundTripsAndReplacesIllFormedInput) {
    const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, ä, €, 😀
    EXPECT_EQ(WidenUtf8(text), u"a\u00E4\u20AC\U0001F600");
    EXPECT_EQ(NarrowUtf16(WidenUtf8(text)), text);
    EXPECT_EQ(WidenUtf8("\xFF" "a\xC3"), u"\uFFFDa\uFFFD");
    EXPECT_EQ(WidenUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    EXPECT_EQ(NarrowUtf16(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
    EXPECT_EQ(WidenUtf8(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
}

}  // namespace
}  // namespace quenlith::platform::windows
