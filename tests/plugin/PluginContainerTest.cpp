// The plug-in container in a grid cell and the cell's state texts: the
// test plug-in's view created in a cell (the image panel it replaces handed
// over), its state text written from the plug-in's answers, closed through
// the API (the cell's default panel back), restored from a saved state
// through the page's cell content, and closed before its plug-in goes.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "dicom/DcvImage.h"
#include "viewport/ImagePanel.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/PluginStateText.h"
#include "pluginhost/api/QVPluginApi.h"
#include "settings/ColorSettings.h"
#include "tests/layout/LayoutTestSupport.h"
#include "tests/plugin/PluginTestSupport.h"

namespace {

using namespace plugin_test;

// Study m, series n described as "S<m>-<n>" for the first two studies of two series.
std::string TwoStudies(int32_t m, int32_t n) {
    return m >= 0 && m < 2 && n >= 0 && n < 2 ? "  S" + std::to_string(m) + "-" + std::to_string(n) + " " : "";
}

TEST(PluginStateText, ConvertsThePluginsFormIntoTheStoredForm) {
    const struct {
        const char* given;
        const char* stored;
    } cases[] = {
        {"(EXST 0 1 1 0)", "(EXST (0 1 (S0-1))(1 0 (S1-0)))"},
        {"EXST 0 1 1 0", "(EXST (0 1 (S0-1))(1 0 (S1-0)))"},
        {"(EXST 0 1 2)", "(EXST (0 1 (S0-1)))"},     // the unpaired last number is ignored
        {"(EXST 5 1)", "(EXST (5 1 ()))"},           // a study beyond the open ones: empty brackets
        {"(EXST 0)", ""},                             // fewer than two numbers
        {"(NOPE 0 1)", ""},                           // not "EXST"
        {"(EXST a 1)", ""},                           // not decimal
        {"(EXST 99999999999 1)", ""},                 // beyond an int
        {"", ""},
        {"((((", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertPluginExtendedState(c.given, TwoStudies), c.stored) << c.given;
}

TEST(PluginStateText, SplitsReadsAndHandsOverTheSavedState) {
    // Exactly three fields: the third is the stored form.
    const std::string saved = WritePluginCellState("abc", "state 1", "(EXST (0 3 (CT))(1 2 (MR)))");
    const SPluginCellState split = SplitPluginCellState(saved);
    EXPECT_EQ(split.pluginPart, "3 abc7 state 1");
    EXPECT_EQ(split.extended, "(EXST (0 3 (CT))(1 2 (MR)))");
    const SPluginCellState two = SplitPluginCellState("3 abc0 ");
    EXPECT_EQ(two.pluginPart, "3 abc0 ");
    EXPECT_EQ(two.extended, "");
    std::string id = "x", state = "y";
    ASSERT_TRUE(ReadPluginCellState("3 abc0 ", id, state));
    EXPECT_EQ(id, "abc");
    EXPECT_EQ(state, "");
    for (const char* bad : {"", "3 ab", "x abc0 ", "3 abc", "3 abc-"}) {
        id = "kept";
        EXPECT_FALSE(ReadPluginCellState(bad, id, state)) << bad;
        EXPECT_EQ(id, "kept");
    }
    EXPECT_TRUE(ReadPluginCellState("-4 0 ", id, state));  // a negative length reads as empty
    EXPECT_EQ(id, "");

    // Series 3 of the current study now shows as 5, series 2 of prior 0 is
    // unmatched, the rest stays: one quadruple each for the moved ones.
    auto matched = [](int32_t key, int32_t series) {
        if (key == 0x630000 && series == 3) return 5;
        if (key == 0x700000 && series == 2) return -1;
        return series;
    };
    EXPECT_EQ(WriteGridExtendedState(split.extended, matched), "(EXST 0 3 0 5 1 2 1 -1)");
    EXPECT_EQ(WriteGridExtendedState("(EXST (0 3 (CT))(0 4 (MR)))", matched), "(EXST 0 3 0 5)");
    EXPECT_EQ(WriteGridExtendedState("(EXST (0 1 (CT)))", matched), "");
    EXPECT_EQ(WriteGridExtendedState("", matched), "");
    // Descriptions with brackets and escapes are quoted: the entries read back.
    for (const char* description : {"(", "a)b", "x\\y", "((", ")"}) {
        const std::string stored = ConvertPluginExtendedState("(EXST 0 1)", [&](int32_t, int32_t) { return description; });
        EXPECT_EQ(WriteGridExtendedState(stored, [](int32_t, int32_t) { return 7; }), "(EXST 0 1 0 7)")
            << description << " -> " << stored;
    }
    EXPECT_EQ(PluginStudyReferenceKey(0), 0x630000);
    EXPECT_EQ(PluginStudyReferenceKey(3), 0x700002);
}

class PluginContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPluginList::SetCurrent(&list);
        list.SetDebugPaths({QV_TEST_PLUGIN_DEBUG});
        ASSERT_TRUE(list.LoadDebugPlugins());
        plugin = list.FindById("qvtest (Debug)");
        ASSERT_NE(plugin, nullptr);
        SetContainerPanelMaker(&CPluginContainer::MakeForPage);
        ASSERT_TRUE(fixture.page->SetGrid(2, 1));
    }
    void TearDown() override {
        SetContainerPanelMaker(nullptr);
        fixture.page.reset();
        list.UnloadAll();
        CPluginList::SetCurrent(nullptr);
    }
    CGridCell& Cell() { return *fixture.page->Cells().front(); }

    CPluginFolder folder;
    CPluginList list;
    CPluginDll* plugin = nullptr;
    qvtest::CHostScope host;
    qvtest::CPageFixture fixture;
};

TEST_F(PluginContainerTest, ShowsThePluginsViewInTheCellAndGivesItsCellBack) {
    ASSERT_TRUE(Cell().CreateContent("image", qvtest::ImageState(RGB(1, 2, 3), "1.2"), false));
    const HWND imagePanel = Cell().GetContent()->GetHwnd();
    std::string imageState;
    ASSERT_TRUE(Cell().GetContent()->WriteState(imageState, 0));
    // No window for command 7, an unknown plug-in: nothing changes.
    EXPECT_EQ(CPluginContainer::CreateInCell(&Cell(), "qvtest (Debug)", 7), nullptr);
    EXPECT_EQ(CPluginContainer::CreateInCell(&Cell(), "nobody", 4), nullptr);
    EXPECT_EQ(CPluginContainer::CreateInCell(nullptr, "qvtest (Debug)", 4), nullptr);
    EXPECT_EQ(Cell().GetContent()->GetHwnd(), imagePanel);
    EXPECT_TRUE(CPluginContainer::Live().empty());

    CPluginContainer* container = CPluginContainer::CreateInCell(&Cell(), "qvtest (Debug)", 4);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(Cell().GetContent(), static_cast<ICellPanel*>(container));
    EXPECT_EQ(Cell().GetContent()->GetKindName(), "container");
    EXPECT_EQ(CPluginContainer::Active(), container);
    EXPECT_NE(Report(*plugin).find("create 4;"), std::string::npos) << Report(*plugin);
    EXPECT_EQ(Report(*plugin).find("handover "), std::string::npos)
        << "a stand-in image panel is no viewport panel to hand over: " << Report(*plugin);
    const HWND view = container->PluginWindow();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(IsChild(container->GetSafeHwnd(), view));
    EXPECT_EQ(CPluginContainer::Find(view), container);
    EXPECT_EQ(CPluginContainer::Find(container->GetSafeHwnd()), nullptr) << "only ancestors count";
    // An image panel offered (one the API does not list here): an answer of
    // 5 accepts; nothing is asked without a container or a panel.
    CImagePanel offered;
    const size_t askedBefore = Report(*plugin).size();
    EXPECT_EQ(CPluginContainer::QueryHandOver(container, &offered), ~LRESULT{0});
    EXPECT_TRUE(container->AcceptsImagePanel(offered));
    EXPECT_EQ(CPluginContainer::QueryHandOver(nullptr, &offered), 0);
    EXPECT_EQ(CPluginContainer::QueryHandOver(container, nullptr), 0);
    EXPECT_EQ(Report(*plugin).substr(askedBefore), "query (none);query (none);") << "asked twice, the panel's image unknown here";
    // Handed over, it is noted: the view was offered it first.
    container->TakeImagePanel(offered);
    EXPECT_EQ(Report(*plugin).substr(askedBefore), "query (none);query (none);handover views=0 none;");
    EXPECT_EQ(QVGetActivePluginWindow("qvtest (Debug)"), view);
    EXPECT_EQ(QVGetActivePluginWindow("qvtest"), nullptr);
    EXPECT_EQ(QVGetActivePluginWindow(nullptr), nullptr);
    // Another cell active: no plug-in cell is; activated through the API again.
    Cell().GetContent()->OnCellDeactivated(fixture.page->Cells().back().get());
    EXPECT_EQ(CPluginContainer::Active(), nullptr);
    EXPECT_EQ(QVGetActivePluginWindow("qvtest (Debug)"), nullptr);
    EXPECT_EQ(QVActivateInGrid(view), 0);
    EXPECT_EQ(CPluginContainer::Active(), container);

    // The state: ID, the plug-in's text, the stored extended form (no
    // document: the series has no description); both texts freed.
    std::string state;
    ASSERT_TRUE(Cell().GetContent()->WriteState(state, 1));
    EXPECT_EQ(state, WritePluginCellState("qvtest (Debug)", "view 1 full", "(EXST (0 0 ()))"));
    EXPECT_EQ(container->StateText(0), WritePluginCellState("qvtest (Debug)", "view 1", "(EXST (0 0 ()))"));
    EXPECT_FALSE(container->ApplyStateText(state));

    // Closed through the API: the image panel it replaced is back, made
    // from its state, and the view is gone.
    EXPECT_EQ(QVDestroyPluginWindow(nullptr), 0);
    EXPECT_EQ(QVDestroyPluginWindow(container->GetSafeHwnd()), 0) << "the container's own window has no container above";
    ASSERT_NE(Cell().GetContent(), nullptr);
    QVDestroyPluginWindow(view);
    ASSERT_NE(Cell().GetContent(), nullptr);
    EXPECT_TRUE(Cell().GetContent()->IsImagePanel());
    std::string backState;
    ASSERT_TRUE(Cell().GetContent()->WriteState(backState, 0));
    EXPECT_EQ(backState, imageState);
    EXPECT_FALSE(IsWindow(view));
    EXPECT_TRUE(CPluginContainer::Live().empty());
    EXPECT_EQ(CPluginContainer::Active(), nullptr);
    EXPECT_NE(Report(*plugin).find("view gone;"), std::string::npos);

    // Restored from the saved state by the page, as a stored layout does.
    ASSERT_TRUE(Cell().CreateContent("container", state, false));
    auto* restored = dynamic_cast<CPluginContainer*>(Cell().GetContent());
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(Report(*plugin).find("restore view 1 full ext ;"), std::string::npos) << Report(*plugin);
    EXPECT_EQ(restored->StateText(0), WritePluginCellState("qvtest (Debug)", "view 2", "(EXST (0 0 ()))"));
    // Unreadable or foreign states restore nothing.
    for (const char* bad : {"", "3 ab", "6 nobody0 ", "14 qvtest (Debug)5 other"})
        EXPECT_EQ(CPluginContainer::RestoreInCell(&Cell(), bad, "", false), nullptr) << bad;
    EXPECT_EQ(Cell().GetContent(), static_cast<ICellPanel*>(restored));

    // The plug-in goes: its container closes first, the cell is empty again.
    list.UnloadAll();
    EXPECT_EQ(Cell().GetContent(), nullptr);
    EXPECT_TRUE(CPluginContainer::Live().empty());
}

int32_t HostCommand(const CPluginDll& plugin, int32_t pluginCommand) {
    for (const SPluginMenuPair& pair : plugin.m_menuPairs)
        if (pair.pluginCommand == pluginCommand) return pair.hostCommand;
    return -1;
}

// The session family and the windows made in a place, as the plug-in calls
// them from its own commands.
TEST_F(PluginContainerTest, ThePluginReadsItsSessionAndMakesItsViewInAPlace) {
    ColorSet colours;
    LoadDefaultColors(colours);
    colours.At(0, 1) = RGB(10, 20, 30);
    list.colours = [&] { return &colours; };
    list.userName = [] { return std::string("reader"); };
    list.server = [] { return SPluginServer{"http", "pacs", 80}; };
    list.appMode = [] { return 4; };
    list.isLiveCell = [this](CGridCell* cell) {
        for (const auto& c : fixture.page->Cells())
            if (c.get() == cell) return true;
        return false;
    };
    HWND frameAsked = nullptr;
    list.monitorOfFrame = [&](HWND frame) {
        frameAsked = frame;
        return 2;
    };
    list.uiScaleAt = [](POINT) { return 1.5f; };
    static const uint8_t palette[256 * 4] = {};
    list.logPalette = [] { return static_cast<const void*>(palette); };

    CPluginContainer* container = CPluginContainer::CreateInCell(&Cell(), "qvtest (Debug)", 4);
    ASSERT_NE(container, nullptr);
    const HWND view = container->PluginWindow();
    ASSERT_EQ(list.DispatchCommand(HostCommand(*plugin, 7), 0, nullptr, nullptr), 1);
    std::string report = Report(*plugin);
    const size_t at = report.rfind("session user=");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_EQ(report.substr(at, report.find(';', at) - at),
              "session user=reader server=http://pacs mode=4 bg=1E140A c5=" +
                  [&] {
                      char hex[8];
                      std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(colours.At(0, 5)) & 0xFFFFFF);
                      return std::string(hex);
                  }() +
                  " c63=0 sameBg=1 font=1/700/-16/Microsoft Sans Serif small=400/-13 font4=0/77 fontNull=0 dib=0"
                  " palette=0 monitor=2 grey=0 scale=1.50 version=10");
    EXPECT_EQ(frameAsked, GetAncestor(container->GetSafeHwnd(), GA_ROOT));

    // The tile layout and the 3D cursor's point reach the view itself.
    SPluginTileLayout layout;
    layout.rows = 2;
    layout.columns = 3;
    EXPECT_EQ(container->ForwardMessage(kPluginMsgNotify, kPluginNotifyTileLayout, reinterpret_cast<LPARAM>(&layout)), 1);
    SPluginPointRecord point;
    point.imageId = "obj_2";
    point.x = 1.5;
    point.y = -2;
    point.z = 30.25;
    EXPECT_EQ(container->ForwardMessage(kPluginMsgNotify, kPluginNotifyPoint, reinterpret_cast<LPARAM>(&point)), 1);
    EXPECT_NE(Report(*plugin).find("tiles 2x3;point obj_2 1.5,-2.0,30.2;"), std::string::npos) << Report(*plugin);

    // Its view again in its own place: a new container replaces the old.
    EXPECT_EQ(QVGetPlaceOfWindow(view), &Cell());
    ASSERT_EQ(list.DispatchCommand(HostCommand(*plugin, 8), 0, nullptr, nullptr), 1);
    report = Report(*plugin);
    EXPECT_NE(report.find("place found;"), std::string::npos) << report;
    auto* again = dynamic_cast<CPluginContainer*>(Cell().GetContent());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->PluginWindow(), view);
    EXPECT_FALSE(IsWindow(view));
    EXPECT_EQ(CPluginContainer::Live().size(), 1u);
    // Only the valid place made a view: two views in all.
    EXPECT_EQ(again->StateText(0), WritePluginCellState("qvtest (Debug)", "view 2", "(EXST (0 0 ()))"));
}

}  // namespace

namespace {

// The 3D cursor's point reaches the plug-in's view once per hand-out: the
// view may answer with a point of its own (QVSetMagicX acts then: it asks
// for the panels), which is not handed back to the plug-in cells; outside a
// hand-out or a drag the same call does nothing.
TEST_F(PluginContainerTest, APointAPluginSetsWhileItHearsOneActsWithoutComingBack) {
    CDcvImage* image = new CDcvImage();
    int panelsAsked = 0;
    list.findImage = [image](const std::string& id) { return id == "img_1" ? image : nullptr; };
    list.imagePanels = [&panelsAsked] {
        ++panelsAsked;
        return std::vector<CImagePanel*>{};
    };
    CPluginContainer* container = CPluginContainer::CreateInCell(&Cell(), "qvtest (Debug)", 4);
    ASSERT_NE(container, nullptr);
    using EchoFn = void (*)(int);
    auto echo = reinterpret_cast<EchoFn>(dlsym(plugin->Module(), "QVPluginTestEchoPoints"));
    ASSERT_NE(echo, nullptr);
    echo(1);

    QVSetMagicX("img_1", 1, 2, 3);
    EXPECT_EQ(panelsAsked, 0) << "no hand-out, no drag";
    EXPECT_EQ(Report(*plugin).find("point "), std::string::npos);

    ForwardPointToPluginCells("img_1", {1, 2, 3});
    const std::string report = Report(*plugin);
    EXPECT_NE(report.find("point img_1 1.0,2.0,3.0;echo;"), std::string::npos) << report;
    EXPECT_EQ(report.find("point img_1 2.0,2.0,3.0;"), std::string::npos) << "its own point is not handed back: " << report;
    EXPECT_GT(panelsAsked, 0) << "the answer within the hand-out acts";
    EXPECT_FALSE(PluginPointsHandedOut());
    echo(0);
    list.findImage = nullptr;
    list.imagePanels = nullptr;
    image->Release();
}

// What a shared reading's outlet was given.
struct CPeersDouble final : IPluginCollaborationPeers {
    void SendToolState(CPluginContainer& cell, int code, const void* record) override {
        sent.push_back("tool " + std::to_string(code) + " " + std::to_string(*static_cast<const int32_t*>(record)));
        cells.push_back(&cell);
    }
    void SendData(CPluginContainer& cell, const void* data, int length) override {
        sent.push_back("data " + std::string(static_cast<const char*>(data), size_t(length)));
        cells.push_back(&cell);
    }
    std::vector<std::string> sent;
    std::vector<CPluginContainer*> cells;
};

TEST_F(PluginContainerTest, TheSharedReadingCallsGoToItsOwnWindowAndThroughTheSessionsOutlet) {
    CPluginContainer* container = CPluginContainer::CreateInCell(&Cell(), "qvtest (Debug)", 4);
    ASSERT_NE(container, nullptr);
    const HWND view = container->PluginWindow();
    int bogus = 0;
    const HWND madeUp = reinterpret_cast<HWND>(&bogus);
    auto heard = [&, from = Report(*plugin).size()]() mutable {
        const std::string all = Report(*plugin), news = all.substr(from);
        from = all.size();
        return news;
    };
    SPluginWindowLevel record{};
    int32_t shortRecord[1] = {2};

    // No session: the local copies only; an update asks nothing.
    EXPECT_EQ(QVHasCollaborationControl(), 1) << "alone, the viewer has control";
    QVSendToolStateToCollaborationPeers(view, 1, &record, 1);
    QVSendToolStateToCollaborationPeers(view, 2, &record, 0);
    QVSendDataToCollaborationPeers(view, "abc", 3, 1);
    EXPECT_EQ(QVUpdateTool(view, 1), 0);
    EXPECT_EQ(heard(), "tool 1 size=1056;data abc;");

    // A session: the peers get the cell's tool states and data.
    CPeersDouble peers;
    list.collaborationPeers = [&peers] { return &peers; };
    const struct {
        int kind;
        const char* asked;  // what the plug-in's window heard
        const char* sent;   // what went to the peers
    } kinds[] = {{0, "tool asked 0;", "tool 0 20"},
                 {1, "tool asked 1;", "tool 1 1056"},
                 {2, "tool asked 2;", "tool 2 64"},
                 {10, "tool asked 10;", "tool 10 1088"},
                 {7, "", ""},
                 {-1, "", ""}};
    for (const auto& c : kinds) {
        peers.sent.clear();
        EXPECT_EQ(QVUpdateTool(view, c.kind), 0);
        EXPECT_EQ(heard(), c.asked) << c.kind;
        EXPECT_EQ(peers.sent, *c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{}) << c.kind;
    }
    peers.sent.clear();
    peers.cells.clear();
    QVSendToolStateToCollaborationPeers(view, 1, &record, 1);
    QVSendToolStateToCollaborationPeers(view, 2, &record, 0);
    QVSendToolStateToCollaborationPeers(view, 1, shortRecord, 0);  // no size to copy by
    QVSendToolStateToCollaborationPeers(view, 1, nullptr, 0);
    QVSendDataToCollaborationPeers(view, "abc", 3, 1);
    QVSendDataToCollaborationPeers(view, "xyz", 2, 0);
    EXPECT_EQ(heard(), "tool 1 size=1056;data abc;");
    EXPECT_EQ(peers.sent, (std::vector<std::string>{"tool 1 1056", "tool 2 1056", "data abc", "data xy"}));
    EXPECT_EQ(peers.cells, std::vector<CPluginContainer*>(4, container));

    // What sends nothing anywhere: no cell, no data, no length.
    peers.sent.clear();
    QVSendToolStateToCollaborationPeers(madeUp, 1, &record, 1);
    QVSendToolStateToCollaborationPeers(nullptr, 1, &record, 1);
    QVSendDataToCollaborationPeers(madeUp, "abc", 3, 1);
    QVSendDataToCollaborationPeers(view, nullptr, 3, 1);
    QVSendDataToCollaborationPeers(view, "abc", 0, 1);
    QVSendDataToCollaborationPeers(view, "abc", -5, 1);
    EXPECT_EQ(QVUpdateTool(madeUp, 1) + QVUpdateTool(container->GetSafeHwnd(), 1), 0);
    EXPECT_EQ(heard(), "");
    EXPECT_TRUE(peers.sent.empty());

    // The viewer's notifications to the cell are its tool state for the
    // peers too, but for the tile layout, whose record has no size.
    SPluginPointRecord point;
    point.imageId = "img_1";
    container->ForwardMessage(kPluginMsgNotify, kPluginNotifyPoint, reinterpret_cast<LPARAM>(&point));
    SPluginTileLayout layout{2, 3};
    container->ForwardMessage(kPluginMsgNotify, kPluginNotifyTileLayout, reinterpret_cast<LPARAM>(&layout));
    EXPECT_EQ(peers.sent, std::vector<std::string>{"tool 100 " + std::to_string(sizeof point)});

    // Another viewer holds control and this one does not take it over.
    list.collaborationControl = [] { return false; };
    EXPECT_EQ(QVHasCollaborationControl(), 0);
    list.collaborationControl = nullptr;
    list.collaborationPeers = nullptr;
    CPluginList::SetCurrent(nullptr);
    EXPECT_EQ(QVHasCollaborationControl(), 0) << "no plug-in list";
    CPluginList::SetCurrent(&list);
}

}  // namespace
