// A series group's description text as hanging protocols compare it: the
// series description with the words the viewer works out (orientation,
// localizer, attachment, presentation intent), and the study model's class
// questions answered by the installed series-description matcher.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Resources.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/SeriesDescriptor.h"
#include "StudyTestServices.h"

namespace {

using V = std::array<double, 3>;
const V kRight{1, 0, 0}, kBack{0, 1, 0}, kDown{0, 0, -1};

struct SSeries {
    const char* uid;
    const char* description;  // null: the series has none
    V row, column;            // the slices' orientation
    uint32_t intent = DicomObjectInfo::kIntentUnknown;
    const char* attachment = "";
};

DicomObjectInfo Slice(const SSeries& s, int index) {
    DicomObjectInfo r;
    PrepareObjectImport(r, nullptr);
    r.rows = r.columns = 32;
    r.bitsAllocated = r.bitsStored = 16;
    r.highBit = 15;
    r.modality = "MR";
    r.seriesNumber = std::string(s.uid).substr(std::string(s.uid).rfind('.') + 1);
    r.seriesInstanceUid = s.uid;
    if (s.description) r.seriesDescription = s.description;
    r.instanceNumber = std::to_string(index + 1);
    r.sopInstanceUid = std::string(s.uid) + "." + std::to_string(index);
    r.frameOfReferenceUid = "1.2.3";
    r.presentationIntent = s.intent;
    r.attachmentName = s.attachment;
    r.frame.validFields |= FrameInfo::kImagePosition | FrameInfo::kImageOrientation | FrameInfo::kPixelSpacing;
    const V normal{s.row[1] * s.column[2] - s.row[2] * s.column[1], s.row[2] * s.column[0] - s.row[0] * s.column[2],
                   s.row[0] * s.column[1] - s.row[1] * s.column[0]};
    r.frame.position = {normal[0] * index, normal[1] * index, normal[2] * index};
    r.frame.orientation = {s.row[0], s.row[1], s.row[2], s.column[0], s.column[1], s.column[2]};
    r.frame.pixelSpacingX = r.frame.pixelSpacingY = 1.0;
    return r;
}

CDcvGroup* AddSeries(CDcvStudy& study, const SSeries& s, int slices = 3) {
    CDcvGroup* group = nullptr;
    for (int i = 0; i < slices; ++i) {
        DicomObjectInfo record = Slice(s, i);
        group = study.FindOrCreateGroup(record);
        group->AddImage(nullptr, 1, 1, 0, 0, record, true);
    }
    group->RefreshFlags();
    return group;
}

struct SWithMatcher {
    CTestStudyServices services;
    CSeriesDescriptor matcher{std::string(SeriesDescriptionKeywordsResource()), "", ""};
    SWithMatcher() {
        matcher.LoadKeywords(std::string());
        services.matcher = &matcher;
    }
};

}  // namespace

TEST(GroupDescriptionText, SeriesDescriptionWithTheCalculatedWords) {
    SWithMatcher f;
    auto study = CDcvStudy::Create(nullptr);
    const struct {
        SSeries series;
        const char* text;
    } cases[] = {
        {{"1.2.10", "  T1 AX ", kRight, kBack}, "T1 AX c@AXIAL"},
        {{"1.2.11", "Sag T2", kBack, kDown, DicomObjectInfo::kForPresentation}, "Sag T2 c@SAGITTAL c@FORPRESENTATION"},
        {{"1.2.12", "Cor", kRight, kDown, DicomObjectInfo::kForProcessing}, "Cor c@CORONAL c@FORPROCESSING"},
        {{"1.2.13", nullptr, kRight, kBack, DicomObjectInfo::kIntentUnknown, " Report "},
         " c@AXIAL t@Report c@ATTACHMENT"},
    };
    for (const auto& c : cases) {
        CDcvGroup* group = AddSeries(*study, c.series);
        EXPECT_EQ(group->GetDescriptionText(), c.text) << c.series.uid;
    }
    // The study hands them to the layouts in group order, trailing blanks gone.
    std::map<int, std::string> descriptions{{7, "stale"}};
    study->GetSeriesDescriptions(descriptions);
    ASSERT_EQ(descriptions.size(), 4u);
    std::map<std::string, int> byText;
    for (const auto& [position, text] : descriptions) byText[text] = position;
    for (const auto& c : cases) EXPECT_TRUE(byText.count(c.text)) << c.text;
    int position = 0;
    for (CDcvGroup* group : study->Groups()) EXPECT_EQ(descriptions[position++], group->GetDescriptionText());
}

TEST(GroupDescriptionText, ClassQuestionsGoToTheInstalledMatcher) {
    SWithMatcher f;
    auto study = CDcvStudy::Create(nullptr);
    CDcvGroup* axial = AddSeries(*study, {"1.2.20", "T1 AX", kRight, kBack});
    CDcvGroup* scout = AddSeries(*study, {"1.2.21", "Topogram", kBack, kDown});
    CDcvGroup* marked = AddSeries(*study, {"1.2.22", "tra", kRight, kBack});
    for (CDcvImage* image : marked->GetImages()) image->SetLocalizerFlag(1);
    marked->RefreshFlags();

    // Orientation from the slices' plane, not from the words of the description.
    EXPECT_TRUE(axial->MatchesSeriesClass(0));
    EXPECT_FALSE(axial->MatchesSeriesClass(1));
    EXPECT_FALSE(axial->MatchesSeriesClass(2));
    EXPECT_FALSE(axial->MatchesSeriesClass(3));
    EXPECT_TRUE(scout->MatchesSeriesClass(2));
    // 'topogram' is a word of the localizer keyword that "c@LOCALIZER"
    // stands for (the images themselves are not marked as localizers).
    EXPECT_FALSE(scout->allLocalizers);
    EXPECT_TRUE(scout->localizerDescription);
    EXPECT_TRUE(scout->MatchesSeriesClass(3));
    EXPECT_EQ(scout->GetDescriptionText(), "Topogram c@SAGITTAL") << "a described localizer takes no calculated word";
    // Images that are all localizers: the calculated word.
    EXPECT_TRUE(marked->allLocalizers);
    EXPECT_FALSE(marked->localizerDescription);
    EXPECT_EQ(marked->GetDescriptionText(), "tra c@LOCALIZER c@AXIAL");
    EXPECT_TRUE(marked->MatchesSeriesClass(3));

    // Without a matcher nothing matches a class word and the text stays the
    // plain parts (the cache is emptied with the flags).
    f.services.matcher = nullptr;
    scout->RefreshFlags();
    EXPECT_FALSE(scout->localizerDescription);
    EXPECT_FALSE(scout->MatchesSeriesClass(2));
    EXPECT_FALSE(scout->MatchesSeriesClass(3));
    EXPECT_EQ(scout->GetDescriptionText(), "Topogram c@SAGITTAL");
}
