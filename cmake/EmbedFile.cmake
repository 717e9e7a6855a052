# Turns a file into a C++ source defining `std::string_view SYMBOL()`.
# Called as: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P EmbedFile.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}" "#include <string_view>\nnamespace { const char kData[] = {${bytes} 0}; }\n"
     "std::string_view ${SYMBOL}() { return {kData, sizeof kData - 1}; }\n")
