// UTS #46 ToASCII with the options the URL Standard prescribes. The one
// place that reaches a Unicode library; the URL code needs nothing else.
// ICU provides it (idna_icu.cpp); a target without ICU supplies its own.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quenlith::url {

// `domain` is UTF-8 and may be ill-formed (ill-formed sequences count as
// U+FFFD, which UTS #46 disallows). Appends the ASCII result to `out`.
// be_strict=false: CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off,
// CheckBidi and CheckJoiners on, nontransitional processing.
Result<void> Uts46ToAscii(std::string_view domain, bool be_strict, std::string& out);

}  // namespace quenlith::url
