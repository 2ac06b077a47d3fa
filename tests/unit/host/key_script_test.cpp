// The invoke key's script decides in the document itself which documents get
// the key: run in V8 (node, the engine of WebView2's runtime) over documents
// of many origins, it must give the same answer as permissions::IsTrusted
// together with the document's own origin.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/page_scripts.h"
#include "permissions/trusted_origins.h"
#include "url/url.h"

namespace quenlith::host {
namespace {

// Thirty-two hex digits, so one printed line holds the whole key. RunInNode prints this text for a
// document that gets the key, and the tests compare whole lines with it.
constexpr char kKey[] = "00112233445566778899aabbccddeeff";
// Absolute path, used both for the skip check and in the shell command, so the engine checked is
// the engine run.
constexpr char kNode[] = "/usr/bin/node";

// One simulated document. Address and origin are separate fields because they can disagree, as for
// a sandboxed frame whose address is https but whose origin is "null".
struct Document {
    std::string address;
    std::string origin;   // self.origin as the engine sets it
};

// One line per document: the key it was given, or "-".
std::vector<std::string> RunInNode(const std::string& script, const std::vector<Document>& documents) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("quenlith-key-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes
    // key.js before node starts.
    std::ofstream(folder / "key.js") << script;
    std::ofstream harness(folder / "run.js");
    // The harness takes the script's path and a JSON list of [href, origin] pairs. Each pair gets
    // a new context and a new window object, so a key given to one document cannot show up in the
    // next. The property is read through its descriptor, and anything but a function there counts
    // as no key.
    harness << "const vm = require('vm'), fs = require('fs');\n"
               "const script = fs.readFileSync(process.argv[2], 'utf8');\n"
               "for (const [href, origin] of JSON.parse(process.argv[3])) {\n"
               "  const window = {};\n"
               "  vm.runInContext(script, vm.createContext({URL, window, self: {location: {href}, origin}}));\n"
               "  const take = Object.getOwnPropertyDescriptor(window, '__QUENLITH_TAKE_KEY__');\n"
               "  console.log(take && typeof take.value === 'function' ? String(take.value()) : '-');\n"
               "}\n";
    // This stream stays in scope until the function returns, so it must be closed here; otherwise
    // node could read an empty or cut-off run.js.
    harness.close();
    std::string list = "[";
    // Addresses and origins are pasted in without escaping, so a test document must not contain a
    // double quote, a backslash or a single quote. The comma goes in from the second document on,
    // when the list is longer than its opening bracket.
    for (const Document& d : documents) list += (list.size() > 1 ? "," : "") + ("[\"" + d.address + "\",\"" + d.origin + "\"]");
    list += "]";
    // The single quotes keep the shell from acting on characters such as ? and # in the addresses.
    const std::string command = std::string(kNode) + " " + (folder / "run.js").string() + " " +
                                (folder / "key.js").string() + " '" + list + "'";
    std::vector<std::string> lines;
    // If popen fails the list of lines stays empty, and the caller's size check reports it.
    if (FILE* out = popen(command.c_str(), "r")) {
        // A line over 255 characters would be split into two entries and break the
        // one-line-per-document match; a key or "-" is far shorter.
        char line[256];
        while (std::fgets(line, sizeof line, out)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            lines.push_back(text);
        }
        // A script that throws ends node with a nonzero status, which is reported here together
        // with the command to repeat.
        EXPECT_EQ(pclose(out), 0) << command;
    }
    std::filesystem::remove_all(folder);
    return lines;
}

bool Expected(const permissions::TrustedOriginSet& set, const Document& d) {
    auto page = url::Parse(d.address);
    if (!page) return false;
    const std::string origin = page->origin();
    return permissions::IsTrusted(set, *page) && origin != "null" && d.origin == origin;
}

// Skips where node is not installed.
TEST(KeyScript, GivesTheKeyOnlyWhereTheAllowListTrustsTheDocument) {
    if (access(kNode, X_OK) != 0) GTEST_SKIP() << kNode << " is missing (scripts/deps.sh test installs nodejs)";
    // The cases carry no verdicts: Expected works out each one from the compiled set, so a new
    // document needs only its address and origin.
    const struct {
        permissions::TrustedOrigins origins;
        std::vector<Document> documents;
    } cases[] = {
        // This program's window: the service over https, its subdomains, local content.
        {{{"https://quenlith.io", "https://*.quenlith.io"}, true, "https://frontend.quenlith.io/",
          "quenlith.localhost", {"assets"}},
         {{"https://quenlith.io/app", "https://quenlith.io"},
          {"https://a.b.quenlith.io/x?q#f", "https://a.b.quenlith.io"},
          {"https://quenlith.io:8443/app", "https://quenlith.io:8443"},   // another port is another origin
          {"http://quenlith.io/app", "http://quenlith.io"},
          {"https://quenlith.io.evil.example/", "https://quenlith.io.evil.example"},
          {"https://xquenlith.io/", "https://xquenlith.io"},
          {"https://evil.example/", "https://evil.example"},
          {"https://quenlith.io/app", "null"},                            // a sandboxed frame
          {"https://quenlith.io/app", "https://evil.example"},            // address and origin disagree
          {"about:blank", "https://quenlith.io"},                         // inherits, has no address of its own
          {"about:srcdoc", "https://quenlith.io"},
          {"data:text/html,x", "null"},
          {"blob:https://quenlith.io/0b1d", "https://quenlith.io"},
          {"https://frontend.quenlith.io/index.html", "https://frontend.quenlith.io"},
          {"http://quenlith.localhost/", "http://quenlith.localhost"},
          {"https://assets.localhost/x", "https://assets.localhost"},
          {"https://other.localhost/x", "https://other.localhost"}}},
        // Local content not trusted; patterns with a path, a port wildcard and a regular expression.
        {{{"https://example.com/app/*", "https://example.org:*", "https://(a|b)c.example.net"}, false,
          "https://example.com/", "quenlith.localhost", {}},
         {{"https://example.com/app/x", "https://example.com"},
          {"https://example.com/other", "https://example.com"},
          {"https://example.org:8443/", "https://example.org:8443"},
          {"https://example.org/", "https://example.org"},
          {"https://ac.example.net/", "https://ac.example.net"},
          {"https://bc.example.net/", "https://bc.example.net"},
          {"https://cc.example.net/", "https://cc.example.net"},
          {"http://quenlith.localhost/", "http://quenlith.localhost"}}},
    };
    for (const auto& c : cases) {
        auto set = permissions::CompileTrustedOrigins(c.origins);
        ASSERT_TRUE(set) << set.error().message;
        // All documents of a case go through one node process, so the lines come back in the order
        // of the documents.
        const std::vector<std::string> given = RunInNode(KeyScript(kKey, *set), c.documents);
        // This has to stop the test on a mismatch, since the loop below uses one index for both
        // lists.
        ASSERT_EQ(given.size(), c.documents.size());
        for (size_t i = 0; i < given.size(); ++i) {
            const Document& d = c.documents[i];
            EXPECT_EQ(given[i], Expected(*set, d) ? kKey : "-") << d.address << " with origin " << d.origin;
        }
    }
}

// Feeds in text that would close the script element or end a quoted string if it were copied into
// the script unchanged.
TEST(KeyScript, NoPatternTextCanLeaveTheScriptsData) {
    // In the C++ literal the doubled backslash gives a backslash followed by the characters u2028,
    // not the line separator itself.
    permissions::TrustedOrigins origins{{"https://example.com/</script>'\\u2028"}, false, "https://example.com/",
                                        "quenlith.localhost", {"a'b"}};
    auto set = permissions::CompileTrustedOrigins(origins);
    ASSERT_TRUE(set) << set.error().message;
    // The key is wrapped in characters that are not hex digits, including a quote that would end
    // the string. The script must return just the 32 digits in between.
    const std::string script = KeyScript("zz" + std::string(kKey) + "');", *set);
    EXPECT_EQ(script.find("</script>"), std::string::npos);
    EXPECT_EQ(script.find("'a'b'"), std::string::npos);
    EXPECT_NE(script.find("return '" + std::string(kKey) + "';"), std::string::npos);
}

}  // namespace
}  // namespace quenlith::host
