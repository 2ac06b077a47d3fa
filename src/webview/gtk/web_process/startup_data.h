// What the program and its web process module (web_process.cpp) say to each
// other, defined once for both sides: the start-up data each web content
// process reads as it starts (crash restarts included), and the names and
// shapes of the user messages between a window and its page.
#pragma once

#include <glib.h>

#include <map>
#include <optional>
#include <string>

#include "permissions/trusted_origins.h"

namespace quenlith::webview::gtk::web_process {

// Window -> page: a script of the program to run in the top document (a string).
inline constexpr char kEvaluateMessage[] = "quenlith-evaluate";
// Page -> window: the service's own page starts a navigation to this address (a string).
inline constexpr char kAnnounceMessage[] = "quenlith-navigate";
// Window -> page: a navigation to an about: page, whose document the engine
// does not name and which gets no answer, goes ahead next, and nothing else
// until it has unloaded a document: the window's page is not left for it (no
// parameters; sent just before the navigation is let go, on the same
// channel, so it arrives first). If the window's page is the first to be
// unloaded, the page's module asks the window's leave question with
// kHoldTopQuestion as its text, which the window answers "stay"; if a frame's
// document is, it tells the window with kFrameUnloadMessage (no parameters).
inline constexpr char kHoldTopMessage[] = "quenlith-hold-top";
inline constexpr char kHoldTopQuestion[] = "quenlith-hold-top";
inline constexpr char kFrameUnloadMessage[] = "quenlith-frame-unloaded";
// How long the window waits for that unload: the navigation follows at once.
inline constexpr guint kHoldMilliseconds = 1000;
// Page -> window: a bridge call, (URL of the calling frame's document, call
// text); the reply is (status, body), status 0 when the call went unanswered.
inline constexpr char kBridgeCallMessage[] = "quenlith-bridge-call";
inline constexpr char kBridgeCallType[] = "(ss)";
inline constexpr char kBridgeReplyType[] = "(us)";

// This run's invoke key, the service's domain and, by web view page id, each
// window's trusted origins. A page with no entry trusts nothing.
struct StartUpData {
    std::string invoke_key;
    std::string service_domain;
    std::map<guint64, permissions::TrustedOrigins> trusted_origins;
};

// (key, domain, {page id: (remote patterns, local, base, local host, protocols)})
inline constexpr char kStartUpDataType[] = "(ssa{t(asbssas)})";

// A floating variant of kStartUpDataType.
GVariant* BuildStartUpData(const StartUpData& data);
// Nothing when there is no variant or it has another type.
std::optional<StartUpData> ParseStartUpData(GVariant* variant);

}  // namespace quenlith::webview::gtk::web_process
