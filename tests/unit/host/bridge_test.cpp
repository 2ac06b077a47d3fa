/*
 * Runs the native side of the bridge with a real permission table and worker pool, but with one
 * made-up service. A test builds a request with Call, changes the field it is about and passes it
 * to HandleBridgeRequest, mostly by way of Send, which waits for the answer. The outcome tells
 * whether the request was dropped, still needs its body or is pending, and the response carries
 * the status and text for the page. service_calls shows whether a refused request got as far as
 * the service.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "host/bridge.h"
#include "host/worker_pool.h"
#include "permissions/call_check.h"
#include "url/url.h"

namespace quenlith::host {
namespace {

// Thirty-two characters long; the wrong keys below are made by changing, cutting or adding to its
// end.
constexpr char kKey[] = "00112233445566778899aabbccddeeff";

// The bridge holds plain pointers to the other members, so they must stay in place while it is
// used. GoogleTest makes a new fixture for each test, so the counter starts at 0 and a replaced
// handler does not carry over.
struct BridgeFixture : ::testing::Test {
    permissions::PermissionAuthority authority;
    permissions::OriginRules rules;
    WorkerPool workers{2};
    Bridge bridge;
    // Atomic because the handler can raise it on a worker thread while the test thread reads it.
    std::atomic<int> service_calls{0};

    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs with a half-filled
    // bridge.
    void SetUp() override {
        auto table = permissions::BuildCommandAllowList("quenlith.io");
        ASSERT_TRUE(table.has_value());
        authority.table = std::move(*table);
        auto base = url::Parse("https://frontend.quenlith.io/");
        ASSERT_TRUE(base.has_value());
        rules.base = *base;
        rules.local_host = "quenlith.localhost";
        bridge.invoke_key = kKey;
        bridge.authority = &authority;
        bridge.origin_rules = &rules;
        bridge.workers = &workers;
        bridge.services.emplace("notification",
                                Service{"notification", {}, {}, [this](const CommandCall& call) -> std::optional<CommandReply> {
                                            // Counted before the command is looked at, so unknown
                                            // ones count too. Returning nullopt means the service
                                            // has no such command, which the bridge turns into
                                            // "Command show not found" for `show`.
                                            ++service_calls;
                                            if (call.command == "notify") return nlohmann::json(nullptr);
                                            return std::nullopt;
                                        }});
    }

    // With a granted command and the default origin and body this request is accepted, so a test
    // that changes one field knows what caused a refusal.
    static BridgeRequest Call(std::string command, std::string origin = "https://quenlith.io",
                              std::string body = "{}") {
        BridgeRequest r;
        r.method = "POST";
        r.command = std::move(command);
        r.origin = std::move(origin);
        r.content_type = "application/json";
        r.invoke_key = kKey;
        r.body = std::move(body);
        r.window_label = r.webview_label = "main";
        return r;
    }

    // Sends one request and waits for its answer (or none).
    std::pair<BridgeOutcome, std::optional<BridgeResponse>> Send(BridgeRequest request) {
        // Shared because the callback can outlive this call: after the five-second wait runs out,
        // a late answer must still find the promise. A second answer would make set_value throw.
        auto promise = std::make_shared<std::promise<BridgeResponse>>();
        auto future = promise->get_future();
        BridgeOutcome outcome =
            HandleBridgeRequest(bridge, std::move(request), [promise](BridgeResponse r) { promise->set_value(r); });
        // No answer follows a drop, so waiting would just use up the time limit. An empty response
        // can mean a drop or a timeout; the outcome tells them apart.
        if (outcome == BridgeOutcome::Dropped) return {outcome, std::nullopt};
        if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return {outcome, std::nullopt};
        return {outcome, future.get()};
    }
};

TEST_F(BridgeFixture, GrantedCommandRunsOnAWorkerAndAnswersJson) {
    auto [outcome, response] = Send(Call("plugin:notification|notify", "https://quenlith.io"));
    EXPECT_EQ(outcome, BridgeOutcome::Pending);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "null");
    EXPECT_EQ(response->allow_origin, "https://quenlith.io");
}

TEST_F(BridgeFixture, RefusalsAndUnknownCommands) {
    // The permission check comes before the service lookup: opener is not registered here, yet
    // open_url is refused by ACL. The origin must match in scheme, host and port, so http or port
    // 8443 is refused. `Plugin:` with a capital is not read as the prefix, and the whole name is
    // reported as not found.
    struct Case {
        const char* command;
        const char* origin;
        const char* text;
    } cases[] = {
        {"plugin:notification|show", "https://quenlith.io", "Command show not found"},
        {"plugin:notification|show", "https://frontend.quenlith.io", "Command show not found"},
        {"plugin:opener|open_url", "https://quenlith.io", "Command plugin:opener|open_url not allowed by ACL"},
        {"plugin:notification|notify", "https://evil.example", "Command plugin:notification|notify not allowed by ACL"},
        {"plugin:notification|notify", "https://quenlith.io:8443", "Command plugin:notification|notify not allowed by ACL"},
        {"plugin:notification|notify", "http://quenlith.io", "Command plugin:notification|notify not allowed by ACL"},
        {"plugin:notification|notify", "null", "Command plugin:notification|notify not allowed by ACL"},
        {"Plugin:notification|notify", "https://frontend.quenlith.io", "Command Plugin:notification|notify not found"},
    };
    for (const Case& c : cases) {
        auto [outcome, response] = Send(Call(c.command, c.origin));
        ASSERT_TRUE(response.has_value()) << c.command << " from " << c.origin;
        EXPECT_EQ(response->status, 400) << c.command;
        EXPECT_EQ(response->body, c.text) << c.command << " from " << c.origin;
    }
}

TEST_F(BridgeFixture, ServiceErrorRejectsWithItsText) {
    bridge.services["notification"].handle = [](const CommandCall&) -> std::optional<CommandReply> {
        return CommandReply(Fail("invalid args `options` for command `notify`: bad"));
    };
    auto [outcome, response] = Send(Call("plugin:notification|notify"));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 400);
    EXPECT_EQ(response->body, "invalid args `options` for command `notify`: bad");
}

TEST_F(BridgeFixture, WrongKeyIsDroppedWithoutRunningAnything) {
    // The last character changed from f to 0, one character short, one too many, and none: the key
    // must match in both length and content.
    for (std::string key : {std::string(kKey).replace(31, 1, "0"), std::string(kKey).substr(0, 31),
                            std::string(kKey) + "0", std::string()}) {
        BridgeRequest r = Call("plugin:notification|notify");
        r.invoke_key = key;
        testing::internal::CaptureStderr();
        auto [outcome, response] = Send(std::move(r));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(outcome, BridgeOutcome::Dropped);
        EXPECT_FALSE(response.has_value());
        EXPECT_NE(err.find("invoke key"), std::string::npos);
        EXPECT_EQ(err.find(kKey), std::string::npos);
        // Searching for an empty string succeeds at position 0 of any text, so the empty key is
        // left out of this check.
        if (!key.empty()) {
            EXPECT_EQ(err.find(key), std::string::npos);
        }
    }
    EXPECT_EQ(service_calls.load(), 0);
}

// The headers decide first: a wrong key is dropped before its body is read,
// and a call with the right key asks for its body before anything runs.
TEST_F(BridgeFixture, HeadersAloneDropAWrongKeyBeforeTheBodyIsRead) {
    BridgeRequest wrong = Call("plugin:notification|notify");
    wrong.invoke_key = std::string(32, '0');
    wrong.body_pending = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Send(std::move(wrong)).first, BridgeOutcome::Dropped);
    // Ends the capture and discards its text; GoogleTest allows one capture of stderr at a time.
    testing::internal::GetCapturedStderr();

    BridgeRequest right = Call("plugin:notification|notify");
    right.body_pending = true;
    bool replied = false;
    // Called directly because Send would wait five seconds for an answer that does not come at
    // this stage.
    EXPECT_EQ(HandleBridgeRequest(bridge, std::move(right), [&](BridgeResponse) { replied = true; }),
              BridgeOutcome::NeedsBody);
    EXPECT_FALSE(replied);
    EXPECT_EQ(service_calls.load(), 0);
}

TEST_F(BridgeFixture, RequestsThatAreNotCommandCalls) {
    BridgeRequest no_origin = Call("plugin:notification|notify");
    no_origin.origin.reset();
    BridgeRequest form = Call("plugin:notification|notify");
    form.content_type = "text/plain";
    BridgeRequest get = Call("plugin:notification|notify");
    get.method = "GET";
    // All three carry the right key, so they are answered with 400 instead of being dropped.
    for (auto* r : {&no_origin, &form, &get}) {
        auto [outcome, response] = Send(*r);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 400);
        EXPECT_EQ(response->body.rfind("not a command call", 0), 0u);
    }
    EXPECT_EQ(service_calls.load(), 0);
}

TEST_F(BridgeFixture, BodyLimitsAndBadJson) {
    BridgeRequest big = Call("plugin:notification|notify");
    big.body_too_large = true;
    big.body.clear();
    auto [o1, r1] = Send(std::move(big));
    ASSERT_TRUE(r1.has_value());
    EXPECT_EQ(r1->status, 413);

    auto [o2, r2] = Send(Call("plugin:notification|notify", "https://quenlith.io", "{not json"));
    ASSERT_TRUE(r2.has_value());
    EXPECT_EQ(r2->status, 400);

    // A read error part-way: the valid-looking start of the body is not run.
    BridgeRequest cut = Call("plugin:notification|notify", "https://quenlith.io", "{}");
    // The body "{}" would pass as JSON, so this flag alone is what makes the bridge refuse the
    // call.
    cut.body_incomplete = true;
    auto [o3, r3] = Send(std::move(cut));
    ASSERT_TRUE(r3.has_value());
    EXPECT_EQ(r3->status, 400);
    EXPECT_EQ(r3->body, "not a command call: the request body could not be read to its end");
    EXPECT_EQ(service_calls.load(), 0);
}

TEST_F(BridgeFixture, PreflightAndChannelFetch) {
    BridgeRequest preflight = Call("plugin:notification|notify");
    preflight.method = "OPTIONS";
    auto [o1, r1] = Send(std::move(preflight));
    ASSERT_TRUE(r1.has_value());
    EXPECT_EQ(r1->status, 204);
    EXPECT_EQ(r1->allow_origin, "https://quenlith.io");

    // The channel fetch gets the same empty list whatever the origin, although notify is refused
    // to the first two of these.
    for (const char* origin : {"https://evil.example", "null", "https://quenlith.io"}) {
        auto [o2, r2] = Send(Call(std::string(permissions::kChannelFetchCommand), origin, R"({"id":1})"));
        ASSERT_TRUE(r2.has_value()) << origin;
        EXPECT_EQ(r2->status, 200);
        EXPECT_EQ(r2->body, "[]");
    }
}

TEST_F(BridgeFixture, ManyCallsAllAnswered) {
    constexpr int kCalls = 2000;
    std::mutex m;
    std::condition_variable cv;
    int answered = 0;
    for (int i = 0; i < kCalls; ++i) {
        HandleBridgeRequest(bridge, Call("plugin:notification|notify"), [&](BridgeResponse) {
            // The notice is sent with the mutex held, so the waiting thread cannot see the last
            // count, return and destroy cv before notify_one is done.
            std::lock_guard lock(m);
            ++answered;
            cv.notify_one();
        });
    }
    // Locked after the loop, since the callbacks need the mutex to count. The predicate also
    // covers answers that came before the wait began.
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return answered == kCalls; }));
}

}  // namespace
}  // namespace quenlith::host
