// What the freedesktop notification server is given from a toast document.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quenlith::platform {

struct ToastContent {
    std::string summary;  // first text element
    std::string body;     // third text element
    bool silent = false;  // <audio silent="true" />
    // The sound theme name for the audio source; nullopt plays the server's default.
    std::optional<std::string> sound_name;
};

// Parses the document strictly (no network, no DTD loading). A text that is
// not well-formed XML 1.0 (a control character such as U+0001, say) fails.
Result<ToastContent> ParseToastDocument(std::string_view document);

// The freedesktop sound-theme name for a Windows notification sound name
// ("Mail" -> "message-new-email"); nullopt for names with no counterpart.
std::optional<std::string> SoundThemeName(std::string_view windows_sound);

// The body as text for a server that renders body markup: & < > escaped.
std::string EscapeBodyMarkup(std::string_view body);

}  // namespace quenlith::platform
