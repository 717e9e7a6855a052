// A window.external call as a page posts it: only a call with the view's
// token reads, its name is printable and bounded, and its arguments are
// plain values within the limits.

#include <cstdint>
#include <string>

#include "platform/web/PageValues.h"

namespace {
void Check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto call = web::ReadExternalCall(text, "T");
    if (!call) return 0;
    Check(!call->name.empty() && call->name.size() <= web::kMaxExternalName);
    for (char c : call->name) Check(c > 0x20 && c < 0x7F);
    Check(call->arguments.size() + 2 <= web::kMaxPageValues);
    for (const auto& argument : call->arguments) {
        Check(argument.kind != web::SPageValue::EKind::Missing);
        Check(argument.text.size() <= web::kMaxPageText);
    }
    Check(!web::ReadExternalCall(text, "another token"));
    return 0;
}
