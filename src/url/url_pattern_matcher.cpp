#define PCRE2_CODE_UNIT_WIDTH 8
#include "url/url_pattern_matcher.h"

#include <pcre2.h>
#include <unicode/uchar.h>

#include <cstring>

#include "url/class_sets.h"
#include "url/url_pattern_tokenizer.h"

namespace quenlith::url::pattern {

namespace {

// What the engine may allocate for its memo of visited (branch, position)
// pairs, in bits; beyond it the match counts as failed to evaluate.
constexpr uint64_t kMaxVisitedBits = uint64_t{1} << 31;

bool IsLineTerminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// True when `s` holds no code point that "." refuses (it is only ever given
// whole code points, so a 0xE2 lead byte starts U+2028/U+2029 or another).
bool NoLineTerminators(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\n' || c == '\r') return false;
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < s.size() && s[i + 1] == '\x80' &&
            (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
            return false;
        }
    }
    return true;
}

char32_t Fold(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

}  // namespace

// The backtracking program. Instructions, with `x`, `y` as operands:
//   Lit   literal bytes [x, x + y) of the pool
//   Seg   one code point other than the delimiter
//   Any   one code point other than a line terminator
//   Split try x first, then y; `z` numbers the split for the memo
//   Jmp   continue at x
//   Save  record the position in slot x (captures, then marks)
//   Progress  fail unless the position moved since the mark in slot x (an
//         iteration of a JavaScript quantifier may not match empty)
//   Match succeed at the end of the input
struct Program {
    enum class Op : uint8_t { Lit, Seg, Any, Split, Jmp, Save, Progress, Match };
    struct Inst {
        Op op;
        uint32_t x = 0, y = 0, z = 0;
    };
    std::vector<Inst> code;
    std::string pool;
    uint32_t split_count = 0;
    uint32_t slot_count = 0;   // capture slots plus marks
    char32_t delimiter = 0;   // 0: none
    bool ignore_case = false;
};

struct PcreCode {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    ~PcreCode() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

namespace {

struct ProgramBuilder {
    Program program;
    const Options& options;
    uint32_t next_mark = 0;   // mark slots are numbered after the capture slots

    uint32_t Emit(Program::Op op, uint32_t x = 0, uint32_t y = 0) {
        program.code.push_back(Program::Inst{op, x, y, 0});
        return static_cast<uint32_t>(program.code.size() - 1);
    }
    uint32_t Here() const { return static_cast<uint32_t>(program.code.size()); }
    uint32_t EmitSplit(uint32_t first, uint32_t second) {
        const uint32_t at = Emit(Program::Op::Split, first, second);
        program.code[at].z = program.split_count++;
        return at;
    }
    void Literal(std::string_view text) {
        if (text.empty()) return;
        if (!program.ignore_case) {
            Emit(Program::Op::Lit, static_cast<uint32_t>(program.pool.size()), static_cast<uint32_t>(text.size()));
            program.pool += text;
            return;
        }
        // Stored folded, one UTF-32 code point per 4 bytes, so matching folds only the input.
        const auto start = static_cast<uint32_t>(program.pool.size());
        size_t pos = 0;
        while (pos < text.size()) {
            const char32_t c = Fold(DecodeCodePoint(text, pos));
            program.pool.append(reinterpret_cast<const char*>(&c), sizeof c);
        }
        Emit(Program::Op::Lit, start, static_cast<uint32_t>(program.pool.size()) - start);
    }
    // The regexp of a wildcard group: "[^d]+?" (lazy) or ".*" (greedy).
    void Wildcard(PartType type) {
        if (type == PartType::SegmentWildcard) {
            const uint32_t loop = Emit(Program::Op::Seg);
            const uint32_t split = EmitSplit(0, loop);
            program.code[split].x = Here();   // lazy: prefer leaving the loop
        } else {
            const uint32_t split = EmitSplit(0, 0);
            program.code[split].x = Emit(Program::Op::Any);
            Emit(Program::Op::Jmp, split);
            program.code[split].y = Here();
        }
    }
    // (?:body)? / (?:body)* / (?:body)+ / body, greedy as JavaScript's.
    template <class Body>
    void Repeat(Modifier modifier, Body body) {
        switch (modifier) {
            case Modifier::None:
                body();
                break;
            case Modifier::Optional: {
                const uint32_t split = EmitSplit(0, 0);
                program.code[split].x = Here();
                const uint32_t mark = next_mark++;
                Emit(Program::Op::Save, mark);
                body();
                Emit(Program::Op::Progress, mark);
                program.code[split].y = Here();
                break;
            }
            case Modifier::ZeroOrMore: {
                const uint32_t split = EmitSplit(0, 0);
                program.code[split].x = Here();
                body();
                Emit(Program::Op::Jmp, split);
                program.code[split].y = Here();
                break;
            }
            case Modifier::OneOrMore: {
                const uint32_t start = Here();
                body();
                const uint32_t split = EmitSplit(start, 0);
                program.code[split].y = Here();
                break;
            }
        }
    }
};

// PCRE2 accepts syntax that a JavaScript regular expression in Unicode mode
// refuses (recursion, \\K, possessive quantifiers, lone braces...); refuse
// the common ones so such patterns fail as they would in a browser.
Result<void> CheckJavaScriptSyntax(std::string_view re) {
    auto bad = [re](const char* what) {
        return Fail(std::string(what) + " in regular expression \"" + std::string(re) + "\"");
    };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    bool in_class = false;
    for (size_t i = 0; i < re.size(); ++i) {
        const char c = re[i];
        if (c == '\\') {
            if (i + 1 >= re.size()) return bad("trailing backslash");
            const char e = re[++i];
            const bool letter = (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z');
            if (letter && std::string_view("dDwWsSbBfnrtvcxupPk").find(e) == std::string_view::npos) {
                return bad("unknown escape");
            }
            if (!letter && !is_digit(e) && std::string_view("^$\\.*+?()[]{}|/-").find(e) == std::string_view::npos) {
                return bad("invalid identity escape");
            }
            continue;
        }
        if (in_class) {
            if (c == ']') in_class = false;
            continue;
        }
        switch (c) {
            case '[':
                // Unlike PCRE2, JavaScript reads "[]" and "[^]" as complete classes.
                in_class = true;
                if (i + 1 < re.size() && re[i + 1] == '^') ++i;
                if (i + 1 < re.size() && re[i + 1] == ']') {
                    ++i;
                    in_class = false;
                }
                break;
            case ']':
            case '}':
                return bad("lone bracket");
            case '{': {
                size_t j = i + 1;
                size_t digits = 0;
                while (j < re.size() && is_digit(re[j])) ++j, ++digits;
                if (digits == 0) return bad("lone brace");
                if (j < re.size() && re[j] == ',') {
                    ++j;
                    while (j < re.size() && is_digit(re[j])) ++j;
                }
                if (j >= re.size() || re[j] != '}') return bad("lone brace");
                if (j + 1 < re.size() && re[j + 1] == '+') return bad("possessive quantifier");
                i = j;
                break;
            }
            case '(':
                if (i + 1 < re.size() && re[i + 1] == '?') {
                    const std::string_view rest = re.substr(i + 2);
                    const bool ok = rest.starts_with(':') || rest.starts_with('=') || rest.starts_with('!') ||
                                    rest.starts_with("<=") || rest.starts_with("<!") ||
                                    (rest.starts_with('<') && rest.size() > 1 && rest[1] != '>');
                    if (!ok) return bad("unsupported group");
                    ++i;
                }
                break;
            case '*':
            case '+':
            case '?':
                if (i + 1 < re.size() && re[i + 1] == '+') return bad("possessive quantifier");
                if (i + 1 < re.size() && re[i + 1] == '*') return bad("nothing to repeat");
                break;
            default:
                break;
        }
    }
    return Ok();
}

Result<ComponentMatcher> CompilePcre(std::vector<Part> parts, const Options& options) {
    for (Part& part : parts) {
        if (part.type != PartType::Regexp) continue;
        auto translated = TranslateClassSets(part.value);
        if (!translated) return Fail(translated.error());
        if (auto r = CheckJavaScriptSyntax(*translated); !r) return Fail(r.error());
        part.value = std::move(*translated);
    }
    const RegexpAndNames generated = GenerateRegexpAndNames(parts, options);
    uint32_t flags = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C | PCRE2_MATCH_UNSET_BACKREF |
                     PCRE2_ALT_BSUX;
    if (options.ignore_case) flags |= PCRE2_CASELESS;
    pcre2_compile_context* compile_context = pcre2_compile_context_create(nullptr);
    if (compile_context == nullptr) return Fail("out of memory compiling a regular expression");
    pcre2_set_compile_extra_options(compile_context, PCRE2_EXTRA_ALT_BSUX);
    // JavaScript's "." stops at \n, \r, U+2028 and U+2029; ANY is the closest newline convention.
    pcre2_set_newline(compile_context, PCRE2_NEWLINE_ANY);
    pcre2_set_max_pattern_length(compile_context, 1 << 20);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(generated.regexp.data()), generated.regexp.size(),
                                     flags, &error, &offset, compile_context);
    pcre2_compile_context_free(compile_context);
    if (code == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        return Fail("invalid regular expression group: " + std::string(reinterpret_cast<const char*>(message)));
    }
    auto pcre = std::make_shared<PcreCode>();
    pcre->code = code;
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);   // falls back to the interpreter
    pcre->context = pcre2_match_context_create(nullptr);
    if (pcre->context == nullptr) return Fail("out of memory compiling a regular expression");
    pcre2_set_match_limit(pcre->context, 1000000);
    pcre2_set_depth_limit(pcre->context, 10000);
    pcre2_set_heap_limit(pcre->context, 64 * 1024);   // KiB
    ComponentMatcher m;
    m.kind = ComponentMatcher::Kind::Pcre;
    m.group_count = static_cast<uint32_t>(generated.names.size());
    m.pcre = std::move(pcre);
    return m;
}

bool MatchPcre(const PcreCode& pcre, uint32_t group_count, std::string_view input, Groups* groups) {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(pcre.code, nullptr);
    if (data == nullptr) return false;
    const int rc = pcre2_match(pcre.code, reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(), 0, 0, data,
                               pcre.context);
    const bool matched = rc >= 0;
    if (matched && groups != nullptr) {
        groups->assign(group_count, std::nullopt);
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const uint32_t pairs = pcre2_get_ovector_count(data);
        for (uint32_t i = 0; i < group_count && i + 1 < pairs; ++i) {
            const PCRE2_SIZE begin = ovector[2 * (i + 1)];
            const PCRE2_SIZE end = ovector[2 * (i + 1) + 1];
            if (begin != PCRE2_UNSET && end != PCRE2_UNSET && begin <= end) {
                (*groups)[i] = std::string(input.substr(begin, end - begin));
            }
        }
    }
    pcre2_match_data_free(data);
    return matched;
}

bool RunProgram(const Program& p, uint32_t group_count, std::string_view input, Groups* groups) {
    const uint64_t width = input.size() + 1;
    if (p.split_count != 0 && width > kMaxVisitedBits / p.split_count) return false;
    std::vector<uint64_t> visited((p.split_count * width + 63) / 64, 0);
    std::vector<int64_t> caps(p.slot_count, -1);
    struct Job {
        uint32_t pc;       // UINT32_MAX: restore capture slot `slot` to `pos`
        uint32_t slot;
        int64_t pos;
    };
    std::vector<Job> stack;
    stack.push_back(Job{0, 0, 0});
    const size_t n = input.size();
    while (!stack.empty()) {
        const Job job = stack.back();
        stack.pop_back();
        if (job.pc == UINT32_MAX) {
            caps[job.slot] = job.pos;
            continue;
        }
        uint32_t pc = job.pc;
        size_t pos = static_cast<size_t>(job.pos);
        bool alive = true;
        while (alive) {
            const Program::Inst& inst = p.code[pc];
            switch (inst.op) {
                case Program::Op::Lit:
                    if (!p.ignore_case) {
                        if (n - pos < inst.y || std::memcmp(input.data() + pos, p.pool.data() + inst.x, inst.y) != 0) {
                            alive = false;
                            break;
                        }
                        pos += inst.y;
                    } else {
                        for (uint32_t k = 0; k < inst.y; k += 4) {
                            char32_t want;
                            std::memcpy(&want, p.pool.data() + inst.x + k, sizeof want);
                            if (pos >= n || Fold(DecodeCodePoint(input, pos)) != want) {
                                alive = false;
                                break;
                            }
                        }
                        if (!alive) break;
                    }
                    ++pc;
                    break;
                case Program::Op::Seg:
                    if (pos >= n || (p.delimiter != 0 && static_cast<unsigned char>(input[pos]) == p.delimiter)) {
                        alive = false;
                        break;
                    }
                    DecodeCodePoint(input, pos);
                    ++pc;
                    break;
                case Program::Op::Any:
                    if (pos >= n || IsLineTerminator(DecodeCodePoint(input, pos))) {
                        alive = false;
                        break;
                    }
                    ++pc;
                    break;
                case Program::Op::Split: {
                    const uint64_t bit = uint64_t{inst.z} * width + pos;
                    if (visited[bit / 64] & (uint64_t{1} << (bit % 64))) {
                        alive = false;
                        break;
                    }
                    visited[bit / 64] |= uint64_t{1} << (bit % 64);
                    stack.push_back(Job{inst.y, 0, static_cast<int64_t>(pos)});
                    pc = inst.x;
                    break;
                }
                case Program::Op::Jmp:
                    pc = inst.x;
                    break;
                case Program::Op::Save:
                    stack.push_back(Job{UINT32_MAX, inst.x, caps[inst.x]});
                    caps[inst.x] = static_cast<int64_t>(pos);
                    ++pc;
                    break;
                case Program::Op::Progress:
                    if (caps[inst.x] == static_cast<int64_t>(pos)) {
                        alive = false;
                        break;
                    }
                    ++pc;
                    break;
                case Program::Op::Match:
                    if (pos != n) {
                        alive = false;
                        break;
                    }
                    if (groups != nullptr) {
                        groups->assign(group_count, std::nullopt);
                        for (uint32_t g = 0; g < group_count; ++g) {
                            const int64_t b = caps[2 * g];
                            const int64_t e = caps[2 * g + 1];
                            if (b >= 0 && e >= b) (*groups)[g] = std::string(input.substr(b, e - b));
                        }
                    }
                    return true;
            }
        }
    }
    return false;
}

}  // namespace

Result<ComponentMatcher> CompileMatcher(const std::vector<Part>& parts, const Options& options) {
    bool has_regexp = false;
    uint32_t group_count = 0;
    for (const Part& part : parts) {
        if (part.type == PartType::Regexp) has_regexp = true;
        if (part.type != PartType::FixedText) ++group_count;
    }
    if (has_regexp) return CompilePcre(parts, options);

    ComponentMatcher m;
    m.group_count = group_count;
    // Fixed text, with at most one unmodified "*" group: direct comparison.
    if (!options.ignore_case) {
        bool simple = true;
        int stars = 0;
        std::string before, after;
        for (const Part& part : parts) {
            if (part.modifier != Modifier::None) simple = false;
            if (part.type == PartType::FixedText) {
                (stars == 0 ? before : after) += part.value;
            } else if (part.type == PartType::FullWildcard && stars == 0) {
                before += part.prefix;
                after += part.suffix;
                ++stars;
            } else {
                simple = false;
            }
        }
        if (simple) {
            m.kind = stars == 0 ? ComponentMatcher::Kind::Exact : ComponentMatcher::Kind::PrefixStarSuffix;
            m.prefix = std::move(before);
            m.suffix = std::move(after);
            return m;
        }
    }

    ProgramBuilder b{Program{}, options, 2 * group_count};
    b.program.delimiter = static_cast<unsigned char>(options.delimiter);
    b.program.ignore_case = options.ignore_case;
    uint32_t group = 0;
    for (const Part& part : parts) {
        if (part.type == PartType::FixedText) {
            b.Repeat(part.modifier, [&] { b.Literal(part.value); });
            continue;
        }
        const uint32_t slot = 2 * group++;
        if (part.prefix.empty() && part.suffix.empty()) {
            if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
                // (R) or (R)?
                b.Repeat(part.modifier, [&] {
                    b.Emit(Program::Op::Save, slot);
                    b.Wildcard(part.type);
                    b.Emit(Program::Op::Save, slot + 1);
                });
            } else {
                // ((?:R)*) or ((?:R)+)
                b.Emit(Program::Op::Save, slot);
                b.Repeat(part.modifier, [&] { b.Wildcard(part.type); });
                b.Emit(Program::Op::Save, slot + 1);
            }
            continue;
        }
        if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
            // (?:P(R)S) or (?:P(R)S)?
            b.Repeat(part.modifier, [&] {
                b.Literal(part.prefix);
                b.Emit(Program::Op::Save, slot);
                b.Wildcard(part.type);
                b.Emit(Program::Op::Save, slot + 1);
                b.Literal(part.suffix);
            });
            continue;
        }
        // (?:P((?:R)(?:SP(?:R))*)S), optional as a whole for "*".
        b.Repeat(part.modifier == Modifier::ZeroOrMore ? Modifier::Optional : Modifier::None, [&] {
            b.Literal(part.prefix);
            b.Emit(Program::Op::Save, slot);
            b.Wildcard(part.type);
            b.Repeat(Modifier::ZeroOrMore, [&] {
                b.Literal(part.suffix);
                b.Literal(part.prefix);
                b.Wildcard(part.type);
            });
            b.Emit(Program::Op::Save, slot + 1);
            b.Literal(part.suffix);
        });
    }
    b.Emit(Program::Op::Match);
    b.program.slot_count = b.next_mark;
    m.kind = ComponentMatcher::Kind::Program;
    m.program = std::make_shared<const Program>(std::move(b.program));
    return m;
}

bool ComponentMatcher::Match(std::string_view input, Groups* groups) const {
    switch (kind) {
        case Kind::Exact:
            if (input != prefix) return false;
            if (groups != nullptr) groups->clear();
            return true;
        case Kind::PrefixStarSuffix: {
            if (input.size() < prefix.size() + suffix.size() || !input.starts_with(prefix) ||
                !input.ends_with(suffix)) {
                return false;
            }
            const std::string_view middle = input.substr(prefix.size(), input.size() - prefix.size() - suffix.size());
            if (!NoLineTerminators(middle)) return false;
            if (groups != nullptr) groups->assign(1, std::string(middle));
            return true;
        }
        case Kind::Program:
            return RunProgram(*program, group_count, input, groups);
        case Kind::Pcre:
            return MatchPcre(*pcre, group_count, input, groups);
    }
    return false;
}

}  // namespace quenlith::url::pattern
