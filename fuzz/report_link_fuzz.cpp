// A report link is dropped text from any page or program. Whatever its bytes,
// reading it stays inside the text, and the page address it gives always
// belongs to the signed-in archive.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "reports/web/ReportLink.h"

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

void Check(const std::string& text, const SReportLinkServer& server, const std::string& origin) {
    const SReportLinkData data = ParseReportLink(text, server);
    if (data.kind != ClassifyReportLink(text)) __builtin_trap();
    if (data.resultUrl.empty()) return;
    const std::string rest = data.resultUrl.substr(std::min(origin.size(), data.resultUrl.size()));
    if (!StartsWith(data.resultUrl, origin) || (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#'))
        __builtin_trap();
    for (unsigned char ch : data.resultUrl)
        if (ch <= 0x20 || ch == 0x7F) __builtin_trap();
    // The link's numbers stay within their bounds.
    for (const std::string* value : {&data.frameNum, &data.activeTab}) {
        const int number = ReadLinkNumber(*value, kMaxLinkFrameNumber);
        if (number < 0 || number > kMaxLinkFrameNumber) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxReportLink + 16) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    SReportLinkServer plain;
    plain.scheme = "http";
    plain.host = "127.0.0.1";
    plain.port = 8080;
    plain.version = 7000000;
    plain.sessionId = "S 1&x";
    plain.speechEngineKind = "fd";
    Check(text, plain, "http://127.0.0.1:8080");
    SReportLinkServer secure = plain;
    secure.scheme = "https";
    secure.host = "arch.example";
    secure.port = 443;
    secure.version = 8000000;
    Check(text, secure, "https://arch.example");

    // The decoder into a buffer cut to any size, guarded on both sides by
    // the heap's own red zones.
    const size_t room = size ? data[0] % 64 : 0;
    std::vector<char> out(room ? room : 1);
    const bool whole = DecodePercentText(text, out.data(), room);
    if (room && std::string(out.data()).size() >= room) __builtin_trap();
    if (whole && !room) __builtin_trap();
    return 0;
}
