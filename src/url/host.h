// The URL Standard's host parser and host serialisation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace quenlith::url {

// Parses `input` as a host (`is_opaque` for non-special schemes) and appends
// its serialisation to `out` (IPv6 in brackets). On failure `out` may hold a
// partial host; the caller discards it.
Result<Url::HostKind> ParseHost(std::string_view input, bool is_opaque, std::string& out);

// IPv4 parser for a domain that ends in a number; the address as a 32-bit value.
Result<uint32_t> ParseIPv4(std::string_view input);
Result<std::array<uint16_t, 8>> ParseIPv6(std::string_view input);
bool EndsInANumber(std::string_view domain);

void AppendIPv4(std::string& out, uint32_t address);
void AppendIPv6(std::string& out, const std::array<uint16_t, 8>& address);

bool IsForbiddenHostCodePoint(unsigned char c);
bool IsForbiddenDomainCodePoint(unsigned char c);

// Domain to ASCII appended to `out` (a failure leaves a partial result).
Result<void> AppendDomainToAscii(std::string_view domain, bool be_strict, std::string& out);

}  // namespace quenlith::url
