// The icon of every window created without one of its own: a 32 x 32 RGBA
// image (red, green, blue, alpha; rows top to bottom), generated at build
// time from the product colour.
#pragma once

#include <array>
#include <cstdint>

namespace quenlith::icons {

inline constexpr int kDefaultWindowIconSize = 32;

extern const std::array<std::uint8_t, 4096> kDefaultWindowIcon;

static_assert(kDefaultWindowIconSize * kDefaultWindowIconSize * 4 == 4096);

}  // namespace quenlith::icons
