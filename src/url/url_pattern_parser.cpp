#include "url/url_pattern_parser.h"

#include "url/url_pattern_tokenizer.h"

namespace quenlith::url::pattern {

namespace {

constexpr std::string_view kFullWildcardRegexp = ".*";

struct Parser {
    const std::vector<Token>& tokens;
    const EncodingCallback& encode;
    std::string segment_wildcard_regexp;
    std::vector<Part> parts;
    std::string pending_fixed_value;
    size_t index = 0;
    uint64_t next_numeric_name = 0;

    const Token* TryConsume(TokenType type) {
        if (index >= tokens.size() || tokens[index].type != type) return nullptr;
        return &tokens[index++];
    }
    const Token* TryConsumeModifier() {
        if (const Token* t = TryConsume(TokenType::OtherModifier)) return t;
        return TryConsume(TokenType::Asterisk);
    }
    const Token* TryConsumeRegexpOrWildcard(const Token* name) {
        const Token* t = TryConsume(TokenType::Regexp);
        if (name == nullptr && t == nullptr) t = TryConsume(TokenType::Asterisk);
        return t;
    }
    std::string ConsumeText() {
        std::string result;
        while (true) {
            const Token* t = TryConsume(TokenType::Char);
            if (t == nullptr) t = TryConsume(TokenType::EscapedChar);
            if (t == nullptr) break;
            result += t->value;
        }
        return result;
    }
    Result<void> MaybeAddPartFromPendingFixedValue() {
        if (pending_fixed_value.empty()) return Ok();
        auto encoded = encode(pending_fixed_value);
        if (!encoded) return Fail(encoded.error());
        pending_fixed_value.clear();
        Part part;
        part.value = std::move(*encoded);
        parts.push_back(std::move(part));
        return Ok();
    }
    bool IsDuplicateName(std::string_view name) const {
        for (const Part& p : parts) {
            if (p.name == name) return true;
        }
        return false;
    }
    Result<void> AddPart(std::string prefix, const Token* name_token, const Token* regexp_or_wildcard,
                         std::string suffix, const Token* modifier_token) {
        Modifier modifier = Modifier::None;
        if (modifier_token != nullptr) {
            if (modifier_token->value == "?") modifier = Modifier::Optional;
            else if (modifier_token->value == "*") modifier = Modifier::ZeroOrMore;
            else if (modifier_token->value == "+") modifier = Modifier::OneOrMore;
        }
        if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == Modifier::None) {
            pending_fixed_value += prefix;
            return Ok();
        }
        if (auto r = MaybeAddPartFromPendingFixedValue(); !r) return r;
        if (name_token == nullptr && regexp_or_wildcard == nullptr) {
            if (prefix.empty()) return Ok();
            auto encoded = encode(prefix);
            if (!encoded) return Fail(encoded.error());
            Part part;
            part.value = std::move(*encoded);
            part.modifier = modifier;
            parts.push_back(std::move(part));
            return Ok();
        }
        std::string regexp_value;
        if (regexp_or_wildcard == nullptr) regexp_value = segment_wildcard_regexp;
        else if (regexp_or_wildcard->type == TokenType::Asterisk) regexp_value = kFullWildcardRegexp;
        else regexp_value = regexp_or_wildcard->value;
        PartType type = PartType::Regexp;
        if (regexp_value == segment_wildcard_regexp) {
            type = PartType::SegmentWildcard;
            regexp_value.clear();
        } else if (regexp_value == kFullWildcardRegexp) {
            type = PartType::FullWildcard;
            regexp_value.clear();
        }
        std::string name;
        if (name_token != nullptr) {
            name = name_token->value;
        } else {
            name = std::to_string(next_numeric_name++);
        }
        if (IsDuplicateName(name)) return Fail("duplicate group name \"" + name + "\"");
        auto encoded_prefix = encode(prefix);
        if (!encoded_prefix) return Fail(encoded_prefix.error());
        auto encoded_suffix = encode(suffix);
        if (!encoded_suffix) return Fail(encoded_suffix.error());
        Part part;
        part.type = type;
        part.value = std::move(regexp_value);
        part.modifier = modifier;
        part.name = std::move(name);
        part.prefix = std::move(*encoded_prefix);
        part.suffix = std::move(*encoded_suffix);
        parts.push_back(std::move(part));
        return Ok();
    }
};

const char* ModifierString(Modifier m) {
    switch (m) {
        case Modifier::ZeroOrMore: return "*";
        case Modifier::Optional: return "?";
        case Modifier::OneOrMore: return "+";
        case Modifier::None: break;
    }
    return "";
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

char32_t FirstCodePoint(std::string_view s) {
    size_t pos = 0;
    return s.empty() ? 0 : DecodeCodePoint(s, pos);
}

char32_t LastCodePoint(std::string_view s) {
    if (s.empty()) return 0;
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    return DecodeCodePoint(s, start);
}

}  // namespace

std::string SegmentWildcardRegexp(const Options& options) {
    std::string result = "[^";
    if (options.delimiter != 0) result += EscapeRegexpString(std::string_view(&options.delimiter, 1));
    result += "]+?";
    return result;
}

std::string EscapeRegexpString(std::string_view input) {
    std::string result;
    result.reserve(input.size());
    for (char c : input) {
        switch (c) {
            case '.': case '+': case '*': case '?': case '^': case '$': case '{': case '}':
            case '(': case ')': case '[': case ']': case '|': case '/': case '\\':
                result += '\\';
                break;
            default:
                break;
        }
        result += c;
    }
    return result;
}

std::string EscapePatternString(std::string_view input) {
    std::string result;
    result.reserve(input.size());
    for (char c : input) {
        switch (c) {
            case '+': case '*': case '?': case ':': case '{': case '}': case '(': case ')': case '\\':
                result += '\\';
                break;
            default:
                break;
        }
        result += c;
    }
    return result;
}

Result<std::vector<Part>> ParsePatternString(std::string_view input, const Options& options,
                                             const EncodingCallback& encode) {
    auto tokens = Tokenize(input, TokenizePolicy::Strict);
    if (!tokens) return Fail(tokens.error());
    Parser parser{*tokens, encode, SegmentWildcardRegexp(options), {}, {}};
    while (parser.index < parser.tokens.size()) {
        const Token* char_token = parser.TryConsume(TokenType::Char);
        const Token* name_token = parser.TryConsume(TokenType::Name);
        const Token* regexp_or_wildcard = parser.TryConsumeRegexpOrWildcard(name_token);
        if (name_token != nullptr || regexp_or_wildcard != nullptr) {
            std::string prefix;
            if (char_token != nullptr) prefix = char_token->value;
            if (!prefix.empty() && !(options.prefix != 0 && prefix.size() == 1 && prefix[0] == options.prefix)) {
                parser.pending_fixed_value += prefix;
                prefix.clear();
            }
            if (auto r = parser.MaybeAddPartFromPendingFixedValue(); !r) return Fail(r.error());
            const Token* modifier = parser.TryConsumeModifier();
            if (auto r = parser.AddPart(std::move(prefix), name_token, regexp_or_wildcard, {}, modifier); !r) {
                return Fail(r.error());
            }
            continue;
        }
        const Token* fixed = char_token;
        if (fixed == nullptr) fixed = parser.TryConsume(TokenType::EscapedChar);
        if (fixed != nullptr) {
            parser.pending_fixed_value += fixed->value;
            continue;
        }
        if (parser.TryConsume(TokenType::Open) != nullptr) {
            std::string prefix = parser.ConsumeText();
            name_token = parser.TryConsume(TokenType::Name);
            regexp_or_wildcard = parser.TryConsumeRegexpOrWildcard(name_token);
            std::string suffix = parser.ConsumeText();
            if (parser.TryConsume(TokenType::Close) == nullptr) {
                return Fail("'{' at offset " + std::to_string(parser.tokens[parser.index].index) +
                            " is not closed where expected");
            }
            const Token* modifier = parser.TryConsumeModifier();
            if (auto r = parser.AddPart(std::move(prefix), name_token, regexp_or_wildcard, std::move(suffix), modifier);
                !r) {
                return Fail(r.error());
            }
            continue;
        }
        if (auto r = parser.MaybeAddPartFromPendingFixedValue(); !r) return Fail(r.error());
        if (parser.TryConsume(TokenType::End) == nullptr) {
            const Token& t = parser.tokens[parser.index];
            return Fail("unexpected \"" + std::string(t.value) + "\" at offset " + std::to_string(t.index));
        }
    }
    return std::move(parser.parts);
}

RegexpAndNames GenerateRegexpAndNames(const std::vector<Part>& parts, const Options& options) {
    RegexpAndNames out;
    std::string& r = out.regexp;
    r = "^";
    const std::string segment = SegmentWildcardRegexp(options);
    for (const Part& part : parts) {
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None) {
                r += EscapeRegexpString(part.value);
            } else {
                r += "(?:";
                r += EscapeRegexpString(part.value);
                r += ')';
                r += ModifierString(part.modifier);
            }
            continue;
        }
        out.names.push_back(part.name);
        std::string value = part.value;
        if (part.type == PartType::SegmentWildcard) value = segment;
        else if (part.type == PartType::FullWildcard) value = std::string(kFullWildcardRegexp);
        if (part.prefix.empty() && part.suffix.empty()) {
            if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
                r += "(" + value + ")" + ModifierString(part.modifier);
            } else {
                r += "((?:" + value + ")" + ModifierString(part.modifier) + ")";
            }
            continue;
        }
        const std::string prefix = EscapeRegexpString(part.prefix);
        const std::string suffix = EscapeRegexpString(part.suffix);
        if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
            r += "(?:" + prefix + "(" + value + ")" + suffix + ")" + ModifierString(part.modifier);
            continue;
        }
        r += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
        if (part.modifier == Modifier::ZeroOrMore) r += "?";
    }
    r += "$";
    return out;
}

std::string GeneratePatternString(const std::vector<Part>& parts, const Options& options) {
    std::string result;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
        const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None) {
                result += EscapePatternString(part.value);
                continue;
            }
            result += '{';
            result += EscapePatternString(part.value);
            result += '}';
            result += ModifierString(part.modifier);
            continue;
        }
        const bool custom_name = !part.name.empty() && !IsAsciiDigit(part.name[0]);
        const bool prefix_is_option = options.prefix != 0 && part.prefix.size() == 1 && part.prefix[0] == options.prefix;
        bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && !prefix_is_option);
        if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
            part.modifier == Modifier::None && next != nullptr && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::FixedText) {
                needs_grouping = !next->value.empty() && IsValidNameCodePoint(FirstCodePoint(next->value), false);
            } else {
                needs_grouping = !next->name.empty() && IsAsciiDigit(next->name[0]);
            }
        }
        if (!needs_grouping && part.prefix.empty() && previous != nullptr && previous->type == PartType::FixedText &&
            !previous->value.empty() && options.prefix != 0 &&
            LastCodePoint(previous->value) == static_cast<char32_t>(options.prefix)) {
            needs_grouping = true;
        }
        if (needs_grouping) result += "{";
        result += EscapePatternString(part.prefix);
        if (custom_name) result += ":" + part.name;
        if (part.type == PartType::Regexp) {
            result += "(" + part.value + ")";
        } else if (part.type == PartType::SegmentWildcard && !custom_name) {
            result += '(';
            result += SegmentWildcardRegexp(options);
            result += ')';
        } else if (part.type == PartType::FullWildcard) {
            if (!custom_name && (previous == nullptr || previous->type == PartType::FixedText ||
                                 previous->modifier != Modifier::None || needs_grouping || !part.prefix.empty())) {
                result += "*";
            } else {
                result += "(.*)";   // the full wildcard regexp value
            }
        }
        if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
            IsValidNameCodePoint(FirstCodePoint(part.suffix), false)) {
            result += "\\";
        }
        result += EscapePatternString(part.suffix);
        if (needs_grouping) result += "}";
        result += ModifierString(part.modifier);
    }
    return result;
}

}  // namespace quenlith::url::pattern
