// Any text as a peer's open descriptor: read against an archive (with and
// without the relay's host), and every launch text it gives must name only
// that archive and the reader's own session; any text as a launch text
// through the descriptor writer, whose output is read back the same way.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "collaboration/StudyOutlet.h"
#include "documents/LaunchText.h"

namespace {

const SStudyArchive kArchive{"http", "pacs", 8080};

void Check(const std::string& launch) {
    const CLaunchText text(launch);
    for (const CLaunchText::SLine& line : text.Lines()) {
        if (!line.keyLine || line.value.empty()) continue;
        if (line.key == "SessionID" && line.value != "S-own") std::abort();
        if (line.key == "UserName" && line.value != "own") std::abort();
        if (line.key == "StudyURL" || line.key == "Packed" || line.key == "Host" || line.key == "SourceStudyURL") {
            SUrlParts parts;
            if (!SplitUrl(line.value, parts) || parts.port != 8080 || parts.scheme != "http") std::abort();
            std::string host = parts.host;
            for (char& c : host) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (host != "pacs") std::abort();
        }
    }
}

void Read(std::string_view descriptor, const std::string& relayHost) {
    SOpenDescriptorRead read;
    std::string refusal;
    if (ReadOpenDescriptor(descriptor, relayHost, kArchive, "S-own", "own", read, refusal) && !read.bookmarkForm)
        Check(read.launchText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    Read(input, "");
    Read(input, "pacs");
    const std::string descriptor = WriteOpenDescriptor(input, false, "pacs");
    Read(descriptor, "pacs");
    return 0;
}
