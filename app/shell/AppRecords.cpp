/*
 * Computes the compression ratio and overlay text of a received image, and holds references to the
 * tools of a plug-in list for as long as its message record exists.
 */
#include "app/shell/AppRecords.h"


#include <cstdio>

CPumpMessageData::CPumpMessageData(int docId, CDcvImage* img, int failedFlag, int64_t uncompressedBytes) {
    documentId = docId;
    image = img;
    failed = failedFlag;
    imageBytes = img ? uncompressedBytes : 0;
}

void CPumpMessageData::SetCompressionInfo(int kind, int received, int third, int showRatioFlag, bool textOff) {
    compressionKind = kind;
    receivedSize = received;
    thirdCount = third;
    showRatio = showRatioFlag;
    const int64_t full = image ? imageBytes : 0;
    // For kind 2, 14 bytes are left out of the payload: 524288 bytes in full and 100014 received
    // give 524288 / 100000 = 5.24, shown as "Wavelet R = 5.2 : 1".
    const int64_t header = kind == 2 ? 14 : 0;
    // Keeps both divisions below from meeting a zero or negative divisor.
    if (full == 0 || received <= header) {
        ratio = -1.0;
        if (!textOff) overlayText = "Empty";
        return;
    }
    const int64_t payload = received - header;
    ratio = static_cast<double>(full) / static_cast<double>(payload);
    char text[64] = "";
    if (kind == 1 || kind == 2) {
        if (ratio >= 10.0)
            std::snprintf(text, sizeof text, " R = %d : 1", static_cast<int>(ratio));
        else
            std::snprintf(text, sizeof text, " R = %1.1f : 1", ratio);
    } else {
        // Adding 0.5 rounds to the nearest percent, so 99.6 becomes 100 and switches the ratio
        // display off, even with textOff.
        const int percent = static_cast<int>(static_cast<double>(payload) * 100.0 / static_cast<double>(full) + 0.5);
        std::snprintf(text, sizeof text, " R = %d %%", percent);
        if (percent == 100) showRatio = 0;
    }
    if (textOff) return;
    static const char* const kNames[] = {"Uncompressed", "Jpeg", "Wavelet"};
    overlayText = std::string(kind >= 0 && kind <= 2 ? kNames[kind] : "") + text;
}

CPluginListMessageData::CPluginListMessageData(const std::vector<CReferenceCounted*>& toolList, int v) {
    value = v;
    tools.reserve(toolList.size());
    for (CReferenceCounted* tool : toolList) {
        if (!tool) continue;
        // One reference per list entry: a tool listed twice is counted twice and released twice.
        tool->AddRef();
        tools.push_back(tool);
    }
}

CPluginListMessageData::~CPluginListMessageData() {
    for (CReferenceCounted* tool : tools) tool->Release();
}

