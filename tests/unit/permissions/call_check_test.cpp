/*
 * Tests how CheckCall turns one incoming call into a decision: dropped, refused, dispatched to a
 * service or to the application, or passed as a channel fetch. The fixture builds the allow list
 * and origin rules for each test, and its Check helper supplies a matching key and the label main,
 * so a test states only what it varies. Describe flattens the decision into one line of text for
 * comparison. Tests that need a different policy edit the fixture's own table before they call
 * Check. A few checks call the name splitter, the key comparison and the refusal texts directly.
 */
#include <chrono>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "permissions/call_check.h"
#include "scope_text.h"
#include "test_support.h"

namespace quenlith::permissions {
namespace {

using testing::BuildRules;
using testing::Domain;
using testing::Frontend;
using testing::U;

constexpr std::string_view kRunKey = "0123456789abcdef0123456789abcdef";

class CallCheck : public ::testing::Test {
protected:
    void SetUp() override {
        auto table = BuildCommandAllowList(build::kServiceDomain);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // table that was never filled. The check has to come before the move, which needs a table
        // to take from.
        ASSERT_TRUE(table) << table.error().message;
        authority.table = std::move(*table);
    }

    // The key argument is the one the caller presents; the expected key stays kRunKey, so passing
    // another value produces a mismatch with everything else still valid. The window label comes
    // before the web view label and both are string views, so swapping them compiles without a
    // warning.
    CallDecision Check(std::string_view command, std::string_view origin, std::string_view window = "main",
                       std::string_view webview = "main", std::string_view key = kRunKey) {
        const url::Url caller = U(origin);
        return CheckCall(authority, IncomingCall{command, key, caller, window, webview}, kRunKey, rules);
    }

    PermissionAuthority authority;
    OriginRules rules = BuildRules();
};

// Tries the alternatives in turn and takes whatever is left as a channel fetch, so an alternative
// added to CallDecision needs its own branch here or it will be reported under that text. A notify
// call admitted by one entry reads "service notification / notify (1 entries)". A refusal keeps
// its whole text, which lets the tests check the wording as well as the outcome.
std::string Describe(const CallDecision& decision) {
    if (std::holds_alternative<Dropped>(decision)) return "dropped";
    if (auto* refused = std::get_if<Refused>(&decision)) return "refused: " + refused->text;
    if (auto* service = std::get_if<DispatchService>(&decision)) {
        return "service " + service->service + " / " + service->command + " (" +
               std::to_string(service->entries.size()) + " entries)";
    }
    if (auto* app = std::get_if<DispatchApp>(&decision)) return "app " + app->name;
    return "channel fetch";
}

// The page's outcome by caller and command. A dispatched notification
// command that the service does not implement gets the bridge's not-found
// text afterwards; here it is a dispatch.
TEST_F(CallCheck, OutcomeByCallerAndCommand) {
    const std::string d = Domain();
    // Path, query and fragment must not affect the grant, and the subdomain pattern has to cover
    // more than one level: both docs. and a.b. in front of the domain are admitted.
    const std::vector<std::string> granted_callers = {
        "https://" + Frontend() + "/", "https://" + Frontend() + "/any/path", "https://" + d + "/app",
        "https://" + d + "/app?x=1#y", "https://docs." + d + "/", "https://a.b." + d + "/"};
    // Each caller misses a granted origin in one respect: plain http, an explicit port 8443, or a
    // different host. The .evil.example host begins with the granted domain, so it would pass if
    // hosts were compared by prefix only.
    const std::vector<std::string> refused_callers = {
        "http://" + d + "/app", "https://" + d + ":8443/app", "https://" + d + ".evil.example/",
        "https://example.com/", "http://" + Frontend() + "/", "https://" + Frontend() + ":8443/"};
    const std::vector<std::string> notification = {"notify", "is_permission_granted", "request_permission", "show",
                                                   "batch", "permission_state"};
    // The first six name services without a grant. The last four are near misses of a granted
    // name, with changed case, a trailing space or an empty service part, and they hold only if
    // names are compared exactly, without trimming or case folding.
    const std::vector<std::string> other_services = {
        "plugin:opener|open_url",       "plugin:opener|open_path",   "plugin:window|start_dragging",
        "plugin:window|internal_toggle_maximize", "plugin:app|version", "plugin:event|listen",
        "plugin:Notification|notify",   "plugin:notification|Notify", "plugin:notification|notify ",
        "plugin:|notify"};

    for (const std::string& caller : granted_callers) {
        for (const std::string& command : notification) {
            const std::string full = "plugin:notification|" + command;
            SCOPED_TRACE(caller + " calls " + full);
            // The decision is kept in a variable because get_if returns a pointer into it, which
            // the checks below go on using.
            const CallDecision decision = Check(full, caller);
            auto* service = std::get_if<DispatchService>(&decision);
            // This must be a fatal check, since the following lines dereference the pointer. The
            // streamed description shows which other decision came back.
            ASSERT_NE(service, nullptr) << Describe(decision);
            EXPECT_EQ(service->service, "notification");
            EXPECT_EQ(service->command, command);
            // The table holds three entries for the command, but their contexts do not overlap: a
            // caller is the local frontend, the bare domain or a subdomain. Exactly one entry
            // therefore admits each granted caller.
            ASSERT_EQ(service->entries.size(), 1u);
            EXPECT_TRUE(service->scope_allow.empty());
            EXPECT_TRUE(service->scope_deny.empty());
        }
    }
    for (const std::string& caller : refused_callers) {
        for (const std::string& command : notification) {
            const std::string full = "plugin:notification|" + command;
            SCOPED_TRACE(caller + " calls " + full);
            EXPECT_EQ(Describe(Check(full, caller)), "refused: Command " + full + " not allowed by ACL");
        }
    }
    // The granted callers are included on purpose: being admitted for notification commands must
    // not open other services to them.
    for (const auto* callers : {&granted_callers, &refused_callers}) {
        for (const std::string& caller : *callers) {
            for (const std::string& full : other_services) {
                SCOPED_TRACE(caller + " calls " + full);
                EXPECT_EQ(Describe(Check(full, caller)), "refused: Command " + full + " not allowed by ACL");
            }
        }
    }
}

// The entry kept for the dispatch is the one whose context admitted the call.
TEST_F(CallCheck, DispatchCarriesTheAdmittingEntry) {
    // Returns the remote pattern text of the single admitting entry, or "local" if the entry has
    // no remote part. On any other result it returns the description of the decision, so a failed
    // comparison below shows what happened instead of dereferencing null.
    auto entry_of = [&](std::string_view origin) -> std::string {
        const CallDecision decision = Check("plugin:notification|notify", origin);
        auto* service = std::get_if<DispatchService>(&decision);
        if (service == nullptr || service->entries.size() != 1) return Describe(decision);
        const GrantEntry& entry = service->entries.front();
        return entry.remote ? entry.remote->text : "local";
    };
    EXPECT_EQ(entry_of("https://" + Frontend() + "/"), "local");
    // The bare domain is admitted by its own pattern and the docs host by the wildcard one, so
    // neither pattern can stand in for the other.
    EXPECT_EQ(entry_of("https://" + Domain() + "/app"), "https://" + Domain());
    EXPECT_EQ(entry_of("https://docs." + Domain() + "/"), "https://*." + Domain());
}

// Labels: only the window label main is granted; the web view label is
// tried first but no web view pattern exists.
TEST_F(CallCheck, WindowLabelOtherThanMainIsRefused) {
    const std::string denied = "refused: Command plugin:notification|notify not allowed by ACL";
    // These labels differ from main by case, an added or missing character, a trailing space or
    // being empty, so a prefix, trimmed or case-insensitive comparison would let one of them
    // through.
    for (std::string_view window : {"other", "Main", "main2", "", "mai", "main "}) {
        for (const std::string& origin : {"https://" + Frontend() + "/", "https://" + Domain() + "/app"}) {
            SCOPED_TRACE(std::string(window) + " " + origin);
            // The web view label is main here, which shows that it cannot make up for a window
            // label that does not match.
            EXPECT_EQ(Describe(Check("plugin:notification|notify", origin, window, "main")), denied);
        }
    }
    // A web view labelled otherwise inside the main window is admitted by the window pattern.
    EXPECT_TRUE(std::holds_alternative<DispatchService>(
        Check("plugin:notification|notify", "https://" + Domain() + "/", "main", "sidebar")));
}

// Names that look like service commands but are not keys, and names that
// are application commands because their prefix differs in case.
TEST_F(CallCheck, CommandNameSplitting) {
    const std::string local = "https://" + Frontend() + "/";
    const std::string remote = "https://" + Domain() + "/app";
    struct Case {
        std::string command, from_local, from_remote;
    };
    // Only the exact lower-case prefix marks a service command; other names are application
    // commands, which pass from the local frontend and are refused from a remote origin. The name
    // ending in |extra splits into notification and notify, a granted pair, yet must be refused,
    // so the grant lookup has to use the full text and not the split parts. The empty name follows
    // the application rule, which leaves "app " with nothing after it and two spaces in the
    // refusal.
    const std::vector<Case> cases = {
        {"plugin:notification", "refused: Command plugin:notification not allowed by ACL",
         "refused: Command plugin:notification not allowed by ACL"},
        {"plugin:notification|notify|extra", "refused: Command plugin:notification|notify|extra not allowed by ACL",
         "refused: Command plugin:notification|notify|extra not allowed by ACL"},
        {"Plugin:notification|notify", "app Plugin:notification|notify",
         "refused: Command Plugin:notification|notify not allowed by ACL"},
        {"PLUGIN:notification|notify", "app PLUGIN:notification|notify",
         "refused: Command PLUGIN:notification|notify not allowed by ACL"},
        {"greet", "app greet", "refused: Command greet not allowed by ACL"},
        {"", "app ", "refused: Command  not allowed by ACL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Describe(Check(c.command, local)), c.from_local);
        EXPECT_EQ(Describe(Check(c.command, remote)), c.from_remote);
    }

    // The splitter reports a service command on the prefix alone, even if the service or command
    // part is empty. Text after a second bar is discarded: plugin:a|b|c gives a and b. Without the
    // prefix both parts stay empty.
    const std::vector<std::tuple<std::string_view, bool, std::string_view, std::string_view>> splits = {
        {"plugin:notification|notify", true, "notification", "notify"},
        {"plugin:notification", true, "notification", ""},
        {"plugin:notification|", true, "notification", ""},
        {"plugin:a|b|c", true, "a", "b"},
        {"plugin:|x", true, "", "x"},
        {"plugin:", true, "", ""},
        {"Plugin:a|b", false, "", ""},
        {"plugin", false, "", ""},
    };
    for (const auto& [full, is_service, service, command] : splits) {
        SCOPED_TRACE(full);
        const CommandName name = SplitCommandName(full);
        EXPECT_EQ(name.is_service, is_service);
        EXPECT_EQ(name.service, service);
        EXPECT_EQ(name.command, command);
    }
}

// With the application-commands flag set, local application commands need a grant too.
TEST_F(CallCheck, ApplicationCommandsFlag) {
    authority.table.app_commands_checked = true;
    // Checked before the grant is added, so the later success can only come from that grant.
    EXPECT_EQ(Describe(Check("greet", "https://" + Frontend() + "/")), "refused: Command greet not allowed by ACL");
    auto main_only = url::Glob::Compile("main");
    ASSERT_TRUE(main_only);
    // The entry has no remote pattern and so applies to local callers only, which is why the same
    // command from the service domain is still refused below.
    authority.table.allowed["greet"].push_back(GrantEntry{std::nullopt, {*main_only}, {}, std::nullopt});
    EXPECT_EQ(Describe(Check("greet", "https://" + Frontend() + "/")), "app greet");
    EXPECT_EQ(Describe(Check("greet", "https://" + Domain() + "/")), "refused: Command greet not allowed by ACL");
}

// A key that differs in one byte or in length is dropped before anything
// else, whatever the command, origin or window.
TEST_F(CallCheck, InvokeKeyMismatchIsDropped) {
    std::string one_byte(kRunKey);
    // Flipping the lowest bit turns the final f (0x66) into g (0x67), so the length and every
    // earlier byte still match. A comparison that stopped short of the last byte would miss it.
    one_byte.back() ^= 1;
    std::string first_byte(kRunKey);
    first_byte.front() = 'X';
    // Besides the two changed keys, the list covers a key one byte shorter, one byte longer,
    // empty, and one with a trailing zero byte. That last one needs std::string(1, '\0'), because
    // appending the literal "\0" would add nothing; a comparison that stopped at a zero byte would
    // accept it.
    const std::vector<std::string> keys = {one_byte,
                                           first_byte,
                                           std::string(kRunKey.substr(0, kRunKey.size() - 1)),
                                           std::string(kRunKey) + "0",
                                           "",
                                           std::string(kRunKey) + std::string(1, '\0')};
    for (const std::string& key : keys) {
        // With a valid key these commands lead to four different outcomes from the local frontend:
        // service dispatch, refusal, application dispatch and channel fetch. Getting "dropped" for
        // all of them shows that the key is judged first, even for the channel fetch.
        for (std::string_view command : std::vector<std::string_view>{"plugin:notification|notify",
                                                                     "plugin:opener|open_url", "greet",
                                                                     kChannelFetchCommand}) {
            for (const std::string& origin : std::vector<std::string>{"https://" + Frontend() + "/",
                                                                      "https://example.com/"}) {
                SCOPED_TRACE(key + " " + std::string(command) + " " + origin);
                EXPECT_EQ(Describe(Check(command, origin, "main", "main", key)), "dropped");
                EXPECT_EQ(Describe(Check(command, origin, "other", "other", key)), "dropped");
            }
        }
    }
    EXPECT_TRUE(InvokeKeyMatches(kRunKey, kRunKey));
    EXPECT_TRUE(InvokeKeyMatches("", ""));
    EXPECT_EQ(kInvokeKeyMismatchLine.find(kRunKey), std::string_view::npos);
    EXPECT_TRUE(kInvokeKeyMismatchLine.starts_with("quenlith: "));
}

// The channel fetch needs a valid key but no grant: it passes from origins and window labels that
// are refused for other commands. Since the splitter classes its name as a service command,
// CheckCall has to recognise it before the grant lookup, or these callers would be refused.
TEST_F(CallCheck, ChannelFetchPassesFromEverywhere) {
    const std::vector<std::string> origins = {"https://" + Frontend() + "/", "https://" + Domain() + "/app",
                                              "http://example.com/", "https://" + Domain() + ":8443/"};
    for (const std::string& origin : origins) {
        for (std::string_view window : {"main", "other"}) {
            SCOPED_TRACE(origin + " " + std::string(window));
            EXPECT_EQ(Describe(Check(kChannelFetchCommand, origin, window, window)), "channel fetch");
        }
    }
    EXPECT_TRUE(SplitCommandName(kChannelFetchCommand).is_service);
}

// A denied entry whose context admits the caller overrides every grant; its
// labels are not consulted.
TEST_F(CallCheck, DeniedCommandsWin) {
    // No call in this test uses the label nowhere, so the refusal can only come from the entry's
    // context.
    auto other = url::Glob::Compile("nowhere");
    ASSERT_TRUE(other);
    authority.table.denied["plugin:notification|notify"].push_back(GrantEntry{std::nullopt, {*other}, {}, {}});
    EXPECT_EQ(Describe(Check("plugin:notification|notify", "https://" + Frontend() + "/")),
              "refused: Command plugin:notification|notify not allowed by ACL");
    // The denied entry is local, so a remote caller does not meet its context and keeps its own
    // grant.
    EXPECT_TRUE(std::holds_alternative<DispatchService>(
        Check("plugin:notification|notify", "https://" + Domain() + "/app")));
}

// Scope values come from the admitting entries' scope ids, then from the
// service's global scopes.
TEST_F(CallCheck, ScopesAreResolvedForTheDispatch) {
    const std::string name = "plugin:notification|notify";
    // The local entry gets scope 7 and both remote entries share scope 8, so the result reveals
    // which entry supplied the values. Using at() makes a missing key throw instead of quietly
    // adding an empty one.
    for (GrantEntry& entry : authority.table.allowed.at(name)) entry.scope_id = entry.remote ? 8 : 7;
    authority.table.scopes[7] = CommandScope{{nlohmann::json{{"local", true}}}, {}};
    authority.table.scopes[8] = CommandScope{{nlohmann::json{{"remote", true}}}, {nlohmann::json("no")}};
    authority.table.global_scopes["notification"].push_back(CommandScope{{nlohmann::json(1)}, {nlohmann::json(2)}});
    // A global scope of another service; its 3 must not turn up in the results for notification.
    authority.table.global_scopes["opener"].push_back(CommandScope{{nlohmann::json(3)}, {}});

    CallDecision decision = Check(name, "https://" + Frontend() + "/");
    auto* local = std::get_if<DispatchService>(&decision);
    ASSERT_NE(local, nullptr) << Describe(decision);
    // The entry's own value comes first and the global 1 after it. Scope 7 has no deny values, so
    // only the global 2 remains on that side.
    EXPECT_EQ(testing::ScopeText(local->scope_allow), R"([{"local":true},1])");
    EXPECT_EQ(testing::ScopeText(local->scope_deny), "[2]");

    // The assignment replaces the value that local points into, so the result is fetched again
    // through a new pointer.
    decision = Check(name, "https://" + Domain() + "/");
    auto* remote = std::get_if<DispatchService>(&decision);
    ASSERT_NE(remote, nullptr) << Describe(decision);
    EXPECT_EQ(testing::ScopeText(remote->scope_allow), R"([{"remote":true},1])");
    EXPECT_EQ(testing::ScopeText(remote->scope_deny), R"(["no",2])");
}

// Both helpers insert the name exactly as given, whether it is a bare command or a full name, and
// leave its case alone. The fixture tests compare against the first text, so a change of wording
// affects them too.
TEST(RefusalTexts, Wording) {
    EXPECT_EQ(NotAllowedText("plugin:opener|open_url"), "Command plugin:opener|open_url not allowed by ACL");
    EXPECT_EQ(NotFoundText("show"), "Command show not found");
    EXPECT_EQ(NotFoundText("Plugin:notification|notify"), "Command Plugin:notification|notify not found");
}

}  // namespace
}  // namespace quenlith::permissions
