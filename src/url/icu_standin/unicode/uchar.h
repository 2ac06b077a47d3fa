// The two ICU character functions the URL Pattern code uses, for the Windows
// build, which links no ICU: answered by the system's icu.dll where Windows
// has one, else from the NLS character types and invariant-locale case
// mapping (icu_standin.cpp), which know no identifier properties above U+FFFF.
#pragma once

#include <cstdint>

using UChar32 = std::int32_t;
using UBool = std::int8_t;

enum UProperty { UCHAR_ID_CONTINUE = 15, UCHAR_ID_START = 16 };

#define U_FOLD_CASE_DEFAULT 0

UBool u_hasBinaryProperty(UChar32 c, UProperty which);
UChar32 u_foldCase(UChar32 c, std::uint32_t options);
