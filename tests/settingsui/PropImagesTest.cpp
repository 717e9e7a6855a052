// The Images page's loaded-study test: which table changes concern a
// modality of the open document (compression in force, and under
// "Wavelet" the quality, the override and, under an override, the W/L
// range), and the orientation boxes' modalities.

#include <gtest/gtest.h>

#include "settings/ModalityTable.h"
#include "settingsui/PropImages.h"

namespace {

using I = CPropImages;

// The base that each case starts from. Index 0 is Default; the other entries hold the values that
// follow it, 3 for the compression and -1 for the rest. The fills come first, as they would
// overwrite Default's own values.
I::STransferTables Following() {
    I::STransferTables t;
    t.compression.fill(3);
    t.quality.fill(-1);
    t.override.fill(-1);
    t.range.fill(-1);
    t.compression[0] = 128;  // Auto
    t.quality[0] = 1;
    t.override[0] = 0;
    t.range[0] = 95;
    return t;
}

TEST(PropImagesRules, OnlyAChangeInForceForAModalityOfTheDocumentConcernsTheLoadedStudy) {
    // These are constexpr so that the lambdas below can use them without a capture; a lambda that
    // captures does not convert to the function pointer `change`.
    constexpr size_t CT = kModalityCT, MR = kModalityMR;
    struct SCase {
        const char* what;
        bool wavelet;  // Default asks for wavelet before and after
        void (*change)(I::STransferTables&);
        std::vector<int> modalities;
        bool changed;
    };
    const SCase cases[] = {
        {"nothing", false, [](I::STransferTables&) {}, {kModalityCT}, false},
        {"Default quality, CT follows Auto", false, [](I::STransferTables& t) { t.quality[0] = 10; }, {kModalityCT}, false},
        {"Default Auto to Uncompressed counts as none", false, [](I::STransferTables& t) { t.compression[0] = 0; },
         {kModalityCT}, false},
        {"Default to Wavelet, CT follows", false, [](I::STransferTables& t) { t.compression[0] = 2; }, {kModalityCT}, true},
        {"CT Wavelet of its own", false, [](I::STransferTables& t) { t.compression[CT] = 2; }, {kModalityCT}, true},
        {"MR Wavelet, only CT open", false, [](I::STransferTables& t) { t.compression[MR] = 2; }, {kModalityCT}, false},
        {"no document", false, [](I::STransferTables& t) { t.compression[CT] = 2; }, {}, false},
        {"CT override under Auto", false, [](I::STransferTables& t) { t.override[CT] = 4; }, {kModalityCT}, false},
        {"CT override under Wavelet", true, [](I::STransferTables& t) { t.override[CT] = 4; },
         {kModalityCT}, true},
        {"CT range without override, Wavelet", true, [](I::STransferTables& t) { t.range[CT] = 60; },
         {kModalityCT}, false},
    };
    for (const SCase& c : cases) {
        I::STransferTables before = Following(), after = Following();
        // Wavelet, 2, goes into both tables, so it is no difference itself and `change` alone sets
        // them apart. A CT override of 4 then counts, because CT's 3 follows Default's 2; under
        // Default's 128 the same override does not.
        if (c.wavelet) before.compression[0] = after.compression[0] = 2;
        c.change(after);
        EXPECT_EQ(I::ChangesLoadedStudy(before, after, c.modalities), c.changed) << c.what;
    }
}

// Index 55 is one past the last modality entry and gets no left/right box, as Default does.
TEST(PropImagesRules, TheOrientationBoxesOfEachModality) {
    EXPECT_FALSE(I::LeftRightAllowed(0)) << "Default";
    EXPECT_TRUE(I::LeftRightAllowed(kModalityCT));
    EXPECT_FALSE(I::LeftRightAllowed(kModalityMG));
    EXPECT_TRUE(I::PosteriorAnteriorAllowed(kModalityMG)) << "MG has posterior/anterior alone";
    EXPECT_FALSE(I::PosteriorAnteriorAllowed(kModalityUS));
    EXPECT_FALSE(I::LeftRightAllowed(55));
}

}  // namespace
