// Keyword XML comes from profiles and site files: any text must load into a
// model (or fall back to the built-in one) without a crash, and the model
// must analyse and match fixed descriptions with finite scores.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Resources.h"
#include "dicom/SeriesDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CSeriesDescriptor matcher(std::string(SeriesDescriptionKeywordsResource()), "", "");
    matcher.LoadKeywords(std::string(reinterpret_cast<const char*>(data), size));
    if (matcher.Model()->keywords.empty()) std::abort();  // never left without keywords
    std::set<SeriesMatch> result;
    matcher.MatchSeries({{0, "T1 AX"}, {1, "sag t2 fs"}, {2, "r cc"}, {3, ""}},
                        {{0, "AX T1 post"}, {1, "T2 SAG FS"}, {2, "rcc"}, {3, "scout"}}, result, true);
    for (const SeriesMatch& m : result)
        if (!std::isfinite(m.score) || m.studyNumber < -1 || m.studyNumber > 3) std::abort();
    DescriptionWords hp, study;
    matcher.AnalyzeDescription("Ax., T1 fs post", hp);
    matcher.AnalyzeDescription("t1ax FAT SAT +C", study);
    (void)matcher.MatchDescriptions(hp, study, true);
    std::vector<std::string> words;
    matcher.ExpandSynonyms({"r", "cc", "ax.", "t1"}, words);
    (void)matcher.ContainsWord("Cor STIR", "fs");
    (void)matcher.CheckMammoProperty("c@r c@cc");
    return 0;
}
