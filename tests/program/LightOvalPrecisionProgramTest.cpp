// The decimals of a light oval's statistics follow the value step of the
// series: an image with a rescale slope of that step, an oval drawn with the
// injected mouse, and its mean and deviation shown with two decimals beyond
// the step's own, or in the exponent form for the finest steps.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <memory>
#include <string>
#include <utility>

#include "annotations/AnnOval.h"
#include "annotations/AnnotationSet.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "viewport/TileImg.h"

namespace light_precision_program {

using namespace program_test;
using annotation_program::FirstView;

struct SPrecisionCase {
    const char* name;
    const char* slope;
    int decimals;  // of the mean, -1 for the exponent form
};

// The mean's text as it reads ("Avg: 12.34567" or "Avg: 1.234e+01"): the
// decimals after the point, -1 for the exponent form.
int Decimals(const std::string& text) {
    const size_t start = text.find("Avg: ");
    if (start == std::string::npos) return -2;
    const std::string line = text.substr(start + 5, text.find('\n', start) - start - 5);
    if (line.find('e') != std::string::npos) return -1;
    const size_t point = line.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(line.size() - point - 1);
}

class LightOvalPrecisionProgramTest : public ArchiveProgramTest,
                                      public ::testing::WithParamInterface<SPrecisionCase> {};

TEST_P(LightOvalPrecisionProgramTest, StatisticsShowTheDecimalsOfTheSeriesStep) {
    const SPrecisionCase& c = GetParam();
    const fs::path folder = home.Root() / "light";
    fs::create_directories(folder);
    {
        const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"light", 128, 128, 1, 12, 1});
        DcmDataset& ds = *file->getDataset();
        ds.putAndInsertString(DCM_Modality, "CT");
        ds.putAndInsertString(DCM_PatientID, "LIGHT1");
        ds.putAndInsertString(DCM_PixelSpacing, "1\\1");
        ds.putAndInsertString(DCM_RescaleSlope, c.slope);
        ds.putAndInsertString(DCM_RescaleIntercept, "0");
        ASSERT_TRUE(file->saveFile((folder / "image.dcm").string().c_str(), EXS_LittleEndianExplicit).good());
    }
    std::string text;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        EXPECT_TRUE(view != nullptr && view->GetTile() != nullptr) << "the image is hung";
        if (view == nullptr || view->GetTile() == nullptr) return true;
        CTileImg& tile = *view->GetTile();
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        if (set == nullptr) return true;
        DrainQueue();
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationLight")->Run(nullptr), 0);
        annotation_program::InjectDrag(*view, tile.MapPointByOrientation(POINT{64, 64}),
                                       tile.MapPointByOrientation(POINT{74, 64}));
        EXPECT_EQ(set->Own().size(), 1u) << "the drag drew one oval";
        if (set->Own().size() == 1) text = set->Own().front()->ValueText();
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(Decimals(text), c.decimals) << text;
    EXPECT_EQ(text.rfind("Avg: ", 0), 0u) << text;
}

// Slope: decimals of the step (0 from 100, 2 from 10, 3 from 1, 4 from
// 0.1 …) plus two; seven and more as exponents.
const SPrecisionCase kPrecisionCases[] = {
    {"Step250", "250", 2}, {"Step10", "10", 4}, {"Step1", "1", 5}, {"Step0_5", "0.5", 6}, {"Step0_01", "0.01", -1},
};

INSTANTIATE_TEST_SUITE_P(Steps, LightOvalPrecisionProgramTest, ::testing::ValuesIn(kPrecisionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace light_precision_program
