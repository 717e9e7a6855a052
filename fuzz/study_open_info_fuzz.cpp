// The studyopeninfo reply comes from the server: any bytes must read without
// a crash, a hang or unbounded memory, and the posted element must copy and
// write.

#include <cstdint>
#include <string>

#include "server/StudyOpenInfoParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CStudyOpenInfoParser parser;
    CStudyOpenInfoParser::ParseStudyOpenInfo(parser, text);
    std::string written;
    parser.Root().Write(written);
    if (auto element = BuildStudyOpenInfo(text)) {
        const std::string once = element->ToString();
        if (element->CloneItem()->ToString() != once) __builtin_trap();
    }
    return 0;
}
