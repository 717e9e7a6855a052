// A sound text from the archive or a peer: decoded, measured as a WAV image,
// written as an interpretation's working file and read back. Whatever the
// text, the decoded size stays within its bound, the data size lies inside
// the image, and what was written reads back as the same text.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dicom/QVReport.h"
#include "fuzz/FuzzBytes.h"
#include "settings/TextHelpers.h"

namespace {
// The working files go to a temporary folder of this run alone.
struct SPrivateTemp {
    SPrivateTemp() {
        char pattern[] = "/tmp/qv_dictation_fuzz_XXXXXX";
        if (::mkdtemp(pattern)) {
            folder = pattern;
            ::setenv("TMPDIR", pattern, 1);
        }
    }
    ~SPrivateTemp() {
        std::error_code error;
        if (!folder.empty()) std::filesystem::remove_all(folder, error);
    }
    std::string folder;
} g_temp;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using fuzz::Check;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t> bytes = DecodeText6Bit(text);
    Check(bytes.size() <= size / 4 * 3);
    const int64_t dataSize = GetWaveDataSize(bytes.data(), bytes.size());
    Check(dataSize >= -1 && dataSize <= int64_t(UINT32_MAX));
    // The raw input as a WAV image too: the walk stays inside it.
    const int64_t rawSize = GetWaveDataSize(data, size);
    Check(rawSize >= -1);

    CQVReport report(nullptr);
    report.SetStudyUids("1.2.826.0.1.3680043.9999", "");
    const bool written = report.WriteDictationFromText(text, 0);
    const bool wellFormed = text.size() % 4 <= 1;
    Check(written == wellFormed);
    const CReportInterpretation& item = *report.InterpretationList()[0];
    Check(item.dictationLength >= 0 && item.dictationPosition <= INT32_MAX);
    if (written && !text.empty() && dataSize >= 0) {
        // A dictation comes back as the text of its bytes.
        const std::string back = report.GetDictationText(0);
        Check(DecodeText6Bit(back) == bytes);
    }
    // Bytes that are no dictation give no text; no text at all makes an
    // empty dictation.
    if (written && !text.empty() && dataSize < 0) Check(report.GetDictationText(0).empty());
    if (written && text.empty()) Check(item.dictationLength == 0 && !report.GetDictationText(0).empty());
    return 0;
}
