// URL Pattern pattern strings: parsing into parts, and the two renderings
// of a part list, the regular expression and the normalised pattern string
// (WHATWG URL Pattern Standard, "parse a pattern string", "generate a
// regular expression and name list", "generate a pattern string").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quenlith::url::pattern {

enum class PartType : uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier : uint8_t { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
    PartType type = PartType::FixedText;
    Modifier modifier = Modifier::None;
    std::string value;    // fixed text, or the regular expression of a Regexp part
    std::string name;     // group name; automatic names are decimal numbers
    std::string prefix;
    std::string suffix;
};

struct Options {
    char delimiter = 0;   // 0: none
    char prefix = 0;      // 0: none
    bool ignore_case = false;
};

inline constexpr Options kDefaultOptions{};
inline constexpr Options kHostnameOptions{'.', 0, false};
inline constexpr Options kPathnameOptions{'/', '/', false};

// Validates and canonicalises one piece of fixed text of a component.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> ParsePatternString(std::string_view input, const Options& options,
                                             const EncodingCallback& encode);

struct RegexpAndNames {
    std::string regexp;
    std::vector<std::string> names;
};
RegexpAndNames GenerateRegexpAndNames(const std::vector<Part>& parts, const Options& options);

std::string GeneratePatternString(const std::vector<Part>& parts, const Options& options);

std::string SegmentWildcardRegexp(const Options& options);
std::string EscapeRegexpString(std::string_view input);
std::string EscapePatternString(std::string_view input);

}  // namespace quenlith::url::pattern
