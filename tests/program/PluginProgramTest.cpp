// A debug plug-in in the running viewer: `qvstation -dlldebug PATH` over
// the sample study shows the plug-in's items under Main menu ▸ Extensions
// (its item and its submenu), and clicking the item reaches the plug-in with
// its own command number, as the plug-in itself reports; while the plug-in
// answers that it is busy, the document does not close; the plug-in hears
// the study's view session begin and end; it reads the active image panel,
// adds new images and presentation states, sets an image's state and hears
// each complete image through the API. Its "Open test view" item shows
// its view in the active cell (the view's own colour on the screen, the
// document as the plug-in read it through the API); the page written and
// applied again, as a stored layout is, brings the view back from its
// state; "Close test view" gives the cell back.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/oflog/oflog.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/dialogs/ModalManager.h"
#include "app/frames/MainFrame.h"
#include "app/settings/ShortcutTables.h"
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/Shortcut.h"
#include "commands/ReadingCommands.h"
#include "layout/GridCell.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/VirtualHP.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginStateText.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "server/ServerConnection.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/ImageCreators.h"
#include "dicom/PSData.h"
#include "dicom/QVPrivateBlock.h"
#include "documents/DicomDoc.h"
#include "app/program/ViewportHosts.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "platform/Display.h"
#include "platform/LocalChannel.h"
#include "tests/common/ScreenPng.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "tools/SampleStudy.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"

namespace plugin_program {

using namespace program_test;
using namespace customize_steps;

using plugin_test::SetBusy;
// What the plug-in reported so far, and the host number of its command
// (the tile icon tests use them too).
std::string ReportOf(CPluginDll& plugin);
int32_t HostOf(CPluginDll& plugin, int32_t pluginCommand);
CImagePanel* ClickFirstImagePanel(CProgram& program);
CTQMenu* OpenExtensions(CProgram& program);
bool ClickExtensionsItem(CTQMenu& extensions, int32_t hostCommand);
size_t GreyLevelsShown(HWND window);

class PluginProgramTest : public ArchiveProgramTest {
protected:
    // The viewer over a launch file of the fixture archive with the debug
    // plug-in, until `until`; the input injected on the way is reset.
    SViewerRun RunWithDebugPlugin(SViewerHooks hooks, EUntil until, const char* launch = "plugin.qvs",
                                  SProgramOptions options = {}) {
        SViewerRun run = RunViewer({LaunchFile(launch), "-dlldebug", QV_TEST_PLUGIN_DEBUG}, until, options, hooks);
        ResetInput();
        return run;
    }
    // The same (the sample study by default), the steps run from its loading on
    // until the last one ends the program: a failure when the run timed out
    // or stopped before its last step (ASSERT_NO_FATAL_FAILURE around it).
    void RunWithDebugPlugin(CPostedSteps& s, const char* launch = "plugin.qvs", SProgramOptions options = {}) {
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            s.RunFrom(program, 0);
            return false;  // the last step ends the run
        };
        const SViewerRun run = RunWithDebugPlugin(hooks, EUntil::ProgramEnds, launch, options);
        ASSERT_FALSE(run.timedOut) << run.AllMessages();
        ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
    }
    // What the opening of the tests on an image panel found.
    struct SPanelOpening {
        CPluginDll* plugin = nullptr;
        CImagePanel* panel = nullptr;
        CTQMenu* extensions = nullptr;
    };
    // The opening those tests share, as their first three steps with their
    // waits: the debug plug-in found and a panel's view clicked (`choose`,
    // by default the first image panel of the page, clicked here); once that
    // panel is the active one with an image, `onActive` (the test's look at
    // it) and Main menu ▸ Extensions opened; then the plug-in's item
    // `pluginCommand` clicked. The test's own steps follow, the first once
    // `heard` is in the plug-in's report. `ready`: what else the panel step
    // waits for.
    static void OpenItemOnPanel(CPostedSteps& s, SPanelOpening& o, int32_t pluginCommand, std::string heard,
                                std::function<void(CProgram&)> onActive = {},
                                std::function<CImagePanel*(CProgram&)> choose = {},
                                std::function<bool()> ready = {}) {
        const size_t first = s.steps.size();
        s.steps.push_back([&o, choose](CProgram& program) {
            o.plugin = program.Plugins().FindById("qvtest (Debug)");
            ASSERT_NE(o.plugin, nullptr) << "the debug plug-in is loaded";
            o.panel = choose ? choose(program) : ClickFirstImagePanel(program);
            ASSERT_NE(o.panel, nullptr) << "an image panel on the page";
        });
        OpenItem(s, o, pluginCommand, std::move(heard), [&o, onActive](CProgram& program) {
            ASSERT_EQ(program.PanelHost()->GetActivePanel(), o.panel) << "the clicked panel is the active one";
            if (onActive) onActive(program);
        });
        s.waits[first + 1] = [&o, ready] {
            return o.panel && o.panel->GetFirstViewTile() && o.panel->GetFirstViewTile()->GetImage() && (!ready || ready());
        };
    }
    // The opening of the tests that need no panel, as their first two steps
    // with their waits: the debug plug-in found (then `onFound`) and Main
    // menu ▸ Extensions opened; then the plug-in's item `pluginCommand`
    // clicked. The test's own steps follow, the first once `heard` is in
    // the plug-in's report.
    static void OpenItem(CPostedSteps& s, SPanelOpening& o, int32_t pluginCommand, std::string heard,
                         std::function<void(CProgram&)> onFound = {}) {
        const size_t first = s.steps.size();
        if (!s.explain) s.explain = [&o] { return o.plugin ? "the plug-in's report: " + ReportOf(*o.plugin) : std::string(); };
        s.steps.push_back([&o, onFound](CProgram& program) {
            o.plugin = program.Plugins().FindById("qvtest (Debug)");
            ASSERT_NE(o.plugin, nullptr) << "the debug plug-in is loaded";
            if (onFound) onFound(program);
            if (::testing::Test::HasFatalFailure()) return;
            o.extensions = OpenExtensions(program);
            ASSERT_NE(o.extensions, nullptr);
        });
        s.steps.push_back([&o, pluginCommand](CProgram&) {
            ASSERT_TRUE(ClickExtensionsItem(*o.extensions, HostOf(*o.plugin, pluginCommand)))
                << "the plug-in's item " << pluginCommand << " under Extensions";
        });
        s.waits.resize(first + 3);
        s.waits[first + 1] = [&o] { return o.extensions->IsOpen() && o.extensions->GetMenuBody() != nullptr; };
        s.waits[first + 2] = [&o, heard] { return o.plugin && ReportOf(*o.plugin).find(heard) != std::string::npos; };
    }
};

void Click(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

std::string ReportOf(CPluginDll& plugin) { return plugin_test::Report(plugin); }
int32_t HostOf(CPluginDll& plugin, int32_t pluginCommand) { return plugin_test::HostOf(plugin, pluginCommand); }

CGridCell* ActiveCell(CProgram& program) {
    CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    return frame ? frame->ActiveCell() : nullptr;
}

// The colour at the centre of a window, as its frame shows it.
uint32_t CentreColour(CProgram&, HWND window) {
    const HWND frame = GetAncestor(window, GA_ROOT);
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
    RECT f{}, w{};
    GetWindowRect(frame, &f);
    GetWindowRect(window, &w);
    auto surface = GetWindowSurface(frame);
    return surface ? surface->Pixel((w.left + w.right) / 2 - f.left, (w.top + w.bottom) / 2 - f.top) & 0xFFFFFF : 0;
}

// The first image panel on the active cell's page, its first view clicked
// (the panel becomes the active one, as a user makes it); null when none.
CImagePanel* ClickFirstImagePanel(CProgram& program) {
    CGridCell* active = ActiveCell(program);
    if (!active || !active->GetPage()) return nullptr;
    for (const auto& c : active->GetPage()->Cells())
        if (c->GetContent() && c->GetContent()->IsImagePanel())
            if (auto* panel = dynamic_cast<CImagePanel*>(CWindowObject::FromHandle(c->GetContent()->GetHwnd()));
                panel && panel->GetFirstView()) {
                Click(panel->GetFirstView()->GetSafeHwnd());
                return panel;
            }
    return nullptr;
}

// Main menu ▸ Extensions clicked open; null without the menu.
CTQMenu* OpenExtensions(CProgram& program) {
    CTQMenu* extensions = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), kExtensionsGroup);
    if (extensions) Click(extensions->GetSafeHwnd());
    return extensions;
}

// The open Extensions menu's entry of a host command clicked; false without it.
bool ClickExtensionsItem(CTQMenu& extensions, int32_t hostCommand) {
    if (!extensions.IsOpen() || !extensions.GetMenuBody()) return false;
    const HWND body = extensions.GetMenuBody()->GetSafeHwnd();
    RedrawWindow(body, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    CTQButton* entry = toolbars_walk::ButtonOfItem(body, hostCommand);
    if (entry) Click(entry->GetSafeHwnd());
    return entry != nullptr;
}

}  // namespace plugin_program

using namespace plugin_program;

TEST_F(PluginProgramTest, ItsExtensionsItemRunsThePluginsCommand) {
    CPostedSteps s;
    CTQMenu* extensions = nullptr;
    CPluginDll* plugin = nullptr;
    int32_t showItem = -1, toolsGroup = -1;
    bool itemShown = false, submenuShown = false;
    std::string reportBefore, reportAfter, reportRefused, reportClosed;
    bool closedWhileBusy = true, openWhileBusy = false, closedOnceFree = false;
    s.steps = {
        [&](CProgram& program) {
            plugin = program.Plugins().FindById("qvtest (Debug)");
            ASSERT_NE(plugin, nullptr) << "the debug plug-in is loaded";
            for (const SPluginMenuPair& pair : plugin->m_menuPairs)
                if (pair.pluginCommand == 1) showItem = pair.hostCommand;
            for (int32_t id : program.App().CommandManager()->FindItemGroup(kExtensionsGroup)->m_itemIds)
                if (SToolbarItemContainer* group = id > 0 ? program.App().CommandManager()->FindItemGroup(id) : nullptr;
                    group && group->m_name == "Test tools")
                    toolsGroup = id;
            extensions = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), kExtensionsGroup);
            ASSERT_NE(extensions, nullptr) << "the Extensions menu";
            reportBefore = ReportOf(*plugin);
            Click(extensions->GetSafeHwnd());
        },
        [&](CProgram&) {
            ASSERT_TRUE(extensions->IsOpen() && extensions->GetMenuBody());
            const HWND body = extensions->GetMenuBody()->GetSafeHwnd();
            RedrawWindow(body, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            SaveWindowPng(body, Picture("plugin-extensions-menu"));
            CTQButton* entry = toolbars_walk::ButtonOfItem(body, showItem);
            itemShown = entry != nullptr;
            submenuShown = toolbars_walk::ButtonOfItem(body, toolsGroup) != nullptr;
            ASSERT_NE(entry, nullptr) << "the plug-in's item under Extensions";
            Click(entry->GetSafeHwnd());
        },
        [&](CProgram& program) {
            reportAfter = ReportOf(*plugin);
            // The document's close asks the plug-ins first.
            SetBusy(*plugin, 1);
            closedWhileBusy = program.Documents().CloseAll();
            openWhileBusy = program.Documents().Manager().CurrentDocument() != nullptr;
            reportRefused = ReportOf(*plugin);
            SetBusy(*plugin, 0);
            closedOnceFree = program.Documents().CloseAll();
            reportClosed = ReportOf(*plugin);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.waits.resize(s.steps.size());
    s.waits[1] = [&] { return extensions->IsOpen() && extensions->GetMenuBody() != nullptr; };
    s.waits[2] = [&] { return plugin && ReportOf(*plugin).find("command 1;") != std::string::npos; };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    EXPECT_GE(showItem, 2000000);
    EXPECT_TRUE(itemShown);
    EXPECT_TRUE(submenuShown) << "the plug-in's submenu \"Test tools\"";
    EXPECT_EQ(reportBefore.rfind("initialize;", 0), 0u) << reportBefore;
    EXPECT_EQ(reportBefore.find("command"), std::string::npos) << "no command before the click: " << reportBefore;
    EXPECT_NE(reportBefore.find("session "), std::string::npos) << "the opened study's view session: " << reportBefore;
    EXPECT_EQ(reportAfter.rfind("initialize;", 0), 0u) << reportAfter;
    EXPECT_NE(reportAfter.find("command 1;"), std::string::npos) << reportAfter;
    EXPECT_FALSE(closedWhileBusy) << "a busy plug-in keeps the document open";
    EXPECT_TRUE(openWhileBusy);
    EXPECT_TRUE(closedOnceFree);
    // The session the opened study began ends with the document, once.
    const size_t begun = reportBefore.find("session ");
    ASSERT_NE(begun, std::string::npos);
    const std::string session = reportBefore.substr(begun + 8, reportBefore.find(';', begun) - begun - 8);
    EXPECT_EQ(reportRefused.find("end "), std::string::npos) << "not ended by the refused close: " << reportRefused;
    EXPECT_NE(reportClosed.find("end " + session + ";"), std::string::npos) << reportClosed;
}

// The popup the plug-in built with menu handles and handed over at its
// start, as the user meets it: Main menu ▸ Extensions ▸ "Test tools" ▸
// "Handed menu" shows "Handed first", a separator line and the submenu
// "More", whose "Handed second" clicked reaches the plug-in with its own
// number 32.
TEST_F(PluginProgramTest, ThePopupItHandedOverOpensUnderExtensionsAndItsItemReachesIt) {
    CPostedSteps s;
    SPanelOpening o;
    CTQMenu* tools = nullptr;
    CTQMenu* handed = nullptr;
    CTQMenu* more = nullptr;
    int32_t toolsGroup = -1, handedGroup = -1, moreGroup = -1, firstItem = -2;
    std::string heard;
    std::vector<int32_t> handedItems;
    size_t handedButtons = 0;
    bool firstShown = false, moreShown = false, secondShown = false;
    int separatorRows = 0;
    // The plug-in group of a name among a group's entries; -1 when none.
    auto groupNamed = [](CProgram& program, int32_t in, const std::string& name) {
        const SToolbarItemContainer* of = program.App().CommandManager()->FindItemGroup(in);
        for (int32_t id : of ? of->m_itemIds : std::vector<int32_t>{})
            if (SToolbarItemContainer* group = id > 0 ? program.App().CommandManager()->FindItemGroup(id) : nullptr;
                group && group->m_name == name)
                return id;
        return -1;
    };
    // The open menu's submenu button of a group clicked; null without it.
    auto openSubmenu = [](CTQMenu& menu, int32_t group) -> CTQMenu* {
        if (!menu.IsOpen() || !menu.GetMenuBody()) return nullptr;
        const HWND body = menu.GetMenuBody()->GetSafeHwnd();
        RedrawWindow(body, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        CTQMenu* sub = toolbars_walk::MenuOfGroup(body, group);
        if (!sub) return nullptr;
        toolbars_walk::ScrollMenuToShow(body, sub->GetSafeHwnd());
        Click(sub->GetSafeHwnd());
        return sub;
    };
    s.steps = {
        [&](CProgram& program) {
            o.plugin = program.Plugins().FindById("qvtest (Debug)");
            ASSERT_NE(o.plugin, nullptr) << "the debug plug-in is loaded";
            toolsGroup = groupNamed(program, kExtensionsGroup, "Test tools");
            handedGroup = groupNamed(program, toolsGroup, "Handed menu");
            ASSERT_GT(handedGroup, 0) << "the handed popup's group under Extensions ▸ Test tools";
            moreGroup = groupNamed(program, handedGroup, "More");
            handedItems = program.App().CommandManager()->FindItemGroup(handedGroup)->m_itemIds;
            firstItem = HostOf(*o.plugin, 31);
            o.extensions = OpenExtensions(program);
            ASSERT_NE(o.extensions, nullptr);
        },
        [&](CProgram&) {
            tools = openSubmenu(*o.extensions, toolsGroup);
            ASSERT_NE(tools, nullptr) << "\"Test tools\" in the Extensions menu";
        },
        [&](CProgram&) {
            handed = openSubmenu(*tools, handedGroup);
            ASSERT_NE(handed, nullptr) << "\"Handed menu\" in \"Test tools\"";
        },
        [&](CProgram&) {
            const HWND body = handed->GetMenuBody()->GetSafeHwnd();
            RedrawWindow(body, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            SaveWindowPng(body, Picture("plugin-handed-menu"));
            handedButtons = toolbars_walk::ButtonsIn(body).size();
            firstShown = toolbars_walk::ButtonOfItem(body, HostOf(*o.plugin, 31)) != nullptr;
            // The separator: a row of the body between its two buttons that
            // is neither the first's nor the submenu's.
            CTQButton* first = toolbars_walk::ButtonOfItem(body, HostOf(*o.plugin, 31));
            CTQMenu* sub = toolbars_walk::MenuOfGroup(body, moreGroup);
            if (first && sub) {
                RECT a{}, b{};
                GetWindowRect(first->GetSafeHwnd(), &a);
                GetWindowRect(sub->GetSafeHwnd(), &b);
                separatorRows = int(b.top - a.bottom);
            }
            more = openSubmenu(*handed, moreGroup);
            moreShown = more != nullptr;
            ASSERT_NE(more, nullptr) << "its submenu \"More\"";
        },
        [&](CProgram&) {
            const HWND body = more->GetMenuBody()->GetSafeHwnd();
            RedrawWindow(body, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            CTQButton* second = toolbars_walk::ButtonOfItem(body, HostOf(*o.plugin, 32));
            secondShown = second != nullptr;
            ASSERT_NE(second, nullptr) << "\"Handed second\" in \"More\"";
            Click(second->GetSafeHwnd());
        },
        [&](CProgram& program) {
            heard = ReportOf(*o.plugin);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.waits.resize(s.steps.size());
    s.waits[1] = [&] { return o.extensions->IsOpen() && o.extensions->GetMenuBody() != nullptr; };
    s.waits[2] = [&] { return tools->IsOpen() && tools->GetMenuBody() != nullptr; };
    s.waits[3] = [&] { return handed->IsOpen() && handed->GetMenuBody() != nullptr; };
    s.waits[4] = [&] { return more->IsOpen() && more->GetMenuBody() != nullptr; };
    s.waits[5] = [&] { return ReportOf(*o.plugin).find("command 32;") != std::string::npos; };
    s.explain = [&] { return o.plugin ? ReportOf(*o.plugin) : std::string(); };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    ASSERT_EQ(handedItems.size(), 3u);
    EXPECT_EQ(handedItems[0], firstItem);
    EXPECT_EQ(handedItems[1], -1) << "the separator";
    EXPECT_EQ(handedItems[2], moreGroup);
    EXPECT_TRUE(firstShown);
    EXPECT_TRUE(moreShown);
    EXPECT_TRUE(secondShown);
    EXPECT_EQ(handedButtons, 2u) << "the item and the submenu";
    EXPECT_GT(separatorRows, 0) << "the separator's line stands between them";
    EXPECT_NE(heard.find("command 32;"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("command 31;"), std::string::npos) << "only the item clicked: " << heard;
}

TEST_F(PluginProgramTest, ItsViewOpensInTheActiveCellComesBackWithTheLayoutAndCloses) {
    CPostedSteps s;
    CTQMenu* extensions = nullptr;
    CPluginDll* plugin = nullptr;
    CGridCell* cell = nullptr;
    std::string reportOpened, reportRestored, stateWritten, stateRestored, pageText;
    uint32_t shownColour = 0, restoredColour = 0, closedColour = 0;
    bool inActiveCell = false, restoredInCell = false, cellGivenBack = false;
    bool leftWithItsCell = false, backWithItsCell = false;
    auto openMenu = [&](CProgram& program) {
        extensions = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), kExtensionsGroup);
        ASSERT_NE(extensions, nullptr) << "the Extensions menu";
        Click(extensions->GetSafeHwnd());
    };
    auto clickItem = [&](int32_t pluginCommand) {
        ASSERT_TRUE(extensions->IsOpen() && extensions->GetMenuBody());
        const HWND body = extensions->GetMenuBody()->GetSafeHwnd();
        RedrawWindow(body, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        CTQButton* entry = toolbars_walk::ButtonOfItem(body, HostOf(*plugin, pluginCommand));
        ASSERT_NE(entry, nullptr) << "the plug-in's item " << pluginCommand << " under Extensions";
        Click(entry->GetSafeHwnd());
    };
    s.steps = {
        [&](CProgram& program) {
            plugin = program.Plugins().FindById("qvtest (Debug)");
            ASSERT_NE(plugin, nullptr) << "the debug plug-in is loaded";
            openMenu(program);
        },
        [&](CProgram&) { clickItem(4); },
        [&](CProgram& program) {
            reportOpened = ReportOf(*plugin);
            cell = ActiveCell(program);
            ASSERT_NE(cell, nullptr);
            auto* container = dynamic_cast<CPluginContainer*>(cell->GetContent());
            inActiveCell = container != nullptr;
            ASSERT_NE(container, nullptr) << "the view in the active cell: " << reportOpened;
            shownColour = CentreColour(program, container->PluginWindow());
            SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-view-in-cell"));
            stateWritten = container->StateText(0);
            // Another cell active: no plug-in cell is; 0xA001 makes it active again.
            CGridPage* shown = cell->GetPage();
            CGridCell* other = nullptr;
            for (const auto& c : shown->Cells())
                if (c.get() != cell) other = c.get();
            ASSERT_NE(other, nullptr);
            ASSERT_NE(shown->GetVirtualHP(), nullptr);
            shown->GetVirtualHP()->SetActiveCell(other);
            leftWithItsCell = CPluginContainer::Active() == nullptr && !cell->IsActive();
            SendMessage(container->GetSafeHwnd(), kContainerMsgActivate, 0, 0);
            backWithItsCell = CPluginContainer::Active() == container && cell->IsActive() && !other->IsActive();
            // The page as a stored layout keeps it, applied again.
            CGridPage* page = cell->GetPage();
            page->WriteText(pageText, 0);
            ASSERT_TRUE(page->ApplyText(pageText));
            cell = page->Cells().empty() ? nullptr : page->Cells().front().get();
            ASSERT_NE(cell, nullptr);
            auto* restored = dynamic_cast<CPluginContainer*>(cell->GetContent());
            restoredInCell = restored != nullptr;
            ASSERT_NE(restored, nullptr) << pageText;
            restoredColour = CentreColour(program, restored->PluginWindow());
            stateRestored = restored->StateText(0);
            reportRestored = ReportOf(*plugin);
            openMenu(program);
        },
        [&](CProgram&) { clickItem(5); },
        [&](CProgram& program) {
            cellGivenBack = cell->GetContent() == nullptr || !dynamic_cast<CPluginContainer*>(cell->GetContent());
            if (cell->GetShownPanel()) closedColour = CentreColour(program, cell->GetShownPanel()->GetHwnd());
            SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-view-closed"));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.waits.resize(s.steps.size());
    s.waits[1] = [&] { return extensions->IsOpen() && extensions->GetMenuBody() != nullptr; };
    s.waits[2] = [&] { return plugin && ReportOf(*plugin).find("create 4;") != std::string::npos; };
    s.waits[3] = [&] { return extensions->IsOpen() && extensions->GetMenuBody() != nullptr; };
    s.waits[4] = [&] { return CPluginContainer::Live().empty(); };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    EXPECT_TRUE(inActiveCell);
    EXPECT_TRUE(leftWithItsCell);
    EXPECT_TRUE(backWithItsCell);
    // The view's own colour where it stands.
    EXPECT_EQ(shownColour, 0x1E78C8u) << std::hex << shownColour;
    EXPECT_EQ(restoredColour, 0x1E78C8u) << std::hex << restoredColour;
    // What the plug-in read of the open study through the API.
    EXPECT_NE(reportOpened.find("api studies=1 groups="), std::string::npos) << reportOpened;
    EXPECT_NE(reportOpened.find(" size="), std::string::npos) << reportOpened;
    EXPECT_NE(reportOpened.find("ownGroup=1 dicomRows="), std::string::npos) << reportOpened;
    EXPECT_NE(reportOpened.find(" signedRows=0 modality="), std::string::npos) << "rows are unsigned: " << reportOpened;
    EXPECT_NE(reportOpened.find(" elements=1 first=8,"), std::string::npos) << reportOpened;
    EXPECT_NE(reportOpened.find(" inFrame=1 sop=yes bogus=0;"), std::string::npos) << reportOpened;
    // The rows as the element holds them are the image's rows.
    const size_t size = reportOpened.find(" size="), rows = reportOpened.find(" dicomRows=");
    ASSERT_NE(size, std::string::npos);
    ASSERT_NE(rows, std::string::npos);
    const std::string shape = reportOpened.substr(size + 6, reportOpened.find(' ', size + 6) - size - 6);
    EXPECT_EQ(shape.substr(shape.find('x') + 1), reportOpened.substr(rows + 11, reportOpened.find(' ', rows + 11) - rows - 11));
    EXPECT_NE(reportOpened.find("handover "), std::string::npos) << "the image panel it replaced: " << reportOpened;
    // Its state in the layout: the plug-in's text and the series it names
    // with that series' description.
    std::string id, own;
    ASSERT_TRUE(ReadPluginCellState(stateWritten, id, own)) << stateWritten;
    EXPECT_EQ(id, "qvtest (Debug)");
    EXPECT_EQ(own, "view 1");
    const SPluginCellState split = SplitPluginCellState(stateWritten);
    EXPECT_EQ(split.extended.rfind("(EXST (0 0 (", 0), 0u) << stateWritten;
    EXPECT_NE(split.extended, "(EXST (0 0 ()))") << "the series' description is stored";
    EXPECT_NE(pageText.find("container"), std::string::npos) << pageText;
    EXPECT_TRUE(restoredInCell);
    EXPECT_NE(reportRestored.find("restore view 1 ext ;"), std::string::npos) << reportRestored;
    EXPECT_EQ(stateRestored, WritePluginCellState("qvtest (Debug)", "view 2", split.extended));
    EXPECT_TRUE(cellGivenBack);
    EXPECT_NE(closedColour, 0x1E78C8u) << "the cell's own panel is shown again";
}

// The plug-in's view in the active cell: it reads the session as the
// program has it; "SetTile2x2" with its cell active reaches the view
// as a tile layout and leaves the image panels alone; the 3D cursor dragged
// over an image panel in another cell reaches it as a point on that image;
// a press in the view makes its cell active again, and Extensions ▸ "Delete
// postprocessing window" has the plug-in close its view there.
TEST_F(PluginProgramTest, ItsViewHearsTheTileLayoutAndThe3DCursorAndClosesByDeletePostprocessingWindow) {
    CPostedSteps s;
    CTQMenu* extensions = nullptr;
    CPluginDll* plugin = nullptr;
    CGridCell* cell = nullptr;
    CImagePanel* other = nullptr;
    CGridCell* otherCell = nullptr;
    std::string reportOpened, reportTiles, reportPoint, reportClosed, pointImage, expectedServer, user;
    int otherTiles = -1, otherTilesAfter = -2;
    uint32_t background = 0, closedColour = 0x1E78C8;
    bool activeAgain = false, deleteShown = false, cellGivenBack = false;
    auto openMenu = [&](CProgram& program) {
        extensions = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), kExtensionsGroup);
        ASSERT_NE(extensions, nullptr) << "the Extensions menu";
        Click(extensions->GetSafeHwnd());
    };
    auto clickItem = [&](int32_t item) {
        ASSERT_TRUE(extensions->IsOpen() && extensions->GetMenuBody());
        const HWND body = extensions->GetMenuBody()->GetSafeHwnd();
        RedrawWindow(body, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        CTQButton* entry = toolbars_walk::ButtonOfItem(body, item);
        ASSERT_NE(entry, nullptr) << "item " << item << " under Extensions";
        toolbars_walk::ScrollMenuToShow(body, entry->GetSafeHwnd());
        if (item == kCommandDeletePluginWindow) {
            deleteShown = true;
            SaveWindowPng(body, Picture("plugin-extensions-delete"));
        }
        Click(entry->GetSafeHwnd());
    };
    s.steps = {
        [&](CProgram& program) {
            plugin = program.Plugins().FindById("qvtest (Debug)");
            ASSERT_NE(plugin, nullptr);
            openMenu(program);
        },
        [&](CProgram&) { clickItem(HostOf(*plugin, 4)); },
        [&](CProgram& program) {
            reportOpened = ReportOf(*plugin);
            user = program.Connection().UserName();
            const SServerAddress server = program.Connection().Configured();
            expectedServer = FormatPluginServer(SPluginServer{server.scheme, server.host, server.port});
            background = static_cast<uint32_t>(program.App().Colors().At(0, 1)) & 0xFFFFFF;
            cell = ActiveCell(program);
            ASSERT_NE(cell, nullptr);
            ASSERT_NE(dynamic_cast<CPluginContainer*>(cell->GetContent()), nullptr) << reportOpened;
            for (const auto& c : cell->GetPage()->Cells())
                if (c.get() != cell && c->GetContent() && c->GetContent()->IsImagePanel()) {
                    // One whose image lies in a frame of reference (the 3D cursor needs one).
                    auto* panel = dynamic_cast<CImagePanel*>(CWindowObject::FromHandle(c->GetContent()->GetHwnd()));
                    CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
                    if (!other || (tile && tile->GetImage() && !tile->GetImage()->GetFrameOfReferenceUid().empty())) {
                        other = panel;
                        otherCell = c.get();
                    }
                }
            ASSERT_NE(other, nullptr) << "an image panel beside the view";
            otherTiles = other->GetTileCount();
            // "SetTile2x2", as its toolbar item or its key runs it.
            Corvane::ICommand* tiles = program.App().Commands()->FindByName("SetTile2x2");
            ASSERT_NE(tiles, nullptr);
            tiles->Run(nullptr);
        },
        [&](CProgram& program) {
            reportTiles = ReportOf(*plugin);
            otherTilesAfter = other->GetTileCount();
            // The 3D cursor over the other panel's first view, its cell active.
            otherCell->Activate(true);
            DrainQueue();
            Corvane::ICommand* cursor = program.App().Commands()->FindByName("ModeMagicX");
            ASSERT_NE(cursor, nullptr);
            cursor->Run(nullptr);
            CTileView* view = other->GetFirstView();
            ASSERT_TRUE(view && view->GetTile() && view->GetTile()->GetImage());
            pointImage = view->GetTile()->GetImage()->GetImageId();
            RECT r{};
            GetWindowRect(view->GetSafeHwnd(), &r);
            const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            InjectDrag(VK_LBUTTON, centre, POINT{centre.x + 12, centre.y + 9}, 3);
        },
        [&](CProgram& program) {
            reportPoint = ReportOf(*plugin);
            (void)program;
            // Back to the plug-in's cell: a press in its view.
            auto* container = dynamic_cast<CPluginContainer*>(cell->GetContent());
            ASSERT_NE(container, nullptr);
            Click(container->PluginWindow());
        },
        [&](CProgram& program) {
            activeAgain = CPluginContainer::Active() != nullptr && cell->IsActive();
            openMenu(program);
        },
        [&](CProgram&) { clickItem(kCommandDeletePluginWindow); },
        [&](CProgram& program) {
            cellGivenBack = cell->GetContent() == nullptr || !dynamic_cast<CPluginContainer*>(cell->GetContent());
            reportClosed = ReportOf(*plugin);
            if (cell->GetShownPanel()) closedColour = CentreColour(program, cell->GetShownPanel()->GetHwnd());
            SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-view-deleted"));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.waits.resize(s.steps.size());
    s.waits[1] = [&] { return extensions->IsOpen() && extensions->GetMenuBody() != nullptr; };
    s.waits[2] = [&] { return plugin && ReportOf(*plugin).find("create 4;") != std::string::npos; };
    s.waits[3] = [&] { return ReportOf(*plugin).find("tiles ") != std::string::npos; };
    s.waits[4] = [&] { return ReportOf(*plugin).find("point ") != std::string::npos; };
    s.waits[5] = [&] { return ReportOf(*plugin).find("pressed;") != std::string::npos; };
    s.waits[6] = [&] { return extensions->IsOpen() && extensions->GetMenuBody() != nullptr; };
    s.waits[7] = [&] { return CPluginContainer::Live().empty(); };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    // The session as the program has it.
    const size_t at = reportOpened.find("session user=");
    ASSERT_NE(at, std::string::npos) << reportOpened;
    const std::string session = reportOpened.substr(at, reportOpened.find(';', at) - at);
    char bg[16];
    std::snprintf(bg, sizeof bg, " bg=%06X ", background);
    EXPECT_FALSE(user.empty());
    EXPECT_EQ(session.rfind("session user=" + user + " server=" + expectedServer + " mode=0" + bg, 0), 0u) << session;
    EXPECT_EQ(expectedServer.rfind("http", 0), 0u) << expectedServer;
    EXPECT_NE(session.find(" font=1/700/-16/Microsoft Sans Serif small=400/-13 font4=0/77 fontNull=0 dib=0 palette=128"
                           " monitor=0 grey=0 scale=1.00 version=10"),
              std::string::npos)
        << session;
    // Ctrl+2 went to the plug-in's view, not to the image panels.
    EXPECT_NE(reportTiles.find("tiles 2x2;"), std::string::npos) << reportTiles;
    EXPECT_EQ(otherTilesAfter, otherTiles);
    // The 3D cursor's point on the other panel's image.
    const size_t point = reportPoint.find("point " + pointImage + " ");
    EXPECT_NE(point, std::string::npos) << pointImage << ": " << reportPoint;
    EXPECT_TRUE(activeAgain);
    EXPECT_TRUE(deleteShown);
    // Its close command (9) closed the view where it was.
    EXPECT_NE(reportClosed.find("close view;"), std::string::npos) << reportClosed;
    EXPECT_TRUE(cellGivenBack);
    EXPECT_NE(closedColour, 0x1E78C8u) << "the cell's own panel is shown again";
}

// The plug-in's view opened over the active image panel becomes the
// active content: no image panel is active, the panel commands stay
// available (the tile layouts are the view's), the keys are the plug-ins'
// table's, and the image the plug-in names (the
// first of the panel it was given) stays the current image though its
// panel is no longer active. A click on another image panel gives that
// panel the activation, its image the current one and the keys back to the
// main frames' table.
TEST_F(PluginProgramTest, ItsActiveViewTakesTheKeysAndKeepsTheImageItNamesCurrent) {
    CPostedSteps s;
    SPanelOpening o;
    CImagePanel* other = nullptr;
    CDcvImage* given = nullptr;
    CPluginContainer* container = nullptr;
    CProgramPanelHost* hostSeen = nullptr;
    int heldWithPanel = -1, heldWithView = -1, heldAgain = -1;
    bool viewActive = false, panelLeft = false, viewCurrentIsGiven = false, pluginKeys = false, frameKeysLeft = false;
    bool otherActive = false, otherCurrent = false, viewLeft = false, frameKeys = false, pluginKeysLeft = false;
    auto tables = [](CProgram& program) {
        std::vector<int32_t> ids;
        program.App().Commands()->GetShortcuts().GetActiveIds(ids);
        return ids;
    };
    auto has = [](const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    auto held = [](CProgram& program) {
        Corvane::ICommand* fit = program.App().Commands()->FindByName("FitToWindow");
        return fit ? int(fit->GetDisableCount()) : -1;
    };
    OpenItemOnPanel(s, o, 4, "create 4;", [&](CProgram& program) {
        given = o.panel->GetFirstViewTile()->GetImage();
        heldWithPanel = held(program);
    });
    s.steps.push_back([&](CProgram& program) {
        CGridCell* cell = ActiveCell(program);
        ASSERT_NE(cell, nullptr);
        container = dynamic_cast<CPluginContainer*>(cell->GetContent());
        ASSERT_NE(container, nullptr) << "the view in the active cell: " << ReportOf(*o.plugin);
        CProgramPanelHost& host = *program.PanelHost();
        hostSeen = &host;
        viewActive = host.GetActivePluginContainer() == container && CPluginContainer::Active() == container;
        panelLeft = host.GetActivePanel() == nullptr;
        viewCurrentIsGiven = given != nullptr && host.GetCurrentImage() == given;
        heldWithView = held(program);
        const std::vector<int32_t> ids = tables(program);
        pluginKeys = has(ids, kShortcutTablePlugins);
        frameKeysLeft = !has(ids, kShortcutTableMainFrame);
        // Another image panel of the page clicked.
        for (const auto& c : cell->GetPage()->Cells())
            if (c.get() != cell && c->GetContent() && c->GetContent()->IsImagePanel())
                if (auto* panel = dynamic_cast<CImagePanel*>(CWindowObject::FromHandle(c->GetContent()->GetHwnd()));
                    panel && panel->GetFirstViewTile() && panel->GetFirstViewTile()->GetImage() && !other)
                    other = panel;
        ASSERT_NE(other, nullptr) << "an image panel beside the view";
        Click(other->GetFirstView()->GetSafeHwnd());
    });
    s.steps.push_back([&](CProgram& program) {
        CProgramPanelHost& host = *program.PanelHost();
        otherActive = host.GetActivePanel() == other;
        otherCurrent = host.GetCurrentImage() == other->GetFirstViewTile()->GetImage();
        viewLeft = host.GetActivePluginContainer() == nullptr && CPluginContainer::Active() == nullptr;
        heldAgain = held(program);
        const std::vector<int32_t> ids = tables(program);
        frameKeys = has(ids, kShortcutTableMainFrame);
        pluginKeysLeft = !has(ids, kShortcutTablePlugins);
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    s.waits[4] = [&] { return hostSeen && hostSeen->GetActivePanel() == other; };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    EXPECT_TRUE(viewActive);
    EXPECT_TRUE(panelLeft);
    EXPECT_TRUE(viewCurrentIsGiven) << "the image the plug-in names is the panel's it was given";
    EXPECT_TRUE(pluginKeys);
    EXPECT_TRUE(frameKeysLeft);
    EXPECT_GE(heldWithPanel, 0);
    EXPECT_EQ(heldWithView, heldWithPanel) << "the panel commands stay available while the view is active";
    EXPECT_TRUE(otherActive);
    EXPECT_TRUE(otherCurrent);
    EXPECT_TRUE(viewLeft);
    EXPECT_EQ(heldAgain, heldWithPanel);
    EXPECT_TRUE(frameKeys);
    EXPECT_TRUE(pluginKeysLeft);
}

// A stored layout's page command puts the plug-in's view, from its saved
// state, over the mammogram's cell while the mammogram's pixels are still
// held back by the archive: the cell keeps the image panel and its tile
// shows icon 5 pending; when the frames come, the view replaces the panel,
// which is handed over to it.
TEST_F(PluginProgramTest, APluginCellRestoredOverADownloadingPanelWaitsForItsPixels) {
    Archive().SetHeadersOnly(true);
    Archive().HoldReplies("/cases/frame.jsp");
    SReleaseHeldAtEnd release{Archive()};
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CPluginDll* plugin = program.Plugins().FindById("qvtest (Debug)");
        if (plugin == nullptr) {
            ADD_FAILURE() << "the debug plug-in is loaded";
            return true;
        }
        CImagePanel* panel = ActivateMammogramPanel(program);
        CGridCell* cell = nullptr;
        if (panel == nullptr || MammogramPanel(program, &cell) != panel || cell == nullptr) return true;
        CTileImg* tile = panel->GetFirstViewTile();
        if (tile == nullptr || tile->IsImageComplete()) {
            ADD_FAILURE() << "the mammogram's pixels are held back";
            return true;
        }
        const uint32_t panelColour = CentreColour(program, cell->GetContent()->GetHwnd());
        const std::string reportBefore = ReportOf(*plugin);
        // The page command "spb": cell, 'i', the kind and the saved state.
        const std::string state = WritePluginCellState("qvtest (Debug)", "view 1", "");
        const std::string command = "spb" + std::to_string(cell->GetId()) + " i9 container" +
                                    std::to_string(state.size()) + " " + state + "?";
        CGridPage* page = cell->GetPage();
        page->ApplyPageCommands(command);
        page->ApplyPageCommands(command);  // asked twice: one request
        InputsDrain(program);
        EXPECT_EQ(cell->GetContent() ? cell->GetContent()->GetHwnd() : nullptr, panel->GetSafeHwnd())
            << "the panel stays while its pixels download";
        EXPECT_TRUE(tile->HasProcessingRequest(SImageProcessingData::kPlugin));
        EXPECT_TRUE(tile->Icons().IsVisible(CTileImg::kIconPlugin));
        EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconPlugin).Highlight(), 3);
        EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconPlugin).text, "Plugin pending");
        EXPECT_EQ(ReportOf(*plugin), reportBefore) << "nothing asked of the plug-in yet";
        EXPECT_TRUE(CPluginContainer::Live().empty());

        Archive().ReleaseHeld();
        const bool restored = InputsPumpUntil(program, [&] { return !CPluginContainer::Live().empty(); });
        EXPECT_TRUE(restored) << "the view came with the pixels";
        if (!restored) return true;
        auto* container = dynamic_cast<CPluginContainer*>(cell->GetContent());
        EXPECT_NE(container, nullptr) << "in the mammogram's cell";
        if (container == nullptr) return true;
        const std::string asked = ReportOf(*plugin).substr(reportBefore.size());
        EXPECT_EQ(asked.find("restore view 1 ext ;"), asked.rfind("restore view 1 ext ;")) << "restored once: " << asked;
        EXPECT_NE(asked.find("restore view 1 ext ;"), std::string::npos) << asked;
        EXPECT_NE(asked.find("handover "), std::string::npos) << "the panel handed over: " << asked;
        // The view's own colour where the mammogram stood.
        EXPECT_NE(panelColour, 0x1E78C8u);
        EXPECT_EQ(CentreColour(program, container->PluginWindow()), 0x1E78C8u);
        SaveWindowPng(GetAncestor(container->GetSafeHwnd(), GA_ROOT), Picture("plugin-view-after-pixels"));
        checked = true;
        ResetInput();
        return true;
    };
    SProgramOptions byHttp;
    byHttp.streaming = 0;
    const SViewerRun run = RunWithDebugPlugin(hooks, EUntil::Loaded, "pending.qvs", byHttp);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// The scout overlay switch ("SetScoutOverlay", off at first) shows and
// hides a panel's scout inset on the screen, and each change reaches the
// plug-in's message window once, as code 70 with the new value; asking for
// the present state changes nothing and tells nobody.
TEST_F(PluginProgramTest, TheScoutOverlaySwitchShowsTheInsetOnTheScreenAndTellsThePlugins) {
    struct SStep {
        int32_t argument;  // 0 off, 1 on, 2 turns over
        bool shown;
        const char* heard;
    };
    const SStep steps[] = {{1, true, "notify 70=1;"},  {1, true, ""},  {2, false, "notify 70=0;"},
                           {0, false, ""},             {2, true, "notify 70=1;"}};
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CPluginDll* plugin = program.Plugins().FindById("qvtest (Debug)");
        CImagePanel* panel = ShownHungCtPanel(program);
        if (plugin == nullptr || panel == nullptr) {
            ADD_FAILURE() << "the debug plug-in is loaded and the CT hung";
            return true;
        }
        CTQSystemItem* variable = program.App().CommandManager()->GetVariable(kScoutOverlayItem);
        if (variable == nullptr) {
            ADD_FAILURE() << "the switch's item";
            return true;
        }
        EXPECT_EQ(variable->GetValue(), 0) << "off at first";
        // The CT shows itself as its scout inset, as a stored layout's panel
        // line asks; with the switch off the inset stays hidden.
        panel->SetPipFromFirstView(0.25f);
        panel->Refresh(true);
        PaintAll();
        CTileView* inset = panel->GetPipView();
        if (inset == nullptr) {
            ADD_FAILURE() << "the panel has its inset";
            return true;
        }
        EXPECT_FALSE(IsWindowVisible(inset->GetSafeHwnd()));
        RECT r{};
        GetWindowRect(inset->GetSafeHwnd(), &r);
        const POINT edge{r.left, (r.top + r.bottom) / 2};
        const auto edgeColour = [&] {
            PaintAll();
            auto screen = CaptureScreen();
            return screen ? screen->Pixel(edge.x, edge.y) & 0xFFFFFF : 0u;
        };
        EXPECT_NE(edgeColour(), 0x585858u) << "no inset frame on the screen";
        int index = 0;
        for (const SStep& step : steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            const std::string before = ReportOf(*plugin);
            EXPECT_EQ(RunWithInt(*program.App().Commands(), "SetScoutOverlay", step.argument), 0);
            const std::string after = ReportOf(*plugin);
            EXPECT_EQ(after.substr(std::min(before.size(), after.size())), step.heard);
            EXPECT_EQ(variable->GetValue(), step.shown ? 1 : 0);
            EXPECT_EQ(IsWindowVisible(inset->GetSafeHwnd()) != FALSE, step.shown);
            const uint32_t colour = edgeColour();
            if (step.shown) EXPECT_EQ(colour, 0x585858u) << "the inset's frame";
            else EXPECT_NE(colour, 0x585858u) << "the inset is gone from the screen";
            if (index == 1) SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("scout-overlay-on"));
            if (index == 3) SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("scout-overlay-off"));
        }
        ++checked;
        return true;
    };
    const SViewerRun run = RunWithDebugPlugin(hooks, EUntil::Loaded);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// The first stored pixel value of the sample file of that instance, as the
// file holds it (signed or not); INT32_MIN when no file has it.
int32_t StoredFirstValueOfSample(const std::string& sopInstanceUid) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(QV_BUILT_SAMPLES) / "DICOM", ec)) {
        if (!entry.is_regular_file()) continue;
        DcmFileFormat file;
        if (file.loadFile(entry.path().c_str()).bad()) continue;
        DcmDataset& ds = *file.getDataset();
        OFString uid;
        if (ds.findAndGetOFString(DCM_SOPInstanceUID, uid).bad() || uid.c_str() != sopInstanceUid) continue;
        Uint16 allocated = 0, representation = 0;
        ds.findAndGetUint16(DCM_BitsAllocated, allocated);
        ds.findAndGetUint16(DCM_PixelRepresentation, representation);
        if (allocated == 16) {
            const Uint16* words = nullptr;
            if (ds.findAndGetUint16Array(DCM_PixelData, words).bad() || !words) return INT32_MIN;
            return representation ? int32_t(int16_t(words[0])) : int32_t(words[0]);
        }
        const Uint8* bytes = nullptr;
        if (ds.findAndGetUint8Array(DCM_PixelData, bytes).bad() || !bytes) return INT32_MIN;
        return bytes[0];
    }
    return INT32_MIN;
}

// The plug-in's Extensions item "Report image panel" with an image panel
// active (the user clicked its view): what the plug-in reads through the
// API is what the program shows (the views, the first view's image, its
// window and level and its series' range, its first stored value through a
// loan of the pixels, given back: the file's first stored value less the
// image's smallest, which in the sample CT is not 0); the lung window (1500 around -600) it sets reaches
// every tile of the panel and changes the pictures on the screen.
TEST_F(PluginProgramTest, ItReadsTheActiveImagePanelAsShownAndItsWindowReachesTheTiles) {
    CPostedSteps s;
    SPanelOpening o;
    CPluginDll*& plugin = o.plugin;
    CImagePanel*& panel = o.panel;
    std::string report, imageId, presetName;
    int views = -1, firstValue = -1, widthBefore = 0, levelBefore = 0;
    int32_t storedFirst = INT32_MIN, smallest = 0;
    size_t changedPixels = 0;
    std::vector<std::pair<double, double>> tileWindows;
    std::vector<uint32_t> before;
    RECT area{};
    auto panelPixels = [&](CProgram& program) {
        const HWND frame = program.Frames().MasterFrameWindow();
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        RECT f{};
        GetWindowRect(frame, &f);
        GetWindowRect(panel->GetSafeHwnd(), &area);
        std::vector<uint32_t> pixels;
        if (auto surface = GetWindowSurface(frame))
            for (int y = area.top; y < area.bottom; y += 2)
                for (int x = area.left; x < area.right; x += 2) pixels.push_back(surface->Pixel(x - f.left, y - f.top) & 0xFFFFFF);
        return pixels;
    };
    OpenItemOnPanel(s, o, 10, "panels ", [&](CProgram& program) {
        CTileImg* tile = panel->GetFirstViewTile();
        ASSERT_TRUE(tile && tile->GetImage());
        views = static_cast<int>(panel->GetViews().size());
        imageId = tile->GetImage()->GetImageId();
        storedFirst = StoredFirstValueOfSample(tile->GetImage()->GetSopInstanceUid());
        smallest = tile->GetImage()->GetMinimum();
        widthBefore = static_cast<int>(tile->GetLight().width);
        levelBefore = static_cast<int>(tile->GetLight().centre);
        presetName = tile->GetLight().name;
        // The first stored value, as the pixel object holds it.
        IImagePixels* pixels = tile->GetImage()->GetPixelObject();
        IImagePixels::SBuffer buffer;
        if (pixels && pixels->LockPixels(buffer)) {
            firstValue = buffer.pixelKind == 2 ? *reinterpret_cast<const uint16_t*>(buffer.data) : buffer.data[0];
            pixels->UnlockPixels();
        }
        before = panelPixels(program);
        SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-panel-before"));
    });
    s.steps.insert(s.steps.end(), {
        [&](CProgram& program) {
            report = ReportOf(*plugin);
            for (CTileImg* tile : panel->GetTiles())
                if (tile) tileWindows.emplace_back(tile->GetLight().width, tile->GetLight().centre);
            const std::vector<uint32_t> after = panelPixels(program);
            for (size_t i = 0; i < std::min(after.size(), before.size()); ++i) changedPixels += after[i] != before[i];
            SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-panel-window-level"));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    });
    s.waits.resize(s.steps.size());
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    const size_t at = report.find("panels ");
    ASSERT_NE(at, std::string::npos) << report;
    const std::string panels = report.substr(at, report.find(';', at) - at);
    EXPECT_EQ(panels.rfind("panels active=yes views=" + std::to_string(views) + " ownPanel=1 place=yes activeView=0 past=none image=" +
                               imageId + " orientation=",
                           0),
              0u)
        << panels;
    EXPECT_NE(panels.find(" kept=1 cleared=1 short=77 wl=" + std::to_string(widthBefore) + "/" + std::to_string(levelBefore) +
                          " inv=0 preset=" + presetName + " series="),
              std::string::npos)
        << panels;
    EXPECT_NE(panels.find(" initial=Initial"), std::string::npos) << panels;
    EXPECT_NE(panels.find(" position=2 orient=2 spacing=1/"), std::string::npos) << panels;
    EXPECT_NE(panels.find(" unit=mm complete="), std::string::npos) << panels;
    ASSERT_GE(firstValue, 0) << "the test read the first value";
    EXPECT_NE(panels.find(" lock=1 first=" + std::to_string(firstValue) + " min=" + std::to_string(smallest) +
                          " lockBogus=0 after=1500/-600 bogus=0"),
              std::string::npos)
        << panels;
    // What the exported header promises of a loan, against the file itself.
    ASSERT_NE(storedFirst, INT32_MIN) << "the shown image's sample file";
    EXPECT_NE(smallest, 0) << "a fixture whose smallest stored value is not 0";
    EXPECT_EQ(firstValue + smallest, storedFirst) << "the loan's value plus the smallest is the stored value";
    ASSERT_FALSE(tileWindows.empty());
    for (const auto& [width, level] : tileWindows) {
        EXPECT_DOUBLE_EQ(width, 1500.0);
        EXPECT_DOUBLE_EQ(level, -600.0);
    }
    EXPECT_GT(changedPixels, before.size() / 20) << "the new window shows on the screen";
}

// Extensions ▸ "Make new image" with an image panel active: the plug-in
// makes a capture of the panel's first image with its own pixels (a ramp),
// gives it a new series with a window as decimal texts and a description,
// builds a code sequence item by item (a comment added and removed), and
// adds it; the study then holds that series with the image, whose file
// DCMTK reads back with the values the plug-in wrote and whose pixels are
// the ramp; the image names the plug-in as its creator. A second add is
// refused with its reason and an unknown file finds nothing. Its "Delete new
// image" takes the image and its series out again; another plug-in's
// delete does not.
TEST_F(PluginProgramTest, ItsNewImageJoinsTheStudyInASeriesOfItsOwn) {
    CPostedSteps s;
    SPanelOpening o;
    CPluginDll*& plugin = o.plugin;
    CTQMenu*& extensions = o.extensions;
    std::string report, newId, description, centre, width, creator;
    std::vector<std::string> codes;
    bool hasComment = true;
    size_t groupsBefore = 0, groupsAfter = 0, afterDelete = 0;
    bool goneFromViewer = false;
    int firstValue = -1, lastValue = -1, columns = 0;
    auto groupCount = [](CProgram& program) {
        size_t n = 0;
        if (CDicomDoc* document = program.Documents().Manager().CurrentDocument())
            for (CDcvStudy* study : document->Studies()) n += study->Groups().size();
        return n;
    };
    OpenItemOnPanel(s, o, 11, "newfile", [&](CProgram& program) {
        groupsBefore = groupCount(program);
    });
    s.steps.insert(s.steps.end(), {
        [&](CProgram& program) {
            report = ReportOf(*plugin);
            groupsAfter = groupCount(program);
            const size_t at = report.find(" added=");
            ASSERT_NE(at, std::string::npos) << report;
            newId = report.substr(at + 7, report.find(' ', at + 7) - at - 7);
            CDcvImage* image = program.PanelHost()->FindImageById(newId);
            ASSERT_NE(image, nullptr) << newId;
            auto* group = dynamic_cast<CDcvGroup*>(image->GetGroup());
            ASSERT_NE(group, nullptr);
            description = group->seriesDescription;
            creator = ImageCreator(image).value_or("(none)");
            ASSERT_TRUE(image->GetFileHolder() && image->GetFileHolder()->Dataset());
            OFString text;
            if (image->GetFileHolder()->Dataset()->findAndGetOFString(DCM_WindowCenter, text).good()) centre = text.c_str();
            if (image->GetFileHolder()->Dataset()->findAndGetOFString(DCM_WindowWidth, text).good()) width = text.c_str();
            // The sequence the plug-in built: two items with the code, no comment.
            DcmDataset* dataset = image->GetFileHolder()->Dataset();
            for (unsigned long i = 0; i < 3; ++i) {
                DcmItem* item = nullptr;
                if (dataset->findAndGetSequenceItem(DcmTagKey(0x0008, 0x9215), item, static_cast<signed long>(i)).bad()) break;
                OFString value;
                codes.push_back(item->findAndGetOFString(DcmTagKey(0x0008, 0x0100), value).good() ? value.c_str() : "(none)");
            }
            hasComment = dataset->tagExists(DCM_ImageComments);
            columns = image->GetColumns();
            IImagePixels* pixels = image->GetPixelObject();
            IImagePixels::SBuffer buffer;
            if (pixels && pixels->LockPixels(buffer)) {
                firstValue = buffer.data[0];
                lastValue = buffer.width > 0 ? buffer.data[buffer.width - 1] : -1;
                pixels->UnlockPixels();
            }
            program.Frames().RefreshThumbnails();
            SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-new-image"));
            extensions = OpenExtensions(program);
            ASSERT_NE(extensions, nullptr);
        },
        // "Delete new image": only its own plug-in's delete takes it.
        [&](CProgram&) {
            ASSERT_TRUE(ClickExtensionsItem(*extensions, HostOf(*plugin, 13))) << "\"Delete new image\" under Extensions";
        },
        [&](CProgram& program) {
            report = ReportOf(*plugin);
            afterDelete = groupCount(program);
            goneFromViewer = program.PanelHost()->FindImageById(newId) == nullptr;
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    });
    s.waits.resize(s.steps.size());
    s.waits[4] = [&] { return extensions->IsOpen() && extensions->GetMenuBody() != nullptr; };
    s.waits[5] = [&] { return plugin && ReportOf(*plugin).find("deleted ") != std::string::npos; };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    EXPECT_NE(report.find("newfile unknownPlugin=0 badKind=0 made=1 walk=scqinedkrb freed=yes added="), std::string::npos) << report;
    EXPECT_EQ(codes, (std::vector<std::string>{"113076", "113076"})) << "the items as the plug-in built them";
    EXPECT_FALSE(hasComment) << "the comment it removed";
    EXPECT_NE(report.find(" error=[] can=1 other=0 sourceCan=0 group=yes size="), std::string::npos) << report;
    EXPECT_NE(report.find(" again=null [hFile already added to the viewer] bogus=null[];"), std::string::npos)
        << "an unknown file adds nothing (its buffer emptied): " << report;
    EXPECT_EQ(groupsAfter, groupsBefore + 1) << "a series of its own";
    EXPECT_EQ(description, "Plugin result");
    EXPECT_EQ(centre, "40.000000");
    EXPECT_EQ(width, "400.000000");
    EXPECT_EQ(creator, "qvtest (Debug)");
    EXPECT_NE(report.find("deleted kept=1 after=0;"), std::string::npos)
        << "another plug-in's delete leaves the image, its own takes it: " << report;
    EXPECT_TRUE(goneFromViewer) << "no look-up finds the deleted image";
    EXPECT_EQ(afterDelete, groupsBefore) << "its series left the study with it";
    EXPECT_GT(columns, 1);
    EXPECT_EQ(firstValue, 0) << "the ramp starts black";
    EXPECT_EQ(lastValue, 255) << "and ends white";
}

// The plug-in's view in the active cell asks for full screen (its item
// "Full screen view", run as its menu entry runs it): its cell's container
// covers the whole monitor of its page and says so; asked again, it is back
// on its cell's rectangle; a window of no container changes nothing.
TEST_F(PluginProgramTest, ItsViewGoesFullScreenAndBackToItsCell) {
    CPostedSteps s;
    CTQMenu* extensions = nullptr;
    CPluginDll* plugin = nullptr;
    CPluginContainer* container = nullptr;
    std::string reportOn, reportOff;
    RECT cellRect{}, fullRect{}, backRect{}, monitor{};
    bool fullFlag = false, backFlag = true;
    uint32_t fullColour = 0;
    auto runItem = [&](CProgram& program) {
        Corvane::ICommand* item = program.App().Commands()->FindByName("PluginCmd_qv_test_plugin_debug_C");
        ASSERT_NE(item, nullptr) << "the plug-in's \"Full screen view\" command";
        item->Run(nullptr);
    };
    s.steps = {
        [&](CProgram& program) {
            plugin = program.Plugins().FindById("qvtest (Debug)");
            ASSERT_NE(plugin, nullptr);
            extensions = OpenExtensions(program);
            ASSERT_NE(extensions, nullptr);
        },
        [&](CProgram&) { ASSERT_TRUE(ClickExtensionsItem(*extensions, HostOf(*plugin, 4))) << "\"Open test view\""; },
        [&](CProgram& program) {
            CGridCell* cell = ActiveCell(program);
            ASSERT_NE(cell, nullptr);
            container = dynamic_cast<CPluginContainer*>(cell->GetContent());
            ASSERT_NE(container, nullptr);
            GetWindowRect(container->GetSafeHwnd(), &cellRect);
            SMonitorInfo info{};
            GetMonitorInfo(MonitorFromWindow(program.Frames().MasterFrameWindow(), MONITOR_DEFAULTTONEAREST), &info);
            monitor = info.rcMonitor;
            runItem(program);
        },
        [&](CProgram& program) {
            reportOn = ReportOf(*plugin);
            fullFlag = container->IsPanelMaximized();
            GetWindowRect(container->GetSafeHwnd(), &fullRect);
            SaveScreenPng(Picture("plugin-view-full-screen"));
            fullColour = CentreColour(program, container->PluginWindow());
            runItem(program);
        },
        [&](CProgram& program) {
            reportOff = ReportOf(*plugin);
            backFlag = container->IsPanelMaximized();
            GetWindowRect(container->GetSafeHwnd(), &backRect);
            SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-view-full-screen-back"));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.waits.resize(s.steps.size());
    s.waits[1] = [&] { return extensions->IsOpen() && extensions->GetMenuBody() != nullptr; };
    s.waits[2] = [&] { return plugin && ReportOf(*plugin).find("create 4;") != std::string::npos; };
    s.waits[3] = [&] { return ReportOf(*plugin).find("full ") != std::string::npos; };
    s.waits[4] = [&] { return ReportOf(*plugin).find("full 1->") != std::string::npos; };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    EXPECT_NE(reportOn.find("full 0->1 same=1 none=0;"), std::string::npos) << reportOn;
    EXPECT_NE(reportOff.find("full 1->0 same=0 none=0;"), std::string::npos) << reportOff;
    EXPECT_TRUE(fullFlag);
    EXPECT_EQ(fullRect.right - fullRect.left, monitor.right - monitor.left) << "the whole monitor's width";
    EXPECT_EQ(fullRect.bottom - fullRect.top, monitor.bottom - monitor.top) << "and height";
    EXPECT_GT(fullRect.right - fullRect.left, cellRect.right - cellRect.left);
    EXPECT_EQ(fullColour, 0x1E78C8u) << std::hex << "the view shows on the whole monitor: " << fullColour;
    EXPECT_FALSE(backFlag);
    EXPECT_EQ(backRect.left, cellRect.left);
    EXPECT_EQ(backRect.top, cellRect.top);
    EXPECT_EQ(backRect.right, cellRect.right);
    EXPECT_EQ(backRect.bottom, cellRect.bottom);
}

namespace plugin_program {

// What the plug-in heard of complete images: their IDs, in order.
std::vector<std::string> ReadyImagesOf(CPluginDll& plugin) {
    using ReadyFn = const char* (*)();
    auto ready = reinterpret_cast<ReadyFn>(dlsym(plugin.Module(), "QVPluginTestReadyImages"));
    std::vector<std::string> ids;
    std::string text = ready ? ready() : "";
    for (size_t at = 0, end; (end = text.find(';', at)) != std::string::npos; at = end + 1) ids.push_back(text.substr(at, end - at));
    return ids;
}

// The text of the report's group that starts with `head`, to its ';'.
std::string GroupOf(const std::string& report, const std::string& head) {
    const size_t at = report.rfind(head);
    return at == std::string::npos ? std::string() : report.substr(at, report.find(';', at) - at);
}

}  // namespace plugin_program

// Extensions ▸ "Image state and quality" with an image panel active: the
// plug-in reads the rate of the panel's first image as 1 over the ratio of
// its transfer, sets its state to 3 (each tile showing it takes the state's
// flags; made-up IDs change nothing), writes pixels of its own through
// the renderer's exported pixel writers and asks for the registration of
// the image's frame of reference. Each complete image of the
// document reached the plug-in as it arrived, once, none of them lossy.
TEST_F(PluginProgramTest, ItSetsAnImagesStateReadsItsQualityAndHearsItsCompleteImages) {
    CPostedSteps s;
    SPanelOpening o;
    CPluginDll*& plugin = o.plugin;
    CImagePanel*& panel = o.panel;
    CDcvImage* image = nullptr;
    std::string report, imageId;
    double ratio = 0;
    std::vector<int> tileFlags;
    int stateAfter = -1;
    std::vector<std::string> ready;
    std::vector<std::string> readyUnknownOrLossy;
    OpenItemOnPanel(s, o, 14, "state ", [&](CProgram&) {
        image = panel->GetFirstViewTile()->GetImage();
        ASSERT_NE(image, nullptr);
        imageId = image->GetImageId();
        ratio = image->GetCompressionRatio();
    }, {}, [&] {
        // The image's last stage is in (its transfer reported its ratio).
        CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
        return tile && tile->GetImage() && tile->IsImageComplete();
    });
    s.steps.insert(s.steps.end(), {
        [&](CProgram& program) {
            report = ReportOf(*plugin);
            stateAfter = image->GetImageState();
            for (CTileImg* tile : panel->GetTiles())
                if (tile && tile->GetImage() == image) tileFlags.push_back(tile->GetStateFlags());
            ready = ReadyImagesOf(*plugin);
            for (const std::string& id : ready) {
                CDcvImage* found = program.PanelHost()->FindImageById(id);
                if (!found || found->IsLossy()) readyUnknownOrLossy.push_back(id);
            }
            SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-image-state"));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    });
    s.waits.resize(s.steps.size());
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    const std::string state = GroupOf(report, "state image=");
    ASSERT_EQ(state.rfind("state image=" + imageId + " rate=", 0), 0u) << report;
    const double rate = std::stod(state.substr(state.find(" rate=") + 6));
    EXPECT_GT(ratio, 0.0) << "the transfer reported its ratio";
    EXPECT_NEAR(rate, ratio > 0 ? 1.0 / ratio : 0.0, 1e-8) << state;
    EXPECT_NE(state.find(" bogusRate=0.000000"), std::string::npos) << state;
    // Alpha 0x40 from the sample, then the grey level 191 blended in by it:
    // (100 * 191 + 191 * 64) >> 8; the colour word's bytes; the dim.
    EXPECT_NE(state.find(" blend=122,122,122,64 set=10,20,30,11 dim=254,0,127,9"), std::string::npos) << state;
    // Its frame of reference onto itself, and to a frame the document has
    // no registration for.
    EXPECT_NE(state.find(" frame=yes reg=1/4 unit=1 x=1,0,0->1,0,0 short=0/4/9 none=0"), std::string::npos) << state;
    EXPECT_EQ(stateAfter, 3);
    ASSERT_FALSE(tileFlags.empty()) << "the panel shows the image";
    for (int flags : tileFlags) EXPECT_EQ(flags, 0x10);
    // The images it heard of: the shown one among them, each once.
    EXPECT_NE(std::find(ready.begin(), ready.end(), imageId), ready.end()) << imageId;
    std::vector<std::string> sorted = ready;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an image heard of twice";
    EXPECT_TRUE(readyUnknownOrLossy.empty()) << readyUnknownOrLossy.front();
}

// Extensions ▸ "Make presentation state" with an image panel active: the
// plug-in has the viewer write a presentation state of the panel's first
// image (the viewer makes its UID; a UID of an image is not used; wrong
// references and unknown images make none; an empty ID takes the
// document's first image) and adds it: the study then holds the state,
// which shows that image, and its file, read back by DCMTK, is a
// grayscale presentation state naming the image, the plug-in as its
// device and carrying the plug-in's private text.
TEST_F(PluginProgramTest, ItsPresentationStateJoinsTheStudyAsTheViewerWritesIt) {
    CPostedSteps s;
    SPanelOpening o;
    CPluginDll*& plugin = o.plugin;
    CImagePanel*& panel = o.panel;
    CDcvImage* image = nullptr;
    std::string report, stateUid, label, fileBytes, user, imageSop, imageSeries;
    bool showsImage = false;
    size_t statesBefore = 0, statesAfter = 0;
    auto stateCount = [](CProgram& program) {
        size_t n = 0;
        if (CDicomDoc* document = program.Documents().Manager().CurrentDocument())
            for (CDcvStudy* study : document->Studies()) n += study->PresentationStates().size();
        return n;
    };
    OpenItemOnPanel(s, o, 15, "pstate ", [&](CProgram& program) {
        image = panel->GetFirstViewTile()->GetImage();
        ASSERT_NE(image, nullptr);
        statesBefore = stateCount(program);
        user = program.Connection().UserName();
        imageSop = image->GetSopInstanceUid();
        if (auto* series = dynamic_cast<CDcvGroup*>(image->GetGroup())) imageSeries = series->seriesInstanceUid;
    });
    s.steps.insert(s.steps.end(), {
        [&](CProgram& program) {
            report = ReportOf(*plugin);
            statesAfter = stateCount(program);
            const std::string group = GroupOf(report, "pstate ");
            const size_t at = group.find(" stateUid=");
            ASSERT_NE(at, std::string::npos) << report;
            stateUid = group.substr(at + 10);
            auto* series = dynamic_cast<CDcvGroup*>(image->GetGroup());
            ASSERT_TRUE(series && series->study);
            CPSData* state = series->study->FindPresentationStateByInstanceUID(stateUid);
            ASSERT_NE(state, nullptr) << stateUid;
            label = state->label;
            const std::vector<CDcvImage*> shown = state->ShownImages();
            showsImage = std::find(shown.begin(), shown.end(), image) != shown.end();
            fileBytes = state->ReadFileBytes();
            program.Frames().RefreshThumbnails();
            SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-presentation-state"));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    });
    s.waits.resize(s.steps.size());
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    EXPECT_NE(report.find("pstate made=1 uid=yes second=1 imageUidKept=0 distinct=1 refused=yes first=1 added=[] error=[]"
                          " again=null [hFile already added to the viewer] stateUid="),
              std::string::npos)
        << report;
    EXPECT_EQ(statesAfter, statesBefore + 1) << "one state joined the study";
    EXPECT_NE(label.find("PLUGIN STATE"), std::string::npos) << label;
    EXPECT_TRUE(showsImage) << "the state shows the panel's image";
    // The file as DCMTK reads it.
    ASSERT_FALSE(fileBytes.empty());
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("qv-plugin-state-" + stateUid + ".dcm");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(fileBytes.data(), static_cast<std::streamsize>(fileBytes.size()));
    }
    DcmFileFormat file;
    const OFCondition read = file.loadFile(path.c_str());
    std::filesystem::remove(path);
    ASSERT_TRUE(read.good()) << read.text();
    DcmDataset& dataset = *file.getDataset();
    auto text = [&](DcmItem& item, const DcmTagKey& tag) {
        OFString value;
        return item.findAndGetOFString(tag, value).good() ? std::string(value.c_str()) : std::string("(none)");
    };
    EXPECT_EQ(text(dataset, DCM_SOPClassUID), "1.2.840.10008.5.1.4.1.1.11.1");
    EXPECT_EQ(text(dataset, DCM_SOPInstanceUID), stateUid);
    EXPECT_EQ(text(dataset, DCM_Modality), "PR");
    EXPECT_EQ(text(dataset, DCM_ContentLabel), "PLUGIN STATE");
    EXPECT_EQ(text(dataset, DCM_SecondaryCaptureDeviceManufacturer), "Test plug-in (Debug)");
    EXPECT_EQ(text(dataset, DCM_SecondaryCaptureDeviceManufacturerModelName), "qvtest (Debug)");
    EXPECT_EQ(text(dataset, DCM_ContentCreatorName), user);
    DcmItem* seriesItem = nullptr;
    DcmItem* imageItem = nullptr;
    ASSERT_TRUE(dataset.findAndGetSequenceItem(DCM_ReferencedSeriesSequence, seriesItem, 0).good());
    EXPECT_EQ(text(*seriesItem, DCM_SeriesInstanceUID), imageSeries);
    ASSERT_TRUE(seriesItem->findAndGetSequenceItem(DCM_ReferencedImageSequence, imageItem, 0).good());
    EXPECT_EQ(text(*imageItem, DCM_ReferencedSOPInstanceUID), imageSop);
    CQVPrivateBlock block(&dataset);
    DcmElement* privateText = nullptr;
    ASSERT_TRUE(block.FindAndGetElement(QVElement::kPluginState, privateText, false).good());
    Uint8* bytes = nullptr;
    ASSERT_TRUE(privateText->getUint8Array(bytes).good());
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes), "plugin private text");
}

// Extensions ▸ "Keep options": the plug-in's options land in the viewer's
// settings under its ID, the section's blank an underscore, and read back
// as written; the one it deleted is gone from the tree; another plug-in's
// ID reads its defaults and writes nothing.
TEST_F(PluginProgramTest, ItKeepsItsOptionsInTheViewersSettings) {
    CPostedSteps s;
    SPanelOpening o;
    CPluginDll*& plugin = o.plugin;
    std::string report, storedName;
    int32_t storedWidth = -1, storedMask = -1;
    bool temporaryGone = false, otherGone = false;
    const std::string root = "Plugins/qvtest_(Debug)";
    OpenItem(s, o, 16, "profile ");
    s.steps.insert(s.steps.end(), {
        [&](CProgram& program) {
            report = ReportOf(*plugin);
            CPropertyManager& settings = program.App().Settings();
            settings.GetInt(root + "/Export_Size/Width", storedWidth, false);
            settings.GetInt(root + "/Export_Size/Mask", storedMask, false);
            settings.GetString(root + "/Export_Size/Name", storedName, false);
            temporaryGone = !settings.Exists(root + "/Flags/Temporary");
            otherGone = !settings.Exists("Plugins/nobody");
            settings.Remove(root);  // the tree the test changed, as it was
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    });
    s.waits.resize(s.steps.size());
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    EXPECT_NE(report.find("profile wrote=4 width=640 mask=48879 name=lung view temporary=1/-1 missing=[] other=fallback/0/7;"),
              std::string::npos)
        << report;
    EXPECT_EQ(storedWidth, 640);
    EXPECT_EQ(storedMask, 0xBEEF);
    EXPECT_EQ(storedName, "lung view");
    EXPECT_TRUE(temporaryGone);
    EXPECT_TRUE(otherGone);
}

// Extensions ▸ "Wait for images" with the mammogram's panel active while
// the archive holds its frames back: the plug-in has a record for each
// image of the panel's views still downloading, and one more that it
// removes again; nothing runs until the frames come, then each waiting
// record's function runs once, and the removed one's never.
TEST_F(PluginProgramTest, ItsImageDoneFunctionsRunOnceEachWhenTheirDownloadsEnd) {
    Archive().SetHeadersOnly(true);
    Archive().HoldReplies("/cases/frame.jsp");
    SReleaseHeldAtEnd release{Archive()};
    CPostedSteps s;
    CTQMenu* extensions = nullptr;
    CPluginDll* plugin = nullptr;
    std::string waited, after, latest;
    int records = 0;
    CTileImg* watched = nullptr;
    // The functions that ran after the waiting began (a complete image's
    // runs during its add, before the plug-in's own line).
    auto doneAfterWait = [&](const std::string& report) {
        std::vector<std::string> ids;
        const size_t from = report.find("wait records=");
        if (from == std::string::npos) return ids;
        for (size_t at = report.find("done ", from); at != std::string::npos; at = report.find("done ", at + 1))
            ids.push_back(report.substr(at + 5, report.find(';', at) - at - 5));
        return ids;
    };
    s.steps = {
        [&](CProgram& program) {
            plugin = program.Plugins().FindById("qvtest (Debug)");
            ASSERT_NE(plugin, nullptr);
            CImagePanel* panel = ActivateMammogramPanel(program);
            ASSERT_NE(panel, nullptr) << "the mammogram's panel";
            CTileImg* tile = panel->GetFirstViewTile();
            ASSERT_TRUE(tile && !tile->IsImageComplete()) << "its pixels are held back";
            watched = tile;
            extensions = OpenExtensions(program);
            ASSERT_NE(extensions, nullptr);
        },
        [&](CProgram&) { ASSERT_TRUE(ClickExtensionsItem(*extensions, HostOf(*plugin, 17))) << "\"Wait for images\""; },
        [&](CProgram&) {
            waited = ReportOf(*plugin);
            const std::string group = GroupOf(waited, "wait records=");
            ASSERT_FALSE(group.empty()) << waited;
            records = std::stoi(group.substr(13));
            EXPECT_TRUE(doneAfterWait(waited).empty()) << "nothing ran while the frames are held";
            EXPECT_EQ(PluginImageDoneCallbackCount(), size_t(records));
            Archive().ReleaseHeld();
        },
        [&](CProgram& program) {
            after = ReportOf(*plugin);
            SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-images-done"));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.waits.resize(s.steps.size());
    s.waits[1] = [&] { return extensions->IsOpen() && extensions->GetMenuBody() != nullptr; };
    s.waits[2] = [&] { return plugin && ReportOf(*plugin).find("wait records=") != std::string::npos; };
    s.waits[3] = [&] {
        latest = ReportOf(*plugin);
        return records > 0 && int(doneAfterWait(latest).size()) >= records && PluginImageDoneCallbackCount() == 0;
    };
    s.explain = [&] {
        return "frames served " + std::to_string(Archive().Count(EFixtureKind::Wavelet)) + ", records " +
               std::to_string(PluginImageDoneCallbackCount()) + ", the mammogram " +
               (watched && watched->IsImageComplete() ? "complete" : "incomplete");
    };
    SProgramOptions byHttp;
    byHttp.streaming = 0;
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s, "pending.qvs", byHttp)) << latest;
    EXPECT_GT(records, 0) << waited;
    EXPECT_NE(waited.find(" immediate=0 removed=1 bogus=0;"), std::string::npos) << waited;
    // Each waiting record once; the removed one never (one more per image).
    std::vector<std::string> done = doneAfterWait(after);
    EXPECT_EQ(int(done.size()), records) << after;
}

// Extensions ▸ "Run tasks": the plug-in's three tasks run on the viewer's
// workers (a null function starts none): one draws through the renderer
// there and finds the user-interface exports answering neutrally, one reads
// its state word, one runs until Extensions ▸ "Stop task" stops it; a stop
// on a made-up handle does nothing, and every task is gone afterwards.
TEST_F(PluginProgramTest, ItsTasksRunOnTheViewersWorkersUntilItStopsThem) {
    CPostedSteps s;
    SPanelOpening o;
    std::string started, stopped;
    size_t tasksAfter = 99;
    auto heard = [&](const char* text) { return o.plugin && ReportOf(*o.plugin).find(text) != std::string::npos; };
    OpenItem(s, o, 18, "task started;");
    s.steps.push_back([&](CProgram& program) {
        started = ReportOf(*o.plugin);
        EXPECT_GE(PluginTaskCount(), 1u) << "the long task runs";
        o.extensions = OpenExtensions(program);
        ASSERT_NE(o.extensions, nullptr);
    });
    s.steps.push_back([&](CProgram&) { ASSERT_TRUE(ClickExtensionsItem(*o.extensions, HostOf(*o.plugin, 19))) << "\"Stop task\""; });
    s.steps.push_back([&](CProgram& program) {
        stopped = ReportOf(*o.plugin);
        tasksAfter = PluginTaskCount();
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    s.waits[2] = [&] { return heard("task started;") && heard("task computed") && heard("taskex "); };
    s.waits[3] = [&] { return o.extensions->IsOpen() && o.extensions->GetMenuBody() != nullptr; };
    s.waits[4] = [&] { return heard("task stopped;") && PluginTaskCount() == 0; };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    EXPECT_NE(started.find("tasks null=none started=3;"), std::string::npos) << started;
    // The inverted table's entry for the first value; no study on a worker.
    EXPECT_NE(started.find("task computed data=42 drawn=1 first=254 studies=0 stop=0;"), std::string::npos) << started;
    EXPECT_NE(started.find("taskex state=0;"), std::string::npos) << started;
    EXPECT_EQ(started.find("task stopped;"), std::string::npos) << "not before its stop: " << started;
    EXPECT_NE(stopped.find("stop 1 bogus=1 null=0;"), std::string::npos) << stopped;
    EXPECT_EQ(tasksAfter, 0u);
}

// Extensions ▸ "One cell view": the active page becomes one cell showing
// the plug-in's view (another plug-in's ID changes nothing first).
TEST_F(PluginProgramTest, ItsOneCellViewTakesTheWholePage) {
    CPostedSteps s;
    SPanelOpening o;
    size_t cellsBefore = 0, cellsAfter = 0;
    bool inCellZero = false;
    uint32_t colour = 0;
    OpenItem(s, o, 20, "create 4;", [&](CProgram& program) {
        CGridCell* active = ActiveCell(program);
        ASSERT_TRUE(active && active->GetPage());
        cellsBefore = active->GetPage()->Cells().size();
    });
    s.steps.insert(s.steps.end(), {
        [&](CProgram& program) {
            CPluginContainer* container = CPluginContainer::Live().empty() ? nullptr : CPluginContainer::Live().front();
            ASSERT_NE(container, nullptr);
            CGridPage* page = nullptr;
            program.Frames().Collection().ForEachCell([&](CGridCell& cell) {
                if (cell.GetContent() == container) page = cell.GetPage();
            });
            ASSERT_NE(page, nullptr) << "the view is in a cell";
            cellsAfter = page->Cells().size();
            CGridCell* zero = page->FindCellById(0);
            inCellZero = zero && zero->GetContent() == container;
            colour = CentreColour(program, container->PluginWindow());
            SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-one-cell-view"));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    });
    s.waits.resize(s.steps.size());
    s.waits[2] = [&] { return !CPluginContainer::Live().empty(); };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    EXPECT_GT(cellsBefore, 1u) << "the sample's page has several cells";
    EXPECT_EQ(cellsAfter, 1u);
    EXPECT_TRUE(inCellZero);
    EXPECT_EQ(colour, 0x1E78C8u) << std::hex << colour;
}

// Extensions ▸ "Draw active image" with an image panel active: the plug-in
// locks the panel's first image, draws it with the view's window through
// QVImageDraw (a top-down buffer) and QVRenderImage (bottom-up), finds the
// two the same, and shows the picture at its own size in its view in the
// panel's cell: each pixel on the screen is the table's grey of the
// image's value there.
TEST_F(PluginProgramTest, ItDrawsTheActiveImageThroughTheRendererIntoItsView) {
    CPostedSteps s;
    SPanelOpening o;
    std::string imageId, report;
    std::vector<uint8_t> table;
    std::vector<uint16_t> values;
    int columns = 0, rows = 0, kind = 0;
    size_t compared = 0, differing = 0, distinct = 0;
    OpenItemOnPanel(s, o, 21, "draw ", [&](CProgram&) {
        CTileImg* tile = o.panel->GetFirstViewTile();
        imageId = tile->GetImage()->GetImageId();
        // The table as the plug-in asks for it: the view's window.
        void* view = QVGetView(QVGetActiveImagePanel(), 0);
        SPluginWindowLevelDouble light;
        QVGetWindowLevelDouble(view, &light);
        const int bits = QVImageGetInputBits(imageId.c_str());
        uint8_t* made = QVCreateConvertQVTab8Double(light.width, light.level, light.inverted, imageId.c_str(), bits);
        ASSERT_NE(made, nullptr);
        table.assign(made, made + (size_t(1) << std::max(8, bits)));
        QVFree(made);
        IImagePixels* pixels = tile->GetImage()->GetPixelObject();
        IImagePixels::SBuffer buffer;
        ASSERT_TRUE(pixels && pixels->LockPixels(buffer));
        columns = buffer.width, rows = buffer.height, kind = buffer.pixelKind;
        for (int64_t i = 0; i < int64_t(columns) * rows; ++i)
            values.push_back(kind == 2 ? reinterpret_cast<const uint16_t*>(buffer.data)[i] : buffer.data[i]);
        pixels->UnlockPixels();
    });
    s.steps.push_back([&](CProgram& program) {
        report = ReportOf(*o.plugin);
        CPluginContainer* container = CPluginContainer::Active();
        ASSERT_NE(container, nullptr) << report;
        const HWND window = container->PluginWindow();
        const HWND frame = GetAncestor(window, GA_ROOT);
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(frame, Picture("plugin-drawn-image"));
        RECT f{}, w{};
        GetWindowRect(frame, &f);
        GetWindowRect(window, &w);
        auto surface = GetWindowSurface(frame);
        ASSERT_TRUE(surface);
        std::vector<bool> seen(256, false);
        for (int y = 0; y < std::min<int>(rows, w.bottom - w.top); y += 7)
            for (int x = 0; x < std::min<int>(columns, w.right - w.left); x += 7) {
                const uint16_t value = values[size_t(y) * size_t(columns) + size_t(x)];
                ASSERT_LT(value, table.size()) << "a value past the table";
                const uint8_t expected = table[value];
                const uint32_t shown = surface->Pixel(w.left - f.left + x, w.top - f.top + y);
                ++compared;
                if (std::abs(int(shown & 0xFF) - int(expected)) > 1) ++differing;
                if (!seen[expected]) ++distinct, seen[expected] = true;
            }
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    s.waits.back() = [&] { return o.plugin && ReportOf(*o.plugin).find("draw ") != std::string::npos && CPluginContainer::Active(); };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    EXPECT_NE(report.find("draw image=" + imageId + " drawn=1 rendered=11 same=1;"), std::string::npos) << report;
    EXPECT_GT(compared, 1000u);
    EXPECT_EQ(differing, 0u) << "of " << compared;
    EXPECT_GT(distinct, 5u) << "the picture shows the phantom's levels, not a fill";
}

// Extensions ▸ "Make volume" with the hung CT's panel active once its 40
// slices are in: the plug-in's volume of the series holds all of them,
// lowest along the image normal first, each slice the image's values over
// the volume's smallest; three images make none, and a record that is no
// volume is left alone.
TEST_F(PluginProgramTest, ItMakesAVolumeOfTheActiveSeries) {
    CPostedSteps s;
    SPanelOpening o;
    std::string report, lowest;
    std::vector<CDcvImage*> series;
    auto allIn = [&] {
        if (series.empty()) return false;
        for (CDcvImage* image : series)
            if (image->GetCompletionRate() < 100.0) return false;
        return true;
    };
    auto choose = [&](CProgram& program) -> CImagePanel* {
        CGridCell* cell = nullptr;
        CImagePanel* panel = HungCtPanel(program, &cell);
        if (!panel || !panel->GetFirstView()) return nullptr;
        CTileImg* tile = panel->GetFirstViewTile();
        auto* group = tile && tile->GetImage() ? dynamic_cast<CDcvGroup*>(tile->GetImage()->GetGroup()) : nullptr;
        if (group)
            for (int i = 0; i < QVGetImageCount(group); ++i)
                if (char* id = QVGetGroupImageID(group, i)) {
                    if (CDcvImage* image = program.PanelHost()->FindImageById(id)) series.push_back(image);
                    QVFree(id);
                }
        Click(panel->GetFirstView()->GetSafeHwnd());
        return panel;
    };
    OpenItemOnPanel(s, o, 22, "volume ", [&](CProgram&) {
        double low = HUGE_VAL;
        for (CDcvImage* image : series) {
            const Vector3& p = image->GetPosition();
            const Vector3& n = image->GetNormal();
            const double along = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
            if (along < low) low = along, lowest = image->GetImageId();
        }
    }, choose, allIn);
    int columns = 0, rows = 0;
    s.steps.push_back([&](CProgram& program) {
        report = ReportOf(*o.plugin);
        columns = series.front()->GetColumns();
        rows = series.front()->GetRows();
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    ASSERT_EQ(series.size(), 40u);
    const std::string volume = GroupOf(report, "volume images=");
    EXPECT_EQ(volume.rfind("volume images=40 slices=40 size=" + std::to_string(columns) + "x" + std::to_string(rows) +
                               " spacing=",
                           0),
              0u)
        << report;
    EXPECT_NE(volume.find(" first=" + lowest + " "), std::string::npos) << lowest << ": " << volume;
    EXPECT_NE(volume.find(" frame=yes consistent=1 update=1 few=null fake=0"), std::string::npos) << volume;
}

// Extensions ▸ "Make new image", then "Paint new image": the plug-in paints
// a white square into the image it added (another plug-in's paint and
// overlapping rows are refused, a block over the corner is clipped) and
// draws its thumbnail black; the image's pixels hold the square over the
// ramp, its dataset the new light (range 0-255 in 8 stored bits), and the
// thumbnail, where the image has one, is black. Shown in the active cell
// (QVPutGroupToPlace from the plug-in's side), the painted ramp then shows
// on the screen at the image's new initial window, which lies within the
// new pixels' values (the window stored with the ramp left it black: the
// capture keeps the CT's rescale, so its values lie near -1024).
TEST_F(PluginProgramTest, ItPaintsIntoTheImageItAdded) {
    CPostedSteps s;
    SPanelOpening o;
    std::string report, addedId, lowText, highText;
    int inSquare = -1, inCorner = -1, onRamp = -1, rampWanted = -2, columns = 0;
    uint16_t bitsStored = 0, highBit = 0;
    int thumbnailWanted = 0, thumbnailFirst = -1;
    size_t levelsBefore = 0, levelsAfter = 0;
    bool windowFits = false;
    std::string window;
    OpenItemOnPanel(s, o, 11, "newfile");
    s.steps.push_back([&](CProgram& program) {
        const std::string made = ReportOf(*o.plugin);
        const size_t at = made.find(" added=");
        ASSERT_NE(at, std::string::npos) << made;
        addedId = made.substr(at + 7, made.find(' ', at + 7) - at - 7);
        // Its series shown in the active panel's cell, as a plug-in puts it there.
        QVPutGroupToPlace(QVGetPlaceOfImagePanel(QVGetActiveImagePanel()), QVGetGroupOfImage(addedId.c_str()));
        CImagePanel* shown = program.PanelHost()->GetActivePanel();
        ASSERT_TRUE(shown && shown->GetFirstViewTile() && shown->GetFirstViewTile()->GetImage());
        ASSERT_EQ(shown->GetFirstViewTile()->GetImage()->GetImageId(), addedId);
        levelsBefore = GreyLevelsShown(shown->GetFirstView()->GetSafeHwnd());
        o.extensions = OpenExtensions(program);
        ASSERT_NE(o.extensions, nullptr);
    });
    s.steps.push_back([&](CProgram&) {
        ASSERT_TRUE(ClickExtensionsItem(*o.extensions, HostOf(*o.plugin, 23))) << "\"Paint new image\" under Extensions";
    });
    s.steps.push_back([&](CProgram& program) {
        report = ReportOf(*o.plugin);
        CDcvImage* image = program.PanelHost()->FindImageById(addedId);
        ASSERT_NE(image, nullptr) << addedId;
        IImagePixels* pixels = image->GetPixelObject();
        IImagePixels::SBuffer buffer;
        ASSERT_TRUE(pixels && pixels->LockPixels(buffer));
        columns = buffer.width;
        inSquare = buffer.data[size_t(10) * size_t(buffer.width) + 9];
        inCorner = buffer.data[size_t(1) * size_t(buffer.width) + 1];
        onRamp = buffer.data[size_t(30) * size_t(buffer.width) + 40];
        rampWanted = 40 * 255 / std::max(1, buffer.width - 1);
        pixels->UnlockPixels();
        DcmDataset* dataset = image->GetFileHolder()->Dataset();
        dataset->findAndGetUint16(DCM_BitsStored, bitsStored);
        dataset->findAndGetUint16(DCM_HighBit, highBit);
        CQVPrivateBlock block(dataset);
        OFString text;
        if (block.FindAndGetString(QVElement::kMinPixelValue, text, false).good()) lowText = text.c_str();
        if (block.FindAndGetString(QVElement::kMaxPixelValue, text, false).good()) highText = text.c_str();
        if (IImagePixels* thumbnail = image->GetThumbnailObject()) {
            IImagePixels::SBuffer small;
            if (thumbnail->LockPixels(small)) {
                thumbnailWanted = small.pixelKind == 1 ? 1 : 0;
                thumbnailFirst = small.data ? small.data[0] : -1;
                thumbnail->UnlockPixels();
            }
        }
        // The panel shows the new pixels at the window the viewer found in them.
        if (CImagePanel* shown = program.PanelHost()->GetActivePanel(); shown && shown->GetFirstViewTile()) {
            CTileImg* tile = shown->GetFirstViewTile();
            // The image's initial window now, lying within the new pixels' values.
            const CLightSetting* initial = image->FindLightSetting("Initial");
            const CLightSetting& shownLight = tile->GetLight();
            const double low = shownLight.centre - shownLight.width / 2, high = shownLight.centre + shownLight.width / 2;
            windowFits = initial && std::fabs(shownLight.width - initial->width) <= 1 &&
                         std::fabs(shownLight.centre - initial->centre) <= 1 && image->GetBestWindowCount() > 0 &&
                         low >= image->GetModalityMinimum() - 1 && high <= image->GetModalityMaximum() + 1;
            window = std::to_string(shownLight.width) + "/" + std::to_string(shownLight.centre) + " values " +
                     std::to_string(image->GetModalityMinimum()) + ".." + std::to_string(image->GetModalityMaximum());
            levelsAfter = GreyLevelsShown(shown->GetFirstView()->GetSafeHwnd());
        }
        program.Frames().RefreshThumbnails();
        SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-painted-image"));
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    s.waits[4] = [&] { return o.extensions->IsOpen() && o.extensions->GetMenuBody() != nullptr; };
    s.waits[5] = [&] { return ReportOf(*o.plugin).find("paint ") != std::string::npos; };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    EXPECT_NE(report.find("paint other=0 overlapping=0 painted=1 clipped=1 thumbnail=" + std::to_string(thumbnailWanted) + "/0;"),
              std::string::npos)
        << report;
    ASSERT_GT(columns, 40);
    EXPECT_EQ(inSquare, 255);
    EXPECT_EQ(inCorner, 255) << "the clipped block's part inside the image";
    EXPECT_EQ(onRamp, rampWanted) << "the ramp beside the square stays";
    EXPECT_EQ(lowText, "0");
    EXPECT_EQ(highText, "255");
    EXPECT_EQ(bitsStored, 8);
    EXPECT_EQ(highBit, 7);
    if (thumbnailWanted) {
        EXPECT_EQ(thumbnailFirst, 0) << "the thumbnail drawn black";
    }
    EXPECT_TRUE(windowFits) << window;
    EXPECT_GT(levelsAfter, 20u) << "the ramp shows on the screen (before the paint: " << levelsBefore << " levels)";
}

// The pixels of a window as the frame shows them: how many grey levels its
// sampled pixels take (a panel that shows an image has many, an empty one
// one or two).
namespace plugin_program {
size_t GreyLevelsShown(HWND window) {
    const HWND frame = GetAncestor(window, GA_ROOT);
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT f{}, w{};
    GetWindowRect(frame, &f);
    GetWindowRect(window, &w);
    auto surface = GetWindowSurface(frame);
    if (!surface) return 0;
    std::vector<bool> seen(256, false);
    size_t levels = 0;
    for (int y = w.top; y < w.bottom; y += 5)
        for (int x = w.left; x < w.right; x += 5) {
            const uint32_t grey = surface->Pixel(x - f.left, y - f.top) & 0xFF;
            if (!seen[grey]) ++levels, seen[grey] = true;
        }
    return levels;
}
}  // namespace plugin_program

// Extensions ▸ "Place other series" with the first panel active: the
// plug-in puts another series of the study into that panel's cell (made-up
// places and groups first change nothing); the cell's panel is then the
// active one, shows the series' first image, on the screen too, and that
// image is what QVGetActiveImage answers. A made-up place has no panel.
TEST_F(PluginProgramTest, ItPutsAnotherSeriesIntoTheActiveCellAndReadsTheActiveImage) {
    CPostedSteps s;
    SPanelOpening o;
    std::string report, shownBefore, shownAfter;
    CImagePanel* activeAfter = nullptr;
    CImagePanel* cellPanel = nullptr;
    size_t levels = 0;
    OpenItemOnPanel(s, o, 24, "placed ", [&](CProgram&) { shownBefore = o.panel->GetFirstViewTile()->GetImage()->GetImageId(); });
    s.steps.push_back([&](CProgram& program) {
        report = ReportOf(*o.plugin);
        activeAfter = program.PanelHost()->GetActivePanel();
        CGridCell* cell = ActiveCell(program);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        cellPanel = content ? &content->Panel() : nullptr;
        ASSERT_NE(cellPanel, nullptr) << report;
        CTileImg* tile = cellPanel->GetFirstViewTile();
        if (tile && tile->GetImage()) shownAfter = tile->GetImage()->GetImageId();
        if (CTileView* view = cellPanel->GetFirstView()) levels = GreyLevelsShown(view->GetSafeHwnd());
        SaveWindowPng(program.Frames().MasterFrameWindow(), Picture("plugin-placed-series"));
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    s.waits.back() = [&] { return ReportOf(*o.plugin).find("placed ") != std::string::npos; };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    const std::string placed = GroupOf(report, "placed ");
    EXPECT_NE(placed.find("placed group=yes unchanged=1 panel=yes isActive=1 image=" + shownAfter + " first=" + shownAfter +
                          " bogusPlace=none viewPlace=none"),
              std::string::npos)
        << placed;
    EXPECT_NE(shownAfter, shownBefore) << "another series shows";
    EXPECT_EQ(activeAfter, cellPanel) << "the cell's new panel is the active one";
    EXPECT_GT(levels, 5u) << "the panel shows the image on the screen";
}

// Extensions ▸ "Ask the user": the plug-in's question comes up in the
// viewer's message box (answered "No" as a user would), then its dialog runs
// as one of the viewer's open dialogs until a press in it; a plug-in not
// loaded or a null dialog runs nothing.
TEST_F(PluginProgramTest, ItAsksThroughTheViewersMessageBoxAndRunsItsDialogAmongTheViewersDialogs) {
    CPostedSteps s;
    SPanelOpening o;
    std::string report, boxText;
    bool listedWhileRunning = false, listedAfter = true;
    HWND dialog = nullptr;
    OpenItem(s, o, 25, "dialog runs;");
    s.steps.push_back([&](CProgram& program) {
        dialog = plugin_test::DialogWindowOf(*o.plugin);
        ASSERT_NE(dialog, nullptr) << ReportOf(*o.plugin);
        listedWhileRunning = program.App().Modal().GetTopModalDialog() != nullptr;
        Click(dialog);
    });
    s.steps.push_back([&](CProgram& program) {
        report = ReportOf(*o.plugin);
        listedAfter = program.App().Modal().GetTopModalDialog() != nullptr;
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    s.waits.back() = [&] { return ReportOf(*o.plugin).find("modal ") != std::string::npos; };
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        s.RunFrom(program, 0);
        return false;
    };
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxText = box.GetText();
        box.OnButton(kIdNo);
    };
    const SViewerRun run = RunWithDebugPlugin(hooks, EUntil::ProgramEnds);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
    EXPECT_EQ(boxText, "Keep the painted result?");
    EXPECT_NE(report.find("box 7;"), std::string::npos) << report;
    EXPECT_NE(report.find("modal 1 refused=-2;"), std::string::npos) << report;
    EXPECT_TRUE(listedWhileRunning) << "the plug-in's dialog is among the open dialogs while it runs";
    EXPECT_FALSE(listedAfter);
    EXPECT_FALSE(IsWindow(dialog));
}

// Its view open in the active cell: with orientation information off the
// view shows its own colour only; switched on ("SetOrientationInfo"), the
// letters of an axial image stand at the middle of its four edges;
// "Hide view" then hides the view (a made-up window and the viewer's own
// cell window stay as they are).
TEST_F(PluginProgramTest, ItDrawsOrientationLettersWhileTheyAreShownAndHidesItsView) {
    CPostedSteps s;
    SPanelOpening o;
    std::string report;
    HWND view = nullptr;
    // Pixels off the view's colour in the middle band of each edge (right,
    // left, bottom, top), with the letters off and on.
    std::array<int, 4> off{}, on{};
    auto lettersAt = [&](CProgram&, std::array<int, 4>& into) {
        const HWND frame = GetAncestor(view, GA_ROOT);
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        RECT f{}, w{};
        GetWindowRect(frame, &f);
        GetWindowRect(view, &w);
        auto surface = GetWindowSurface(frame);
        ASSERT_TRUE(surface);
        const int width = w.right - w.left, height = w.bottom - w.top;
        const RECT bands[4] = {{width - 40, height / 2 - 20, width, height / 2 + 20},
                               {0, height / 2 - 20, 40, height / 2 + 20},
                               {width / 2 - 20, height - 40, width / 2 + 20, height},
                               {width / 2 - 20, 0, width / 2 + 20, 40}};
        for (int i = 0; i < 4; ++i) {
            into[size_t(i)] = 0;
            for (int y = bands[i].top; y < bands[i].bottom; ++y)
                for (int x = bands[i].left; x < bands[i].right; ++x)
                    if ((surface->Pixel(w.left - f.left + x, w.top - f.top + y) & 0xFFFFFF) != 0x1E78C8u) ++into[size_t(i)];
        }
    };
    auto switchLetters = [](CProgram& program, bool shown) { program.App().DisplaySwitches().SetShowOrientationInfo(shown); };
    OpenItem(s, o, 4, "create 4;");
    s.steps.push_back([&](CProgram& program) {
        CPluginContainer* container = CPluginContainer::Active();
        ASSERT_NE(container, nullptr);
        view = container->PluginWindow();
        switchLetters(program, false);
        o.extensions = OpenExtensions(program);
        ASSERT_NE(o.extensions, nullptr);
    });
    s.steps.push_back([&](CProgram&) { ASSERT_TRUE(ClickExtensionsItem(*o.extensions, HostOf(*o.plugin, 27))); });
    s.steps.push_back([&](CProgram& program) {
        lettersAt(program, off);
        switchLetters(program, true);
        lettersAt(program, on);
        SaveWindowPng(GetAncestor(view, GA_ROOT), Picture("plugin-orientation-letters"));
        o.extensions = OpenExtensions(program);
        ASSERT_NE(o.extensions, nullptr);
    });
    s.steps.push_back([&](CProgram&) { ASSERT_TRUE(ClickExtensionsItem(*o.extensions, HostOf(*o.plugin, 26))); });
    s.steps.push_back([&](CProgram& program) {
        report = ReportOf(*o.plugin);
        switchLetters(program, false);
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    s.waits[2] = [&] { return ReportOf(*o.plugin).find("create 4;") != std::string::npos && CPluginContainer::Active(); };
    s.waits[3] = [&] { return o.extensions->IsOpen() && o.extensions->GetMenuBody() != nullptr; };
    s.waits[4] = [&] { return ReportOf(*o.plugin).find("orientation;") != std::string::npos; };
    s.waits[5] = [&] { return o.extensions->IsOpen() && o.extensions->GetMenuBody() != nullptr; };
    s.waits[6] = [&] { return ReportOf(*o.plugin).find("hide ") != std::string::npos; };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(off[size_t(i)], 0) << "edge " << i << ": no letters while orientation information is off";
        EXPECT_GT(on[size_t(i)], 10) << "edge " << i << ": a letter while it is on";
    }
    EXPECT_NE(report.find("hide 0 answers=0 place=found panelThere=no visible=0 cellVisible=1;"), std::string::npos) << report;
}

// Extensions ▸ "Cursor outside a drag" with the first panel active: the
// plug-in sets the 3D cursor at its image's position and clears it, with no
// drag and no hand-out under way: no panel shows a cursor mark.
TEST_F(PluginProgramTest, ItsCursorOutsideADragShowsNowhere) {
    CPostedSteps s;
    SPanelOpening o;
    std::string report, imageId;
    int marked = -1;
    OpenItemOnPanel(s, o, 28, "magic ", [&](CProgram&) { imageId = o.panel->GetFirstViewTile()->GetImage()->GetImageId(); });
    s.steps.push_back([&](CProgram& program) {
        report = ReportOf(*o.plugin);
        marked = 0;
        for (CImagePanel* panel : program.PanelHost()->Panels())
            for (CTileView* view : panel->GetViews())
                if (view && view->GetTile() && view->GetTile()->HasLinkMark()) ++marked;
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    EXPECT_NE(report.find("magic image=" + imageId + ";"), std::string::npos) << report;
    EXPECT_EQ(marked, 0);
}

// Extensions ▸ "Ask the user", its dialog on the screen, and the viewer is
// told to end: the viewer's "close all dialogs" on the way out reaches the
// plug-in's cancel entry, its dialog ends with Cancel, and only then does
// the viewer end and unload the plug-in.
TEST_F(PluginProgramTest, ClosingTheViewerCancelsThePluginsDialogThroughItsCancelEntry) {
    const fs::path marker = home.Root() / "marker.txt";
    setenv("QV_TEST_PLUGIN_MARKER", marker.c_str(), 1);
    CPostedSteps s;
    SPanelOpening o;
    HWND dialog = nullptr;
    bool listed = false;
    uint32_t shown = 0;
    OpenItem(s, o, 25, "dialog runs;");
    s.steps.push_back([&](CProgram& program) {
        dialog = plugin_test::DialogWindowOf(*o.plugin);
        ASSERT_NE(dialog, nullptr) << ReportOf(*o.plugin);
        listed = program.App().Modal().GetTopModalDialog() != nullptr;
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        RECT r{};
        GetClientRect(dialog, &r);
        auto surface = GetWindowSurface(dialog);
        ASSERT_TRUE(surface);
        shown = surface->Pixel(r.right / 2, r.bottom / 2) & 0xFFFFFF;
        SaveWindowPng(dialog, Picture("plugin-dialog-running"));
        // The viewer told to end while the dialog runs, as a hang-up of its
        // terminal or an interrupt tells it.
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        s.RunFrom(program, 0);
        return false;
    };
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) { box.OnButton(kIdYes); };
    const SViewerRun run = RunWithDebugPlugin(hooks, EUntil::ProgramEnds);
    unsetenv("QV_TEST_PLUGIN_MARKER");
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
    EXPECT_TRUE(listed) << "the plug-in's dialog is among the viewer's open dialogs";
    EXPECT_EQ(shown, 0xC8A028u) << "the dialog shows its own colour";
    EXPECT_FALSE(IsWindow(dialog)) << "the dialog's window went with its end";
    std::ifstream in(marker);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"constructed qvtest (Debug)", "cancelled qvtest (Debug)",
                                               "modal 2 qvtest (Debug)", "deleted qvtest (Debug)"}))
        << "the dialog ended through its cancel entry before the plug-in went";
}

// The plug-in's dialog open (its command run from the main loop, as a
// toolbar button or a key runs it), the reader's worklist opens the next
// study: a second start hands the running viewer its launch file, or a
// DICOM file, over the local channel. As behind the viewer's own dialogs
// the request waits while the plug-in's dialog runs, though that dialog runs
// a loop of its own: the study stays, the dialog stays open and keeps the
// focus, a frame the reader had minimised stays down, the second start has
// no answer yet. The reader's click ends the dialog; then the study closes
// (its view session ends), the next one loads, the frames come forward with
// the master frame in front, and the second start hears it opened.
TEST_F(PluginProgramTest, TheNextStudyFromASecondStartWaitsUntilThePluginsDialogEnds) {
    const std::string requests[] = {LaunchFile("next.qvs"),
                                    (fs::path(QV_BUILT_SAMPLES) / "DICOM" / "CT" / "CT0001").string()};
    for (const std::string& next : requests) {
        SCOPED_TRACE(next);
        CPostedSteps s;
        CPluginDll* plugin = nullptr;
        HWND dialog = nullptr;
        bool dialogWhileQueued = false, listedWhileQueued = false;
        // The frame the reader minimised (one that does not own the dialog,
        // which belongs to whichever frame was active: the dialog stays
        // up), and who is in front while the request waits and once it ran.
        HWND minimised = nullptr, master = nullptr, foregroundWhileQueued = nullptr, foregroundAfter = nullptr;
        bool downWhileQueued = false, downAfter = true;
        int firstDocument = -1, documentWhileQueued = -1, loadedDocument = -1, loads = 0, answerWhileQueued = 0;
        std::atomic<int> answer{-1};
        std::thread secondStart;
        std::string reportWhileQueued, report;
        CProgram* viewer = nullptr;
        auto waiting = [&] {
            return viewer && (viewer->Documents().Manager().HasQueuedDdeCommand() ||
                              viewer->Documents().HasWaitingRequest());
        };
        s.explain = [&] {
            return "answer " + std::to_string(answer.load()) + ", loads " + std::to_string(loads) + ", waiting " +
                   std::to_string(waiting()) + (plugin ? ", the plug-in's report: " + ReportOf(*plugin) : std::string());
        };
        s.steps.push_back([&](CProgram& program) {
            viewer = &program;
            plugin = program.Plugins().FindById("qvtest (Debug)");
            ASSERT_NE(plugin, nullptr) << "the debug plug-in is loaded";
            // "PluginAction" with the item's host number, as its toolbar button
            // or key runs it, from the main loop.
            const int32_t host = HostOf(*plugin, 25);
            program.Post([&program, host] {
                Corvane::ICommand* action = program.App().Commands()->FindByName("PluginAction");
                ASSERT_NE(action, nullptr);
                action->Run(new Corvane::CCD_Data<int32_t>(host));
            });
        });
        s.steps.push_back([&](CProgram& program) {
            dialog = plugin_test::DialogWindowOf(*plugin);
            ASSERT_NE(dialog, nullptr) << ReportOf(*plugin);
            CDicomDoc* current = program.Documents().Manager().CurrentDocument();
            ASSERT_NE(current, nullptr);
            firstDocument = current->Id();
            master = program.Frames().MasterFrameWindow();
            for (HWND frame : program.Frames().MainFrameWindows())
                if (!minimised && GetAncestor(dialog, GA_ROOTOWNER) != frame) minimised = frame;
            ASSERT_NE(minimised, nullptr) << "a frame that does not own the dialog";
            ShowWindow(minimised, SW_MINIMIZE);
            ASSERT_TRUE(IsIconic(minimised));
            ASSERT_EQ(GetForegroundWindow(), dialog) << "the running dialog has the focus";
            // What a second `qvstation next` sends (its own thread waits
            // for the viewer's answer).
            SChannelFrame open;
            open.kind = kFrameDdeExecute;
            open.payload = "[open(\"" + next + "\")]";
            secondStart = std::thread([&answer, open, path = DefaultChannelPath()] {
                SChannelFrame reply;
                const EChannelRequestResult sent = SendChannelRequest(path, open, reply, 60000);
                answer = sent == kAnswered ? int(reply.argument) : -2 - int(sent);
            });
        });
        s.steps.push_back([&](CProgram& program) {
            reportWhileQueued = ReportOf(*plugin);
            RECT r{};
            GetWindowRect(dialog, &r);
            dialogWhileQueued = IsWindow(dialog) && IsWindowVisible(dialog) &&
                                WindowFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}) == dialog;
            listedWhileQueued = program.App().Modal().GetTopModalDialog() != nullptr;
            foregroundWhileQueued = GetForegroundWindow();
            downWhileQueued = IsIconic(minimised) != FALSE;
            CDicomDoc* current = program.Documents().Manager().CurrentDocument();
            documentWhileQueued = current ? current->Id() : -1;
            answerWhileQueued = answer.load();
            // The last step: no wait polls the queue while the request runs.
            Click(dialog);
        });
        s.waits = {{}, [&] { return plugin && ReportOf(*plugin).find("dialog runs;") != std::string::npos; }, waiting};
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
            if (++loads == 1) {
                s.RunFrom(program, 0);
            } else {
                loadedDocument = document.Id();
                foregroundAfter = GetForegroundWindow();
                downAfter = minimised && IsIconic(minimised);
                if (plugin) report = ReportOf(*plugin);
                PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            }
            return false;
        };
        const SViewerRun run = RunWithDebugPlugin(hooks, EUntil::ProgramEnds);
        if (secondStart.joinable()) secondStart.join();
        ASSERT_FALSE(run.timedOut) << run.AllMessages() << report;
        ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
        // While the dialog ran: nothing of the request yet.
        EXPECT_TRUE(dialogWhileQueued) << "the plug-in's dialog stays open on top";
        EXPECT_TRUE(listedWhileQueued);
        EXPECT_EQ(foregroundWhileQueued, dialog) << "the waiting request takes no frame in front of the dialog";
        EXPECT_TRUE(downWhileQueued) << "the minimised frame stays down while the request waits";
        EXPECT_EQ(documentWhileQueued, firstDocument) << "the study stays open";
        EXPECT_EQ(answerWhileQueued, -1) << "the second start waits";
        EXPECT_EQ(reportWhileQueued.find("end "), std::string::npos) << reportWhileQueued;
        // Once the reader ended it: the request ran.
        const size_t modal = report.find("modal 1 "), ended = report.find("end ");
        ASSERT_NE(modal, std::string::npos) << "the reader's click ended the dialog with OK: " << report;
        ASSERT_NE(ended, std::string::npos) << "the first study's view session ended: " << report;
        EXPECT_LT(modal, ended) << "the study closed after the dialog ended: " << report;
        EXPECT_EQ(report.find("cancelled;"), std::string::npos) << report;
        EXPECT_EQ(answer.load(), 1) << "the second start hears that the study opened";
        EXPECT_FALSE(downAfter) << "the request, carried out, brought the minimised frame up";
        EXPECT_EQ(foregroundAfter, master) << "and the master frame in front";
        EXPECT_EQ(loads, 2);
        EXPECT_NE(loadedDocument, firstDocument) << "the next study is a document of its own";
    }
}

// Its view open, Extensions ▸ "Collaborate": outside a shared reading the
// viewer has control; the tool state and the data it sends with the local
// flag reach its own view first (once each), what it sends to the peers
// only goes nowhere, an update of its tool asks nothing (no session), and a
// made-up window, empty data and an unknown kind send nothing.
TEST_F(PluginProgramTest, ItsSharedReadingCallsReachItsOwnViewOutsideASession) {
    CPostedSteps s;
    SPanelOpening o;
    std::string report;
    OpenItem(s, o, 4, "create 4;");
    s.steps.push_back([&](CProgram& program) {
        ASSERT_NE(CPluginContainer::Active(), nullptr) << "its view is open";
        o.extensions = OpenExtensions(program);
        ASSERT_NE(o.extensions, nullptr);
    });
    s.steps.push_back([&](CProgram&) { ASSERT_TRUE(ClickExtensionsItem(*o.extensions, HostOf(*o.plugin, 29))); });
    s.steps.push_back([&](CProgram& program) {
        report = ReportOf(*o.plugin);
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    s.waits[2] = [&] { return CPluginContainer::Active() != nullptr; };
    s.waits[3] = [&] { return o.extensions->IsOpen() && o.extensions->GetMenuBody() != nullptr; };
    s.waits[4] = [&] { return ReportOf(*o.plugin).find("collaborate ") != std::string::npos; };
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    // The viewer's idle passes ("tick;") may fall anywhere between the calls.
    std::string shared = report.substr(report.find("command 29;"));
    for (size_t at = shared.find("tick;"); at != std::string::npos; at = shared.find("tick;", at)) shared.erase(at, 5);
    EXPECT_EQ(shared, "command 29;tool 1 size=1056;data shared;collaborate control=1 updated=0;");
}

// A document of the sample study and its prior, as the archive's launch
// names them: the plug-in reads the studies by the document's order and by
// the study list's kinds.
class PluginPriorProgramTest : public PluginProgramTest {
public:
    static void SetUpTestSuite() { StartArchiveWithPriorCT(4, 3, 64); }
};

// Extensions ▸ "Report study list": the current study (c 0) is the sample's,
// the first prior (p 0) the archive's prior; no second current or prior
// study, no study of a later group; the document's own numbers give both.
TEST_F(PluginPriorProgramTest, ItFindsTheCurrentAndThePriorStudyByTheStudyListsKinds) {
    ASSERT_EQ(Archive().PriorStudyUids().size(), 1u);
    CPostedSteps s;
    SPanelOpening o;
    std::string report;
    std::vector<std::string> documentOrder;
    OpenItem(s, o, 30, "studies ", [&](CProgram& program) {
        CDicomDoc* document = program.Documents().Manager().CurrentDocument();
        ASSERT_NE(document, nullptr);
        for (int i = 0; i < document->StudyCount(); ++i) documentOrder.push_back(document->GetStudyAt(i)->studyInstanceUid);
    });
    s.steps.push_back([&](CProgram& program) {
        report = ReportOf(*o.plugin);
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    ASSERT_NO_FATAL_FAILURE(RunWithDebugPlugin(s));
    ASSERT_EQ(documentOrder.size(), 2u) << report;
    const std::string current = Archive().StudyUid(), prior = Archive().PriorStudyUids()[0];
    EXPECT_EQ(GroupOf(report, "studies "), "studies n0=" + documentOrder[0] + " n1=" + documentOrder[1] +
                                               " n2=(null) c0=" + current + " c1=(null) p0=" + prior +
                                               " p1=(null) u0=(null) neg=(null)");
}
