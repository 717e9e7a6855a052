#pragma once
// MR series made with DCMTK for the series operations' program tests, and
// what the viewer shows of them: per cell the series its panel stacks and
// whether its view paints the grey of its first image, and the thumbnails.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/settings/ProfileLoader.h"
#include "app/shell/QVApp.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "settings/PropertyManager.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/layout/ThumbnailWorld.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace series_program {

using namespace program_test;

// The grey every pixel of slice n (instance number 1 …) holds.
inline int GreyOf(int instance) { return 30 + 15 * instance; }

// One slice: its instance number, the patient position of its first pixel
// and its row and column directions.
struct SSlice {
    int instance;
    std::array<double, 3> position;
    std::array<double, 6> orientation;
};
inline constexpr std::array<double, 6> kAxialPlane{1, 0, 0, 0, 1, 0}, kCoronalPlane{1, 0, 0, 0, 0, -1};

// One MR series of 32 x 32 slices through one frame of reference, a file
// per slice, under `root` (study root.1, series root.2).
inline void WriteMrSeries(const fs::path& folder, const std::string& root, const std::vector<SSlice>& slices) {
    fs::create_directories(folder);
    for (const SSlice& slice : slices) {
        const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"split", 32, 32, 1, 12, 1});
        DcmDataset& ds = *file->getDataset();
        const int instance = slice.instance;
        ds.putAndInsertString(DCM_SOPClassUID, UID_MRImageStorage);
        ds.putAndInsertString(DCM_SOPInstanceUID, (root + ".9." + std::to_string(instance)).c_str());
        ds.putAndInsertString(DCM_StudyInstanceUID, (root + ".1").c_str());
        ds.putAndInsertString(DCM_SeriesInstanceUID, (root + ".2").c_str());
        ds.putAndInsertString(DCM_Modality, "MR");
        ds.putAndInsertString(DCM_PatientID, "SPLIT1");
        ds.putAndInsertString(DCM_PatientName, "Split^Test");
        ds.putAndInsertString(DCM_SeriesNumber, "4");
        ds.putAndInsertString(DCM_SeriesDescription, "two stacks");
        ds.putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
        ds.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\M");
        ds.putAndInsertString(DCM_FrameOfReferenceUID, (root + ".100").c_str());
        ds.putAndInsertString(DCM_ImagePositionPatient, DecimalStrings(slice.position.data(), 3).c_str());
        ds.putAndInsertString(DCM_ImageOrientationPatient, DecimalStrings(slice.orientation.data(), 6).c_str());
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
inline std::set<std::vector<int>> SeriesOf(CDicomDoc& document) {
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

// The user's profile, applied as sign-in applies it: the stored window stays
// (MR images otherwise take the automatic window when they open), and the
// splitting and the localizer search at opening as asked.
inline void ApplyProfile(CQVApp& app, int autoSplit, int autoFindLocalizers = 0) {
    app.Settings().SetInt("Settings/Modality/MR/OverrideWL", 0, false);
    app.Settings().SetInt("Settings/AutoSplitGroups", autoSplit, false);
    app.Settings().SetInt("Settings/AutoFindLocalizers", autoFindLocalizers, false);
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

inline SShown WhatIsShown(CProgram& program) {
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

inline std::set<const CDcvGroup*> RealGroups(CDicomDoc& document) {
    std::set<const CDcvGroup*> groups;
    for (CDcvStudy* study : document.Studies())
        for (CDcvGroup* group : study->Groups())
            if (!group->IsVirtual() && group->GetImageCount() > 0) groups.insert(group);
    return groups;
}

// How many images of the document are marked as localizers.
inline int LocalizerCount(CDicomDoc& document) {
    int count = 0;
    for (CDcvStudy* study : document.Studies())
        for (CDcvGroup* group : study->Groups())
            for (CDcvImage* image : group->GetImages())
                if (image && image->GetLocalizerFlag()) ++count;
    return count;
}

}  // namespace series_program
