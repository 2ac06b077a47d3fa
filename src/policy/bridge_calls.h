// What both web view adapters do with a command call on the bridge's scheme
// before and after the engine-independent bridge (host/bridge.h) has seen it:
// the request record made from what the engine hands over, the body read up
// to the bridge's limit, the calls held unanswered, the answer's headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/bridge.h"

namespace quenlith::policy {

// The request of ipc://localhost/<command>: `path` as the engine gives it
// (percent-encoded, with or without its leading "/"), `header` reads one
// request header by name.
host::BridgeRequest MakeBridgeRequest(std::string_view method, std::string_view path,
                                      const std::function<std::optional<std::string>(std::string_view)>& header,
                                      std::string_view window_label);

// Collects a request body chunk by chunk and stops once it passes the
// bridge's limit, so a page cannot make the shell buffer without bound; a
// read error is not the end of the body.
struct BodyReader {
    std::string body;
    bool too_large = false;
    bool incomplete = false;
    // False when reading should stop.
    bool Add(std::string_view chunk);
    void Failed();
    // Moves what was read into the request.
    void Into(host::BridgeRequest& request);
};

// The headers of every answer besides its content type: only the calling
// origin may read it, and it is never cached.
std::vector<std::pair<std::string, std::string>> BridgeResponseHeaders(const host::BridgeResponse& response);

// The reason phrase of an answer's status line. Never empty: WebView2 leaves
// a request whose answer has none unfinished.
std::string_view ReasonPhrase(int status);

// Calls waiting for their answer. The engine's request objects stay here, on
// the main thread, from the call to its answer: a worker that computes an
// answer hands back only the call's number (ReplyOnMainLoop), so no engine
// object is ever touched, or released, off the main thread.
template <class Call>
class PendingCalls {
public:
    std::uint64_t Add(Call call) {
        const std::uint64_t id = next_++;
        calls_.emplace(id, std::move(call));
        return id;
    }
    // The call, left in place; null when it was taken or released.
    const Call* Find(std::uint64_t id) const {
        auto it = calls_.find(id);
        return it == calls_.end() ? nullptr : &it->second;
    }
    // The call, once: nullopt when it was already taken or released.
    std::optional<Call> Take(std::uint64_t id) {
        auto it = calls_.find(id);
        if (it == calls_.end()) return std::nullopt;
        Call call = std::move(it->second);
        calls_.erase(it);
        return call;
    }
    std::map<std::uint64_t, Call> TakeAll() { return std::exchange(calls_, {}); }
    std::size_t size() const { return calls_.size(); }

private:
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Call> calls_;
};

// The bridge's reply for one call: callable from any thread, it runs
// `deliver` on the main loop (never once the loop has ended). `deliver` must
// hold nothing of the engine, only numbers that find the call again.
host::ReplyFn ReplyOnMainLoop(std::function<void(host::BridgeResponse)> deliver);

// Calls dropped for a wrong invoke key stay unanswered while their document
// lives (answering would tell a guesser something). The engine keeps each
// one's body with it, unread: a page that keeps sending them makes the oldest
// go once 256 are held or their bodies pass 16 MiB, so holding them cannot
// grow without bound.
template <class Call>
class HeldCalls {
public:
    static constexpr std::size_t kLimit = 256;
    static constexpr std::size_t kBodyBytesLimit = host::kMaxBodyBytes;

    // Holds `call`, whose body has `body_bytes`; returns the calls that must
    // now be released, oldest first (the newest is always kept).
    std::vector<Call> Hold(Call call, std::size_t body_bytes) {
        calls_.push_back({std::move(call), body_bytes});
        body_bytes_ += body_bytes;
        std::vector<Call> released;
        while (calls_.size() > kLimit || (calls_.size() > 1 && body_bytes_ > kBodyBytesLimit)) {
            body_bytes_ -= calls_.front().body_bytes;
            released.push_back(std::move(calls_.front().call));
            calls_.pop_front();
        }
        return released;
    }
    // Every held call, to be released (the document went).
    std::vector<Call> TakeAll() {
        std::vector<Call> all;
        for (Held& held : calls_) all.push_back(std::move(held.call));
        calls_.clear();
        body_bytes_ = 0;
        return all;
    }
    std::size_t size() const { return calls_.size(); }

private:
    struct Held {
        Call call;
        std::size_t body_bytes = 0;
    };
    std::deque<Held> calls_;
    std::size_t body_bytes_ = 0;
};

}  // namespace quenlith::policy
