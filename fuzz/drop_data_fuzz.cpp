// Selection data of a drag from another program: the first byte picks the
// type, the rest is the data. A text read is well-formed UTF-8 without zero
// bytes and within the limit; a refusal says why.

#include <cstdint>
#include <string>

#include "platform/DropData.h"

namespace {
void Check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* types[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/uri-list", "STRING"};
    const char* type = types[data[0] % 4];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const SDropText read = ReadDropText(type, bytes);
    Check(read.text.has_value() == read.why.empty());
    if (!read.text) return 0;
    Check(read.text->size() <= kMaxDropText);
    Check(read.text->find('\0') == std::string::npos);
    // What was read reads again to itself as text.
    const SDropText again = ReadDropText("UTF8_STRING", *read.text);
    Check(again.text == read.text);
    return 0;
}
