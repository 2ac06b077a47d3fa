// The basic URL parser, as a state machine over the input's bytes. Bytes at
// or above 0x80 only ever get percent-encoded or go to the host parser, so
// working on UTF-8 bytes gives the same result as working on code points.
#include <algorithm>
#include <cstring>

#include "url/host.h"
#include "url/percent_encode.h"
#include "url/url_record.h"

namespace quenlith::url {
namespace {

// Turns text into a Url in two stages: BasicParse fills a mutable UrlRecord piece by piece, and
// FromRecord joins the pieces into one string and notes the offsets between them. The Parse
// overloads start from a cleared record in per-thread scratch space, with an optional base whose
// components are copied in when the input is relative. ParseWithStateOverride first unpacks an
// existing Url with ToRecord, then enters the machine at the state the caller picks and packs the
// result again. The enumerators are the machine's positions; one state passes a byte on to the
// next by stepping the index back before the loop advances it.
enum class State : uint8_t {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
    SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Hostname, Port, File, FileSlash,
    FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

// Lies outside 0..255, so it cannot equal an input byte. States compare against it to do their
// closing work, such as flushing the last path segment.
constexpr int kEof = -1;

// Takes an int so that kEof can be passed: -1 | 0x20 is still -1 and fails the lower bound. Bit
// 0x20 folds upper case onto lower ('Q' 0x51 becomes 'q' 0x71), and bytes from 0x80 up stay above
// 'z'. Plain chars must be cast to unsigned char first.
bool IsAsciiAlpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsAsciiDigit(int c) { return c >= '0' && c <= '9'; }
char Lower(int c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? (c | 0x20) : c); }

// Validates UTF-8 from `i` on (bytes before `i` are ASCII).
bool IsValidUtf8From(std::string_view s, size_t i) {
    const size_t n = s.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) { ++i; continue; }
        int need;
        // Bounds for the next continuation byte. Four lead bytes narrow them, for the first
        // continuation byte only.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
        else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            // A second byte below A0 would be an overlong form of something that fits in two
            // bytes.
            if (b0 == 0xE0) lo = 0xA0;
            // A second byte of A0 or more would encode a surrogate, U+D800 to U+DFFF.
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            // A second byte below 90 would be an overlong form of something below U+10000.
            if (b0 == 0xF0) lo = 0x90;
            // A second byte of 90 or more would lie beyond U+10FFFF.
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            // Stray continuation bytes 80..BF, the overlong leads C0 and C1, and F5..FF cannot
            // begin a sequence.
            return false;
        }
        // The sequence's last byte sits at i + need, which must be below n. With n = 3, i = 1 and
        // need = 2 that index is 3, so the sequence is cut short.
        if (i + static_cast<size_t>(need) >= n) return false;
        for (int k = 1; k <= need; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if (b < lo || b > hi) return false;
            // The narrowed range applied to the first continuation byte; later ones may be
            // anything in 80..BF.
            lo = 0x80;
            hi = 0xBF;
        }
        i += static_cast<size_t>(need) + 1;
    }
    return true;
}

// One pass over the input: whether it is valid UTF-8 and whether it holds
// a tab or newline. Eight bytes at a time while they are plain ASCII.
struct InputScan {
    bool valid_utf8 = true;
    bool has_tab_or_newline = false;
};

// The block loop stops at the first block that might need a closer look, and the byte loop resumes
// at that block's start, so no byte goes unexamined.
InputScan ScanInput(std::string_view s) {
    InputScan scan;
    const size_t n = s.size();
    size_t i = 0;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
        // The test subtracts across all eight bytes at once, so a borrow out of a small byte can
        // flag its neighbour as well. That does no harm, as the block is flagged already. A
        // control byte such as 0x05 also stops the loop (0x05 - 0x0E leaves the high bit set),
        // which costs speed but does not change the result.
        uint64_t chunk;
        std::memcpy(&chunk, s.data() + i, 8);
        // A byte below 0x0E (tab, LF, CR are 09, 0A, 0D) or above 0x7F.
        if (((chunk - kOnes * 0x0E) | chunk) & kHigh) break;
    }
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // All bytes before i are ASCII here, as IsValidUtf8From requires. The inner loop then
            // finishes the tab and newline search and runs i up to n.
            scan.valid_utf8 = IsValidUtf8From(s, i);
            for (; i < n; ++i) scan.has_tab_or_newline |= s[i] == '\t' || s[i] == '\n' || s[i] == '\r';
            break;
        }
        scan.has_tab_or_newline |= c == '\t' || c == '\n' || c == '\r';
    }
    return scan;
}

// Accepts both spellings, "C:" and "C|". Path state rewrites the second to the first when it
// stores the segment.
bool IsWindowsDriveLetter(std::string_view s) {
    return s.size() == 2 && IsAsciiAlpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool IsNormalizedWindowsDriveLetter(std::string_view s) { return IsWindowsDriveLetter(s) && s[1] == ':'; }

// The letter must form a whole segment: "C:", "C:/x" and "C|?q" pass, while "C:x" fails because
// its third byte does not end the segment.
bool StartsWithWindowsDriveLetter(std::string_view s) {
    if (s.size() < 2 || !IsWindowsDriveLetter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// A percent-encoded dot counts as a dot, so "%2e" and "%2E" cannot be used to keep a dot segment
// in the path.
bool IsSingleDot(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// The length selects the possible spellings: ".." has 2 bytes, ".%2e" and "%2e." have 4, "%2e%2e"
// has 6.
bool IsDoubleDot(std::string_view s) {
    switch (s.size()) {
        case 2: return s == "..";
        case 4: return (s[0] == '.' && IsSingleDot(s.substr(1))) || (s[3] == '.' && IsSingleDot(s.substr(0, 3)));
        case 6: return IsSingleDot(s.substr(0, 3)) && IsSingleDot(s.substr(3));
        default: return false;
    }
}

// The path's first segment ("" when the path is empty).
std::string_view FirstSegment(std::string_view path) {
    if (path.empty()) return {};
    const size_t end = path.find('/', 1);
    // The search result counts from the start of path, so the segment's length is end - 1. For
    // "/C:/x" end is 3 and the result is "C:".
    return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// Removes the last segment together with its slash: "/a/b" becomes "/a", and "/a" becomes "". A
// non-empty path must contain a '/', which holds for the non-opaque paths built here; an opaque
// path must not be passed.
void ShortenPath(UrlRecord& url) {
    if (url.path.empty()) return;
    const size_t last = url.path.rfind('/');
    // A file path that is just a drive, "/C:", is left alone, so ".." cannot climb above the
    // drive.
    if (url.scheme == "file" && last == 0 && IsNormalizedWindowsDriveLetter(std::string_view(url.path).substr(1))) {
        return;
    }
    url.path.resize(last);
}

bool IncludesCredentials(const UrlRecord& url) { return !url.username.empty() || !url.password.empty(); }

// The record marks a missing port with -1, where Url hands out an optional.
void CopyAuthority(const Url& base, UrlRecord& url) {
    url.username.assign(base.username());
    url.password.assign(base.password());
    url.host_kind = base.host_kind();
    url.host.assign(base.hostname());
    url.port = base.port_number() ? *base.port_number() : -1;
}

// A query or fragment without its '?' or '#': search() and hash() are ""
// for a null and for an empty component alike.
std::string_view WithoutDelimiter(std::string_view component) {
    return component.empty() ? component : component.substr(1);
}

void CopyQuery(const Url& base, UrlRecord& url) {
    url.has_query = base.has_query();
    url.query.assign(WithoutDelimiter(base.search()));
}

std::string_view BasePathOf(const Url& base) { return base.pathname(); }

// Thread-local scratch space, so that steady-state parsing allocates only
// the resulting Url's string.
struct Scratch {
    // Backs the input view once tabs and newlines are taken out, so it must stay unchanged until
    // that parse ends.
    std::string cleaned;
    // The component being collected. Whichever state consumes it must clear it, since the next
    // component starts by appending.
    std::string buffer;
    std::string host;
    // Used for whole-URL parses; ParseWithStateOverride brings a record of its own.
    UrlRecord record;
};

// The buffers are shared by successive parses on a thread, so a BasicParse started inside another
// on the same thread would overwrite the outer one's input and buffer.
Scratch& ThreadScratch() {
    thread_local Scratch scratch;
    return scratch;
}

}  // namespace

// Parsing without an override reuses one record, so each field has to be reset here; a field left
// out would carry over from the previous URL.
void UrlRecord::Clear() {
    scheme.clear();
    username.clear();
    password.clear();
    host_kind = Url::HostKind::None;
    host.clear();
    port = -1;
    path.clear();
    opaque_path = false;
    has_query = false;
    query.clear();
    has_fragment = false;
    fragment.clear();
    special = false;
}

bool IsValidUtf8(std::string_view s) { return IsValidUtf8From(s, 0); }

namespace {

// A scheme without a default gives -1. A port that was parsed from digits is never negative, so it
// cannot match that by accident.
int32_t DefaultPortOr(std::string_view scheme) {
    auto port = DefaultPort(scheme);
    return port ? *port : -1;
}

}  // namespace

// Writes into url as it goes, so a failure can leave url partly changed. With an override the
// existing components are kept, and the path, query and fragment states append to them: a record
// holding query "a" and input "b" ends with "ab". A caller who wants to replace such a component
// must empty it first. Query and Fragment entered by override do not set has_query or has_fragment
// either.
Result<void> BasicParse(std::string_view input, const Url* base, UrlRecord& url, const StateOverride* override_state) {
    const InputScan scan = ScanInput(input);
    if (!scan.valid_utf8) return Fail("URL is not valid UTF-8");
    Scratch& scratch = ThreadScratch();

    // Clearing and trimming belong to whole-URL parsing. With an override the record's present
    // values are the starting point, and spaces at either end of the input are kept.
    if (override_state == nullptr) {
        url.Clear();
        auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
        while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
        while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    }
    // Applies with an override too. From here on input may view scratch.cleaned instead of the
    // caller's bytes.
    if (scan.has_tab_or_newline) {
        std::string& cleaned = scratch.cleaned;
        cleaned.clear();
        for (char c : input) {
            if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
        }
        input = cleaned;
    }
    // Url keeps 32-bit offsets, and percent-encoding can turn one byte into three. A quarter of
    // the range leaves room for that: about 1.07 billion bytes tripled is 3.2 billion, below the
    // 4.29 billion limit.
    if (input.size() > UINT32_MAX / 4) return Fail("URL is too long");

    State state = State::SchemeStart;
    if (override_state != nullptr) {
        switch (*override_state) {
            case StateOverride::SchemeStart: state = State::SchemeStart; break;
            case StateOverride::Scheme: state = State::Scheme; break;
            case StateOverride::Host: state = State::Host; break;
            case StateOverride::Hostname: state = State::Hostname; break;
            case StateOverride::Port: state = State::Port; break;
            case StateOverride::PathStart: state = State::PathStart; break;
            case StateOverride::OpaquePath: state = State::OpaquePath; break;
            case StateOverride::Query: state = State::Query; break;
            case StateOverride::Fragment: state = State::Fragment; break;
        }
    }
    const bool has_override = override_state != nullptr;
    std::string& buffer = scratch.buffer;
    buffer.clear();
    // Once an '@' has been read, a further one means that the earlier '@' belonged to the user
    // info.
    bool at_sign_seen = false;
    // True between '[' and ']', where the colons of an IPv6 address must not be taken for the port
    // separator.
    bool inside_brackets = false;
    // Set at the first ':' of the user info. Everything later, further colons included, goes to
    // the password.
    bool password_token_seen = false;

    // Signed, because stepping back or restarting can bring p to -1.
    const ptrdiff_t n = static_cast<ptrdiff_t>(input.size());
    const char* const in = input.data();
    // Looks at the byte after p, not at p itself, and is false when p is the last byte.
    auto remaining_starts_with = [&](ptrdiff_t p, char c) { return p + 1 < n && in[p + 1] == c; };
    auto rest_from = [&](ptrdiff_t p) { return input.substr(static_cast<size_t>(std::min(p, n))); };

    // The increment runs after each round, so a state that does --p makes the next state see the
    // same byte. This works at the end too: --p turns n into n - 1, the exit test below the switch
    // does not fire, and the next state gets its own round with kEof.
    for (ptrdiff_t p = 0;; ++p) {
        const int c = p < n ? static_cast<unsigned char>(in[p]) : kEof;
        switch (state) {
            case State::SchemeStart:
                if (IsAsciiAlpha(c)) {
                    buffer.push_back(Lower(c));
                    state = State::Scheme;
                } else if (!has_override) {
                    state = State::NoScheme;
                    --p;
                } else {
                    return Fail("scheme must start with a letter");
                }
                break;

            case State::Scheme:
                if (IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
                    buffer.push_back(Lower(c));
                    while (p + 1 < n) {
                        const int d = static_cast<unsigned char>(in[p + 1]);
                        if (!(IsAsciiAlpha(d) || IsAsciiDigit(d) || d == '+' || d == '-' || d == '.')) break;
                        buffer.push_back(Lower(d));
                        ++p;
                    }
                } else if (c == ':') {
                    const bool buffer_special = IsSpecialScheme(buffer);
                    if (has_override) {
                        // A setter cannot move between special and non-special schemes. This and
                        // the next two cases report success and leave url as it was.
                        if (url.special != buffer_special) return Ok();
                        // A file URL carries neither credentials nor a port, so a record that has
                        // them cannot become one.
                        if ((IncludesCredentials(url) || url.port != -1) && buffer == "file") return Ok();
                        // A file URL with an empty host cannot switch, as the other special
                        // schemes need a host.
                        if (url.scheme == "file" && url.host_kind == Url::HostKind::Empty) return Ok();
                    }
                    url.scheme = buffer;
                    url.special = buffer_special;
                    if (has_override) {
                        // The kept port may be the new scheme's default: going from http to https
                        // with port 443 drops it.
                        if (url.port != -1 && url.port == DefaultPortOr(url.scheme)) url.port = -1;
                        return Ok();
                    }
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (url.special && base != nullptr && base->scheme() == url.scheme) {
                        // A special scheme equal to the base's may still be relative: "http:x"
                        // against an http base resolves like "x".
                        state = State::SpecialRelativeOrAuthority;
                    } else if (url.special) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (remaining_starts_with(p, '/')) {
                        state = State::PathOrAuthority;
                        // Steps over the slash that was just peeked at, so PathOrAuthority judges
                        // the byte after it.
                        ++p;
                    } else {
                        url.path.clear();
                        url.opaque_path = true;
                        state = State::OpaquePath;
                    }
                } else if (!has_override) {
                    buffer.clear();
                    state = State::NoScheme;
                    // No ':' followed, so the text was not a scheme. "a/b" is read up to '/', then
                    // starts over in NoScheme; the loop's increment takes p from -1 to 0.
                    p = -1;
                } else {
                    return Fail("invalid scheme");
                }
                break;

            case State::NoScheme:
                // An opaque base path has no segments to resolve against, so only a fragment can
                // be applied: "#y" works on "mailto:x", but "y" does not.
                if (base == nullptr || (base->has_opaque_path() && c != '#')) {
                    return Fail("relative URL without a base");
                } else if (base->has_opaque_path() && c == '#') {
                    url.scheme.assign(base->scheme());
                    url.special = base->is_special();
                    url.path.assign(BasePathOf(*base));
                    url.opaque_path = true;
                    CopyQuery(*base, url);
                    url.has_fragment = true;
                    url.fragment.clear();
                    state = State::Fragment;
                } else if (base->scheme() != "file") {
                    state = State::Relative;
                    --p;
                } else {
                    state = State::File;
                    --p;
                }
                break;

            case State::SpecialRelativeOrAuthority:
                if (c == '/' && remaining_starts_with(p, '/')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::Relative;
                    --p;
                }
                break;

            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::Relative:
                url.scheme.assign(base->scheme());
                url.special = base->is_special();
                if (c == '/' || (url.special && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    CopyAuthority(*base, url);
                    // Starts from the base's path and query and then drops what the input
                    // replaces. With base path and query "/a/b?x", an empty input keeps "/a/b?x",
                    // "?q" gives "/a/b?q", and "c" gives "/a/c".
                    url.path.assign(BasePathOf(*base));
                    CopyQuery(*base, url);
                    if (c == '?') {
                        url.has_query = true;
                        url.query.clear();
                        state = State::Query;
                    } else if (c == '#') {
                        url.has_fragment = true;
                        url.fragment.clear();
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.has_query = false;
                        url.query.clear();
                        ShortenPath(url);
                        state = State::Path;
                        --p;
                    }
                }
                break;

            case State::RelativeSlash:
                if (url.special && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    // A single slash replaces the path but keeps the base's credentials, host and
                    // port.
                    CopyAuthority(*base, url);
                    state = State::Path;
                    --p;
                }
                break;

            case State::SpecialAuthoritySlashes:
                if (c == '/' && remaining_starts_with(p, '/')) {
                    ++p;
                } else {
                    --p;
                }
                state = State::SpecialAuthorityIgnoreSlashes;
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;

            case State::Authority:
                if (c == '@') {
                    // For "a@b@h" the first '@' stores "a" as the username. The second shows that
                    // the first was data, so "%40b" is added and the username becomes "a%40b".
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    // Re-encode the whole user info seen so far, as the
                    // standard does; buffer holds only what follows the last '@'.
                    for (char b : buffer) {
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        std::string& target = password_token_seen ? url.password : url.username;
                        if (InSet(encode_sets::kUserinfo, static_cast<unsigned char>(b))) {
                            AppendPercentEncodedByte(target, static_cast<unsigned char>(b));
                        } else {
                            target.push_back(b);
                        }
                    }
                    buffer.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\')) {
                    if (at_sign_seen && buffer.empty()) return Fail("credentials without a host");
                    // Rewinds to the first byte after the last '@', which Host reads again. In
                    // "u@h/x" the '/' is at 3 and buffer is "h", so p becomes 1 and the increment
                    // lands on 'h' at 2. This depends on buffer holding raw input bytes here, one
                    // for one.
                    p -= static_cast<ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    // Take the run up to the next delimiter at once.
                    ptrdiff_t q = p;
                    while (q < n) {
                        const char d = in[q];
                        if (d == '@' || d == '/' || d == '?' || d == '#' || (url.special && d == '\\')) break;
                        ++q;
                    }
                    buffer.append(in + p, static_cast<size_t>(q - p));
                    // Leaves p on the last byte taken, so the increment lands on the delimiter.
                    p = q - 1;
                }
                break;

            case State::Host:
            case State::Hostname:
                // The host of a file URL follows the FileHost rules, which know no port and turn
                // "localhost" into an empty host.
                if (has_override && url.scheme == "file") {
                    --p;
                    state = State::FileHost;
                } else if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return Fail("missing host");
                    if (has_override && *override_state == StateOverride::Hostname) return Fail("port in hostname");
                    // The host is parsed into scratch space first, so a failure leaves url.host
                    // untouched. With a Host override, a bad port after this point still leaves
                    // the new host in place.
                    std::string& host = scratch.host;
                    host.clear();
                    auto kind = ParseHost(buffer, !url.special, host);
                    if (!kind) return Fail(kind.error());
                    url.host.assign(host);
                    url.host_kind = *kind;
                    buffer.clear();
                    state = State::Port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\')) {
                    --p;
                    if (url.special && buffer.empty()) return Fail("missing host");
                    // Credentials or a port make no sense without a host, so a setter cannot empty
                    // the host while either is present.
                    if (has_override && buffer.empty() && (IncludesCredentials(url) || url.port != -1)) {
                        return Fail("missing host");
                    }
                    std::string& host = scratch.host;
                    host.clear();
                    auto kind = ParseHost(buffer, !url.special, host);
                    if (!kind) return Fail(kind.error());
                    url.host.assign(host);
                    url.host_kind = *kind;
                    buffer.clear();
                    state = State::PathStart;
                    if (has_override) return Ok();
                } else {
                    // Take the run up to the next delimiter at once.
                    ptrdiff_t q = p;
                    for (; q < n; ++q) {
                        const char d = in[q];
                        if (d == '/' || d == '?' || d == '#' || (url.special && d == '\\')) break;
                        if (d == ':' && !inside_brackets) break;
                        if (d == '[') inside_brackets = true;
                        if (d == ']') inside_brackets = false;
                    }
                    buffer.append(in + p, static_cast<size_t>(q - p));
                    p = q - 1;
                }
                break;

            case State::Port:
                // Without an override only a delimiter or the end may follow the digits. With one,
                // any other byte ends the number, so "8080abc" sets 8080.
                if (IsAsciiDigit(c)) {
                    buffer.push_back(static_cast<char>(c));
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\') ||
                           has_override) {
                    if (!buffer.empty()) {
                        uint32_t port = 0;
                        for (char d : buffer) {
                            port = port * 10 + static_cast<uint32_t>(d - '0');
                            // Checked after each digit, so port never exceeds 65535 * 10 + 9 =
                            // 655359 and cannot wrap, however many digits come.
                            if (port > 65535) return Fail("port out of range");
                        }
                        // The scheme's default is stored as no port: for http, "80" and "00080"
                        // both give -1.
                        url.port = static_cast<int32_t>(port) == DefaultPortOr(url.scheme) ? -1
                                                                                            : static_cast<int32_t>(port);
                        buffer.clear();
                        if (has_override) return Ok();
                    }
                    if (has_override) return Fail("port is not a number");
                    state = State::PathStart;
                    --p;
                } else {
                    return Fail("invalid port");
                }
                break;

            case State::File:
                // Set here because NoScheme can lead to this state with the scheme still empty.
                url.scheme = "file";
                url.special = true;
                url.host_kind = Url::HostKind::Empty;
                url.host.clear();
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base != nullptr && base->scheme() == "file") {
                    url.host_kind = base->host_kind();
                    url.host.assign(base->hostname());
                    url.path.assign(BasePathOf(*base));
                    CopyQuery(*base, url);
                    if (c == '?') {
                        url.has_query = true;
                        url.query.clear();
                        state = State::Query;
                    } else if (c == '#') {
                        url.has_fragment = true;
                        url.fragment.clear();
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.has_query = false;
                        url.query.clear();
                        // A drive letter in the input replaces the base path entirely. With base
                        // path "/C:/a/b", "x" gives "/C:/a/x" and "D:/x" gives "/D:/x".
                        if (!StartsWithWindowsDriveLetter(rest_from(p))) {
                            ShortenPath(url);
                        } else {
                            url.path.clear();
                        }
                        state = State::Path;
                        --p;
                    }
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base != nullptr && base->scheme() == "file") {
                        url.host_kind = base->host_kind();
                        url.host.assign(base->hostname());
                        // A path that starts at the root stays on the base's drive: "/x" against
                        // "/C:/a" gives "/C:/x". If the input names its own drive, nothing is
                        // carried over.
                        const std::string_view first = FirstSegment(BasePathOf(*base));
                        if (!StartsWithWindowsDriveLetter(rest_from(p)) && IsNormalizedWindowsDriveLetter(first)) {
                            url.path.push_back('/');
                            url.path.append(first);
                        }
                    }
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (!has_override && IsWindowsDriveLetter(buffer)) {
                        state = State::Path;  // the buffer becomes the path's first segment
                    } else if (buffer.empty()) {
                        url.host_kind = Url::HostKind::Empty;
                        url.host.clear();
                        if (has_override) return Ok();
                        state = State::PathStart;
                    } else {
                        std::string host;
                        auto kind = ParseHost(buffer, false, host);
                        if (!kind) return Fail(kind.error());
                        if (host == "localhost") {
                            host.clear();
                            kind = Url::HostKind::Empty;
                        }
                        url.host = std::move(host);
                        url.host_kind = *kind;
                        if (has_override) return Ok();
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::PathStart:
                if (url.special) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (!has_override && c == '?') {
                    url.has_query = true;
                    url.query.clear();
                    state = State::Query;
                } else if (!has_override && c == '#') {
                    url.has_fragment = true;
                    url.fragment.clear();
                    state = State::Fragment;
                } else if (c != kEof) {
                    state = State::Path;
                    if (c != '/') --p;
                } else if (has_override && url.host_kind == Url::HostKind::None) {
                    // With neither a host nor a path the URL would be only its scheme, so empty
                    // input leaves "/".
                    url.path.push_back('/');
                }
                break;

            // buffer holds the current segment, already percent-encoded, and each delimiter moves
            // it into url.path behind a '/'. For "a/b/../c" the path grows to "/a", then "/a/b",
            // shrinks to "/a", and ends as "/a/c".
            case State::Path: {
                const bool slash = c == '/' || (url.special && c == '\\');
                // In a path setter '?' and '#' do not end the path; they are handled as ordinary
                // path bytes.
                if (c == kEof || slash || (!has_override && (c == '?' || c == '#'))) {
                    if (IsDoubleDot(buffer)) {
                        ShortenPath(url);
                        // A dot segment at the very end still leaves a trailing slash: "/a/.."
                        // shortens to "" and then becomes "/". If a slash follows, the next
                        // segment brings its own.
                        if (!slash) url.path.push_back('/');
                    } else if (IsSingleDot(buffer)) {
                        if (!slash) url.path.push_back('/');
                    } else {
                        // Only the first segment of a file path can be a drive; there "C|" is
                        // stored as "C:", the form ShortenPath recognises.
                        if (url.scheme == "file" && url.path.empty() && IsWindowsDriveLetter(buffer)) {
                            buffer[1] = ':';
                        }
                        // Empty segments are stored as well, which is how the trailing slash of
                        // "/a/" survives.
                        url.path.push_back('/');
                        url.path.append(buffer);
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.has_query = true;
                        url.query.clear();
                        state = State::Query;
                    } else if (c == '#') {
                        url.has_fragment = true;
                        url.fragment.clear();
                        state = State::Fragment;
                    }
                } else {
                    ptrdiff_t q = p;
                    while (q < n) {
                        const char d = in[q];
                        if (d == '/' || (url.special && d == '\\') || (!has_override && (d == '?' || d == '#'))) break;
                        ++q;
                    }
                    AppendPercentEncoded(buffer, std::string_view(in + p, static_cast<size_t>(q - p)),
                                         encode_sets::kPath);
                    p = q - 1;
                }
                break;
            }

            case State::OpaquePath:
                if (c == '?') {
                    url.has_query = true;
                    url.query.clear();
                    state = State::Query;
                } else if (c == '#') {
                    url.has_fragment = true;
                    url.fragment.clear();
                    state = State::Fragment;
                } else if (c == ' ') {
                    // A space just before the query or fragment is encoded so
                    // that it cannot be lost as trailing space.
                    if (p + 1 < n && (in[p + 1] == '?' || in[p + 1] == '#')) url.path.append("%20");
                    else url.path.push_back(' ');
                } else if (c != kEof) {
                    // The run stops at a space because each space needs the look ahead above.
                    ptrdiff_t q = p;
                    while (q < n && in[q] != '?' && in[q] != '#' && in[q] != ' ') ++q;
                    AppendPercentEncoded(url.path, std::string_view(in + p, static_cast<size_t>(q - p)),
                                         encode_sets::kC0Control);
                    p = q - 1;
                }
                break;

            case State::Query: {
                ptrdiff_t q = p;
                while (q < n && (has_override || in[q] != '#')) ++q;
                AppendPercentEncoded(url.query, std::string_view(in + p, static_cast<size_t>(std::max<ptrdiff_t>(q - p, 0))),
                                     url.special ? encode_sets::kSpecialQuery : encode_sets::kQuery);
                // Either p is at '#', which the increment steps over, or it equals n and the exit
                // test ends the loop.
                p = q;
                if (q < n) {  // at '#'
                    url.has_fragment = true;
                    url.fragment.clear();
                    state = State::Fragment;
                }
                break;
            }

            case State::Fragment:
                if (c != kEof) {
                    AppendPercentEncoded(url.fragment, std::string_view(in + p, static_cast<size_t>(n - p)),
                                         encode_sets::kFragment);
                    p = n - 1;
                }
                break;
        }
        if (p >= n) break;
    }
    return Ok();
}

// ---------------------------------------------------------------------------
// Record <-> Url

void FromRecord(const UrlRecord& r, Url& url) {
    // Reuses the target's own string and sets every offset in both branches, so nothing of a
    // previous value remains.
    std::string& out = url.href_;
    out.clear();
    // An upper bound that makes one reservation enough. The 2 allows for a "/." prefix; below, the
    // 2s cover "//" and the ':' and '@' of the credentials, and the 6 covers ":65535".
    size_t size = r.scheme.size() + 1 + r.path.size() + 2;
    if (r.host_kind != Url::HostKind::None) {
        size += 2 + r.username.size() + r.password.size() + 2 + r.host.size() + 6;
    }
    if (r.has_query) size += 1 + r.query.size();
    if (r.has_fragment) size += 1 + r.fragment.size();
    out.reserve(size);

    out.append(r.scheme);
    url.scheme_end_ = static_cast<uint32_t>(out.size());
    out.push_back(':');
    if (r.host_kind != Url::HostKind::None) {
        out.append("//");
        if (!r.username.empty() || !r.password.empty()) {
            out.append(r.username);
            url.username_end_ = static_cast<uint32_t>(out.size());
            if (!r.password.empty()) {
                out.push_back(':');
                out.append(r.password);
            }
            out.push_back('@');
        } else {
            // Without credentials the username's end and the host's start coincide, right after
            // "//".
            url.username_end_ = static_cast<uint32_t>(out.size());
        }
        url.host_start_ = static_cast<uint32_t>(out.size());
        out.append(r.host);
        url.host_end_ = static_cast<uint32_t>(out.size());
        if (r.port >= 0) {
            out.push_back(':');
            // Digits come out lowest first and are then appended in reverse. The do loop makes
            // port 0 print as "0".
            char digits[8];
            int len = 0;
            int v = r.port;
            do {
                digits[len++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v != 0);
            while (len > 0) out.push_back(digits[--len]);
        }
        url.authority_end_ = static_cast<uint32_t>(out.size());
    } else {
        // With no host the whole authority collapses to an empty range right after the scheme's
        // ':'.
        url.username_end_ = url.host_start_ = url.host_end_ = url.authority_end_ = static_cast<uint32_t>(out.size());
        // Without a host, a path starting with "//" would be read back as an authority. "/."
        // prevents that, and since path_start_ is taken after it, it is not part of the stored
        // path.
        if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') out.append("/.");
    }
    url.path_start_ = static_cast<uint32_t>(out.size());
    out.append(r.path);
    url.query_start_ = static_cast<uint32_t>(out.size());
    if (r.has_query) {
        out.push_back('?');
        out.append(r.query);
    }
    url.fragment_start_ = static_cast<uint32_t>(out.size());
    if (r.has_fragment) {
        out.push_back('#');
        out.append(r.fragment);
    }
    url.port_ = r.port;
    url.host_kind_ = r.host_kind;
    url.special_ = r.special;
    url.opaque_path_ = r.opaque_path;
}

// The inverse of FromRecord. The delimiters are cut off, and the has_ flags are copied separately
// because an empty query or fragment looks the same as a missing one.
void ToRecord(const Url& url, UrlRecord& r) {
    r.scheme.assign(url.scheme());
    r.special = url.is_special();
    r.username.assign(url.username());
    r.password.assign(url.password());
    r.host_kind = url.host_kind();
    r.host.assign(url.hostname());
    r.port = url.port_number() ? *url.port_number() : -1;
    r.path.assign(url.pathname());
    r.opaque_path = url.has_opaque_path();
    r.has_query = url.has_query();
    r.query.assign(WithoutDelimiter(url.search()));
    r.has_fragment = url.has_fragment();
    r.fragment.assign(WithoutDelimiter(url.hash()));
}

// ---------------------------------------------------------------------------
// Public entry points

namespace {

// The record stays in scratch space and only the packed Url leaves. After a failure the
// half-filled record is simply left, since the next parse without an override clears it.
Result<Url> ParseWithBase(std::string_view input, const Url* base) {
    UrlRecord& record = ThreadScratch().record;
    auto parsed = BasicParse(input, base, record, nullptr);
    if (!parsed) return Fail(parsed.error());
    Url url;
    FromRecord(record, url);
    return url;
}

}  // namespace

Result<Url> Parse(std::string_view input) { return ParseWithBase(input, nullptr); }

Result<Url> Parse(std::string_view input, const Url& base) { return ParseWithBase(input, &base); }

// The base becomes a Url of its own before the second parse, which overwrites the shared record.
// Its parse error is passed on with a prefix that tells it from an error in input.
Result<Url> Parse(std::string_view input, std::string_view base) {
    auto parsed_base = ParseWithBase(base, nullptr);
    if (!parsed_base) return Fail("invalid base URL: " + parsed_base.error().message);
    return ParseWithBase(input, &*parsed_base);
}

Result<void> ParseWithStateOverride(std::string_view input, Url& url, StateOverride state) {
    // The standard's parser changes the URL in place, so what it changed
    // before a failure stays changed (the host setter relies on this).
    UrlRecord record;
    // Any component to be replaced rather than extended must already be empty in url, as its
    // current contents are loaded here.
    ToRecord(url, record);
    auto parsed = BasicParse(input, nullptr, record, &state);
    // Runs on failure too, and parsed is returned only afterwards, so a caller can get an error
    // and a changed url together.
    FromRecord(record, url);
    return parsed;
}

Result<std::string> DomainToAscii(std::string_view domain, bool be_strict) {
    // Checked here because this path does not go through BasicParse, which does the same check for
    // whole URLs.
    if (!IsValidUtf8(domain)) return Fail("domain is not valid UTF-8");
    std::string out;
    auto done = AppendDomainToAscii(domain, be_strict, out);
    if (!done) return Fail(done.error());
    return out;
}

}  // namespace quenlith::url
