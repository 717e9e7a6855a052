/*
 * Runs viewer commands by name against a fake viewer and compares the text of the requests it
 * received. The fixture joins a command registry, a manager whose items add the alias commands,
 * and the fake, which answers queries from plain fields and appends each request to one string. A
 * table of cases covers arguments, starting states and refusals. Two more tests cover shortcut
 * keys, along with the key names shown on items, and commands left without a viewer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "commands/CommandManager.h"
#include "commands/ViewerCommands.h"
#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {

// The application's side: a panel of `count` images at `index`, with the
// first tile's zoom and light; every change is written down.
struct CFakeViewer final : IViewerCommandServices {
    void StepImage(int32_t step) override { Call("step " + std::to_string(step)); }
    // The outputs are filled in even without a panel; the return value alone says whether they
    // count. The zoom and window/level queries below work the same way.
    bool GetStackPosition(int& i, int& n) override {
        i = index;
        n = count;
        return hasPanel;
    }
    void ShowStackIndex(int i) override { Call("show " + std::to_string(i)); }
    void StartCine() override { Call("cine start"); }
    void StopCine() override { Call("cine stop"); }
    void SetTileMode(int c, int r) override { Call("tiles " + std::to_string(c) + "x" + std::to_string(r)); }
    bool GetZoomState(int& f, double& sx, double& sy) override {
        f = flags;
        sx = scaleX;
        sy = scaleY;
        return hasPanel;
    }
    // Requests are written down but never applied: flags and scales keep what the test gave them.
    // A case that needs another starting state has to set the fields itself.
    void SetZoom(int f, double zx, double zy) override {
        Call("zoom " + std::to_string(f) + " " + Number(zx) + " " + Number(zy));
    }
    void ResetZoom() override { Call("reset zoom"); }
    // The request is recorded before the result is given, so a preset asked for without a panel
    // would still show up in calls.
    bool UsePreset(const std::string& name) override {
        Call("preset " + name);
        return hasPanel;
    }
    bool UsePresetAt(int position) override {
        Call("preset at " + std::to_string(position));
        return hasPanel;
    }
    bool GetWindowLevel(double& w, double& l) override {
        w = window;
        l = level;
        return hasPanel;
    }
    void SetWindowLevel(double w, double l) override { Call("wl " + Number(w) + " " + Number(l)); }
    bool GetMaximized(bool& inPage) override {
        inPage = maximizedInPage;
        return maximized;
    }
    void Maximize(bool inPage) override { Call(inPage ? "maximize page" : "maximize screen"); }
    void Restore() override { Call("restore"); }
    void RollPriors(int mode) override { Call("priors " + std::to_string(mode)); }
    void SetMouseToolMode(int mode) override { Call("tool " + std::to_string(mode)); }
    bool ShowReportFrame(bool show) override {
        Call(show ? "report show" : "report hide");
        return true;
    }
    void ShowInfoFrame() override { Call("info"); }

    // %g drops trailing zeros, so expected texts read "2", "0.5" and "-600" rather than fixed
    // decimals.
    static std::string Number(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    // Requests are joined with "; " in the order they arrive, so comparing the whole string also
    // catches extra, missing or reordered ones. An empty string means that nothing was asked.
    void Call(std::string what) {
        if (!calls.empty()) calls += "; ";
        calls += what;
    }

    // The expected texts build on these defaults: from index 4 of 10 the next frame is 5 and the
    // previous 3, and setting only the window to 400 keeps level 40.
    bool hasPanel = true;
    int index = 4, count = 10;
    int flags = 0;
    double scaleX = 0.5, scaleY = 0.5;
    double window = 100, level = 40;
    bool maximized = false, maximizedInPage = false;
    std::string calls;
};

// The registry with the menus' items: their aliases (and the preset keys'
// commands) run the commands with fixed values.
struct CViewerFixture : CRegistryFixture {
    // The base class has already made the registry by now. Registering the items adds alias
    // commands such as SetTile2x2, and installing the viewer gives the commands the object they
    // talk to.
    CViewerFixture() {
        manager.SetRegistry(registry.get());
        manager.RegisterCommandItems();
        InstallViewerCommands(*registry, &viewer);
    }
    // Clears the items while the registry and the viewer still exist, since members and the base
    // are destroyed only after this body.
    ~CViewerFixture() { manager.Clear(); }
    // A missing command is reported without ending the test, so the null case must be handled
    // here; -99 then also fails the callers' comparison with 0.
    int Run(const char* name, ICommandData* data = nullptr) {
        ICommand* command = registry->FindByName(name);
        EXPECT_NE(command, nullptr) << name;
        return command ? command->Run(data) : -99;
    }
    CCommandManager manager;
    CFakeViewer viewer;
};

// Wraps a value in the record type a command reads its argument from. T has to be the type the
// command expects, which is why callers spell out int32_t and std::string where deduction from a
// literal would not be sure to give it.
template <class T>
ICommandData* Arg(T value) {
    return new CCD_Data<T>(std::move(value));
}

TEST(ViewerCommands, EachCommandAsksTheViewerForItsEffect) {
    struct Case {
        const char* name;
        // A factory rather than a ready record, so the argument is allocated only when its case
        // runs.
        std::function<ICommandData*()> argument;  // null: none
        std::function<void(CFakeViewer&)> state;  // null: the default panel
        const char* calls;
    };
    // The zoom flags pack several fields: bit 0 marks an explicit zoom, bit 1 true size, bit 2
    // alignment, the bits from 3 the position and those from 7 the fit region. In the alignment
    // case 1 + 4 + 16 + 256 = 277 becomes 1 + 4 + 64 + 256 = 325: only the position changes, from
    // 2 to 8.
    const int kAligned = 0x4, kCentre = 8 << 3, kBreast = 2 << 7;
    // Rows with an empty last column are refusals: an end of the stack, no panel, a value out of
    // range or a state already reached. Application modes run from 1 to 8 and map to tools 0 to 7;
    // INT32_MIN is listed because subtracting 1 from it before the range check would overflow. For
    // SetFullscreen, 0 is off, 1 is on and 2 switches to the other state.
    const Case cases[] = {
        // Paging: relative and symbolic steps go as they are; next and
        // previous frame stop at the ends.
        {"StepActiveImageFrame", [] { return Arg<int32_t>(3); }, nullptr, "step 3"},
        {"StepActiveImageFrame", [] { return Arg<int32_t>(INT32_MIN + 1); }, nullptr, "step -2147483647"},
        {"CineNext", nullptr, nullptr, "show 5"},
        {"CineNext", nullptr, [](CFakeViewer& v) { v.index = 9; }, ""},
        {"CinePrev", nullptr, [](CFakeViewer& v) { v.index = 0; }, ""},
        {"CinePrev", nullptr, nullptr, "show 3"},
        {"CineNext", nullptr, [](CFakeViewer& v) { v.hasPanel = false; }, ""},
        {"CinePlay", nullptr, nullptr, "cine start"},
        {"CineStop", nullptr, nullptr, "cine stop"},
        // Tiles: a size below one view asks nothing.
        {"SetTileMode", [] { return Arg(CSize{2, 3}); }, nullptr, "tiles 2x3"},
        {"SetTileMode", [] { return Arg(CSize{0, 3}); }, nullptr, ""},
        {"SetTile2x2", nullptr, nullptr, "tiles 2x2"},
        // Zoom: a factor keeps the true-size bit; a new mode keeps the
        // screen size; an equal mode asks nothing.
        {"SetZoom", [] { return Arg(2.0); }, [](CFakeViewer& v) { v.flags = 0x2 | 0x4; }, "zoom 3 2 2"},
        {"SetZoom4x1", nullptr, nullptr, "zoom 1 4 4"},
        {"SetZoomMode", [] { return Arg<int32_t>(1); }, nullptr, "zoom 1 0.5 0.5"},
        {"SetZoomMode", [] { return Arg<int32_t>(5); }, [](CFakeViewer& v) { v.flags = 5; }, ""},
        {"AddZoomMode", [] { return Arg<int32_t>(0); }, [](CFakeViewer& v) { v.flags = 0x5; }, "zoom 4 0.5 0.5"},
        {"AddZoomMode", [=] { return Arg<int32_t>(kAligned | kCentre); },
         [=](CFakeViewer& v) { v.flags = 0x1 | kAligned | (2 << 3) | kBreast; },
         "zoom 325 0.5 0.5"},  // explicit, aligned at the centre, fit region kept
        {"AddZoomMode", [] { return Arg<int32_t>(1); }, [](CFakeViewer& v) { v.flags = 1; }, ""},
        {"FitToWindow", nullptr, [=](CFakeViewer& v) { v.flags = 0x3 | kBreast; }, "zoom 256 1 1"},
        {"ResetImageSize", nullptr, nullptr, "reset zoom"},
        {"SetZoom", [] { return Arg(2.0); }, [](CFakeViewer& v) { v.hasPanel = false; }, ""},
        {"SetZoom", [] { return Arg(0.0); }, nullptr, ""},
        {"SetZoom", [] { return Arg(-2.0); }, nullptr, ""},
        {"SetZoom", [] { return Arg(std::nan("")); }, nullptr, ""},
        {"SetZoom", [] { return Arg(HUGE_VAL); }, nullptr, ""},
        // Window and level.
        {"ResetImageWL", nullptr, nullptr, "preset Initial"},
        {"SetWindowLevelToSelImage", [] { return Arg<std::string>("Lung"); }, nullptr, "preset Lung"},
        {"SetWindowLevelToSelImage", [] { return Arg<std::string>("Lüngé \xE2\x80\x94 ;&<>"); }, nullptr,
         "preset Lüngé \xE2\x80\x94 ;&<>"},
        {"SetWindowLevelToSelImage", [] { return Arg(std::string(257, 'x')); }, nullptr, ""},
        {"WindowLevelPreset3", nullptr, nullptr, "preset at 3"},
        {"SetWindowToSelImage", [] { return Arg(400.0); }, nullptr, "wl 400 40"},
        {"SetLevelToSelImage", [] { return Arg(-600.0); }, nullptr, "wl 100 -600"},
        {"SetLevelToSelImage", [] { return Arg(-600.0); }, [](CFakeViewer& v) { v.hasPanel = false; }, ""},
        // The panel's place: on, off, or the other state.
        {"SetFullscreen", [] { return Arg<int32_t>(2); }, nullptr, "maximize screen"},
        {"SetFullscreen", [] { return Arg<int32_t>(2); }, [](CFakeViewer& v) { v.maximized = true; }, "restore"},
        {"SetFullscreen", [] { return Arg<int32_t>(1); }, [](CFakeViewer& v) { v.maximized = true; }, ""},
        {"SetFullscreen", [] { return Arg<int32_t>(0); }, nullptr, ""},
        {"ToogleFullscreen", nullptr, nullptr, "maximize screen"},
        {"ExitFullscreen", nullptr, [](CFakeViewer& v) { v.maximized = true; }, "restore"},
        {"SetFullpage", [] { return Arg<int32_t>(1); }, nullptr, "maximize page"},
        {"ToogleFullpage", nullptr, [](CFakeViewer& v) { v.maximized = v.maximizedInPage = true; }, "restore"},
        {"RollPriors", [] { return Arg<int32_t>(2); }, nullptr, "priors 2"},
        {"NextPrior", nullptr, nullptr, "priors 2"},
        // Application modes from 1, tool modes from 0.
        {"SetAppMode", [] { return Arg<int32_t>(1); }, nullptr, "tool 0"},
        {"ModeWLROI", nullptr, nullptr, "tool 7"},
        {"SetAppMode", [] { return Arg<int32_t>(8); }, nullptr, "tool 7"},
        {"SetAppMode", [] { return Arg<int32_t>(0); }, nullptr, ""},
        {"SetAppMode", [] { return Arg<int32_t>(9); }, nullptr, ""},
        {"SetAppMode", [] { return Arg<int32_t>(INT32_MIN); }, nullptr, ""},
        // Frames.
        {"ShowReport", nullptr, nullptr, "report show"},
        {"HideReport", nullptr, nullptr, "report hide"},
        {"ShowInfoPanel", nullptr, nullptr, "info"},
        // A command with an argument does nothing without its record.
        {"SetZoom", nullptr, nullptr, ""},
    };
    // Each case gets a new fixture, because calls accumulates and the state set for one row must
    // not reach the next.
    for (const Case& c : cases) {
        CViewerFixture f;
        if (c.state) c.state(f.viewer);
        // Refused requests return 0 as well, so the result only shows that the command exists and
        // ran. The recorded calls tell the outcomes apart.
        EXPECT_EQ(f.Run(c.name, c.argument ? c.argument() : nullptr), 0) << c.name;
        EXPECT_EQ(f.viewer.calls, c.calls) << c.name;
    }
}

}  // namespace

namespace {

// Writes one binding as XML with the key as a decimal code, so 'P' becomes 80. The Ctrl element is
// left out when it isn't wanted. Nothing is escaped, so command names must be free of markup
// characters.
std::string Binding(const char* command, int key, bool ctrl) {
    return std::string("<Shortcuts><Type>0</Type><Data><Command>") + command + "</Command>" +
           (ctrl ? "<Ctrl>1</Ctrl>" : "") + "<Key>" + std::to_string(key) + "</Key></Data></Shortcuts>";
}

// The id 1 has to match the table that the test creates and activates, or the bindings would
// belong to another table.
std::string Table(const std::string& bindings) {
    return "<Shortcuts><Table><Id>1</Id><Data><Name>Default</Name>" + bindings + "</Data></Table></Shortcuts>";
}

TEST(ViewerCommands, AKeyRunsItsCommandAndItsItemsShowTheKey) {
    CViewerFixture f;
    CShortcutManager& keys = f.registry->GetShortcuts();
    // The table is created and made active first, so the defaults read next land in the table that
    // HandleKey consults.
    keys.CreateTable(1, "Default");
    keys.ActivateTable(1);
    keys.ReadDefaultsText(Table(Binding("CinePlay", 'P', false) + Binding("SetTile2x2", '2', true)));

    EXPECT_TRUE(keys.HandleKey('P'));
    EXPECT_TRUE(keys.HandleKey('2' | kKeyCtrl));
    // The modifier is part of the key code, so a plain 2 is not the bound Ctrl+2. It reports false
    // and adds no call to the string checked next.
    EXPECT_FALSE(keys.HandleKey('2'));
    EXPECT_EQ(f.viewer.calls, "cine start; tiles 2x2");

    struct Case {
        int32_t item;
        const char* name;
        const char* description;
    };
    // Items 942 and 1271 get their key appended in brackets to both name and description. Item 960
    // has no binding and shows its plain texts, so the suffix comes from the shortcut table and
    // not from the item.
    const Case bound[] = {
        {942, "Play (P)", "Play cine (P)"},
        {1271, "4 tiles (Ctrl+2)", "4 tiles (Ctrl+2)"},
        {960, "Stop", "Stop cine"},
    };
    for (const Case& c : bound) {
        const ICommandItem* item = f.manager.FindItem(c.item);
        ASSERT_NE(item, nullptr) << c.item;
        EXPECT_EQ(item->GetName(), c.name);
        EXPECT_EQ(item->GetDescription(), c.description);
    }
    // The user took the key away: only the default table still lists it.
    keys.ReadUserText("<Shortcuts><Table><Id>1</Id><Data><Deleted><Type>0</Type><Data><Command>CinePlay</Command>"
                      "<Key>80</Key></Data></Deleted></Data></Table></Shortcuts>");
    // The same manager and items are asked again without registering anything anew, so the shown
    // name has to follow the current bindings. Key 80 in the deletion is the 'P' bound above.
    EXPECT_EQ(f.manager.FindItem(942)->GetName(), "Play");
    EXPECT_FALSE(keys.HandleKey('P'));
}

TEST(ViewerCommands, UninstalledTheyRunAndAskNothing) {
    CViewerFixture f;
    // Replaces the fixture's viewer with none. The commands stay registered, so finding them by
    // name still works.
    InstallViewerCommands(*f.registry, nullptr);
    for (const char* name : {"CinePlay", "CineNext", "ResetImageWL", "WindowLevelPreset1", "ShowReport"})
        EXPECT_EQ(f.Run(name), 0) << name;
    // The factor is valid, so with a viewer this would ask for "zoom 1 2 2"; the missing viewer is
    // the only reason that nothing happens.
    EXPECT_EQ(f.Run("SetZoom", Arg(2.0)), 0);
    // The fake is still alive here, so an empty record shows that no command kept using the
    // earlier pointer.
    EXPECT_EQ(f.viewer.calls, "");
}

}  // namespace
