#include "services/notification/toast_document.h"

#include <array>

#include "base/text.h"

namespace quenlith::notification {

std::string EscapeToastText(std::string_view text) { return EscapeMarkup(text); }

std::string ToastAudioFragment(std::optional<std::string_view> sound) {
    static constexpr std::string_view kSilent = "<audio silent=\"true\" />";
    if (!sound) return std::string(kSilent);
    if (*sound == "Default") return "";
    static constexpr std::array<std::string_view, 4> kPlain = {"IM", "Mail", "Reminder", "SMS"};
    static constexpr std::array<std::string_view, 20> kLooping = {
        "Alarm",  "Alarm2", "Alarm3", "Alarm4", "Alarm5", "Alarm6", "Alarm7", "Alarm8", "Alarm9", "Alarm10",
        "Call",   "Call2",  "Call3",  "Call4",  "Call5",  "Call6",  "Call7",  "Call8",  "Call9",  "Call10"};
    for (auto name : kPlain) {
        if (*sound == name) return "<audio src=\"ms-winsoundevent:Notification." + std::string(name) + "\" />";
    }
    // Looping sounds play once: no loop attribute is written.
    for (auto name : kLooping) {
        if (*sound == name) {
            return "<audio src=\"ms-winsoundevent:Notification.Looping." + std::string(name) + "\" />";
        }
    }
    return std::string(kSilent);
}

std::string_view ToastTemplateName(unsigned windows_major) {
    return windows_major > 6 ? "ToastGeneric" : "ToastText04";
}

std::string ToastDocument(std::string_view title, std::string_view body, std::optional<std::string_view> sound,
                          unsigned windows_major) {
    // Fragments this system always leaves empty: scenario, image, progress, actions.
    constexpr std::string_view kDuration = "duration=\"short\"";
    const std::string lf16 = "\n" + std::string(16, ' ');
    const std::string lf20 = "\n" + std::string(20, ' ');
    const std::string lf24 = "\n" + std::string(24, ' ');

    std::string doc = "<toast ";
    doc += kDuration;
    doc += ' ';
    doc += ">" + lf16 + "<visual>" + lf20 + "<binding template=\"";
    doc += ToastTemplateName(windows_major);
    doc += "\">" + lf24;
    doc += lf24;
    doc += "<text id=\"1\">" + EscapeToastText(title) + "</text>";
    doc += "<text id=\"2\"></text>";
    doc += "<text id=\"3\">" + EscapeToastText(body) + "</text>";
    doc += lf24;
    doc += lf20 + "</binding>" + lf16 + "</visual>" + lf16;
    doc += ToastAudioFragment(sound);
    doc += lf16;
    doc += "\n" + std::string(12, ' ') + "</toast>";
    return doc;
}

}  // namespace quenlith::notification
