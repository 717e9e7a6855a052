// Viewer URLs come from partner programs and web pages: reading one never
// reads past the text, and every study it names is a non-empty item.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/StudySessionCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    StudyURLData request;
    const std::string command = ParseViewerURL(text, request);
    if (command.size() > text.size() || request.serverName.size() > text.size()) std::abort();
    for (const std::string& uid : SplitStudyList(request.studyUids))
        if (uid.empty() || uid.find(';') != std::string::npos) std::abort();
    if (request.scheme != "" && request.scheme != "http" && request.scheme != "https") std::abort();
    return 0;
}
