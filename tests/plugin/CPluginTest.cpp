// A plug-in written in C, built by the C compiler against the exported
// header, loaded by the host as any plug-in: it starts, registers its window
// classes and makes its message window through the API's window functions,
// adds its menu entry, and for its command shows its own view in a grid
// cell, a child of the cell's container with the container's size, which
// hears the viewer's command messages; the cell is given back when the
// plug-in goes.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "tests/layout/LayoutTestSupport.h"
#include "tests/plugin/PluginTestSupport.h"

namespace {

using namespace plugin_test;

std::string CReport(const CPluginDll& plugin) {
    using ReportFn = const char* (*)();
    auto report = reinterpret_cast<ReportFn>(dlsym(plugin.Module(), "QVCPluginTestReport"));
    return report ? report() : "(no report)";
}

class CPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPluginList::SetCurrent(&list);
        list.SetDebugPaths({QV_TEST_PLUGIN_C});
        ASSERT_TRUE(list.LoadDebugPlugins());
        plugin = list.FindById("qvtest-c (Debug)");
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

    CPluginList list;
    CPluginDll* plugin = nullptr;
    qvtest::CHostScope host;
    qvtest::CPageFixture fixture;
};

TEST_F(CPluginTest, APluginWrittenInCMakesItsWindowsThroughTheApiAndShowsItsViewInACell) {
    EXPECT_EQ(plugin->HumanName(), "C test plug-in (Debug)");
    EXPECT_EQ(CReport(*plugin), "initialize;classes;messages;");
    ASSERT_NE(plugin->GlobalMessageWindow(), nullptr);
    EXPECT_TRUE(IsWindow(plugin->GlobalMessageWindow()));
    EXPECT_NE(HostOf(*plugin, 1), -1) << "its menu entry has a host command";

    // A command it has no view for makes none.
    EXPECT_EQ(CPluginContainer::CreateInCell(&Cell(), "qvtest-c (Debug)", 2), nullptr);
    CPluginContainer* container = CPluginContainer::CreateInCell(&Cell(), "qvtest-c (Debug)", 1);
    ASSERT_NE(container, nullptr);
    const HWND view = container->PluginWindow();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(IsChild(container->GetSafeHwnd(), view));
    EXPECT_TRUE(IsWindowVisible(view));
    RECT outer{}, inner{};
    GetClientRect(container->GetSafeHwnd(), &outer);
    GetClientRect(view, &inner);
    EXPECT_GT(inner.right, 0);
    EXPECT_EQ(inner.right, outer.right);
    EXPECT_EQ(inner.bottom, outer.bottom);
    const std::string sized = "view " + std::to_string(inner.right) + "x" + std::to_string(inner.bottom) + " scale=1.00;";
    EXPECT_NE(CReport(*plugin).find(sized), std::string::npos) << CReport(*plugin);

    // The viewer's command message reaches its window function.
    SPluginCommandRequest request;
    request.command = 1;
    SPluginCommandTarget target;
    SendMessage(view, kPluginMsgCommand, reinterpret_cast<WPARAM>(&request), reinterpret_cast<LPARAM>(&target));
    EXPECT_NE(CReport(*plugin).find("command 1;"), std::string::npos) << CReport(*plugin);

    // The API's window functions refuse what they cannot serve.
    EXPECT_EQ(QVWindowRegisterClass("QVCTestView", nullptr), 0);
    EXPECT_EQ(QVWindowCreate("no such class", container->GetSafeHwnd(), 0, 0, 4, 4, 1), nullptr);
    int width = -1, height = -1;
    EXPECT_EQ(QVWindowClientSize(nullptr, &width, &height), 0);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(QVWindowDestroy(nullptr), 0);

    // The plug-in goes: its cell closes first, its view with it, and its
    // classes are gone with it.
    list.UnloadAll();
    EXPECT_FALSE(IsWindow(view));
    EXPECT_TRUE(CPluginContainer::Live().empty());
    EXPECT_EQ(QVWindowUnregisterClass("QVCTestView"), 0) << "already unregistered by the plug-in";
}

}  // namespace
