# Turns a file into a C++ source defining `std::string_view SYMBOL()`.
# Called as: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P EmbedFile.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# The bytes are named after the symbol, so that the sources of a library can
# share one translation unit (unity batches).
file(WRITE "${OUTPUT}" "#include <string_view>\nnamespace { const char k${SYMBOL}Data[] = {${bytes} 0}; }\n"
     "std::string_view ${SYMBOL}() { return {k${SYMBOL}Data, sizeof k${SYMBOL}Data - 1}; }\n")
