// A debug plug-in in the running viewer: `qvstation -dlldebug PATH` over
// the sample study shows the plug-in's items under Main menu ▸ Extensions
// (its item and its submenu), and clicking the item reaches the plug-in with
// its own command number, as the plug-in itself reports; while the plug-in
// answers that it is busy, the document does not close; the plug-in hears
// the study's view session begin and end.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <dlfcn.h>

#include <string>

#include "commands/CommandManager.h"
#include "pluginhost/PluginList.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"

namespace plugin_program {

using namespace program_test;
using namespace customize_steps;

class PluginProgramTest : public ArchiveProgramTest {};

void Click(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

void SetBusy(CPluginDll& plugin, int busy) {
    using BusyFn = void (*)(int);
    if (auto set = reinterpret_cast<BusyFn>(dlsym(plugin.Module(), "QVPluginTestSetBusy"))) set(busy);
}

std::string ReportOf(CPluginDll& plugin) {
    using ReportFn = const char* (*)();
    auto report = reinterpret_cast<ReportFn>(dlsym(plugin.Module(), "QVPluginTestReport"));
    return report ? report() : "(no report)";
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
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        s.RunFrom(program, 0);
        return false;  // the last step ends the run
    };
    const SViewerRun run = RunViewer({LaunchFile("plugin.qvs"), "-dlldebug", QV_TEST_PLUGIN_DEBUG}, EUntil::ProgramEnds, {}, hooks);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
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
