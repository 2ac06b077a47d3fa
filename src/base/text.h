// Small text helpers shared by the layers.
#pragma once

#include <string>
#include <string_view>

namespace quenlith {

// Replaces every occurrence of `from` (not empty) in `text`, left to right.
inline void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Text safe inside XML or HTML content and attribute values: & < > " ' as
// character references.
inline std::string EscapeMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace quenlith
