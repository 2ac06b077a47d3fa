// The URL Standard's percent-encode sets and percent-decoding.
#pragma once

#include <string>
#include <string_view>

namespace quenlith::url {

// One flag per byte value; every byte >= 0x80 is in every set.
struct EncodeSet {
    bool in[256];
};

namespace encode_sets {
extern const EncodeSet kC0Control;
extern const EncodeSet kFragment;
extern const EncodeSet kQuery;
extern const EncodeSet kSpecialQuery;
extern const EncodeSet kPath;
extern const EncodeSet kUserinfo;
extern const EncodeSet kComponent;
}  // namespace encode_sets

inline bool InSet(const EncodeSet& set, unsigned char c) { return set.in[c]; }

// Appends `input` (UTF-8) to `out`, percent-encoding every byte in `set`.
void AppendPercentEncoded(std::string& out, std::string_view input, const EncodeSet& set);
void AppendPercentEncodedByte(std::string& out, unsigned char c);

// Percent-decodes bytes: "%" followed by two hex digits becomes that byte;
// anything else is copied.
std::string PercentDecode(std::string_view input);

inline bool IsAsciiHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline int HexValue(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

}  // namespace quenlith::url
