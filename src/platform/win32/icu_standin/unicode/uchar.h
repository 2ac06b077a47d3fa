// The two ICU character functions the URL Pattern code uses, for the Windows
// build, which has no ICU: answered by the Win32 NLS functions. They are close
// to ICU's answers, not equal: identifier characters come from the Win32
// character types (letters, digits, marks, connector punctuation) and case
// folding from invariant-locale lower-casing.
#pragma once

#include <cstdint>

using UChar32 = std::int32_t;
using UBool = std::int8_t;

enum UProperty { UCHAR_ID_CONTINUE = 15, UCHAR_ID_START = 16 };

#define U_FOLD_CASE_DEFAULT 0

UBool u_hasBinaryProperty(UChar32 c, UProperty which);
UChar32 u_foldCase(UChar32 c, std::uint32_t options);
