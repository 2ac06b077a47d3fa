#include "url/url_pattern_tokenizer.h"

#include <unicode/uchar.h>

#include "url/utf8.h"

namespace quenlith::url::pattern {

char32_t DecodeCodePoint(std::string_view s, size_t& pos) { return DecodeUtf8(s, pos).value_or(0xFFFD); }

bool IsValidNameCodePoint(char32_t c, bool first) {
    if (c == '$' || c == '_') return true;
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
        return !first && c >= '0' && c <= '9';
    }
    if (first) return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
    return c == 0x200C || c == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

namespace {

struct Tokenizer {
    std::string_view input;
    TokenizePolicy policy;
    std::vector<Token> tokens;
    size_t index = 0;        // start of the token being read
    size_t next_index = 0;   // just past `code_point`
    char32_t code_point = 0;

    void Next() { code_point = DecodeCodePoint(input, next_index); }
    void SeekAndNext(size_t at) {
        next_index = at;
        Next();
    }
    void Add(TokenType type, size_t next_position, size_t value_position, size_t value_length) {
        tokens.push_back(Token{type, static_cast<uint32_t>(index), input.substr(value_position, value_length)});
        index = next_position;
    }
    void AddDefaultLength(TokenType type, size_t next_position, size_t value_position) {
        Add(type, next_position, value_position, next_position - value_position);
    }
    void AddDefault(TokenType type) { AddDefaultLength(type, next_index, index); }
    Result<void> Error(size_t next_position, size_t value_position, const char* what) {
        if (policy == TokenizePolicy::Strict) {
            return Fail(std::string(what) + " at offset " + std::to_string(value_position));
        }
        AddDefaultLength(TokenType::InvalidChar, next_position, value_position);
        return Ok();
    }
};

}  // namespace

Result<std::vector<Token>> Tokenize(std::string_view input, TokenizePolicy policy) {
    if (input.size() > UINT32_MAX) return Fail("pattern is too long");
    Tokenizer t{input, policy, {}};
    t.tokens.reserve(input.size() + 1);
    while (t.index < input.size()) {
        t.SeekAndNext(t.index);
        const char32_t c = t.code_point;
        if (c == '*') {
            t.AddDefault(TokenType::Asterisk);
            continue;
        }
        if (c == '+' || c == '?') {
            t.AddDefault(TokenType::OtherModifier);
            continue;
        }
        if (c == '\\') {
            if (t.next_index == input.size()) {
                if (auto r = t.Error(t.next_index, t.index, "pattern ends with a lone backslash"); !r) {
                    return Fail(r.error());
                }
                continue;
            }
            const size_t escaped_index = t.next_index;
            t.Next();
            t.AddDefaultLength(TokenType::EscapedChar, t.next_index, escaped_index);
            continue;
        }
        if (c == '{') {
            t.AddDefault(TokenType::Open);
            continue;
        }
        if (c == '}') {
            t.AddDefault(TokenType::Close);
            continue;
        }
        if (c == ':') {
            size_t name_position = t.next_index;
            const size_t name_start = name_position;
            while (name_position < input.size()) {
                t.SeekAndNext(name_position);
                if (!IsValidNameCodePoint(t.code_point, name_position == name_start)) break;
                name_position = t.next_index;
            }
            if (name_position <= name_start) {
                if (auto r = t.Error(name_start, t.index, "group name missing or invalid"); !r) {
                    return Fail(r.error());
                }
                continue;
            }
            t.AddDefaultLength(TokenType::Name, name_position, name_start);
            continue;
        }
        if (c == '(') {
            int depth = 1;
            size_t regexp_position = t.next_index;
            const size_t regexp_start = regexp_position;
            const char* error = nullptr;
            while (regexp_position < input.size()) {
                t.SeekAndNext(regexp_position);
                if (t.code_point >= 0x80) {
                    error = "regular expression group has a non-ASCII code point";
                    break;
                }
                if (regexp_position == regexp_start && t.code_point == '?') {
                    error = "regular expression group starts with '?'";
                    break;
                }
                if (t.code_point == '\\') {
                    if (regexp_position == input.size() - 1) {
                        error = "regular expression group ends with a lone backslash";
                        break;
                    }
                    t.Next();
                    if (t.code_point >= 0x80) {
                        error = "regular expression group escapes a non-ASCII code point";
                        break;
                    }
                    regexp_position = t.next_index;
                    continue;
                }
                if (t.code_point == ')') {
                    if (--depth == 0) {
                        regexp_position = t.next_index;
                        break;
                    }
                } else if (t.code_point == '(') {
                    ++depth;
                    if (regexp_position == input.size() - 1) {
                        error = "regular expression group is not closed";
                        break;
                    }
                    const size_t temporary_position = t.next_index;
                    t.Next();
                    if (t.code_point != '?') {
                        error = "capturing groups are not allowed inside a regular expression group";
                        break;
                    }
                    t.next_index = temporary_position;
                }
                regexp_position = t.next_index;
            }
            if (error == nullptr && depth != 0) error = "regular expression group is not closed";
            if (error == nullptr && regexp_position - regexp_start - 1 == 0) error = "regular expression group is empty";
            if (error != nullptr) {
                if (auto r = t.Error(regexp_start, t.index, error); !r) return Fail(r.error());
                continue;
            }
            t.Add(TokenType::Regexp, regexp_position, regexp_start, regexp_position - regexp_start - 1);
            continue;
        }
        t.AddDefault(TokenType::Char);
    }
    t.AddDefaultLength(TokenType::End, t.index, t.index);
    return std::move(t.tokens);
}

}  // namespace quenlith::url::pattern
