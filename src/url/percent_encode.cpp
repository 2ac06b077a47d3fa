/*
 * Builds the percent-encode sets at compile time as 256-entry lookup tables and applies them to
 * byte strings. Larger sets are grown from smaller ones through With, so a character added to a
 * base set also reaches the sets derived from it. Encoding tests each byte against the caller's
 * set, while decoding needs no set.
 */
#include "url/percent_encode.h"

#include <initializer_list>

namespace quenlith::url {
namespace {

constexpr EncodeSet With(EncodeSet set, std::initializer_list<unsigned char> chars) {
    for (unsigned char c : chars) set.in[c] = true;
    return set;
}

// C0 controls (0x00-0x1F), DEL and every byte above 0x7F.
constexpr EncodeSet MakeC0() {
    EncodeSet set{};
    for (int c = 0; c < 256; ++c) set.in[c] = c <= 0x1F || c >= 0x7F;
    return set;
}

constexpr EncodeSet kC0 = MakeC0();
constexpr EncodeSet kFrag = With(kC0, {' ', '"', '<', '>', '`'});
// This starts from kC0 and not from kFrag, because the query set leaves the backquote alone; kP
// adds it back.
constexpr EncodeSet kQ = With(kC0, {' ', '"', '#', '<', '>'});
constexpr EncodeSet kSpecialQ = With(kQ, {'\''});
constexpr EncodeSet kP = With(kQ, {'?', '^', '`', '{', '}'});
constexpr EncodeSet kUser = With(kP, {'/', ':', ';', '=', '@', '[', '\\', ']', '|'});
// The only set here that contains "%". With the others an existing "%20" passes through unchanged;
// with this one it becomes "%2520".
constexpr EncodeSet kComp = With(kUser, {'$', '%', '&', '+', ','});

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

namespace encode_sets {
const EncodeSet kC0Control = kC0;
const EncodeSet kFragment = kFrag;
const EncodeSet kQuery = kQ;
const EncodeSet kSpecialQuery = kSpecialQ;
const EncodeSet kPath = kP;
const EncodeSet kUserinfo = kUser;
const EncodeSet kComponent = kComp;
}  // namespace encode_sets

void AppendPercentEncodedByte(std::string& out, unsigned char c) {
    const char triple[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(triple, 3);
}

void AppendPercentEncoded(std::string& out, std::string_view input, const EncodeSet& set) {
    size_t run = 0;  // start of the pending run of bytes that need no encoding
    for (size_t i = 0; i < input.size(); ++i) {
        const auto c = static_cast<unsigned char>(input[i]);
        if (!InSet(set, c)) continue;
        // Unencoded bytes are copied in runs: for "a b" and a set holding the space, this appends
        // "a", then "%20" follows, and the call after the loop appends "b".
        out.append(input.data() + run, i - run);
        AppendPercentEncodedByte(out, c);
        run = i + 1;
    }
    out.append(input.data() + run, input.size() - run);
}

std::string PercentDecode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        const auto c = static_cast<unsigned char>(input[i]);
        // Both digits must lie inside the input, so a trailing "%4" is copied as it stands.
        // Decoded bytes are not scanned again: "%2541" becomes "%41".
        if (c == '%' && i + 2 < input.size() &&
            IsAsciiHexDigit(static_cast<unsigned char>(input[i + 1])) &&
            IsAsciiHexDigit(static_cast<unsigned char>(input[i + 2]))) {
            out.push_back(static_cast<char>(HexValue(static_cast<unsigned char>(input[i + 1])) * 16 +
                                            HexValue(static_cast<unsigned char>(input[i + 2]))));
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace quenlith::url
