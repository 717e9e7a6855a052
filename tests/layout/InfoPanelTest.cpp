// The information panel on the headless display with a driven clock: it
// follows the current-tile value, fills once 100 ms after a burst of
// changes (for the last image) and lists the image's own dataset, and draws rows in any script (a Greek and a
// Japanese patient name).

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dicom/DicomFileHolder.h"
#include "layout/InfoPanel.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/InputData.h"
#include "tests/layout/LayoutTestSupport.h"
#include "tests/viewport/TileTestSupport.h"
#include "widgets/ListWnd.h"
#include "widgets/ToolbarMetrics.h"

namespace {

using namespace qvtest;

class CParentWnd final : public CWindowObject {
public:
    bool Create() {
        EnsureClass("QvInfoPanelTestParent");
        return CreateEx(0, "QvInfoPanelTestParent", "", WS_POPUP | WS_VISIBLE, RECT{0, 0, 900, 500}, nullptr);
    }
    bool OnEraseBkgnd(HDC) override { return true; }
};

// A tile whose image holds a dataset of its own.
struct SNamedTile {
    explicit SNamedTile(const char* name, const char* uid) : world(SImageShape(8, 8)) {
        DcmFileFormat file;
        file.getDataset()->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
        file.getDataset()->putAndInsertString(DCM_PatientName, name);
        file.getDataset()->putAndInsertString(DCM_SOPInstanceUID, uid);
        holder = new CDicomFileHolder();
        holder->InitFromDataset(&file, "test");
        world.image->SetFileHolder(holder);
    }
    TileWorld world;
    CDicomFileHolder* holder = nullptr;
};

std::string ValueOf(const CInfoPanel& panel, const std::string& tag) {
    for (const SInfoRow& row : panel.Rows())
        if (row.tag == tag) return row.value;
    return "(none)";
}

class InfoPanelTest : public testing::Test {
protected:
    void SetUp() override { SetDrivenClock(true); }
    void TearDown() override { SetDrivenClock(false); }
};

TEST_F(InfoPanelTest, FollowsTheTileFillingOnceAfterABurstAndDrawsAnyScript) {
    CHostScope scope;
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    CParentWnd parent;
    ASSERT_TRUE(parent.Create());
    CInfoPanel panel(&metrics);
    ASSERT_TRUE(panel.Create(parent.GetSafeHwnd(), RECT{0, 0, 900, 500}));
    SInputData<CTileImg*> current{101, nullptr};
    panel.BindActiveTile(&current);
    SNamedTile greek("Παπαδόπουλος^Νίκος", "1.2.3.1"), japanese("山田^太郎", "1.2.3.2"), third("Third^One", "1.2.3.3");

    // Three changes within 100 ms: one fill, for the last tile.
    current.Set(greek.world.tile);
    AdvanceDrivenClock(40);
    PumpAll();
    current.Set(third.world.tile);
    AdvanceDrivenClock(40);
    PumpAll();
    current.Set(japanese.world.tile);
    EXPECT_TRUE(panel.Rows().empty()) << "emptied at each change";
    AdvanceDrivenClock(99);
    PumpAll();
    EXPECT_EQ(panel.FillCount(), 0u) << "not before 100 ms after the last change";
    AdvanceDrivenClock(1);
    PumpAll();
    EXPECT_EQ(panel.FillCount(), 1u);
    EXPECT_EQ(ValueOf(panel, "(0010,0010)"), "山田^太郎");
    EXPECT_EQ(ValueOf(panel, "(0008,0018)"), "1.2.3.2");
    EXPECT_EQ(panel.ListData().Count(), panel.Rows().size());

    // Back to another tile: one more fill.
    current.Set(greek.world.tile);
    AdvanceDrivenClock(100);
    PumpAll();
    EXPECT_EQ(panel.FillCount(), 2u);
    EXPECT_EQ(ValueOf(panel, "(0010,0010)"), "Παπαδόπουλος^Νίκος");
    ASSERT_NE(panel.List(), nullptr);

    // The name row draws: ink in its value column.
    RedrawWindow(parent.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    PumpAll();
    RECT list{};
    GetWindowRect(panel.List()->GetSafeHwnd(), &list);
    auto surface = GetWindowSurface(parent.GetSafeHwnd());
    ASSERT_TRUE(surface);
    int row = -1;
    for (size_t i = 0; i < panel.Rows().size(); ++i)
        if (panel.Rows()[i].tag == "(0010,0010)") row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    const int top = list.top + panel.List()->Border() + row * panel.List()->RowHeight();
    const uint32_t back = surface->Pixel(list.right - 5, top + 2);
    int ink = 0;
    for (int y = top; y < top + panel.List()->RowHeight(); ++y)
        for (int x = 560; x < 800; ++x) ink += surface->Pixel(x, y) != back;
    EXPECT_GT(ink, 40) << "the Greek name's glyphs are drawn";
    if (const char* dir = std::getenv("QV_SAVE_SCREENS")) surface->SavePng(std::string(dir) + "/info_panel_greek.png");
    current.Set(nullptr);
    PumpAll();
}

}  // namespace
