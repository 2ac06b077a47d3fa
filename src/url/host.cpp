#include "url/host.h"

#include <optional>

#include "url/idna.h"
#include "url/percent_encode.h"

namespace quenlith::url {
namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The IPv4 number parser; values are clamped just above 2^32 so that any
// length of digits stays cheap and still compares as too large.
constexpr uint64_t kTooLarge = uint64_t{1} << 33;

std::optional<uint64_t> ParseIPv4Number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned digit;
        if (radix == 16 && IsAsciiHexDigit(c)) digit = static_cast<unsigned>(HexValue(c));
        else if (IsDigit(c) && c - '0' < static_cast<int>(radix)) digit = c - '0';
        else return std::nullopt;
        value = value * radix + digit;
        if (value > kTooLarge) value = kTooLarge;
    }
    return value;
}

std::string_view LastPart(std::string_view domain) {
    const size_t dot = domain.rfind('.');
    return dot == std::string_view::npos ? domain : domain.substr(dot + 1);
}

bool IsAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

namespace {

struct CodePointTable {
    bool host[256] = {};
    bool domain[256] = {};
    constexpr CodePointTable() {
        constexpr char kHostForbidden[] = {0x00, 0x09, 0x0A, 0x0D, ' ', '#', '/', ':', '<',
                                           '>',  '?',  '@',  '[',  '\\', ']', '^', '|'};
        for (char ch : kHostForbidden) {
            const auto c = static_cast<unsigned char>(ch);
            host[c] = true;
            domain[c] = true;
        }
        for (int c = 0; c <= 0x1F; ++c) domain[c] = true;
        domain[static_cast<unsigned char>('%')] = true;
        domain[0x7F] = true;
    }
};
constexpr CodePointTable kForbidden;

}  // namespace

bool IsForbiddenHostCodePoint(unsigned char c) { return kForbidden.host[c]; }

bool IsForbiddenDomainCodePoint(unsigned char c) { return kForbidden.domain[c]; }

bool EndsInANumber(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') {
        domain.remove_suffix(1);
        if (domain.empty()) return false;  // a lone "." is one empty part
    }
    const std::string_view last = LastPart(domain);
    if (last.empty()) return false;
    bool digits = true;
    for (char c : last) digits = digits && IsDigit(static_cast<unsigned char>(c));
    if (digits) return true;
    return ParseIPv4Number(last).has_value();
}

Result<uint32_t> ParseIPv4(std::string_view input) {
    std::string_view rest = input;
    if (!rest.empty() && rest.back() == '.' && rest.size() > 1) rest.remove_suffix(1);
    uint64_t numbers[4];
    size_t count = 0;
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i != rest.size() && rest[i] != '.') continue;
        if (count == 4) return Fail("IPv4 address has more than four parts");
        auto number = ParseIPv4Number(rest.substr(start, i - start));
        if (!number) return Fail("invalid IPv4 address");
        numbers[count++] = *number;
        start = i + 1;
    }
    for (size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return Fail("IPv4 address part out of range");
    }
    const uint64_t last = numbers[count - 1];
    if (last >= (uint64_t{1} << (8 * (5 - count)))) return Fail("IPv4 address out of range");
    uint64_t address = last;
    for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<uint32_t>(address);
}

Result<std::array<uint16_t, 8>> ParseIPv6(std::string_view input) {
    std::array<uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    size_t p = 0;
    const size_t n = input.size();
    auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return Fail("IPv6 address starts with a single colon");
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return Fail("IPv6 address has too many pieces");
        if (at(p) == ':') {
            if (compress != -1) return Fail("IPv6 address has two compressions");
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(p) != -1 && IsAsciiHexDigit(static_cast<unsigned char>(at(p)))) {
            value = value * 16 + static_cast<unsigned>(HexValue(static_cast<unsigned char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return Fail("invalid IPv4 part in IPv6 address");
            p -= static_cast<size_t>(length);
            if (piece > 6) return Fail("IPv4 part in IPv6 address comes too late");
            int seen = 0;
            while (at(p) != -1) {
                int part = -1;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4) ++p;
                    else return Fail("invalid IPv4 part in IPv6 address");
                }
                if (at(p) == -1 || !IsDigit(static_cast<unsigned char>(at(p)))) {
                    return Fail("invalid IPv4 part in IPv6 address");
                }
                while (at(p) != -1 && IsDigit(static_cast<unsigned char>(at(p)))) {
                    const int digit = at(p) - '0';
                    if (part == -1) part = digit;
                    else if (part == 0) return Fail("leading zero in IPv4 part of IPv6 address");
                    else part = part * 10 + digit;
                    if (part > 255) return Fail("IPv4 part of IPv6 address out of range");
                    ++p;
                }
                address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + part);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return Fail("IPv4 part of IPv6 address is incomplete");
            break;
        } else if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return Fail("IPv6 address ends with a colon");
        } else if (at(p) != -1) {
            return Fail("invalid code point in IPv6 address");
        }
        address[piece] = static_cast<uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return Fail("IPv6 address is too short");
    }
    return address;
}

void AppendIPv4(std::string& out, uint32_t address) {
    for (int i = 3; i >= 0; --i) {
        out.append(std::to_string((address >> (8 * i)) & 0xFF));
        if (i != 0) out.push_back('.');
    }
}

void AppendIPv6(std::string& out, const std::array<uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is compressed.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) { ++i; continue; }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_len) { best = i; best_len = j - i; }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('[');
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out.append(i == 0 ? "::" : ":");
            i += best_len - 1;
            continue;
        }
        const uint16_t v = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (v >> shift) & 15;
            if (digit != 0 || started || shift == 0) {
                out.push_back(kHex[digit]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
}

Result<void> AppendDomainToAscii(std::string_view domain, bool be_strict, std::string& out) {
    const size_t start = out.size();
    if (!be_strict && IsAscii(domain)) {
        // For web compatibility an ASCII domain is only lower-cased, whatever
        // UTS #46 would say about its "xn--" labels.
        if (domain.empty()) return Fail("domain is empty");
        out.resize(start + domain.size());
        char* dest = out.data() + start;
        bool forbidden = false;
        for (size_t i = 0; i < domain.size(); ++i) {
            const auto c = static_cast<unsigned char>(domain[i]);
            forbidden |= kForbidden.domain[c];
            dest[i] = static_cast<char>((c >= 'A' && c <= 'Z') ? (c | 0x20) : c);
        }
        if (forbidden) return Fail("domain contains a forbidden code point");
        return Ok();
    }
    auto done = Uts46ToAscii(domain, be_strict, out);
    if (!done) return done;
    if (out.size() == start) return Fail("domain is empty");
    for (size_t i = start; i < out.size(); ++i) {
        if (IsForbiddenDomainCodePoint(static_cast<unsigned char>(out[i]))) {
            return Fail("domain contains a forbidden code point");
        }
    }
    return Ok();
}

Result<Url::HostKind> ParseHost(std::string_view input, bool is_opaque, std::string& out) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return Fail("unclosed IPv6 address");
        auto address = ParseIPv6(input.substr(1, input.size() - 2));
        if (!address) return Fail(address.error());
        AppendIPv6(out, *address);
        return Url::HostKind::IPv6;
    }
    if (is_opaque) {
        for (char c : input) {
            if (IsForbiddenHostCodePoint(static_cast<unsigned char>(c))) {
                return Fail("host contains a forbidden code point");
            }
        }
        if (input.empty()) return Url::HostKind::Empty;
        AppendPercentEncoded(out, input, encode_sets::kC0Control);
        return Url::HostKind::Opaque;
    }
    const size_t start = out.size();
    Result<void> ascii = input.find('%') == std::string_view::npos
                             ? AppendDomainToAscii(input, false, out)
                             : AppendDomainToAscii(PercentDecode(input), false, out);
    if (!ascii) return Fail(ascii.error());
    const std::string_view domain = std::string_view(out).substr(start);
    if (EndsInANumber(domain)) {
        auto address = ParseIPv4(domain);
        if (!address) return Fail(address.error());
        out.resize(start);
        AppendIPv4(out, *address);
        return Url::HostKind::IPv4;
    }
    return Url::HostKind::Domain;
}

}  // namespace quenlith::url
