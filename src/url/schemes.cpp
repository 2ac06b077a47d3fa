/*
 * Answers questions about URL schemes from a table of special names and a parallel table of
 * default ports. Names are compared exactly, so an upper-case scheme matches nothing.
 */
#include "url/schemes.h"

#include <array>

namespace quenlith::url {

namespace {

constexpr std::array<std::string_view, 6> kSpecialSchemes{"ftp", "file", "http", "https", "ws", "wss"};
// Entry i belongs to entry i of kSpecialSchemes, so the two must be changed together. "file" has
// an empty slot: it is special, yet DefaultPort returns none for it.
constexpr std::array<std::optional<uint16_t>, 6> kDefaultPorts{21, std::nullopt, 80, 443, 80, 443};

std::optional<std::size_t> SpecialIndex(std::string_view scheme) {
    for (std::size_t i = 0; i < kSpecialSchemes.size(); ++i) {
        if (kSpecialSchemes[i] == scheme) return i;
    }
    return std::nullopt;
}

}  // namespace

std::span<const std::string_view> SpecialSchemes() { return kSpecialSchemes; }

bool IsSpecialScheme(std::string_view scheme) { return SpecialIndex(scheme).has_value(); }

std::optional<uint16_t> DefaultPort(std::string_view scheme) {
    const auto index = SpecialIndex(scheme);
    return index ? kDefaultPorts[*index] : std::nullopt;
}

bool HasTupleOrigin(std::string_view scheme) { return IsSpecialScheme(scheme) && scheme != "file"; }

bool IsHttpScheme(std::string_view scheme) { return scheme == "https" || scheme == "http"; }

bool IsHandOffScheme(std::string_view scheme) { return IsHttpScheme(scheme) || scheme == "mailto" || scheme == "tel"; }

}  // namespace quenlith::url
