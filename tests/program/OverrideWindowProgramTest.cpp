// The end of loading as "OverrideWL" sets it: images give up their stored
// window for the viewer's automatic one, per study, per series, per image or
// always. The archive serves the sample study with its first MR slice given
// a second stored window: the CT slices store three windows each, the other
// MR slices one each, so each mode gives a different set of changed images.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/ProfileLoader.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/LightSetting.h"
#include "documents/DocumentHanging.h"
#include "settings/PropertyManager.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/SampleArchiveSuite.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace override_window {

using namespace program_test;
namespace fs = std::filesystem;

void GiveTheFirstMrSliceTwoWindows(const fs::path& folder) {
    const fs::path path = folder / "DICOM" / "MR" / "MR0001";
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good()) << path;
    // Read whole before the file is written over.
    ASSERT_TRUE(file.loadAllDataIntoMemory().good());
    DcmDataset& d = *file.getDataset();
    d.putAndInsertString(DCM_WindowCenter, "600\\300");
    d.putAndInsertString(DCM_WindowWidth, "1200\\500");
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

class OverrideWindowProgramTest : public SampleArchiveSuite<OverrideWindowProgramTest> {
public:
    static void SetUpTestSuite() { StartArchive("/tmp/qvoverridewlXXXXXX", GiveTheFirstMrSliceTwoWindows); }
    static void TearDownTestSuite() { StopArchive(); }
    void TearDown() override { Archive().ForgetUserProfile(); }
};

bool SameWindow(const CLightSetting& a, double width, double centre) {
    return std::fabs(a.width - width) < 1e-6 && std::fabs(a.centre - centre) < 1e-6;
}

// Per modality, how many of its images took the automatic window and how
// many kept the first window they store.
struct SCount {
    int automatic = 0, stored = 0, images = 0;
};

}  // namespace override_window

using namespace override_window;

TEST_F(OverrideWindowProgramTest, EachModeGivesItsImagesTheAutomaticWindow) {
    const int mrSlices = 20, ctSlices = 40;
    struct SCase {
        int mode;
        int ctAutomatic, mrAutomatic;
    };
    // The CT fails the test on every slice; the MR's first slice fails it.
    const SCase cases[] = {
        {0, 0, 0},                        // never
        {1, 0, 0},                        // the study holds failing images
        {2, 0, 0},                        // each series holds one
        {3, 0, mrSlices - 1},             // each passing image
        {4, ctSlices, mrSlices},          // every image
    };
    std::unique_ptr<tile_pixels::SViewPixels> storedCt, automaticCt;
    for (const SCase& c : cases) {
        SCOPED_TRACE("OverrideWL " + std::to_string(c.mode));
        const std::string launch = LaunchFile("override-" + std::to_string(c.mode) + ".qvs");
        std::map<std::string, SCount> counts;
        bool tileFollows = false;
        std::unique_ptr<tile_pixels::SViewPixels> painted;
        SViewerHooks hooks;
        hooks.atStart = [&](CProgram& program) {
            // The reader's profile at the archive sets the mode for every
            // modality of the study.
            CQVApp& app = program.App();
            for (const char* m : {"CT", "MR", "CR", "MG", "US", "XA", "OT", "SR", "PR", "KO"})
                app.Settings().SetInt(std::string("Settings/Modality/") + m + "/OverrideWL", c.mode, false);
            app.Settings().SetInt("Settings/OverrideWL", c.mode, false);
            Archive().SetUserProfile(app.Settings().SaveProfile());
            EXPECT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
            EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
        };
        hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
            for (CDcvStudy* study : document.Studies())
                for (CDcvGroup* group : study->Groups()) {
                    if (group->IsVirtual()) continue;
                    group->ForEachImage([&](CDcvImage* image) {
                        std::string modality;
                        if (!image->GetTagString(0x00080060, modality) || image->GetPresets().empty()) return;
                        SCount& count = counts[modality];
                        ++count.images;
                        const CLightSetting* initial = image->FindLightSetting("Initial");
                        double width = 0, centre = 0;
                        image->GetDefaultWindow(width, centre);
                        const CLightSetting& first = *image->GetPresets().front();
                        if (SameWindow(*initial, first.width, first.centre)) ++count.stored;
                        else if (SameWindow(*initial, width, centre)) ++count.automatic;
                    });
                }
            // The hung CT's tile shows its image's window as it is now.
            if (CImagePanel* panel = ShownHungCtPanel(program)) {
                CTileImg* tile = panel->GetTiles().front();
                const CLightSetting* initial = tile->GetImage()->FindLightSetting("Initial");
                tileFollows = SameWindow(tile->m_light, initial->width, initial->centre);
                painted = PaintedView(*panel->GetFirstView());
            }
            return true;
        };
        const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
        ASSERT_FALSE(run.timedOut) << run.AllMessages();
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_EQ(counts["CT"].images, ctSlices);
        EXPECT_EQ(counts["MR"].images, mrSlices);
        EXPECT_EQ(counts["CT"].automatic, c.ctAutomatic);
        EXPECT_EQ(counts["CT"].stored, ctSlices - c.ctAutomatic);
        EXPECT_EQ(counts["MR"].automatic, c.mrAutomatic);
        EXPECT_EQ(counts["MR"].stored, mrSlices - c.mrAutomatic);
        EXPECT_TRUE(tileFollows) << "the CT tile shows another window than its image's";
        ASSERT_TRUE(painted);
        if (c.mode == 0) storedCt = std::move(painted);
        if (c.mode == 4) automaticCt = std::move(painted);
    }
    ASSERT_TRUE(storedCt && automaticCt);
    EXPECT_GT(ChangedSamples(*storedCt, *automaticCt), 100) << "the CT looks the same in its automatic window";
}
