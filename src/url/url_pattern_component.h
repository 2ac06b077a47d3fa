// One compiled URL Pattern component ("compile a component").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/url_pattern_matcher.h"
#include "url/url_pattern_parser.h"

namespace quenlith::url::pattern {

struct CompiledComponent {
    std::string pattern_string;
    std::string regexp;          // the standard's JavaScript regular expression (flag "v")
    bool ignore_case = false;
    std::vector<std::string> names;
    bool has_regexp_groups = false;
    ComponentMatcher matcher;
};

// A null input compiles as "*".
Result<CompiledComponent> CompileComponent(const std::optional<std::string>& input, const EncodingCallback& encode,
                                           const Options& options);

// Whether the protocol component matches any special scheme.
bool MatchesSpecialScheme(const CompiledComponent& protocol);

}  // namespace quenlith::url::pattern
