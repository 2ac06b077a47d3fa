/*
 * Tests the commands that open URLs, open paths and reveal files, with a recorder in place of the
 * real launcher. A call carries its arguments and two scope lists; the handler decodes both,
 * matches the globs, lets a deny entry win, and only then launches. The recorder shows what would
 * have been started, so each case can check the error text and the launch together. Reveal calls
 * take no scope here: each path is checked, then the paths are grouped so that one window opens
 * per folder.
 */
#include "services/opener/opener_commands.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "services/opener/opener_scripts.h"
#include "services/opener/system_opener.h"
#include "url/glob.h"

namespace quenlith::opener {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Records what would have been launched instead of launching it.
struct Recorder {
    std::vector<std::string> launches;  // "default <target>" or "<program> <target>"
    std::vector<RevealGroup> reveals;
    // When set, both open functions fail with this text and record nothing.
    std::optional<std::string> launch_error;
    // Makes each reveal fail after it has been recorded, so a test still sees every attempt.
    bool reveal_fails = false;

    // Replaces the three functions that would touch the desktop. They keep a pointer to this
    // recorder, so it must outlive the launcher it returns.
    OpenerLauncher Launcher() {
        OpenerLauncher l = SystemLauncher();  // keeps the real reveal checks
        l.open_default = [this](std::string_view target) -> Result<void> {
            if (launch_error) return Fail(*launch_error);
            launches.push_back("default " + std::string(target));
            return Ok();
        };
        l.open_with = [this](std::string_view target, std::string_view program) -> Result<void> {
            if (launch_error) return Fail(*launch_error);
            launches.push_back(std::string(program) + " " + std::string(target));
            return Ok();
        };
        l.reveal = [this](const RevealGroup& group) -> Result<void> {
            // Recorded before the failure check, so the count includes windows that failed to
            // open.
            reveals.push_back(group);
            if (reveal_fails) return Fail("no file manager");
            return Ok();
        };
        return l;
    }
    // Scope lists default to empty, which allows no URL or path; a case that expects a launch must
    // pass an allow entry.
    host::CommandReply Run(std::string command, json args, std::vector<json> allow = {},
                           std::vector<json> deny = {}) {
        host::CommandCall call;
        call.command = std::move(command);
        call.args = std::move(args);
        call.scope_allow.assign(allow.begin(), allow.end());
        call.scope_deny.assign(deny.begin(), deny.end());
        auto reply = HandleOpenerCommand(call, Launcher());
        // Turns "not a command of this service" into an error text, so a misspelt command in a
        // test shows up as a mismatch.
        if (!reply) return Fail("<not handled>");
        return *reply;
    }
};

// "" when the call succeeded, otherwise its error text.
std::string Outcome(const host::CommandReply& reply) {
    // Success must carry null. Any other result becomes a visible text, so it cannot be taken for
    // the empty string of a clean success.
    if (reply) return (**reply == json(nullptr)) ? "" : "<unexpected result " + (*reply)->dump() + ">";
    return reply.error().message;
}

// One row of the URL table. Exactly one of `error` and `launch` is filled in, because a refused
// call must launch nothing.
struct UrlCase {
    const char* name;
    std::vector<json> allow, deny;
    json args;
    std::string error;   // "" = launched
    std::string launch;  // what was launched
};

// An entry applies only if both its glob and its program rule fit the call. Without "app" it
// covers calls that name no program; true covers calls with or without one; false covers neither;
// a name covers just that program, in the same case. The same rules hold for deny entries, so a
// deny entry for viewer.exe leaves a plain open alone.
TEST(OpenerUrlScope, DenyWinsAndProgramRulesDecide) {
    const json https = {{"url", "https://*"}};
    const json https_any = {{"url", "https://*"}, {"app", true}};
    const json https_never = {{"url", "https://*"}, {"app", false}};
    const json https_viewer = {{"url", "https://*"}, {"app", "viewer.exe"}};
    // The %20 must come out unchanged in both the error text and the launch, which shows that the
    // URL is passed on as it was given.
    const std::string url = "https://a.example/private/x?q=%20";
    const UrlCase cases[] = {
        {"deny wins", {https}, {{{"url", "https://*/private/*"}}}, {{"url", url}},
         "Not allowed to open url " + url, ""},
        {"allowed, no program", {https}, {}, {{"url", url}}, "", "default " + url},
        {"null with is no program", {https}, {}, {{"url", url}, {"with", nullptr}}, "", "default " + url},
        {"absent app refuses a program", {https}, {}, {{"url", url}, {"with", "viewer.exe"}},
         "Not allowed to open url " + url + " with viewer.exe", ""},
        {"inAppBrowser is a program for the scope", {https}, {}, {{"url", url}, {"with", "inAppBrowser"}},
         "Not allowed to open url " + url + " with inAppBrowser", ""},
        {"app true, no program", {https_any}, {}, {{"url", url}}, "", "default " + url},
        {"app true, program", {https_any}, {}, {{"url", url}, {"with", "viewer.exe"}}, "", "viewer.exe " + url},
        {"inAppBrowser launches as no program", {https_any}, {}, {{"url", url}, {"with", "inAppBrowser"}}, "",
         "default " + url},
        {"app false, no program", {https_never}, {}, {{"url", url}}, "Not allowed to open url " + url, ""},
        {"app false, program", {https_never}, {}, {{"url", url}, {"with", "viewer.exe"}},
         "Not allowed to open url " + url + " with viewer.exe", ""},
        {"named app, same program", {https_viewer}, {}, {{"url", url}, {"with", "viewer.exe"}}, "",
         "viewer.exe " + url},
        {"named app, other case", {https_viewer}, {}, {{"url", url}, {"with", "Viewer.exe"}},
         "Not allowed to open url " + url + " with Viewer.exe", ""},
        {"named app, no program", {https_viewer}, {}, {{"url", url}}, "Not allowed to open url " + url, ""},
        {"deny only for its program", {https_any}, {https_viewer}, {{"url", url}}, "", "default " + url},
        {"deny for its program", {https_any}, {https_viewer}, {{"url", url}, {"with", "viewer.exe"}},
         "Not allowed to open url " + url + " with viewer.exe", ""},
        {"upper-case scheme", {https}, {}, {{"url", "HTTPS://a.example/"}},
         "Not allowed to open url HTTPS://a.example/", ""},
        {"glob covers the whole text", {{{"url", "https://a.example"}}}, {}, {{"url", "https://a.example/x"}},
         "Not allowed to open url https://a.example/x", ""},
        {"empty scope", {}, {}, {{"url", url}}, "Not allowed to open url " + url, ""},
        {"path entries are not for URLs", {{{"path", "*"}, {"app", true}}}, {}, {{"url", url}},
         "Not allowed to open url " + url, ""},
        {"mailto", {{{"url", "mailto:*"}}}, {}, {{"url", "mailto:a@b.example"}}, "", "default mailto:a@b.example"},
    };
    for (const auto& c : cases) {
        // Each case gets a new recorder, so launches do not carry over.
        Recorder r;
        EXPECT_EQ(Outcome(r.Run("open_url", c.args, c.allow, c.deny)), c.error) << c.name;
        // An empty `launch` stands for an empty list, not for one empty entry.
        EXPECT_EQ(r.launches, c.launch.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.launch})
            << c.name;
    }
}

// Covers entries that cannot be decoded and arguments of the wrong type. The two give different
// texts: a bad entry has one fixed message, while a bad argument names its key and its command.
TEST(OpenerUrlScope, BadEntriesAndArgumentsFailWithTheirDecodingText) {
    const std::string mismatch = "data did not match any variant of untagged enum OpenerScopeEntry";
    const json good = {{"url", "https://*"}};
    // A null "app" is an error and not the same as leaving it out, unlike a null "with" argument,
    // which counts as absent.
    for (const json& entry : {json("https://*"), json::object(), json{{"url", 1}}, json{{"url", nullptr}},
                              json{{"url", "https://*"}, {"app", 1}}, json{{"url", "https://*"}, {"app", nullptr}},
                              json{{"path", "/x"}, {"app", json::array()}}}) {
        Recorder r;
        // The broken entry stands in the deny list while the allow list matches the URL, so the
        // call must fail rather than ignore the entry.
        EXPECT_EQ(Outcome(r.Run("open_url", {{"url", "https://a.example/"}}, {good}, {entry})), mismatch)
            << entry.dump();
        EXPECT_TRUE(r.launches.empty());
    }
    struct Case { const char* command; json args; std::string error; };
    const Case cases[] = {
        {"open_url", json::object(),
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"open_url", {{"url", 5}}, "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
        {"open_url", {{"url", "https://a.example/"}, {"with", true}},
         "invalid args `with` for command `open_url`: invalid type: boolean `true`, expected a string"},
        {"open_path", {{"with", "x"}},
         "invalid args `path` for command `open_path`: command open_path missing required key path"},
        {"reveal_item_in_dir", {{"paths", "/tmp"}},
         "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"/tmp\", expected a sequence"},
    };
    for (const auto& c : cases) {
        Recorder r;
        // The allow entry is good in each case, so the only thing left to fail is the arguments.
        EXPECT_EQ(Outcome(r.Run(c.command, c.args, {good})), c.error) << c.args.dump();
    }
}

// The first call has an allow entry that matches before the broken one, and still fails. The
// second has the broken pattern in the deny list. A pattern that cannot be compiled thus never
// turns into one that simply does not match.
TEST(OpenerUrlScope, BadPatternFailsTheCallWhateverMatches) {
    Recorder r;
    EXPECT_EQ(Outcome(r.Run("open_url", {{"url", "https://a.example/"}}, {{{"url", "https://*"}}, {{"url", "[a"}}})),
              url::Glob::Compile("[a").error().message);
    EXPECT_EQ(Outcome(r.Run("open_path", {{"path", "/tmp"}}, {{{"path", "/*"}}}, {{{"path", "/x\\"}}})),
              url::Glob::Compile("/x\\").error().message);
    EXPECT_TRUE(r.launches.empty());
}

// The launcher's message comes back word for word, with nothing put in front of it.
TEST(OpenerUrlScope, LaunchFailureIsTheCallsError) {
    Recorder r;
    r.launch_error = "Failed to find default application for content type ‘x-scheme-handler/https’";
    EXPECT_EQ(Outcome(r.Run("open_url", {{"url", "https://a.example/"}}, {{{"url", "https://*"}}})),
              *r.launch_error);
}

// A new folder for one test, removed with its contents when the test ends, also after a failed
// ASSERT.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the real name over the X characters, so this must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/quenlith-opener-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code does not throw on a failed removal, which matters inside
        // a destructor.
        fs::remove_all(path, ec);
    }
};

// Runs the scope rules again for paths. The files are never created, so opening a path does not
// depend on its being there.
TEST(OpenerPathScope, GlobsOverAbsolutePathsWithDenyWinning) {
    TempDir dir;
    const std::string base = dir.path.string();
    // The patterns contain the new folder's name, so they are built at run time.
    const json allow_all = {{"path", base + "/*"}, {"app", true}};
    const json deny_secret = {{"path", base + "/secret*"}};
    struct Case { const char* name; std::vector<json> allow, deny; json args; std::string error, launch; };
    // The path is normalised for matching: x/../secret.txt becomes secret.txt and meets the deny
    // entry. The error text still quotes the path as the caller wrote it.
    const Case cases[] = {
        {"allowed", {allow_all}, {deny_secret}, {{"path", base + "/a.txt"}}, "", "default " + base + "/a.txt"},
        {"normalised before matching", {allow_all}, {deny_secret}, {{"path", base + "/x/../secret.txt"}},
         "Not allowed to open path " + base + "/x/../secret.txt", ""},
        {"denied with a program", {allow_all}, {deny_secret}, {{"path", base + "/secret"}, {"with", "vi"}},
         "Not allowed to open path " + base + "/secret with vi", ""},
        {"outside", {allow_all}, {}, {{"path", "/etc/passwd"}}, "Not allowed to open path /etc/passwd", ""},
        {"program rule", {{{"path", base + "/*"}}}, {}, {{"path", base + "/a"}, {"with", "vi"}},
         "Not allowed to open path " + base + "/a with vi", ""},
        {"named program", {{{"path", base + "/*"}, {"app", "vi"}}}, {}, {{"path", base + "/a"}, {"with", "vi"}}, "",
         "vi " + base + "/a"},
        {"URL entries are not for paths", {{{"url", "*"}, {"app", true}}}, {}, {{"path", base + "/a"}},
         "Not allowed to open path " + base + "/a", ""},
    };
    for (const auto& c : cases) {
        Recorder r;
        EXPECT_EQ(Outcome(r.Run("open_path", c.args, c.allow, c.deny)), c.error) << c.name;
        EXPECT_EQ(r.launches, c.launch.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.launch})
            << c.name;
    }
}

// All paths are checked before the first window opens, so one bad path anywhere in the list means
// no window at all.
TEST(OpenerReveal, ChecksEachPathThenOpensOneWindowPerFolder) {
    TempDir dir;
    const std::string base = dir.path.string();
    fs::create_directory(dir.path / "sub");
    // The folder "sub" must exist by now, as the stream does not create it.
    for (const char* name : {"a.txt", "b.txt", "sub/c.txt"}) std::ofstream(dir.path / name) << name;

    struct Case { const char* name; std::vector<std::string> paths; std::string error; std::size_t windows; };
    // In "two folders", a.txt and "b.txt/" both belong to the base folder, since the trailing
    // slash is dropped, and c.txt belongs to sub; that makes two windows. In "first failure wins",
    // the missing path comes before the empty one, so its error is the one reported. The root
    // exists but has no parent folder to show it in.
    const Case cases[] = {
        {"empty list", {}, "", 0},
        {"two files, one folder", {base + "/a.txt", base + "/b.txt"}, "", 1},
        {"two folders", {base + "/a.txt", base + "/sub/c.txt", base + "/b.txt/"}, "", 2},
        {"empty path", {base + "/a.txt", ""}, "cannot make an empty path absolute", 0},
        {"missing path", {base + "/a.txt", base + "/nope"}, "path doesn't exist", 0},
        {"first failure wins", {base + "/nope", ""}, "path doesn't exist", 0},
        {"root", {"/"}, "Path doesn't have a parent: /", 0},
    };
    for (const auto& c : cases) {
        Recorder r;
        EXPECT_EQ(Outcome(r.Run("reveal_item_in_dir", {{"paths", c.paths}})), c.error) << c.name;
        EXPECT_EQ(r.reveals.size(), c.windows) << c.name;
    }

    Recorder r;
    r.reveal_fails = true;  // a folder that cannot be shown does not fail the command
    // The file in sub comes first here, so that the order of the groups can be checked.
    ASSERT_EQ(Outcome(r.Run("reveal_item_in_dir", {{"paths", {base + "/sub/c.txt", base + "/a.txt", base + "/b.txt"}}})), "");
    ASSERT_EQ(r.reveals.size(), 2u);
    // Groups come in the order in which their folders first appear, so sub precedes its own parent
    // folder.
    EXPECT_EQ(r.reveals[0].folder, base + "/sub");
    EXPECT_EQ(r.reveals[0].items, std::vector<std::string>{base + "/sub/c.txt"});
    EXPECT_EQ(r.reveals[1].folder, base);
    // Items keep their full paths and the order of the call, even when other folders come between
    // them.
    EXPECT_EQ(r.reveals[1].items, (std::vector<std::string>{base + "/a.txt", base + "/b.txt"}));
}

TEST(OpenerReveal, RelativePathsResolveAgainstTheCurrentFolder) {
    TempDir dir;
    std::ofstream(dir.path / "rel.txt") << "x";
    // The current folder belongs to the whole process, so it is saved and put back for the tests
    // that follow.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);
    auto groups = PrepareRevealPaths({"rel.txt", "./rel.txt"});
    // Restored before any ASSERT can leave the test, and before the temporary folder is deleted.
    fs::current_path(before);
    ASSERT_TRUE(groups) << groups.error().message;
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].folder, dir.path.string());
    // Both spellings resolve to the same absolute path, and the repeated item is kept, not merged.
    EXPECT_EQ((*groups)[0].items,
              (std::vector<std::string>{(dir.path / "rel.txt").string(), (dir.path / "rel.txt").string()}));
}

// Checks the record the host receives: its name, its page script and how its handler answers.
TEST(SystemOpener, ServiceRecord) {
    host::Service with_clicks = MakeSystemOpener(OpenerOptions{.open_links_on_click = true});
    EXPECT_EQ(with_clicks.name, "opener");
    ASSERT_EQ(with_clicks.page_scripts.size(), 1u);
    EXPECT_EQ(with_clicks.page_scripts[0], OpenerClickScript());
    // Without the option the service adds no click script to pages.
    EXPECT_TRUE(MakeSystemOpener(OpenerOptions{}).page_scripts.empty());
    EXPECT_NE(PageApiScript().find("'opener'"), std::string_view::npos);

    host::CommandCall call;
    // Near misses of the real command names must stay unhandled, so that they are not answered
    // here by accident.
    for (const char* name : {"open", "openUrl", "reveal", ""}) {
        call.command = name;
        EXPECT_FALSE(with_clicks.handle(call).has_value()) << name;
    }
    // Page calls without a scope never reach the desktop.
    call.command = "open_url";
    // The scope lists of this call are left empty, and this service has the real launcher rather
    // than a recorder. The refusal is what keeps the test from opening a browser.
    call.args = json{{"url", "https://a.example/"}};
    auto refused = with_clicks.handle(call);
    ASSERT_TRUE(refused.has_value());
    // Handled but refused: an outer value is present, with an error inside.
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error().message, "Not allowed to open url https://a.example/");
}

}  // namespace
}  // namespace quenlith::opener
