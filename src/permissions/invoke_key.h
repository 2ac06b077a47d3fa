// The per-run invoke key that every bridge call must carry.
#pragma once

#include <string_view>

namespace quenlith::permissions {

// Written to standard error when a call is dropped; names neither key.
inline constexpr std::string_view kInvokeKeyMismatchLine =
    "quenlith: dropped a command call: the invoke key did not match";

// Equal length and equal bytes. The bytes are compared in time that does not
// depend on where they first differ, so a page cannot guess the key byte by byte.
bool InvokeKeyMatches(std::string_view given, std::string_view expected);

}  // namespace quenlith::permissions
