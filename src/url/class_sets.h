// Character classes with set operations, as regular expressions with the
// "v" flag write them ("[[a-z]--a]", "[\d&&[0-1]]", nested classes), turned
// into constructs PCRE2 has: each class set becomes lookaheads in front of one
// of its members, which all match exactly one character.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quenlith::url {

// `re` unchanged except for classes that nest classes or use "--" or "&&".
Result<std::string> TranslateClassSets(std::string_view re);

}  // namespace quenlith::url
