// The toast XML for one notification, byte for byte as the Windows toast
// system receives it. The Linux layer parses the same text, so both targets
// accept and reject the same notifications.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlith::notification {

// Replaces exactly & < > " ' by their entities; everything else, control
// characters included, is copied unchanged.
std::string EscapeToastText(std::string_view text);

// The audio element for a sound name: "" for "Default" (the system's own
// sound), a Notification.* or Notification.Looping.* source for the named
// sounds, and the silent element for no sound or any other name.
std::string ToastAudioFragment(std::optional<std::string_view> sound);

// "ToastGeneric" after Windows 6 (Windows 8.1 and older use "ToastText04").
std::string_view ToastTemplateName(unsigned windows_major);

std::string ToastDocument(std::string_view title, std::string_view body, std::optional<std::string_view> sound,
                          unsigned windows_major);

}  // namespace quenlith::notification
