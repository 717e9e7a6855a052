// The machine's settings applied to the running viewer: after the archive's
// profile came into force when the viewer signed in, and when the settings
// are applied again (as the settings window's OK does). A monitor switched
// off takes its frame away, one switched on brings a frame with a page of
// its own and the page strips count it; a new measuring unit rewrites the
// rulers already on the screen; the archive's icon size reaches the frames;
// a profile that holds the thumbnail size nobody chose keeps the thumbnails
// at the size they had before the sign-in.

#include <string>
#include <vector>

#include "app/frames/FrameClient.h"
#include "app/frames/MainFrame.h"
#include "app/frames/MainFrames.h"
#include "app/frames/MonitorManager.h"
#include "app/frames/SplitterWnd.h"
#include "app/frames/VirtualHPTabs.h"
#include "app/settings/MachineSettings.h"
#include "app/settings/ProfileLoader.h"
#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/ThumbnailPanelWnd.h"
#include "layout/ThumbnailTree.h"
#include "layout/VirtualHP.h"
#include "platform/Registry.h"
#include "settings/PropertyManager.h"
#include "tests/program/CtRulerSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "widgets/ToolbarMetrics.h"

namespace machine_settings_program {

using namespace program_test;

class MachineSettingsProgramTest : public ArchiveProgramTest {};

// The values the machine's settings mirror into the registry profile of the
// process (icon size, monitors' DPI, frames), put back as they were when the
// test ends: the viewers of later tests start as before it.
class SRegistryProfileKept {
public:
    SRegistryProfileKept() {
        for (int n = 1; n <= 8; ++n) {
            Keep("Monitor", "Monitor" + std::to_string(n) + "DPI");
            Keep("Frames", "Frame" + std::to_string(n) + "Enabled");
            Keep("Frames", "Frame" + std::to_string(n) + "Thumbnails");
        }
        Keep("Frames", "FrameBaseSize");
        Keep("Frames", "Primary");
    }
    ~SRegistryProfileKept() {
        CRegistryStore& registry = CRegistryStore::Default();
        for (const SValue& v : m_values) {
            if (v.existed) registry.WriteDword(v.key, v.name, v.value);
            else registry.DeleteValue(v.key, v.name);
        }
    }

private:
    struct SValue {
        std::string key, name;
        bool existed = false;
        uint32_t value = 0;
    };
    void Keep(const std::string& section, const std::string& name) {
        SValue v;
        v.key = std::string(kUserKey) + "\\" + section;
        v.name = name;
        v.existed = CRegistryStore::Default().ReadDword(v.key, v.name, v.value);
        m_values.push_back(std::move(v));
    }
    static constexpr const char* kUserKey = "HKCU\\Software\\Corvane\\Corvane PACS Viewer v7";
    std::vector<SValue> m_values;
};

CMachineSettings& Machine(CProgram& program) { return program.Frames().Shell()->MachineSettings(); }

CQVClient* ClientOf(HWND frame) {
    CQVMainFrm* main = frame ? CQVMainFrm::FromWindow(frame) : nullptr;
    return main ? main->Client() : nullptr;
}

CMonitorManager* StripOf(HWND frame) {
    CQVClient* client = ClientOf(frame);
    return client && client->VirtualTabs() ? client->VirtualTabs()->PageStrip() : nullptr;
}

// A button message at the middle of page box `i` of a strip, as the mouse sends it.
void ClickBox(CMonitorManager& strip, int i, UINT down, UINT up) {
    const RECT box = strip.BoxRect(i);
    const LPARAM at = MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    SendMessage(strip.GetSafeHwnd(), WM_MOUSEMOVE, 0, at);
    if (down) SendMessage(strip.GetSafeHwnd(), down, 0, at);
    SendMessage(strip.GetSafeHwnd(), up, 0, at);
    DrainQueue();
}

// The second monitor switched off and on again. Off: its frame goes, the
// master frame's strip shows one page at a time, and a right click takes
// the second page away. On: the frame comes back, the screen gets the page
// the new frame needs (a copy of the first one's layout), the new frame
// shows it, and each frame's strip marks its own page.
TEST_F(MachineSettingsProgramTest, AMonitorSwitchedOnGetsAPageOfItsOwnAndEveryStripCountsIt) {
    const SRegistryProfileKept kept;
    CheckWhenLoaded("machine-frames.qvs", [](CProgram& program, int& checked) {
        CMainFrames& frames = program.Frames().Shell()->Frames();
        ASSERT_EQ(frames.Records().size(), 2u);
        CGridCollection& collection = program.Frames().Collection();
        ASSERT_EQ(collection.GetViewCount(), 2);
        CVirtualHP* screen = collection.GetActiveVirtualHPObject();
        ASSERT_NE(screen, nullptr);
        HWND master = program.Frames().MasterFrameWindow();
        CPropertyManager& settings = program.App().Settings();

        settings.SetInt("Local/Frames/Frame2/Enabled", 0, false);
        Machine(program).LoadLocalSettings(false);
        DrainQueue();
        EXPECT_EQ(frames.Records()[1]->frame, nullptr) << "the second frame went";
        EXPECT_EQ(frames.Records()[1]->number, -1);
        EXPECT_EQ(collection.GetViewCount(), 1);
        CMonitorManager* strip = StripOf(master);
        ASSERT_NE(strip, nullptr);
        ASSERT_GE(strip->PageCount(), 2);
        // Right click on the second box: more pages than frames, so it goes.
        while (screen->GetPageCount() > 1) {
            const int before = screen->GetPageCount();
            ClickBox(*strip, 1, 0, WM_RBUTTONUP);
            ASSERT_EQ(screen->GetPageCount(), before - 1) << "a right click takes a page away";
        }
        collection.ShowActivePages(nullptr);
        DrainQueue();
        ASSERT_EQ(collection.PageCount().GetValue(), 1);
        // With a single page and a single frame a right click removes nothing.
        ClickBox(*strip, 0, 0, WM_RBUTTONUP);
        EXPECT_EQ(screen->GetPageCount(), 1);
        CGridPage* first = ClientOf(master)->GetShownPage();
        ASSERT_NE(first, nullptr);

        settings.SetInt("Local/Frames/Frame2/Enabled", 1, false);
        Machine(program).LoadLocalSettings(false);
        DrainQueue();
        HWND second = frames.Records()[1]->frame;
        ASSERT_NE(second, nullptr) << "the second frame came back";
        EXPECT_EQ(frames.Records()[1]->number, 1);
        EXPECT_EQ(collection.GetViewCount(), 2);
        EXPECT_EQ(screen->GetPageCount(), 2) << "a page for the frame that came";
        EXPECT_EQ(collection.PageCount().GetValue(), 2);
        CQVClient* secondClient = ClientOf(second);
        ASSERT_NE(secondClient, nullptr);
        CGridPage* shown = secondClient->GetShownPage();
        EXPECT_NE(shown, nullptr) << "the new frame shows the new page";
        EXPECT_EQ(shown, screen->GetPage(1));
        EXPECT_EQ(ClientOf(master)->GetShownPage(), first) << "the master frame keeps its page";
        if (shown) {
            EXPECT_EQ(shown->Cells().size(), first->Cells().size()) << "the new page copies the layout before it";
            EXPECT_TRUE(IsWindowVisible(shown->GetSafeHwnd()));
        }
        CMonitorManager* secondStrip = StripOf(second);
        ASSERT_NE(secondStrip, nullptr);
        for (CMonitorManager* s : {strip, secondStrip}) {
            EXPECT_EQ(s->PageCount(), 2);
            EXPECT_EQ(s->FirstShownPage(), 0);
            RECT r{};
            GetClientRect(s->GetSafeHwnd(), &r);
            EXPECT_EQ(r.right - r.left, s->StripWidth()) << "two boxes and the \"+\" box";
        }
        // A left click on the second frame's first box shows the pages from
        // the one before: they are shown already, nothing moves.
        ClickBox(*secondStrip, 0, WM_LBUTTONDOWN, WM_LBUTTONUP);
        EXPECT_EQ(collection.FirstShownPage().GetValue(), 0);
        EXPECT_EQ(secondClient->GetShownPage(), shown);
        checked = 1;
    });
}

// "Settings/MeasureCM" changed with the machine's settings: a ruler drawn
// before shows centimetres at once, on the screen and in its text, and
// millimetres again after the next change.
TEST_F(MachineSettingsProgramTest, ANewMeasuringUnitRewritesTheRulersOnTheScreen) {
    const SRegistryProfileKept kept;
    CheckWhenLoaded("machine-units.qvs", [](CProgram& program, int& checked) {
        SCtTile ct = CtTile(program);
        ASSERT_TRUE(ct.view && ct.tile && ct.set);
        CAnnotation* ruler = AddLine(*ct.set, kAnnRuler, POINT{40, 60}, POINT{200, 60});
        ASSERT_NE(ruler, nullptr);
        ct.tile->InvalidateWindow();
        const std::vector<uint32_t> inMm = Pixels(*ct.view);
        const auto [mm, mmUnit] = ValueAndUnit(ruler->ValueText());
        ASSERT_EQ(mmUnit, "mm") << ruler->ValueText();

        CPropertyManager& settings = program.App().Settings();
        settings.SetInt("Settings/MeasureCM", 1, false);
        Machine(program).LoadLocalSettings(false);
        const auto [cm, cmUnit] = ValueAndUnit(ruler->ValueText());
        EXPECT_EQ(cmUnit, "cm") << ruler->ValueText();
        EXPECT_NEAR(cm * 10, mm, 0.06);
        EXPECT_NE(Pixels(*ct.view), inMm) << "the label on the screen shows the new unit";
        EXPECT_FALSE(settings.IsDirty("Settings/MeasureCM")) << "the change is applied once";

        // Applied again without a change: the text stays.
        Machine(program).LoadLocalSettings(false);
        EXPECT_EQ(ValueAndUnit(ruler->ValueText()).second, "cm");

        settings.SetInt("Settings/MeasureCM", 0, false);
        Machine(program).LoadLocalSettings(false);
        EXPECT_EQ(ValueAndUnit(ruler->ValueText()).second, "mm");
        EXPECT_EQ(Pixels(*ct.view), inMm);
        ct.set->RemoveAnnotation(ruler);
        checked = 1;
    });
}

// The reader's profile at the archive holds a larger icon size: once the
// viewer signed in and read it, the frames' toolbars and the grid take the
// new unit (the machine's settings run after the archive's profile).
TEST_F(MachineSettingsProgramTest, TheArchivesIconSizeReachesTheFramesWhenTheViewerSignsIn) {
    const SRegistryProfileKept kept;
    const std::string launch = LaunchFile("machine-icons.qvs");
    int unitAtStart = 0, unitLoaded = 0, unitSecond = 0, mirrored = 0, unitBack = 0;
    bool marksCleared = false;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CQVApp& app = program.App();
        HWND master = program.Frames().MasterFrameWindow();
        const IToolbarMetrics* metrics = program.Frames().MetricsFor(master);
        unitAtStart = metrics ? metrics->Scale(1.0f) : 0;
        app.Settings().SetInt("Frame/BaseIconSize", 40, false);
        Archive().SetUserProfile(app.Settings().SaveProfile());
        EXPECT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        const auto& records = program.Frames().Shell()->Frames().Records();
        if (const IToolbarMetrics* m = program.Frames().MetricsFor(records[0]->frame)) unitLoaded = m->Scale(1.0f);
        if (records.size() > 1)
            if (const IToolbarMetrics* m = program.Frames().MetricsFor(records[1]->frame)) unitSecond = m->Scale(1.0f);
        marksCleared = !program.App().Settings().IsDirty("Frame/BaseIconSize");
        mirrored = static_cast<int>(program.Frames().Shell()->Frames().Profile().GetProfileInt("Frames", "FrameBaseSize", 0));
        // Set back as the settings window would: the frames end at the usual size.
        program.App().Settings().SetInt("Frame/BaseIconSize", 32, false);
        Machine(program).LoadLocalSettings(false);
        if (const IToolbarMetrics* m = program.Frames().MetricsFor(records[0]->frame)) unitBack = m->Scale(1.0f);
        return true;
    };
    // The machine's settings set the process's toolbar factors (the
    // thumbnail and overlay icon sizes): later tests start with these.
    const SToolbarFactors factors = GetToolbarFactors();
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    SetToolbarFactors(factors);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(unitAtStart, 32);
    EXPECT_EQ(unitLoaded, 40) << "the master frame's toolbar unit follows the archive's profile";
    EXPECT_EQ(unitSecond, 40) << "and the second frame's";
    EXPECT_TRUE(marksCleared);
    EXPECT_EQ(mirrored, 40) << "the registry profile holds the size for the next start";
    EXPECT_EQ(unitBack, 32) << "and a change back applies as well";
}

// The archive's profile holds the thumbnail size as a viewer stores it when
// the reader never chose one (the setting's default, marked as given): at
// sign-in the machine's settings apply it, and the thumbnails keep the three
// units they had before (96 pixels at a unit of 32), on the screen too.
TEST_F(MachineSettingsProgramTest, AProfileWithTheUnchosenThumbnailSizeKeepsTheThumbnailsAtSignIn) {
    const SRegistryProfileKept kept;
    const std::string launch = LaunchFile("machine-thumbnails.qvs");
    int unit = 0, sizeAtStart = 0, sizeLoaded = 0, shownHeight = 0, stored = -1;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CQVApp& app = program.App();
        const IToolbarMetrics* metrics = program.Frames().MetricsFor(program.Frames().MasterFrameWindow());
        unit = metrics ? metrics->Scale(1.0f) : 0;
        sizeAtStart = metrics ? metrics->GetThumbnailSize() : 0;
        int32_t unchosen = -1;
        app.Settings().GetInt("Frame/Thumbnail/ImageSize", unchosen, false);
        stored = unchosen;
        app.Settings().SetInt("Frame/Thumbnail/ImageSize", unchosen, false);
        Archive().SetUserProfile(app.Settings().SaveProfile());
        EXPECT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        HWND master = program.Frames().MasterFrameWindow();
        if (const IToolbarMetrics* m = program.Frames().MetricsFor(master)) sizeLoaded = m->GetThumbnailSize();
        CQVMainFrm* frame = CQVMainFrm::FromWindow(master);
        CTHPanelStudy* panel = frame && frame->Splitter() ? frame->Splitter()->Thumbnails() : nullptr;
        if (panel != nullptr && !panel->GroupItems().empty()) {
            const RECT image = panel->GroupItems().front()->ImageRect();
            shownHeight = image.bottom - image.top;
        }
        return true;
    };
    const SToolbarFactors factors = GetToolbarFactors();
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    SetToolbarFactors(factors);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(unit, 32);
    EXPECT_EQ(stored, kDefaultThumbnailImageSize) << "the reader chose no size";
    EXPECT_EQ(sizeAtStart, 3 * unit);
    EXPECT_EQ(sizeLoaded, 3 * unit) << "signing in with the unchosen size changes nothing";
    EXPECT_EQ(shownHeight, 3 * unit) << "the strip's pictures keep their height";
}

}  // namespace machine_settings_program
