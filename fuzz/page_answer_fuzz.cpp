// A page function's answer as the page hands it over: whatever the text,
// the reader gives one value of a known kind, a text within its limit that
// is well-formed UTF-8 and reads back the same when written again.

#include <cstdint>
#include <string>

#include "platform/web/PageValues.h"

namespace {
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool WellFormedUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const web::SPageValue answer = web::ReadPageAnswer(text);
    if (answer.kind == web::SPageValue::EKind::Text) {
        Check(answer.text.size() <= web::kMaxPageText);
        Check(WellFormedUtf8(answer.text));
        Check(web::ReadPageAnswer("[" + web::JsonText(answer.text) + "]") == answer);
    } else {
        Check(answer.text.empty());
    }
    if (answer.kind == web::SPageValue::EKind::Int)
        Check(web::ReadPageAnswer("[" + std::to_string(answer.number) + "]") == answer);
    if (auto values = web::ReadPageValueList(text, 16)) Check(values->size() <= 16);
    return 0;
}
