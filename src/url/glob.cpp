#include "url/glob.h"

#include <utility>

#include "url/utf8.h"

namespace quenlith::url {

namespace {

// Bytes that do not start valid UTF-8 decode to a value above every code
// point, distinct per byte, so they still compare equal to themselves.
constexpr char32_t kInvalidByteBase = 0x110000;

// Decodes the code point at `pos` and advances `pos` past it.
char32_t Decode(std::string_view s, size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    return DecodeUtf8(s, pos).value_or(kInvalidByteBase + b0);
}

bool OpMatches(const Glob::Program& program, const Glob::Op& op, char32_t c) {
    switch (op.kind) {
        case Glob::Op::Kind::Literal:
            return op.ch == c;
        case Glob::Op::Kind::AnyOne:
            return true;
        case Glob::Op::Kind::Class:
        case Glob::Op::Kind::NegatedClass: {
            bool in = false;
            for (uint32_t i = op.first; i < op.first + op.count; ++i) {
                if (c >= program.ranges[i].lo && c <= program.ranges[i].hi) {
                    in = true;
                    break;
                }
            }
            return in == (op.kind == Glob::Op::Kind::Class);
        }
        case Glob::Op::Kind::Star:
            break;
    }
    return false;
}

}  // namespace

Result<Glob> Glob::Compile(std::string_view pattern) {
    auto program = std::make_shared<Program>();
    program->pattern = std::string(pattern);
    auto& ops = program->ops;
    auto& ranges = program->ranges;
    size_t pos = 0;
    while (pos < pattern.size()) {
        const size_t start = pos;
        const char32_t c = Decode(pattern, pos);
        if (c == '*') {
            // Adjacent stars are one star.
            if (ops.empty() || ops.back().kind != Op::Kind::Star) ops.push_back(Op{Op::Kind::Star});
        } else if (c == '?') {
            ops.push_back(Op{Op::Kind::AnyOne});
        } else if (c == '\\') {
            if (pos == pattern.size()) return Fail("glob pattern ends with a lone backslash");
            ops.push_back(Op{Op::Kind::Literal, Decode(pattern, pos)});
        } else if (c == '[') {
            Op op{Op::Kind::Class};
            op.first = static_cast<uint32_t>(ranges.size());
            if (pos < pattern.size() && pattern[pos] == '!') {
                op.kind = Op::Kind::NegatedClass;
                ++pos;
            }
            bool first = true;
            bool closed = false;
            while (pos < pattern.size()) {
                if (pattern[pos] == ']' && !first) {
                    ++pos;
                    closed = true;
                    break;
                }
                first = false;
                char32_t lo = Decode(pattern, pos);
                if (lo == '\\') {
                    if (pos == pattern.size()) break;
                    lo = Decode(pattern, pos);
                }
                char32_t hi = lo;
                // A '-' between two characters makes a range; before ']' it is literal.
                if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
                    ++pos;
                    hi = Decode(pattern, pos);
                    if (hi == '\\') {
                        if (pos == pattern.size()) break;
                        hi = Decode(pattern, pos);
                    }
                    if (hi < lo) {
                        return Fail("glob pattern has a reversed range in the class at offset " +
                                    std::to_string(start));
                    }
                }
                ranges.push_back(Range{lo, hi});
            }
            if (!closed) return Fail("glob pattern has an unclosed '[' at offset " + std::to_string(start));
            op.count = static_cast<uint32_t>(ranges.size()) - op.first;
            ops.push_back(op);
        } else {
            ops.push_back(Op{Op::Kind::Literal, c});
        }
    }
    return Glob(std::move(program));
}

// The classic single-restart matcher: on a mismatch only the most recent star
// takes one more character. Earlier stars never need to, because whatever a
// later star can absorb covers every split an earlier one could choose, so
// this is exact and runs in O(program x text).
bool Glob::Matches(std::string_view text) const {
    const auto& ops = program_->ops;
    size_t op = 0;
    size_t pos = 0;
    size_t star_op = SIZE_MAX;
    size_t star_pos = 0;
    while (pos < text.size()) {
        if (op < ops.size() && ops[op].kind == Op::Kind::Star) {
            star_op = op++;
            star_pos = pos;
            continue;
        }
        if (op < ops.size()) {
            size_t next = pos;
            const char32_t c = Decode(text, next);
            if (OpMatches(*program_, ops[op], c)) {
                ++op;
                pos = next;
                continue;
            }
        }
        if (star_op == SIZE_MAX) return false;
        // Let the last star absorb one more character and retry after it.
        op = star_op + 1;
        Decode(text, star_pos);
        pos = star_pos;
    }
    while (op < ops.size() && ops[op].kind == Op::Kind::Star) ++op;
    return op == ops.size();
}

}  // namespace quenlith::url
