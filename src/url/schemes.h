// What the program knows about URL schemes, in one place: the URL Standard's
// special schemes with their default ports, which schemes have a tuple
// origin, which can carry the service's host, and which are handed to the
// desktop. Every function takes a scheme in lower case, without the colon.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quenlith::url {

// ftp, file, http, https, ws, wss.
std::span<const std::string_view> SpecialSchemes();
bool IsSpecialScheme(std::string_view scheme);

// The special scheme's default port ("http" → 80, "https" → 443, ...); none
// for "file" and for every other scheme.
std::optional<uint16_t> DefaultPort(std::string_view scheme);

// The special schemes whose origin is (scheme, host, port): all but "file".
bool HasTupleOrigin(std::string_view scheme);

// "http" or "https": the only schemes whose host can be the service's.
bool IsHttpScheme(std::string_view scheme);

// The schemes handed to the desktop's default handler (a browser, a mail or
// telephone program). A page-controlled file: address or an arbitrary scheme
// handler is a well-known route to running code, so nothing else is.
bool IsHandOffScheme(std::string_view scheme);

}  // namespace quenlith::url
