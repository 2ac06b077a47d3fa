// One compiled URL Pattern component: the matcher for its part list.
//
// Components without user-written regular expressions are matched by our
// own engine, which reproduces what the standard's generated JavaScript
// regular expression would do, captures included: the common shapes (a
// fixed text; fixed text around one "*") take a direct path, the rest runs
// on a small backtracking program whose failures are memoised per (branch,
// position), so matching stays O(program x input). Components with a
// regular-expression group are compiled with PCRE2 (JIT where available).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/url_pattern_parser.h"

namespace quenlith::url::pattern {

using Groups = std::vector<std::optional<std::string>>;

struct Program;
struct PcreCode;

struct ComponentMatcher {
    enum class Kind : uint8_t { Exact, PrefixStarSuffix, Program, Pcre };
    Kind kind = Kind::Exact;
    std::string prefix;     // Exact: the whole text; PrefixStarSuffix: the text before the star
    std::string suffix;     // PrefixStarSuffix: the text after the star
    uint32_t group_count = 0;
    std::shared_ptr<const Program> program;
    std::shared_ptr<const PcreCode> pcre;

    // Whole-input match. With `groups`, fills one entry per group (nullopt
    // when the group did not take part). An evaluation failure (a resource
    // limit, input PCRE2 refuses) counts as no match.
    bool Match(std::string_view input, Groups* groups) const;
};

Result<ComponentMatcher> CompileMatcher(const std::vector<Part>& parts, const Options& options);

}  // namespace quenlith::url::pattern
