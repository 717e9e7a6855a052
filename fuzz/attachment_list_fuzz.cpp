// The attachment visibility list comes from launch texts: any text parses,
// and a name listed as NO is always shown. Tokens pair up by their place in
// the whole text (a name left without its value shifts the pairs after it),
// so the NO entry goes first, where nothing can shift it.

#include <cstdint>
#include <string>

#include "dicom/AttachmentVisibility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const CAttachmentVisibility list = CAttachmentVisibility::Parse(text);
    const CAttachmentVisibility withNo = CAttachmentVisibility::Parse("x:NO|" + text);
    if (!withNo.IsShown("x")) __builtin_trap();
    list.IsShown("0");
    return 0;
}
