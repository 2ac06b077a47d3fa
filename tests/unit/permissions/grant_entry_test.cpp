/*
 * Tests EntryAdmits, which decides whether one grant entry covers a call, given its origin and its
 * two labels. The context must fit first: a local entry takes local calls, and a remote entry
 * takes remote calls whose URL matches its pattern. After that, a match in either the web view or
 * the window patterns is enough. A single table of cases runs over a few shared entries and
 * origins.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "permissions/grant_entry.h"
#include "test_support.h"

namespace quenlith::permissions {
namespace {

using testing::U;

using testing::Local;
using testing::Remote;

TEST(EntryAdmits, ContextThenWebviewThenWindowLabels) {
    const CallOrigin local{CallOrigin::Kind::Local, std::nullopt};
    const CallOrigin trusted{CallOrigin::Kind::Remote, U("https://example.com/app")};
    const CallOrigin untrusted{CallOrigin::Kind::Remote, U("https://other.example/")};
    // A remote call whose URL is unknown must match neither kind of entry; in particular it must
    // not count as local.
    const CallOrigin remote_without_url{CallOrigin::Kind::Remote, std::nullopt};

    const GrantEntry local_main = Local({"main"}, {});
    const GrantEntry remote_main = Remote("https://example.com", {"main"}, {});
    // The helpers take window patterns first and web view patterns second, so this entry has no
    // window patterns and depends on the web view label alone.
    const GrantEntry remote_webview = Remote("https://example.com", {}, {"panel-*"});
    const GrantEntry no_labels = Local({}, {});
    // In win-[!x]? the class takes one character other than x and the question mark takes exactly
    // one more, so win-ab matches and win-xb does not. In tool* the star takes the rest, "bar" in
    // toolbar.
    const GrantEntry globbed = Local({"win-[!x]?", "tool*"}, {});

    struct Case {
        const char* name;
        const GrantEntry* entry;
        const CallOrigin* origin;
        // The web view label comes first here, as in the EntryAdmits call, which is the reverse of
        // the order the entry helpers use.
        std::string_view webview, window;
        bool admitted;
    };
    const std::vector<Case> cases = {
        {"local entry, local call", &local_main, &local, "main", "main", true},
        {"local entry, remote call", &local_main, &trusted, "main", "main", false},
        {"remote entry, local call", &remote_main, &local, "main", "main", false},
        {"remote entry, matching remote", &remote_main, &trusted, "main", "main", true},
        {"remote entry, other remote", &remote_main, &untrusted, "main", "main", false},
        {"remote entry, remote without URL", &remote_main, &remote_without_url, "main", "main", false},
        {"local entry, remote without URL", &local_main, &remote_without_url, "main", "main", false},
        {"window label differs", &local_main, &local, "main", "other", false},
        {"window pattern matches whole label only", &local_main, &local, "main", "main-2", false},
        {"window pattern is case-sensitive", &local_main, &local, "main", "MAIN", false},
        {"webview pattern admits in any window", &remote_webview, &trusted, "panel-1", "other", true},
        {"webview pattern misses, no window patterns", &remote_webview, &trusted, "main", "main", false},
        {"empty lists admit nothing", &no_labels, &local, "main", "main", false},
        {"class and one-character globs", &globbed, &local, "w", "win-ab", true},
        {"negated class", &globbed, &local, "w", "win-xb", false},
        {"star spans the rest", &globbed, &local, "w", "toolbar", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EntryAdmits(*c.entry, *c.origin, c.webview, c.window), c.admitted);
    }
}

}  // namespace
}  // namespace quenlith::permissions
