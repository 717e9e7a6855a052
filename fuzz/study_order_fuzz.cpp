// Any bytes as a peer's study order record (against the IDs of a two-study
// document's images, in any case) and as a figure block: what reads writes
// back to the same record, and nothing is read past the bytes given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "collaboration/StudyState.h"

namespace {

bool Known(std::string_view id) {
    static const char* const ids[] = {"1.2.5/1.2.5.1.1/0", "1.2.5/1.2.5.1.2/0", "1.2.6/1.2.6.1.1/0", "a", "b"};
    if (id.empty()) return true;
    for (const char* known : ids)
        if (CompareImageIdNoCase(id, known) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<SStudyOrderStudy> order;
    if (ReadStudyOrderRecord(bytes, Known, order)) {
        std::vector<SStudyOrderStudy> again;
        if (!ReadStudyOrderRecord(WriteStudyOrderRecord(order), Known, again) || again.size() != order.size())
            std::abort();
        for (size_t i = 0; i < order.size(); ++i) {
            if (again[i].key != order[i].key || again[i].groups.size() != order[i].groups.size()) std::abort();
            for (size_t g = 0; g < order[i].groups.size(); ++g)
                if (again[i].groups[g].figureTexts != order[i].groups[g].figureTexts ||
                    again[i].groups[g].psGroup != order[i].groups[g].psGroup)
                    std::abort();
        }
    }
    std::vector<std::string> texts;
    if (ReadFigureBlock(bytes, texts)) {
        std::vector<std::string> back;
        if (!ReadFigureBlock(WriteFigureBlock(texts), back) || back != texts) std::abort();
    }
    return 0;
}
