// Splitting a series into its stacks in the running viewer, over one MR
// series made with DCMTK that holds an axial stack of six slices and then a
// coronal stack of four: "SeriesSplit" (the Series menu) on the active
// panel makes two series, each shown in a cell of its own (its first
// slice's grey on the screen) and as a thumbnail; with
// "Settings/AutoSplitGroups" on, the series is split as it opens. The slice the
// reader paged to stays in front: after the split its panel is active and shows it.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/settings/ProfileLoader.h"
#include "app/program/ViewportHosts.h"
#include "app/shell/QVApp.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "settings/PropertyManager.h"
#include "tests/common/ScreenPng.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/layout/ThumbnailWorld.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace series_split_program {

using namespace program_test;

const std::string kRoot = "1.2.826.0.1.3680043.10.1217.63";
constexpr int kAxial = 6, kCoronal = 4;

// The grey every pixel of slice n (instance number 1 …) holds.
int GreyOf(int instance) { return 30 + 15 * instance; }

// Slices 1-6 axial, 5 mm apart; 7-10 coronal, 8 mm apart, through the
// same frame of reference.
void WriteSeries(const fs::path& folder) {
    fs::create_directories(folder);
    for (int i = 0; i < kAxial + kCoronal; ++i) {
        const bool axial = i < kAxial;
        const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"split", 32, 32, 1, 12, 1});
        DcmDataset& ds = *file->getDataset();
        const int instance = i + 1;
        ds.putAndInsertString(DCM_SOPClassUID, UID_MRImageStorage);
        ds.putAndInsertString(DCM_SOPInstanceUID, (kRoot + ".9." + std::to_string(instance)).c_str());
        ds.putAndInsertString(DCM_StudyInstanceUID, (kRoot + ".1").c_str());
        ds.putAndInsertString(DCM_SeriesInstanceUID, (kRoot + ".2").c_str());
        ds.putAndInsertString(DCM_Modality, "MR");
        ds.putAndInsertString(DCM_PatientID, "SPLIT1");
        ds.putAndInsertString(DCM_PatientName, "Split^Test");
        ds.putAndInsertString(DCM_SeriesNumber, "4");
        ds.putAndInsertString(DCM_SeriesDescription, "two stacks");
        ds.putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
        ds.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\M");
        ds.putAndInsertString(DCM_FrameOfReferenceUID, (kRoot + ".100").c_str());
        const std::array<double, 3> position =
            axial ? std::array<double, 3>{-16, -16, 5.0 * i} : std::array<double, 3>{-16, 8.0 * (i - kAxial), 40};
        const std::array<double, 6> orientation =
            axial ? std::array<double, 6>{1, 0, 0, 0, 1, 0} : std::array<double, 6>{1, 0, 0, 0, 0, -1};
        ds.putAndInsertString(DCM_ImagePositionPatient, DecimalStrings(position.data(), 3).c_str());
        ds.putAndInsertString(DCM_ImageOrientationPatient, DecimalStrings(orientation.data(), 6).c_str());
        ds.putAndInsertString(DCM_PixelSpacing, "1\\1");
        // Window 0 … 256: a stored value shows as that grey.
        ds.putAndInsertString(DCM_WindowCenter, "128");
        ds.putAndInsertString(DCM_WindowWidth, "256");
        std::vector<Uint16> pixels(32 * 32, Uint16(GreyOf(instance)));
        ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
        const std::string path = (folder / ("S" + std::to_string(instance) + ".dcm")).string();
        ASSERT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good()) << path;
    }
}

// The instance numbers of each real series of the document, each sorted.
std::set<std::vector<int>> SeriesOf(CDicomDoc& document) {
    std::set<std::vector<int>> series;
    for (CDcvStudy* study : document.Studies())
        for (CDcvGroup* group : study->Groups()) {
            if (group->IsVirtual() || group->GetImageCount() == 0) continue;
            std::vector<int> numbers;
            for (CDcvImage* image : group->GetImages())
                if (image) numbers.push_back(image->GetInstanceNumber());
            std::sort(numbers.begin(), numbers.end());
            series.insert(numbers);
        }
    return series;
}

const std::set<std::vector<int>> kTwoStacks = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10}};

// The user's profile, applied as sign-in applies it: the stored window stays
// (MR images otherwise take the automatic window when they open), and the
// splitting as asked.
void ApplyProfile(CQVApp& app, int autoSplit) {
    app.Settings().SetInt("Settings/Modality/MR/OverrideWL", 0, false);
    app.Settings().SetInt("Settings/AutoSplitGroups", autoSplit, false);
    app.SetServerProfileText(app.Settings().SaveProfile());
    EXPECT_EQ(app.LoadUserProfile(kProfileServer), 0);
}

// What the screen shows of the series: per cell, the series its panel
// stacks (each tile's image in that series) and whether its view paints
// the grey of the series' first image; the series the thumbnails show.
struct SShown {
    std::set<std::vector<int>> cells;
    int cellsPaintingTheirSeries = 0;
    std::set<const CDcvGroup*> cellGroups;
    std::set<const CDcvGroup*> thumbnailGroups;
};

SShown WhatIsShown(CProgram& program) {
    SShown shown;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        if (!content || content->Panel().GetTiles().empty()) return;
        CImagePanel& panel = content->Panel();
        const CDcvGroup* group = nullptr;
        std::vector<int> numbers;
        bool oneSeries = true;
        for (CTileImg* tile : panel.GetTiles()) {
            CDcvImage* image = tile ? tile->GetImage() : nullptr;
            if (!image) continue;
            const CDcvGroup* of = dynamic_cast<const CDcvGroup*>(image->GetGroup());
            if (!group) group = of;
            oneSeries = oneSeries && of == group;
            numbers.push_back(image->GetInstanceNumber());
        }
        std::sort(numbers.begin(), numbers.end());
        if (!oneSeries) numbers.push_back(-1);  // tiles of several series: no series of the document
        shown.cells.insert(numbers);
        shown.cellGroups.insert(group);
        CTileView* view = panel.GetFirstView();
        CTileImg* first = panel.GetFirstViewTile();
        if (view && first && first->GetImage()) {
            const auto px = PaintedView(*view);
            RECT client{};
            GetClientRect(view->GetSafeHwnd(), &client);
            const uint32_t centre = px->Shown(client.right / 2, client.bottom / 2);
            const int grey = static_cast<int>(centre & 0xFF);
            if (std::abs(grey - GreyOf(first->GetImage()->GetInstanceNumber())) <= 2) ++shown.cellsPaintingTheirSeries;
        }
    });
    CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    if (master && master->Splitter() && master->Splitter()->Thumbnails())
        for (CPanelGroup* item : master->Splitter()->Thumbnails()->GroupItems()) shown.thumbnailGroups.insert(item->GetGroup());
    return shown;
}

std::set<const CDcvGroup*> RealGroups(CDicomDoc& document) {
    std::set<const CDcvGroup*> groups;
    for (CDcvStudy* study : document.Studies())
        for (CDcvGroup* group : study->Groups())
            if (!group->IsVirtual() && group->GetImageCount() > 0) groups.insert(group);
    return groups;
}

class SeriesSplitProgramTest : public ArchiveProgramTest {};

TEST_F(SeriesSplitProgramTest, SeriesSplitMakesOneSeriesPerStackAndTheScreenShowsThem) {
    const fs::path folder = home.Root() / "series";
    WriteSeries(folder);
    std::set<std::vector<int>> atLoad, afterSplit;
    SShown before, after;
    bool enabled = false;
    std::set<const CDcvGroup*> groups;
    int lookedAt = 0, shownAfter = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        ApplyProfile(program.App(), 0);
        program.OpenFile(folder.string());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        atLoad = SeriesOf(document);
        before = WhatIsShown(program);
        program.Frames().Collection().ForEachShownCell([](CGridCell& cell) {
            if (dynamic_cast<CImageCellPanel*>(cell.GetContent())) cell.Activate(true);
        });
        DrainQueue();
        // The reader pages to the coronal stack's second slice (instance 8).
        CImagePanel* reading = program.PanelHost() ? program.PanelHost()->GetActivePanel() : nullptr;
        if (reading && reading->GetFirstView()) {
            RECT r{};
            GetWindowRect(reading->GetFirstView()->GetSafeHwnd(), &r);
            InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            for (int notch = 0; notch < 7; ++notch) InjectMouseWheel(-120);
            DrainQueue();
        }
        CTileImg* paged = reading ? reading->GetFirstViewTile() : nullptr;
        lookedAt = paged && paged->GetImage() ? paged->GetImage()->GetInstanceNumber() : -1;
        Corvane::ICommand* split = program.App().Commands()->FindByName("SeriesSplit");
        if (!split) {
            ADD_FAILURE() << "no \"SeriesSplit\"";
            return true;
        }
        enabled = !split->GetDisableGroup().IsHeld();
        split->Run(nullptr);
        DrainQueue();
        CImagePanel* activeAfter = program.PanelHost() ? program.PanelHost()->GetActivePanel() : nullptr;
        CTileImg* front = activeAfter ? activeAfter->GetFirstViewTile() : nullptr;
        shownAfter = front && front->GetImage() ? front->GetImage()->GetInstanceNumber() : -1;
        afterSplit = SeriesOf(document);
        groups = RealGroups(document);
        after = WhatIsShown(program);
        if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/series_split.png");
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(atLoad, (std::set<std::vector<int>>{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}})) << "one series at opening";
    EXPECT_EQ(before.cells, atLoad);
    EXPECT_EQ(before.thumbnailGroups.size(), 1u);
    EXPECT_TRUE(enabled) << "\"SeriesSplit\" is not held";
    EXPECT_EQ(afterSplit, kTwoStacks);
    EXPECT_EQ(after.cells, kTwoStacks) << "each cell shows one of the new series";
    EXPECT_EQ(after.cellsPaintingTheirSeries, 2) << "each view paints its series' first slice";
    EXPECT_EQ(after.cellGroups, groups);
    EXPECT_EQ(after.thumbnailGroups, groups) << "a thumbnail per new series";
    EXPECT_EQ(lookedAt, 8) << "paged to the coronal stack's second slice";
    EXPECT_EQ(shownAfter, 8) << "the active panel shows the image the reader looked at";
}

TEST_F(SeriesSplitProgramTest, AutoSplitGroupsSplitsTheSeriesAsItOpens) {
    const fs::path folder = home.Root() / "series";
    WriteSeries(folder);
    std::set<std::vector<int>> atLoad;
    SShown shown;
    std::set<const CDcvGroup*> groups;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        ApplyProfile(program.App(), 1);
        program.OpenFile(folder.string());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        atLoad = SeriesOf(document);
        groups = RealGroups(document);
        shown = WhatIsShown(program);
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(atLoad, kTwoStacks);
    EXPECT_EQ(shown.cells, kTwoStacks);
    EXPECT_EQ(shown.cellsPaintingTheirSeries, 2);
    EXPECT_EQ(shown.thumbnailGroups, groups);
}

}  // namespace series_split_program
