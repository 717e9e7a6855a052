// A bookmark file's head (its length word and property text), the
// "display" property and the tag texts in it, from any bytes: nothing is
// read past the bytes, and what reads writes back to the same values.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "collaboration/SessionBookmarks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    BookmarkProperties properties;
    size_t streamAt = 0;
    if (ReadBookmarkHead(bytes, properties, streamAt)) {
        if (streamAt > size) std::abort();
        const std::vector<SBookmarkTag> tags = ReadDisplayText(PropertyValue(properties, "display"));
        const std::vector<SBookmarkTag> again = ReadDisplayText(WriteDisplayText(tags));
        if (again.size() != tags.size()) std::abort();
        for (size_t i = 0; i < tags.size(); ++i)
            if (again[i].group != tags[i].group || again[i].element != tags[i].element || again[i].value != tags[i].value)
                std::abort();
        BookmarkProperties back;
        if (!ReadPropertyText(WritePropertyText(properties), back) || back != properties) std::abort();
    }
    // The bytes as a tag text of their own.
    std::string_view cursor = bytes;
    uint16_t group = 0, element = 0;
    while (ParseTagText(cursor, group, element))
        if (cursor.size() >= bytes.size()) std::abort();  // each tag moves on
    return 0;
}
