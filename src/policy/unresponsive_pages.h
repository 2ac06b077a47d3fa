// A page whose process stops answering is not a crash: it may be busy for a
// while. As in a browser, the user is asked whether to wait or to reload it,
// once while it stays unresponsive; after "Wait" not again until it has been
// unresponsive for a while longer, and never twice at the same time.
#pragma once

#include <chrono>
#include <optional>

namespace quenlith::policy {

// The question, the same on every platform.
inline constexpr char kUnresponsiveInstruction[] = "The page is not responding";
inline constexpr char kUnresponsiveDetail[] = "You can wait for it to respond, or reload it.";
inline constexpr char kUnresponsiveWait[] = "Wait";
inline constexpr char kUnresponsiveReload[] = "Reload";

class UnresponsivePage {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kAskAgainAfter{30};

    // The engine says the page is not responding: true when the user is to be asked now.
    bool Ask(Clock::time_point now = Clock::now());
    // The user chose to wait (or the question went without an answer).
    void Waited(Clock::time_point now = Clock::now());
    // The user chose to reload the page.
    void Reloaded();
    // A new document: its first hang is asked about at once (a question
    // still open stays the only one).
    void NewDocument();

private:
    bool asking_ = false;
    std::optional<Clock::time_point> quiet_until_;
};

}  // namespace quenlith::policy
