// Windows path rules of the opener: the verbatim prefix, absolute paths and
// the grouping of items to reveal.
#include <gtest/gtest.h>

#include <set>

#include "platform/windows/win_paths.h"

namespace quenlith::platform::windows {
namespace {

TEST(WinPaths, VerbatimPrefixIsDroppedOnlyWhenThePlainPathIsTheSame) {
    const std::u16string long_name(250, u'a');
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"\\\\?\\C:\\Users\\me\\file.txt", u"C:\\Users\\me\\file.txt"},
        {u"\\\\?\\c:\\", u"c:\\"},
        {u"\\\\?\\C:\\dir\\", u"C:\\dir\\"},
        {u"\\\\?\\UNC\\server\\share\\dir", u"\\\\server\\share\\dir"},
        {u"\\\\?\\UNC\\server\\share", u"\\\\server\\share"},
        {u"\\\\?\\C:\\" + long_name, u"C:\\" + long_name},
        // Kept: the plain form would mean something else or be invalid.
        {u"\\\\?\\C:\\" + long_name + u"\\bbbbbbbb", u"\\\\?\\C:\\" + long_name + u"\\bbbbbbbb"},
        {u"\\\\?\\C:\\dir\\nul", u"\\\\?\\C:\\dir\\nul"},
        {u"\\\\?\\C:\\dir\\Com1.txt", u"\\\\?\\C:\\dir\\Com1.txt"},
        {u"\\\\?\\C:\\dir\\lpt\u00B9", u"\\\\?\\C:\\dir\\lpt\u00B9"},
        {u"\\\\?\\C:\\dir\\con .log", u"\\\\?\\C:\\dir\\con .log"},
        {u"\\\\?\\C:\\dir.\\x", u"\\\\?\\C:\\dir.\\x"},
        {u"\\\\?\\C:\\dir \\x", u"\\\\?\\C:\\dir \\x"},
        {u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\a\\..\\b"},
        {u"\\\\?\\C:\\a\\.\\b", u"\\\\?\\C:\\a\\.\\b"},
        {u"\\\\?\\C:\\a/b", u"\\\\?\\C:\\a/b"},
        {u"\\\\?\\C:\\a\\\\b", u"\\\\?\\C:\\a\\\\b"},
        {u"\\\\?\\C:\\a?b", u"\\\\?\\C:\\a?b"},
        {u"\\\\?\\C:\\a:stream", u"\\\\?\\C:\\a:stream"},
        {u"\\\\?\\C:dir", u"\\\\?\\C:dir"},
        {u"\\\\?\\Volume{0b1c}\\dir", u"\\\\?\\Volume{0b1c}\\dir"},
        {u"\\\\?\\UNC\\server", u"\\\\?\\UNC\\server"},
        {u"\\\\?\\UNC\\.\\share\\x", u"\\\\?\\UNC\\.\\share\\x"},
        {std::u16string(u"\\\\?\\C:\\a\0b", 10), std::u16string(u"\\\\?\\C:\\a\0b", 10)},
        // Not verbatim: untouched.
        {u"C:\\dir\\nul", u"C:\\dir\\nul"},
        {u"\\\\.\\pipe\\x", u"\\\\.\\pipe\\x"},
        {u"relative\\x", u"relative\\x"},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(SimplifyVerbatimPath(in), want) << std::string(in.begin(), in.end());
    }
}

TEST(WinPaths, MakeAbsolute) {
    int calls = 0;
    FullPathFn full = [&](const std::u16string& p) -> Result<std::u16string> {
        ++calls;
        return u"C:\\cwd\\" + p;
    };
    auto error_of = [](const Result<std::u16string>& r) { return r ? std::string("(success)") : r.error().message; };
    EXPECT_EQ(error_of(MakeAbsolute(u"", full)), "cannot make an empty path absolute");
    EXPECT_EQ(error_of(MakeAbsolute(std::u16string(u"\\\\?\\C:\\a\0", 9), full)),
              "strings passed to WinAPI cannot contain NULs");
    EXPECT_EQ(error_of(MakeAbsolute(std::u16string(u"a\0", 2), full)),
              "strings passed to WinAPI cannot contain NULs");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(*MakeAbsolute(u"\\\\?\\C:\\a\\..\\b", full), u"\\\\?\\C:\\a\\..\\b");  // verbatim: as it is
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(*MakeAbsolute(u"doc.txt", full), u"C:\\cwd\\doc.txt");
    EXPECT_EQ(calls, 1);
    FullPathFn failing = [](const std::u16string&) -> Result<std::u16string> { return Fail("boom (os error 5)"); };
    EXPECT_EQ(error_of(MakeAbsolute(u"x", failing)), "boom (os error 5)");
}

TEST(WinPaths, ParentFolder) {
    const std::pair<std::u16string, std::optional<std::u16string>> cases[] = {
        {u"C:\\a\\b.txt", u"C:\\a"},
        {u"C:\\a\\b\\", u"C:\\a"},
        {u"C:\\a", u"C:\\"},
        {u"C:\\", std::nullopt},
        {u"C:/a/b", u"C:/a"},
        {u"\\\\server\\share\\x", u"\\\\server\\share\\"},
        {u"\\\\server\\share\\", std::nullopt},
        {u"\\\\server\\share", std::nullopt},
        {u"\\\\?\\C:\\a", u"\\\\?\\C:\\"},
        {u"\\\\?\\C:\\", std::nullopt},
        {u"\\\\?\\C:\\a/b\\c", u"\\\\?\\C:\\a/b"},
        {u"\\\\?\\UNC\\server\\share\\x\\y", u"\\\\?\\UNC\\server\\share\\x"},
        {u"\\\\?\\UNC\\server\\share", std::nullopt},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(ParentFolder(in), want) << std::string(in.begin(), in.end());
}

struct RevealFixture : ::testing::Test {
    std::set<std::u16string> existing = {u"C:\\docs\\a.txt", u"C:\\docs\\b.txt", u"C:\\img\\c.png", u"C:\\",
                                         u"\\\\?\\C:\\docs\\nul", u"C:\\docs\\nul"};
    FullPathFn full = [](const std::u16string& p) -> Result<std::u16string> {
        return p.size() > 1 && p[1] == u':' ? p : u"C:\\docs\\" + p;
    };
    ExistsFn exists = [this](const std::u16string& p) { return existing.count(p) > 0; };
};

TEST_F(RevealFixture, GroupsByParentFolderInFirstSeenOrder) {
    auto groups = PrepareReveal({"C:\\docs\\a.txt", "\\\\?\\C:\\img\\c.png", "b.txt"}, full, exists);
    ASSERT_TRUE(groups) << groups.error().message;
    ASSERT_EQ(groups->size(), 2u);
    EXPECT_EQ((*groups)[0].folder, u"C:\\docs");
    EXPECT_EQ((*groups)[0].items, (std::vector<std::u16string>{u"C:\\docs\\a.txt", u"C:\\docs\\b.txt"}));
    EXPECT_EQ((*groups)[1].folder, u"C:\\img");
    EXPECT_EQ((*groups)[1].items, (std::vector<std::u16string>{u"C:\\img\\c.png"}));
    EXPECT_TRUE(PrepareReveal({}, full, exists)->empty());
}

TEST_F(RevealFixture, FirstFailureEndsTheCommand) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"C:\\docs\\a.txt", "C:\\missing.txt", ""}, "path doesn't exist"},
        {{"", "C:\\missing.txt"}, "cannot make an empty path absolute"},
        {{std::string("\\\\?\\C:\\a\0b", 10)}, "strings passed to WinAPI cannot contain NULs"},
        {{"C:\\docs\\a.txt", "C:\\"}, "Path doesn't have a parent: C:\\"},
    };
    for (const auto& [paths, message] : cases) {
        auto r = PrepareReveal(paths, full, exists);
        ASSERT_FALSE(r) << message;
        EXPECT_EQ(r.error().message, message);
    }
    // A device name keeps its prefix, so the verbatim path is the one checked.
    existing.erase(u"C:\\docs\\nul");
    auto kept = PrepareReveal({"\\\\?\\C:\\docs\\nul"}, full, exists);
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)[0].folder, u"\\\\?\\C:\\docs");
}

}  // namespace
}  // namespace quenlith::platform::windows
