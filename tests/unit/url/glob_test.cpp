#include "url/glob.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quenlith::url {
namespace {

struct MatchCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(Glob, MatchesWholeTextCaseSensitively) {
    const MatchCase cases[] = {
        {"main", "main", true},
        {"main", "mainx", false},
        {"main", "xmain", false},
        {"main", "Main", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "a/b/c", true},
        {"https://*", "https://quenlith.io/a/b?c#d", true},
        {"https://*", "HTTPS://quenlith.io/", false},
        {"a*b", "ab", true},
        {"a*b", "axxxbxb", true},
        {"a*b", "axxxbx", false},
        {"*a*a*b", "aab", true},
        {"*a*a*b", "abb", false},
        {"a**b", "a/b", true},
        {"?", "", false},
        {"?", "a", true},
        {"?", "ab", false},
        {"?", "\xC3\xA9", true},          // one two-byte code point
        {"??", "\xC3\xA9", false},
        {"?", "\xF0\x9F\x98\x80", true},  // one four-byte code point
        {"?", "\xFF", true},               // a stray byte is one character
        {"a?c", "a/c", true},
        {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
    };
    for (const auto& c : cases) {
        auto glob = Glob::Compile(c.pattern);
        ASSERT_TRUE(glob.has_value()) << c.pattern;
        EXPECT_EQ(glob->Matches(c.text), c.matches) << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
    }
}

TEST(Glob, ClassesAndEscapes) {
    const MatchCase cases[] = {
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[abc]", "", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]", "d", true},
        {"[!a-c]", "b", false},
        {"[!a-c]", "\xC3\xA9", true},     // negation takes one whole code point
        {"[]]", "]", true},               // ']' first is literal
        {"[!]]", "]", false},
        {"[!]]", "a", true},
        {"[]a]", "a", true},
        {"[-a]", "-", true},              // '-' first or last is literal
        {"[a-]", "-", true},
        {"[a-]", "b", false},
        {"[^a]", "^", true},              // '^' is an ordinary character
        {"[^a]", "b", false},
        {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
        {"[\\]]", "]", true},
        {"[a\\-c]", "b", false},
        {"[a\\-c]", "-", true},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"\\?x", "?x", true},
        {"\\[a]", "[a]", true},
        {"\\\\", "\\", true},
        {"[*?]", "*", true},
        {"[*?]", "a", false},
        {"*[0-9]", "build42", true},
        {"*[0-9]", "build4x", false},
    };
    for (const auto& c : cases) {
        auto glob = Glob::Compile(c.pattern);
        ASSERT_TRUE(glob.has_value()) << c.pattern << ": " << glob.error().message;
        EXPECT_EQ(glob->Matches(c.text), c.matches) << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
    }
}

TEST(Glob, MalformedPatternsAreRefused) {
    for (const char* pattern : {"[", "[abc", "a[!", "[]", "[!]", "abc\\", "[a\\", "[z-a]", "[b-a]x", "[a-\\"}) {
        auto glob = Glob::Compile(pattern);
        EXPECT_FALSE(glob.has_value()) << pattern;
        if (!glob) {
            EXPECT_FALSE(glob.error().message.empty());
        }
    }
}

TEST(Glob, KeepsItsPatternText) {
    auto glob = Glob::Compile("ma[i]n*");
    ASSERT_TRUE(glob.has_value());
    EXPECT_EQ(glob->pattern(), "ma[i]n*");
    const Glob copy = *glob;
    EXPECT_EQ(copy.pattern(), "ma[i]n*");
    EXPECT_TRUE(copy.Matches("main window"));
}

TEST(Glob, ManyStarsOnLongTextStayFast) {
    auto glob = Glob::Compile("*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(glob.has_value());
    const std::string text(200000, 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(glob->Matches(text));
    EXPECT_TRUE(glob->Matches(text + "b"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(Glob, SharedAcrossThreads) {
    auto glob = Glob::Compile("w[0-9]*");
    ASSERT_TRUE(glob.has_value());
    const Glob& shared = *glob;
    std::vector<std::thread> threads;
    std::vector<int> hits(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) hits[t] += shared.Matches("w" + std::to_string(i)) ? 1 : 0;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int h : hits) EXPECT_EQ(h, 1000);
}

}  // namespace
}  // namespace quenlith::url
