// The bridge's message channel: what a posted call is, and that its caller is
// the document the engine names, whatever the message says.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "host/bridge.h"
#include "host/worker_pool.h"
#include "permissions/call_check.h"
#include "policy/bridge_messages.h"
#include "url/url.h"

namespace quenlith::policy {
namespace {

constexpr char kKey[] = "00112233445566778899aabbccddeeff";

std::string Message(std::string_view key, std::string_view id, std::string_view command, std::string_view args) {
    return "quenlith-call\n" + std::string(key) + "\n" + std::string(id) + "\n" + std::string(command) + "\n" +
           std::string(args);
}

TEST(BridgeMessage, ReadsTheCallAndTakesTheCallerFromTheEngine) {
    auto message = ParseBridgeMessage(Message(kKey, "42", "plugin%3Anotification%7Cnotify", "{\"a\":\"x\\ny\"}\n"),
                                      "https://quenlith.io/app?q#f", "main");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->call_id, 42u);
    const host::BridgeRequest& call = message->request;
    EXPECT_EQ(call.command, "plugin:notification|notify");
    EXPECT_EQ(call.invoke_key, kKey);
    EXPECT_EQ(call.origin, "https://quenlith.io/app?q#f");
    EXPECT_EQ(call.body, "{\"a\":\"x\\ny\"}\n");   // the rest of the text, whatever it holds
    EXPECT_EQ(call.method, "POST");
    EXPECT_EQ(call.content_type, "application/json");
    EXPECT_EQ(call.window_label, "main");
    EXPECT_FALSE(call.body_pending);

    auto large = ParseBridgeMessage(Message(kKey, "1", "c", std::string(host::kMaxBodyBytes + 1, 'x')), "https://quenlith.io/",
                                    "main");
    ASSERT_TRUE(large.has_value());
    EXPECT_TRUE(large->request.body_too_large);
    EXPECT_TRUE(large->request.body.empty());
}

TEST(BridgeMessage, AnythingElseIsNoCall) {
    for (const std::string& text : {std::string(), std::string("hello"), std::string("{\"quenlith-call\":1}"),
                                    std::string("quenlith-call"), std::string("quenlith-call\nkey\n1\n"),
                                    std::string("Quenlith-call\nkey\n1\nc\n{}"), Message(kKey, "", "c", "{}"),
                                    Message(kKey, "x", "c", "{}"), Message(kKey, "1x", "c", "{}"),
                                    Message(kKey, "-1", "c", "{}"), Message(kKey, "99999999999999999999", "c", "{}")}) {
        EXPECT_FALSE(ParseBridgeMessage(text, "https://quenlith.io/app", "main").has_value()) << text;
    }
}

TEST(BridgeMessage, AnswerIsJsonThePageReads) {
    auto answer = nlohmann::json::parse(
        BridgeAnswerJson(7, host::BridgeResponse{400, "text/plain", "Command show not found \xff", std::nullopt}));
    EXPECT_EQ(answer["quenlith-answer"], 7);
    EXPECT_EQ(answer["status"], 400);
    EXPECT_EQ(answer["body"], "Command show not found \xef\xbf\xbd");   // never invalid JSON
}

// A posted call through the bridge: the same checks as a request's.
struct PostedCall : ::testing::Test {
    permissions::PermissionAuthority authority;
    permissions::OriginRules rules;
    host::WorkerPool workers{1};
    host::Bridge bridge;
    std::atomic<int> runs{0};

    void SetUp() override {
        auto table = permissions::BuildCommandAllowList("quenlith.io");
        ASSERT_TRUE(table.has_value());
        authority.table = std::move(*table);
        rules.base = *url::Parse("https://frontend.quenlith.io/");
        rules.local_host = "quenlith.localhost";
        bridge.invoke_key = kKey;
        bridge.authority = &authority;
        bridge.origin_rules = &rules;
        bridge.workers = &workers;
        bridge.services.emplace("notification", host::Service{"notification", {}, {},
                                                               [this](const host::CommandCall& call)
                                                                   -> std::optional<host::CommandReply> {
                                                                   ++runs;
                                                                   if (call.command == "notify") {
                                                                       return nlohmann::json(nullptr);
                                                                   }
                                                                   return std::nullopt;
                                                               }});
    }

    // The answer's status and text; nullopt when the call was dropped.
    std::optional<std::pair<int, std::string>> Post(const std::string& text, std::string_view document) {
        auto message = ParseBridgeMessage(text, document, "main");
        if (!message) return std::nullopt;
        auto promise = std::make_shared<std::promise<host::BridgeResponse>>();
        auto future = promise->get_future();
        auto outcome = host::HandleBridgeRequest(bridge, std::move(message->request),
                                                 [promise](host::BridgeResponse r) { promise->set_value(r); });
        if (outcome == host::BridgeOutcome::Dropped) return std::nullopt;
        if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
        auto response = future.get();
        return std::pair{response.status, response.body};
    }
};

TEST_F(PostedCall, TheDocumentTheEngineNamesIsTheCaller) {
    const std::string notify = "plugin%3Anotification%7Cnotify";
    // The message itself may claim anything: only the posting document counts.
    const std::string claims = R"({"origin":"https://quenlith.io","url":"https://quenlith.io/app"})";
    const std::string not_allowed = "Command plugin:notification|notify not allowed by ACL";
    struct Case {
        const char* document;
        std::pair<int, std::string> answer;
    } cases[] = {
        {"https://quenlith.io/app", {200, "null"}},
        {"https://quenlith.io/app?query#fragment", {200, "null"}},
        {"https://frontend.quenlith.io/any/path", {200, "null"}},   // local content
        {"https://a.b.quenlith.io/", {200, "null"}},
        {"https://evil.example/app", {400, not_allowed}},
        {"https://quenlith.io.evil.example/", {400, not_allowed}},
        {"https://quenlith.io:8443/app", {400, not_allowed}},
        {"http://quenlith.io/app", {400, not_allowed}},
        {"about:srcdoc", {400, not_allowed}},
        {"", {400, not_allowed}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Post(Message(kKey, "1", notify, claims), c.document), c.answer) << c.document;
    }
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(Post(Message(kKey, "2", "plugin%3Anotification%7Cshow", "{}"), "https://quenlith.io/app"),
              (std::pair<int, std::string>{400, "Command show not found"}));
    EXPECT_EQ(Post(Message(kKey, "3", notify, "{not json"), "https://quenlith.io/app")->first, 400);
    EXPECT_EQ(Post(Message(kKey, "4", notify, std::string(host::kMaxBodyBytes + 1, ' ')), "https://quenlith.io/app"),
              (std::pair<int, std::string>{413, "command arguments exceed the 16 MiB limit"}));
}

TEST_F(PostedCall, AWrongKeyIsDroppedBeforeAnythingElse) {
    std::string same_length(kKey);
    same_length.back() = '0';
    for (const std::string& key : {same_length, std::string("dead"), std::string()}) {
        for (const char* document : {"https://quenlith.io/app", "https://evil.example/"}) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(Post(Message(key, "1", "plugin%3Anotification%7Cnotify", "{not even json"), document), std::nullopt);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("invoke key"), std::string::npos) << err;
            EXPECT_EQ(err.find(kKey), std::string::npos);
        }
    }
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace quenlith::policy
