// The URL Pattern tokenizer (WHATWG URL Pattern Standard, "tokenize"). Token
// values are views into the input, so the input must outlive the tokens.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quenlith::url::pattern {

enum class TokenType : uint8_t {
    Open,           // {
    Close,          // }
    Regexp,         // (...) ; the value is the text between the parentheses
    Name,           // :name ; the value is the name
    Char,
    EscapedChar,    // \c ; the value is c
    OtherModifier,  // ? or +
    Asterisk,
    End,
    InvalidChar,    // only under the lenient policy
};

struct Token {
    TokenType type = TokenType::InvalidChar;
    uint32_t index = 0;       // byte offset of the token in the input
    std::string_view value;
};

enum class TokenizePolicy : uint8_t { Strict, Lenient };

// Strict tokenizing fails on the first malformed construct; lenient
// tokenizing turns it into an InvalidChar token. The list always ends with
// one End token.
Result<std::vector<Token>> Tokenize(std::string_view input, TokenizePolicy policy);

// Decodes the UTF-8 code point at `pos` and advances past it. A byte that
// does not start valid UTF-8 decodes to U+FFFD and is skipped alone.
char32_t DecodeCodePoint(std::string_view s, size_t& pos);

// JavaScript identifier code points, as named groups require.
bool IsValidNameCodePoint(char32_t c, bool first);

}  // namespace quenlith::url::pattern
