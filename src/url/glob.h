// Shell-style glob patterns over whole strings, compiled once.
//
//   *        any run of characters, '/' included
//   ?        exactly one character (one UTF-8 code point)
//   [...]    one character from a class: single characters and ranges "a-z";
//            a leading '!' negates the class; ']' right after '[' or "[!" is
//            literal; '-' first or last is literal; '^' has no special meaning
//   \c       the character c itself (inside classes too)
//
// Matching is case-sensitive and covers the whole text. A byte that is not
// part of valid UTF-8 counts as one character of its own, so any text can be
// tested. Matching takes at most O(pattern x text) steps: a star never makes
// the matcher revisit earlier stars. Immutable once compiled; copies share
// the compiled program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quenlith::url {

class Glob {
public:
    // A pattern with an unclosed '[', a trailing backslash or a reversed
    // range ("[z-a]") is refused.
    static Result<Glob> Compile(std::string_view pattern);

    bool Matches(std::string_view text) const;
    std::string_view pattern() const { return program_->pattern; }

    // One step of the compiled program.
    struct Op {
        enum class Kind : uint8_t { Literal, AnyOne, Star, Class, NegatedClass };
        Kind kind = Kind::Literal;
        char32_t ch = 0;          // Literal
        uint32_t first = 0;       // Class: index into ranges
        uint32_t count = 0;       // Class: number of ranges
    };
    struct Range {
        char32_t lo, hi;
    };
    struct Program {
        std::string pattern;
        std::vector<Op> ops;
        std::vector<Range> ranges;
    };

private:
    explicit Glob(std::shared_ptr<const Program> program) : program_(std::move(program)) {}
    std::shared_ptr<const Program> program_;
};

}  // namespace quenlith::url
