// The spine labelling manager: the label texts of a set, the stepping after
// each placed label (the sixth lumbar vertebra skipped unless included, the
// wrap at either end, reverse), the size regions, the keyword choice of a
// set, the reset, and the reach of a label group on an image.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlays/SpineLabelManager.h"
#include "overlays/SpineLabels.h"
#include "tests/dicom/ImageTestDoubles.h"

namespace {


TEST(SpineManager, DefaultTextsAndTheLumbosacralInterspace) {
    CSpineManager m(CSpineManager::SServices{});
    const std::vector<std::pair<int, const char*>> vertebrae = {{0, "C1"},  {6, "C7"},  {7, "T1"}, {18, "T12"},
                                                                {19, "L1"}, {24, "L6"}, {25, "S1"}, {29, "S5"}};
    for (const auto& [i, text] : vertebrae) EXPECT_EQ(m.VertebraText(i), text) << i;
    const std::vector<std::pair<int, const char*>> interspaces = {
        {0, "C1 - C2"}, {22, "L4 - L5"}, {23, "L5 - S1"}, {24, "L6 - S1"}, {25, "S1 - S2"}, {28, "S4 - S5"}};
    for (const auto& [i, text] : interspaces) EXPECT_EQ(m.InterspaceText(i), text) << i;
    m.SetIncludeL6(true);
    EXPECT_EQ(m.InterspaceText(23), "L5 - L6");
}

struct SStepCase {
    int type;
    bool l6, reverse;
    int from, delta, to;
};

TEST(SpineManager, SteppingSkipsL6AndWraps) {
    const SStepCase cases[] = {
        {0, false, false, 23, +1, 25}, {0, false, false, 25, -1, 23}, {1, false, false, 23, +1, 25},
        {0, true, false, 23, +1, 24},  {0, true, false, 25, -1, 24},  {0, false, false, 29, +1, 0},
        {0, false, false, 0, -1, 29},  {1, false, false, 28, +1, 1},  {1, false, false, 1, -1, 28},
        {0, false, true, 5, +1, 4},    {0, false, true, 25, +1, 23},  {0, false, true, 0, +1, 29},
    };
    for (const SStepCase& c : cases) {
        CSpineManager m(CSpineManager::SServices{});
        m.SetLabelType(c.type);
        m.SetIncludeL6(c.l6);
        m.SetReverse(c.reverse);
        m.LabelIndex().Set(c.from);
        if (c.delta > 0) m.NextLabel();
        else m.PreviousLabel();
        EXPECT_EQ(m.GetCurrentIndex(), c.to) << c.type << c.l6 << c.reverse << " from " << c.from;
    }
}

TEST(SpineManager, TurningL6OffLeavesTheIndexUntilTheNextStep) {
    CSpineManager m(CSpineManager::SServices{});
    m.SetIncludeL6(true);
    m.LabelIndex().Set(24);
    m.SetIncludeL6(false);
    EXPECT_EQ(m.GetCurrentIndex(), 24);
    m.NextLabel();
    EXPECT_EQ(m.GetCurrentIndex(), 25);
}

TEST(SpineManager, RegionsOfVertebraeAndInterspaces) {
    struct SCase {
        int type;
        bool l6;
        int index, region;
    };
    const SCase cases[] = {{0, false, -3, 0}, {0, false, 6, 0},  {0, false, 7, 1},  {0, false, 24, 2},
                           {0, false, 30, 3}, {0, false, 31, 0}, {1, false, 5, 4},  {1, false, 6, 5},
                           {1, false, 17, 6}, {1, false, 18, 7}, {1, false, 22, 8}, {1, false, 23, 9},
                           {1, false, 24, 10}, {1, true, 23, 8}, {1, true, 24, 9},  {2, false, 3, 11}};
    for (const SCase& c : cases) {
        CSpineManager m(CSpineManager::SServices{});
        m.SetLabelType(c.type);
        m.SetIncludeL6(c.l6);
        m.LabelIndex().Set(c.index);
        EXPECT_EQ(m.GetCurrentRegion(), c.region) << c.type << " " << c.l6 << " " << c.index;
    }
    CSpineManager m(CSpineManager::SServices{});
    m.SetLabelType(1);
    m.LabelIndex().Set(7);
    ASSERT_NE(m.GetCurrentLabelText(), nullptr);
    EXPECT_EQ(*m.GetCurrentLabelText(), "T1 - T2");
    m.LabelIndex().Set(29);
    EXPECT_EQ(m.GetCurrentLabelText(), nullptr);
}

// New prefixes show at once after SetSets and after a reset (the texts were
// once rebuilt only when the set in use changed).
TEST(SpineManager, SetSetsAndResetRebuildTheTexts) {
    CSpineManager m(CSpineManager::SServices{});
    m.LabelIndex().Set(3);
    SSpineLabelSet def;
    def.name = "Default";
    def.prefixes[0] = "HWK";
    def.startIndex = 7;
    def.includeL6 = true;
    m.SetSets({def});
    EXPECT_EQ(m.VertebraText(0), "HWK1");
    EXPECT_EQ(m.InterspaceText(23), "L5 - L6");
    EXPECT_EQ(m.GetCurrentIndex(), 3);  // where labelling stands stays
    m.SetReverse(true);
    m.LabelIndex().Set(12);
    m.ResetLabelling();
    EXPECT_FALSE(m.GetReverse());
    EXPECT_EQ(m.GetCurrentIndex(), 7);
    EXPECT_EQ(m.VertebraText(1), "HWK2");
}

TEST(SpineManager, ALabelButtonBecomesTheSetsStartIndex) {
    CSpineManager m(CSpineManager::SServices{});
    SDataInputHolder<int32_t> button;
    button.Bind(&m.LabelIndex());
    button.Set(12);
    EXPECT_EQ(m.CurrentSet().startIndex, 12);
    m.NextLabel();  // the manager's own step leaves the start index
    EXPECT_EQ(m.CurrentSet().startIndex, 12);
    EXPECT_EQ(m.GetCurrentIndex(), 13);
    button.Unbind();
}

TEST(SpineKeywords, WholeWordsOnlyAndTheLongestWins) {
    struct SCase {
        const char* text;
        std::vector<std::string> keywords;
        size_t length;
    };
    const SCase cases[] = {
        {"ct c spine w o", {"c spine", "cspine"}, 7},
        {"cspine2", {"cspine"}, 0},
        {"mr lumbar spine", {"lumbar", "l spine", "lumbar spine"}, 12},
        {"xlumbar", {"lumbar"}, 0},
        {"lumbar", {"lumbar"}, 6},
        {"spine", {}, 0},
    };
    for (const SCase& c : cases) EXPECT_EQ(LongestKeywordMatch(c.text, c.keywords), c.length) << c.text;
}

TEST(SpineLabelReach, HalfTheBoxAcrossThePlane) {
    struct SCase {
        std::array<double, 3> normal;
        double reach;
    };
    // The lumbar vertebra box: 60 across, 45 along the body.
    const SCase cases[] = {{{0, 0, 1}, 22.5}, {{1, 0, 0}, 30}, {{0, -1, 0}, 30}, {{0, 0, 0}, 0},
                           {{0, 0.6, 0.8}, 28.125}};
    for (const SCase& c : cases) EXPECT_NEAR(SpineLabelReach(c.normal, 60, 45), c.reach, 1e-9);
    // An axial slice 20 mm away shows the label, one 25 mm away does not.
    EXPECT_LT(20.0, SpineLabelReach({0, 0, 1}, 60, 45));
    EXPECT_GT(25.0, SpineLabelReach({0, 0, 1}, 60, 45));
}

// A set is found by its keywords in the series' body part and description
// and in the study description, compared as names: a keyword typed with a
// hyphen or capitals finds the description written otherwise.
TEST(SpineKeywords, SetsAreFoundByKeywordsComparedAsNames) {
    struct SCase {
        const char* bodyPart;
        const char* series;
        const char* study;
        const char* group;  // the set found for the series, "" for none
        const char* byStudy;
    };
    const SCase cases[] = {
        {"L-SPINE", "Sag T2", "MR", "Lumbar", ""},
        {"", "C Spine w/o", "", "Cervical", ""},
        {"", "Sag T2", "MR^L_Spine", "", "Lumbar"},
        {"", "Sag T2", "MR L  SPINE", "", "Lumbar"},
        {"", "Cervical lumbar", "", "Lumbar", ""},
    };
    SSpineLabelSet lumbar, cervical;
    lumbar.name = "Lumbar";
    lumbar.keywords = {"L-Spine", "Cervical LUMBAR"};
    cervical.name = "Cervical";
    cervical.keywords = {"c spine"};
    const SpineLabelSetList sets = {cervical, lumbar};
    for (const SCase& c : cases) {
        FakeGroup group;
        group.bodyPart = c.bodyPart;
        group.seriesDescription = c.series;
        group.studyDescription = c.study;
        DicomObjectInfo info;
        info.rows = info.columns = 8;
        info.sopInstanceUid = "1.2.3";
        ImagePtr image = NewImage();
        image->InitFromObject(&group, "obj", info);
        const SSpineLabelSet* found = FindSpineLabelSetForGroup(sets, *image);
        EXPECT_EQ(found ? found->name : "", c.group) << c.series;
        const SSpineLabelSet* byStudy = FindSpineLabelSetForStudy(sets, *image);
        EXPECT_EQ(byStudy ? byStudy->name : "", c.byStudy) << c.study;
    }
}

// With no active image the document's studies choose the set: the one they
// all name, or the default set when none names one or two name different
// ones.
TEST(SpineManager, WithNoActiveImageTheStudiesChooseTheSet) {
    struct SCase {
        std::vector<std::string> studies;
        const char* prefix;  // of C1 afterwards
    };
    const SCase cases[] = {
        {{}, "C"},
        {{"CT chest"}, "C"},
        {{"CT chest", "MR L-Spine"}, "HWK"},
        {{"MR L Spine", "MR L SPINE w/o"}, "HWK"},
        {{"MR L-Spine", "C spine"}, "C"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.studies));
        CSpineManager::SServices services;
        services.studyDescriptions = [&c] { return c.studies; };
        CSpineManager m(std::move(services));
        SSpineLabelSet def, lumbar, cervical;
        def.name = "Default";
        lumbar.name = "Lumbar";
        lumbar.keywords = {"L Spine"};
        lumbar.prefixes[0] = "HWK";
        cervical.name = "Cervical";
        cervical.keywords = {"C spine"};
        m.SetSets({def, lumbar, cervical});
        m.SelectSetForActiveImage();
        EXPECT_EQ(m.VertebraText(0), std::string(c.prefix) + "1");
    }
}

}  // namespace
