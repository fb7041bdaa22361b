# Writes the page object's script as a byte array, so the embedded text is exact.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR length "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${hex}")
file(WRITE "${OUT}" "// Generated from page_api.js; edit that.\n#include <cstddef>\nnamespace platform::webview::detail {\nextern const unsigned char kPageApiScript[] = {${array} 0};\nextern const std::size_t kPageApiScriptSize = ${length};\n}\n")
