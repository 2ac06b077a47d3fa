// Decoding UTF-8 one code point at a time, for the matchers that walk text by
// code point (URL Pattern, glob).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quenlith::url {

// Decodes the code point at `pos` and advances past it. A byte that does not
// start a valid, shortest-form sequence of a scalar value is nullopt and is
// skipped alone; each caller says what such a byte stands for.
std::optional<char32_t> DecodeUtf8(std::string_view s, std::size_t& pos);

}  // namespace quenlith::url
