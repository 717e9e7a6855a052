// The body-part list comes with the user's profile from the server: any text
// reads without harm, and the tables a text gives write to a list that reads
// back as the same tables.

#include <cstdint>
#include <string>

#include "server/BodyPartList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    BodyPartTable parts, descriptions;
    SBodyPartParser parser(parts, descriptions);
    parser.ReadText(text);
    const std::string written = parser.WriteText();
    BodyPartTable partsAgain, descriptionsAgain;
    SBodyPartParser again(partsAgain, descriptionsAgain);
    if (!again.ReadText(written)) __builtin_trap();
    if (partsAgain != parts || descriptionsAgain != descriptions) __builtin_trap();
    return 0;
}
