// What both adapters do around a command call: the request record, the body
// limit, holding and answering calls.
#include <gtest/gtest.h>

#include <map>
#include <vector>
#include <string>

#include "policy/bridge_calls.h"

namespace quenlith::policy {
namespace {

TEST(BridgeRequest, MadeFromWhatTheEngineHandsOver) {
    const std::map<std::string, std::string, std::less<>> headers = {
        {"Origin", "https://quenlith.io"}, {"Content-Type", "application/json"}, {"Quenlith-Invoke-Key", "k"}};
    auto header = [&](std::string_view name) -> std::optional<std::string> {
        auto it = headers.find(name);
        return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    for (std::string_view path : {"/plugin%3Anotification%7Cnotify", "plugin%3Anotification%7Cnotify"}) {
        host::BridgeRequest call = MakeBridgeRequest("POST", path, header, "main");
        EXPECT_EQ(call.command, "plugin:notification|notify");
        EXPECT_EQ(call.origin, "https://quenlith.io");
        EXPECT_EQ(call.invoke_key, "k");
        EXPECT_EQ(call.window_label, "main");
        EXPECT_EQ(call.webview_label, "main");
    }
    EXPECT_EQ(MakeBridgeRequest("", "/x", [](std::string_view) { return std::nullopt; }, "main").method, "GET");
}

TEST(BodyReader, StopsAtTheLimitAndNeverKeepsPartOfABody) {
    BodyReader reader;
    const std::string chunk(1024 * 1024, 'x');
    int chunks = 0;
    while (reader.Add(chunk)) ++chunks;
    EXPECT_EQ(chunks, 16);   // exactly the limit is still read
    EXPECT_TRUE(reader.too_large);
    EXPECT_TRUE(reader.body.empty());

    BodyReader broken;
    EXPECT_TRUE(broken.Add("{\"title\":"));
    broken.Failed();
    host::BridgeRequest call;
    broken.Into(call);
    EXPECT_TRUE(call.body_incomplete);
    EXPECT_TRUE(call.body.empty());
}

TEST(BridgeResponseHeaders, OnlyTheCallerReadsTheAnswerAndNothingCachesIt) {
    host::BridgeResponse answer{200, "application/json", "null", std::string("https://quenlith.io")};
    const auto headers = BridgeResponseHeaders(answer);
    const std::map<std::string, std::string> by_name(headers.begin(), headers.end());
    EXPECT_EQ(by_name.at("Access-Control-Allow-Origin"), "https://quenlith.io");
    EXPECT_EQ(by_name.at("Vary"), "Origin");
    EXPECT_EQ(by_name.at("Cache-Control"), "no-store");
    EXPECT_EQ(by_name.at("Access-Control-Allow-Headers"), "Content-Type, Quenlith-Invoke-Key");
    answer.allow_origin.reset();
    for (const auto& [name, value] : BridgeResponseHeaders(answer)) EXPECT_NE(name, "Access-Control-Allow-Origin");
}

TEST(HeldCalls, ASpammingPageCannotGrowThem) {
    using Held = HeldCalls<int>;
    // By number: the 257th call makes the oldest go.
    Held held;
    for (std::size_t i = 0; i < Held::kLimit; ++i) EXPECT_TRUE(held.Hold(static_cast<int>(i), 10).empty());
    EXPECT_EQ(held.Hold(1000, 10), std::vector<int>{0});
    EXPECT_EQ(held.size(), Held::kLimit);
    EXPECT_EQ(held.TakeAll().size(), Held::kLimit);
    EXPECT_EQ(held.size(), 0u);

    // By the bodies the engine keeps with them: large ones go long before 256.
    const std::size_t mib = 1024 * 1024;
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(held.Hold(i, mib).empty());
    EXPECT_EQ(held.Hold(16, mib), std::vector<int>{0});
    EXPECT_EQ(held.Hold(17, 3 * mib), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(held.size(), 14u);
    // One body at the limit stays alone; the count restarts after TakeAll.
    EXPECT_EQ(held.Hold(18, Held::kBodyBytesLimit).size(), 14u);
    EXPECT_EQ(held.size(), 1u);
    EXPECT_EQ(held.TakeAll(), std::vector<int>{18});
    EXPECT_TRUE(held.Hold(19, mib).empty());
}

TEST(PendingCalls, EachAnswerFindsItsCallOnce) {
    PendingCalls<std::string> pending;
    const auto a = pending.Add("a");
    const auto b = pending.Add("b");
    EXPECT_NE(a, b);
    EXPECT_EQ(pending.Take(b), std::optional<std::string>("b"));
    EXPECT_EQ(pending.Take(b), std::nullopt);   // a second answer finds nothing
    EXPECT_EQ(pending.TakeAll().size(), 1u);
    EXPECT_EQ(pending.Take(a), std::nullopt);   // released with its window
}

}  // namespace
}  // namespace quenlith::policy
