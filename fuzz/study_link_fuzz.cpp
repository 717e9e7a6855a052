// Texts dropped on a side panel come from any program: the study-link check
// reads only within the text, refuses every text while signed in to no
// server, and takes a text only when it is a link of the signed-in server
// with the command "appendStudy".

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/StudySessionCommands.h"
#include "layout/CardPanel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const SSignedInServer kServers[] = {{"http", "pacs", 80}, {"https", "pacs.example", 443}, {"http", "h", 8080}};
    if (IsStudyLinkText(text, nullptr)) std::abort();
    for (const SSignedInServer& server : kServers) {
        if (!IsStudyLinkText(text, &server)) continue;
        StudyURLData request;
        const std::string command = ParseViewerURL(text, request);
        if (text.size() > kMaxStudyLinkBytes || command.size() != 11) std::abort();
        if (request.serverName != server.host || request.scheme != server.scheme) std::abort();
    }
    return 0;
}
