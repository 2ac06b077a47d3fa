file(READ "${INPUT}" _text)
string(CONFIGURE "${_text}" _text @ONLY)
# Emit as a byte array so any text (CR LF, quotes, ")" sequences) survives.
string(HEX "${_text}" _hex)
string(LENGTH "${_hex}" _hexlen)
math(EXPR _len "${_hexlen} / 2")
# Character literals, not integers: bytes above 0x7f (UTF-8) must not narrow.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT}; do not edit.\n#include <string_view>\nnamespace quenlith::embedded {\nnamespace { constexpr char ${SYMBOL}Bytes[] = {${_bytes} 0}; }\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL}(${SYMBOL}Bytes, ${_len});\n}\n")
