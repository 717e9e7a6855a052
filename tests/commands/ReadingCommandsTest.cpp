/*
 * Tests the reading commands through a fake viewer that answers state queries from plain fields
 * and logs the changes asked of it. The fixture ties a registry, a command manager and that fake
 * together; its Run looks a command up by name, runs it and returns the calls of that run alone.
 * Expected texts therefore check which services were called and in what order, while Value checks
 * the state kept in the manager's items. Pure helpers for stepping and wrapping are also tested
 * directly with tables. An empty text with result 0 means that the command ran and asked for no
 * change.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/CommandManager.h"
#include "commands/ReadingCommands.h"
#include "commands/SystemItem.h"
#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {

// The viewer's side: the active tile's snap and each change asked of it.
struct CFakeReading final : IReadingCommandServices {
    bool CheckCollaborationControl() override {
        Call("control?");
        return control;
    }
    void RepaintAllViews() override { Call("repaint"); }
    void ScoutOverlayChanged(bool on) override { Call(on ? "scout on" : "scout off"); }
    // Fills the snap even when there is no tile, so a command that ignored the result would still
    // act and show up in the log.
    bool GetActiveSnap(SActiveSnap& out) override {
        out = snap;
        return hasTile;
    }
    // Logs position, then region: "snap 4 0" is position 4 in region 0.
    bool SnapActivePanel(int position, int region) override {
        Call("snap " + std::to_string(position) + " " + std::to_string(region));
        return true;
    }
    // The enum value is the index, so the six names must stay in the order of ESeriesCopy, values
    // 0 to 5.
    void CopyFirstTileToPanel(ESeriesCopy what) override {
        static const char* const names[] = {"orientation", "zoom", "window/level", "invert", "greyscale",
                                            "image processing"};
        Call(std::string("copy ") + names[static_cast<int>(what)]);
    }
    void StepViewProgression(bool forward) override { Call(forward ? "progression next" : "progression back"); }
    void RestartViewProgression() override { Call("progression restart"); }
    void EndViewProgression() override { Call("progression end"); }
    bool GetAnatomyInverted(bool& on) override {
        on = inverted;
        return hasTile;
    }
    // Records the request but leaves the inverted field alone; a test sets the present state
    // itself before a run.
    void SetAnatomyInverted(bool on) override { Call(on ? "invert on" : "invert off"); }
    bool GetSkinLineShown(bool& shown) override {
        shown = skinLine;
        return hasTile;
    }
    void RequestSkinLine(bool show) override { Call(show ? "skin line on" : "skin line off"); }
    void ShowSnapMatrix() override { Call("snap matrix"); }
    // One query serves two marks: hashMarks chooses between the hashMarked and lined fields.
    bool GetSelectedImageMark(bool hashMarks, bool& on) override {
        on = hashMarks ? hashMarked : lined;
        return hasTile;
    }
    // Does not write the fields back, so the image keeps its old mark after a request. The tests
    // use this to tell the image's state from the requested one.
    void SetSelectedImageMark(bool hashMarks, bool on) override {
        Call(std::string(hashMarks ? "hash marks " : "lines ") + (on ? "on" : "off"));
    }
    void RefreshCurrentReportPanel() override { Call("report panel"); }
    void SetAutoFindLocalizers(bool on) override { Call(on ? "auto localizers on" : "auto localizers off"); }
    int GetCadDisplayFlags() override { return cadFlags; }
    // Logs before comparing, so a store of unchanged flags appears as "cad flags ..." with no
    // repaint after it. The result tells the caller whether anything changed.
    bool StoreCadDisplayFlags(int flags) override {
        Call("cad flags " + std::to_string(flags));
        if (flags == cadFlags) return false;
        cadFlags = flags;
        return true;
    }
    // Bits 7, 8 and 9 together: 0x80 + 0x100 + 0x200 = 0x380.
    int cadFlags = 0x380;
    void Call(const std::string& what) {
        if (!calls.empty()) calls += "; ";
        calls += what;
    }
    SActiveSnap snap;
    bool hasTile = true, control = true, inverted = false, skinLine = false, lined = false, hashMarked = false;
    std::string calls;
};

// The registry sits in the base class and so outlives the manager and the fake, which are members
// here.
struct CReadingFixture : CRegistryFixture {
    CReadingFixture() {
        manager.SetRegistry(registry.get());
        manager.RegisterCommandItems();
        InstallReadingCommands(*registry, &manager, &reading);
    }
    // Runs before the members are destroyed, so the commands, which live on in the registry, lose
    // their pointers to the manager and the fake while both still exist.
    ~CReadingFixture() {
        InstallReadingCommands(*registry, nullptr, nullptr);
        manager.Clear();
    }
    // The calls one run made.
    std::string Run(const char* name, ICommandData* data = nullptr) {
        // Clearing first keeps calls of earlier runs, or of direct calls to the fake, out of the
        // returned text.
        reading.calls.clear();
        ICommand* command = registry->FindByName(name);
        EXPECT_NE(command, nullptr) << name;
        // An unknown name yields -99, so the check fails and the test goes on instead of using a
        // null pointer.
        EXPECT_EQ(command ? command->Run(data) : -99, 0) << name;
        return reading.calls;
    }
    // Returns -99 for an unknown item, after reporting the failure with its id.
    int32_t Value(int32_t id) {
        CTQSystemItem* variable = manager.GetVariable(id);
        EXPECT_NE(variable, nullptr) << id;
        return variable ? variable->GetValue() : -99;
    }
    // Writes the item directly, without running a command, so nothing is logged. The id must be
    // that of a registered item, as the pointer is not checked.
    void SetValue(int32_t id, int32_t value) { manager.GetVariable(id)->SetValue(value); }
    CCommandManager manager;
    CFakeReading reading;
};

// Makes a fresh argument object for one run; the tests do not use it again after handing it to
// Run.
ICommandData* ReadingInt(int32_t value) { return new CCD_Data<int32_t>(value); }
ICommandData* ReadingPair(int32_t a, int32_t b) { return new CCD_Data2<int32_t, int32_t>(a, b); }

// Kind 0 goes round 1, 3, 5, 7 and back to 1. Kind 1 also passes the even positions, for example 7
// to 0 to 1. Position 9 stays at 9 in both kinds, positions such as -1, 10 or 15 start at 7, and a
// kind other than 0 or 1 gives -1.
TEST(ReadingCommands, TheSnapProgressionStepsThroughItsTableAndStartsTopLeft) {
    const struct {
        int kind, position;
        bool backwards;
        int next;
    } cases[] = {
        {0, 5, true, 3},   {0, 5, false, 7},  {0, 7, false, 1},  {0, 1, true, 7},  {1, 0, true, 7},
        {1, 0, false, 1},  {1, 7, false, 0},  {1, 3, true, 4},   {1, 9, false, 9}, {0, 9, true, 9},
        {0, 10, false, 7}, {1, 10, true, 7},  {0, 11, false, 7}, {1, -1, false, 7}, {1, 15, true, 7},
        {2, 5, false, -1}, {-1, 5, true, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextSnapPosition(c.kind, c.position, c.backwards), c.next)
            << c.kind << " " << c.position << (c.backwards ? " back" : " forward");
    // Nine steps of kind 1 and four of kind 0 come round again.
    for (int kind : {0, 1}) {
        int p = 1;
        // For kind 0 the four steps run 1, 3, 5, 7, 1.
        for (int i = 0; i < (kind == 0 ? 4 : 9); ++i) p = NextSnapPosition(kind, p, false);
        EXPECT_EQ(p, 1) << kind;
    }
}

// Argument -2 steps forwards and -3 backwards, both wrapping: with 9 states, 8 goes to 0 and 0
// goes to 8. A value within the range is taken as the new state.
TEST(ReadingCommands, MultiStateSwitchesStepWrapAndHoldTheirRange) {
    const struct {
        int argument, state, count, next;
    } steps[] = {{-2, 8, 9, 0}, {-3, 0, 9, 8}, {-2, 12, 13, 0}, {-3, 0, 13, 12}, {7, 7, 13, 7}, {4, 1, 9, 4}};
    for (const auto& s : steps) EXPECT_EQ(StepState(s.argument, s.state, s.count), s.next) << s.argument << " " << s.state;
    // Overlays have the three states 0 to 2. Besides the two step arguments, a value outside that
    // range, such as -1, 5 or -7, acts as a toggle: 0 becomes 1, and 1 or 2 becomes 0.
    const struct {
        int argument, state, next;
    } overlays[] = {{-1, 2, 0}, {-1, 0, 1}, {-1, 1, 0}, {5, 0, 1}, {-7, 2, 0}, {-2, 2, 0}, {-3, 0, 2}, {2, 0, 2}};
    for (const auto& o : overlays)
        EXPECT_EQ(PresentationOverlayState(o.argument, o.state), o.next) << o.argument << " " << o.state;

    CReadingFixture f;
    EXPECT_EQ(f.Value(kPresentationOverlaysList), 2) << "automatic at start";
    // The toggle takes the starting state 2 to 0; the next one takes 0 to 1, so 2 is not reached
    // again by toggling.
    EXPECT_EQ(f.Run("SetShowPSOverlays", ReadingInt(-1)), "repaint");
    EXPECT_EQ(f.Value(kPresentationOverlaysList), 0);
    EXPECT_EQ(f.Run("SetShowPSOverlays", ReadingInt(-1)), "repaint");
    EXPECT_EQ(f.Value(kPresentationOverlaysList), 1);
    EXPECT_EQ(f.Run("SetShowPSOverlays", ReadingInt(1)), "") << "unchanged: no repaint";
    // A step forwards from 1 reaches 2, the state that the toggle cannot give.
    EXPECT_EQ(f.Run("SetShowPSOverlays", ReadingInt(-2)), "repaint");
    EXPECT_EQ(f.Value(kPresentationOverlaysList), 2);
    // The smallest int, written as a subtraction because 2147483648 does not fit an int literal.
    // It counts as a toggle like other values out of range, so 2 becomes 0.
    EXPECT_EQ(f.Run("SetShowPSOverlays", ReadingInt(-2147483647 - 1)), "repaint");
    EXPECT_EQ(f.Value(kPresentationOverlaysList), 0);
}

// Three kinds of switch are told apart here: those that act on a change, those that repaint on
// every run, and the toolbar lock, which stores its value without a repaint.
TEST(ReadingCommands, SwitchesKeepTheirStateAndTheReadoutsRefreshEveryTime) {
    CReadingFixture f;
    // The setter's switches: a change stores and repaints; the same state nothing.
    // The scout overlay's change reaches the plug-ins after the repaint.
    for (const char* name : {"SetScoutOverlay", "SetEnableBiRads"}) {
        const bool scout = std::string(name) == "SetScoutOverlay";
        const int32_t id = scout ? kScoutOverlayItem : kBiRadsItem;
        // The starting state is read rather than assumed, so the checks hold whichever way the
        // switch begins.
        const int32_t before = f.Value(id);
        // Builds the expected log for a new state: "repaint; scout on" for the scout overlay at 1,
        // plain "repaint" for the other switch.
        const auto heard = [scout](int32_t value) {
            return std::string("repaint") + (scout ? value ? "; scout on" : "; scout off" : "");
        };
        // 2 is neither 0 nor 1 and so flips the switch.
        EXPECT_EQ(f.Run(name, ReadingInt(2)), heard(before == 0 ? 1 : 0)) << name;
        EXPECT_EQ(f.Value(id), before == 0 ? 1 : 0) << name;
        EXPECT_EQ(f.Run(name, ReadingInt(2)), heard(before)) << name;
        EXPECT_EQ(f.Value(id), before) << "twice toggled: where it was, " << name;
        // Asks for the state the two flips have restored, so nothing may be stored or repainted.
        EXPECT_EQ(f.Run(name, ReadingInt(before)), "") << name;
    }
    // The readouts: stored and refreshed even when already on.
    for (int32_t id : {kMousePositionItem, kMousePositionLightItem}) {
        const char* name = id == kMousePositionItem ? "ShowMousePosition" : "ShowMousePositionLight";
        EXPECT_EQ(f.Run(name, ReadingInt(1)), "repaint");
        EXPECT_EQ(f.Value(id), 1);
        EXPECT_EQ(f.Run(name, ReadingInt(1)), "repaint") << "already on: every cell refreshes";
        // The readout is on at this point, so -5 flips it to 0.
        EXPECT_EQ(f.Run(name, ReadingInt(-5)), "repaint");
        EXPECT_EQ(f.Value(id), 0);
    }
    // The toolbar lock takes the value as it is.
    EXPECT_EQ(f.Run("SetToolbarLock", ReadingInt(5)), "");
    // 5 is kept as 5, neither cut down to 1 nor treated as a toggle.
    EXPECT_EQ(f.Value(kToolbarLockItem), 5);
}

// The flags live on the viewer's side and the items mirror them. A switch changes one bit, stores
// the whole set, and updates the items and repaints if the store reports a change.
TEST(ReadingCommands, TheCadPartSwitchesEachTakeTheirOwnBitOfTheApplicationsFlags) {
    CReadingFixture f;
    // Starts with all bits clear, so the expected set can be built up one part at a time.
    f.reading.cadFlags = 0;
    // The items as the menu names them: "Show geometric" is item 1600.
    const struct {
        const char* command;
        int32_t item;
        int bit;
    } parts[] = {{"SetMammoCADShowHeader", 1598, kCadHeaderBit},
                 {"SetMammoCADShowGeometric", 1600, kCadGeometricBit},
                 {"SetMammoCADShowGraphic", 1602, kCadGraphicBit}};
    // Each switch sets its bit; its item shows it and the views draw again.
    int flags = 0;
    for (const auto& p : parts) {
        // Earlier bits stay in the expected value: the second switch must add its bit without
        // losing the first.
        flags |= p.bit;
        EXPECT_EQ(f.Run(p.command, ReadingInt(2)), "cad flags " + std::to_string(flags) + "; repaint") << p.command;
        EXPECT_EQ(f.reading.cadFlags, flags) << p.command;
        // CadDisplayFlags is given the manager and not the fake, so this compares the items with
        // the stored flags.
        EXPECT_EQ(CadDisplayFlags(&f.manager), flags) << p.command;
        EXPECT_EQ(f.Value(p.item), 1) << p.command;
        // 1 with the bit set asks for the flags unchanged: nothing changes.
        f.SetValue(p.item, 0);
        EXPECT_EQ(f.Run(p.command, ReadingInt(1)), "cad flags " + std::to_string(flags)) << p.command;
        EXPECT_EQ(f.Value(p.item), 0) << "unchanged flags leave the item, " << p.command;
        // Brings the item back into line with the stored flags for the parts that follow.
        f.SetValue(p.item, 1);
    }
    // 2 with bit 7 set asks for it cleared.
    EXPECT_EQ(f.Run("SetMammoCADShowHeader", ReadingInt(2)),
              "cad flags " + std::to_string(kCadGraphicBit | kCadGeometricBit) + "; repaint");
    EXPECT_EQ(CadDisplayFlags(&f.manager), kCadGraphicBit | kCadGeometricBit);
    EXPECT_EQ(f.Value(kCadHeaderItem), 0);
    // Graphic and geometric are set before this run, so clearing graphic leaves geometric alone.
    EXPECT_EQ(f.Run("SetMammoCADShowGraphic", ReadingInt(0)),
              "cad flags " + std::to_string(kCadGeometricBit) + "; repaint");
    // Flags set from elsewhere (a profile) show in the items; stray bits go.
    EXPECT_TRUE(SetDisplayToggleFlags(&f.manager, f.reading, 0x380 | 0x1));
    // 0x381 was asked for and 0x380 stored: bit 0 is masked off before the flags reach the viewer.
    EXPECT_EQ(f.reading.cadFlags, 0x380);
    EXPECT_EQ(CadDisplayFlags(&f.manager), 0x380);
    // The same flags again report no change.
    EXPECT_FALSE(SetDisplayToggleFlags(&f.manager, f.reading, 0x380));
    // This switch logs a repaint but no "cad flags", so its state is kept in its item and not
    // among the three bits.
    EXPECT_EQ(f.Run("SetMammoCAD", ReadingInt(-1)), "repaint");
    EXPECT_EQ(f.Value(kMammoCadItem), 1);
}

// Image and anatomy snaps need a tile but neither a mammogram nor control. The border and
// progression snaps check their arguments and the image first, and ask for control after that.
TEST(ReadingCommands, SnapsCheckTheirPositionsAndTheMammographySnapsActOnMammogramsOnly) {
    CReadingFixture f;
    auto& r = f.reading;
    // On a CT: the image snaps, the mammography snaps do nothing.
    r.snap = SActiveSnap{3, 1, false};
    // The image snap asks for region 0 and the anatomy snap for region 2, whatever region the
    // tile's snap holds, here 1.
    EXPECT_EQ(f.Run("SetImageSnap", ReadingInt(4)), "snap 4 0");
    EXPECT_EQ(f.Run("SetAnatomySnap", ReadingInt(6)), "snap 6 2");
    // The position is valid, so it is the non-mammogram that stops this run, before control is
    // asked for.
    EXPECT_EQ(f.Run("SnapToBorder", ReadingPair(4, 0)), "");
    EXPECT_EQ(f.Run("SnapProgression", ReadingPair(0, 0)), "");
    // The snap column is the tile's present position, region and mammography mark. SnapProgression
    // takes kind and backwards: (0, 1) at position 5 gives 3 and keeps region 1. At position 9 the
    // next position is 9 again, so control is asked for but no snap follows. SnapToBorder accepts
    // 3 as its second value and refuses 4, and it refuses position 9.
    const struct {
        const char* name;
        ICommandData* data;
        SActiveSnap snap;
        bool control;
        const char* calls;
    } cases[] = {
        {"SetImageSnap", ReadingInt(9), {}, true, ""},
        {"SetImageSnap", ReadingInt(-1), {}, true, ""},
        {"SetAnatomySnap", ReadingInt(8), {}, true, "snap 8 2"},
        {"SnapToBorder", ReadingPair(2, 3), {5, 2, true}, true, "control?; snap 2 2"},
        {"SnapToBorder", ReadingPair(2, 4), {5, 2, true}, true, ""},
        {"SnapToBorder", ReadingPair(9, 0), {5, 2, true}, true, ""},
        {"SnapToBorder", ReadingPair(0, 1), {5, 2, true}, false, "control?"},
        {"SnapProgression", ReadingPair(0, 1), {5, 1, true}, true, "control?; snap 3 1"},
        {"SnapProgression", ReadingPair(0, 0), {5, 1, true}, true, "control?; snap 7 1"},
        {"SnapProgression", ReadingPair(1, 1), {0, 0, true}, true, "control?; snap 7 0"},
        {"SnapProgression", ReadingPair(1, 0), {SActiveSnap::kNoSnap, 2, true}, true, "control?; snap 7 2"},
        {"SnapProgression", ReadingPair(0, 0), {9, 0, true}, true, "control?"},
        {"SnapProgression", ReadingPair(2, 0), {5, 0, true}, true, ""},
        {"SnapProgression", ReadingPair(-1, 0), {5, 0, true}, true, ""},
        // The profile's key runs it without an argument: forwards round the corners.
        {"SnapProgression", nullptr, {5, 1, true}, true, "control?; snap 7 1"},
        {"SnapProgression", nullptr, {SActiveSnap::kNoSnap, 0, true}, true, "control?; snap 7 0"},
        {"SnapProgression", nullptr, {7, 0, false}, true, ""},
        {"SnapToBorder", nullptr, {5, 2, true}, true, ""},
    };
    for (const auto& c : cases) {
        // Snap and control are both set for each row, so no row depends on the one before it.
        r.snap = c.snap;
        r.control = c.control;
        EXPECT_EQ(f.Run(c.name, c.data), c.calls) << c.name;
    }
    // Without an active tile nothing snaps.
    r.hasTile = false;
    // A mammogram with control and a valid position, so the missing tile is the one reason left
    // for doing nothing.
    r.snap = SActiveSnap{5, 0, true};
    r.control = true;
    EXPECT_EQ(f.Run("SetImageSnap", ReadingInt(1)), "");
    EXPECT_EQ(f.Run("SnapProgression", ReadingPair(0, 0)), "");
}

// These commands take no argument and do not ask for control; the log holds the copy and nothing
// else.
TEST(ReadingCommands, ApplyToSeriesCopiesEachValueOfTheFirstTile) {
    CReadingFixture f;
    EXPECT_EQ(f.Run("ApplyToSeriesOrientation"), "copy orientation");
    EXPECT_EQ(f.Run("ApplyToSeriesZoom"), "copy zoom");
    EXPECT_EQ(f.Run("ApplyToSeriesWindowLevel"), "copy window/level");
    EXPECT_EQ(f.Run("ApplyToSeriesInvert"), "copy invert");
    EXPECT_EQ(f.Run("ApplyToSeriesGreyscale"), "copy greyscale");
    EXPECT_EQ(f.Run("ApplyToSeriesImageProcessing"), "copy image processing");
    // Uninstalled, the commands run and do nothing again.
    InstallReadingCommands(*f.registry, nullptr, nullptr);
    // Run still expects the name to be found and the result to be 0, so uninstalling leaves the
    // commands registered.
    EXPECT_EQ(f.Run("ApplyToSeriesZoom"), "");
    EXPECT_EQ(f.Run("SnapToBorder", ReadingPair(1, 0)), "");
}

// The breast image and skin-line switches read the tile's present state and
// pass only a change on; both matrix commands open the one pop-up.
TEST(ReadingCommands, TheTilesMammographySwitchesPassOnlyAChangeAndBothMatricesOpenThePopUp) {
    CReadingFixture f;
    CFakeReading& r = f.reading;
    // 0 and 1 ask for a state, other values flip the present one: -1 on an inverted image gives
    // "invert off", 7 on a plain one gives "invert on". A request for the state already present
    // logs nothing.
    const struct {
        const char* name;
        int32_t argument;
        bool present, tile;
        const char* calls;
    } cases[] = {
        {"SetInvertAnatomy", 1, false, true, "invert on"},   {"SetInvertAnatomy", 1, true, true, ""},
        {"SetInvertAnatomy", 0, true, true, "invert off"},   {"SetInvertAnatomy", 0, false, true, ""},
        {"SetInvertAnatomy", -1, true, true, "invert off"},  {"SetInvertAnatomy", 7, false, true, "invert on"},
        {"SetInvertAnatomy", 1, false, false, ""},           {"SetSkinline", 1, false, true, "skin line on"},
        {"SetSkinline", 1, true, true, ""},                  {"SetSkinline", 2, true, true, "skin line off"},
        {"SetSkinline", -2147483647 - 1, false, true, "skin line on"}, {"SetSkinline", 0, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.argument) + (c.present ? " on" : " off"));
        // Both fields get the same value, so the row works for whichever of the two its command
        // reads.
        r.inverted = r.skinLine = c.present;
        r.hasTile = c.tile;
        EXPECT_EQ(f.Run(c.name, ReadingInt(c.argument)), c.calls);
    }
    r.hasTile = true;
    // No argument is passed and no control question is logged.
    EXPECT_EQ(f.Run("ShowImageSnapMatrix"), "snap matrix");
    EXPECT_EQ(f.Run("ShowAnatomySnapMatrix"), "snap matrix");
    // A missing argument does nothing.
    EXPECT_EQ(f.Run("SetSkinline"), "");
}

// The image is checked before control is asked for, so the user of a CT is not bothered with a
// question that could lead nowhere.
TEST(ReadingCommands, TheViewProgressionCommandsActOnAMammogramOnceThisViewerHasControl) {
    CReadingFixture f;
    CFakeReading& r = f.reading;
    // The registry compares names with case, so "MammoProgressionPRev" must keep its capital R to
    // be found.
    const struct {
        const char* name;
        const char* calls;
    } commands[] = {{"MammoProgressionNext", "control?; progression next"},
                    {"MammoProgressionPRev", "control?; progression back"},
                    {"MammoProgressionReset", "control?; progression restart"},
                    {"MammoProgressionExit", "control?; progression end"}};
    for (const auto& c : commands) {
        r.hasTile = true;
        r.control = true;
        // The progression needs a mammogram but no snap on it: kNoSnap is enough for the commands
        // to act.
        r.snap = SActiveSnap{SActiveSnap::kNoSnap, 0, true};
        EXPECT_EQ(f.Run(c.name), c.calls) << c.name;
        // Another viewer keeps control: asked, nothing done.
        r.control = false;
        EXPECT_EQ(f.Run(c.name), "control?") << c.name;
        // A CT, or no image at all: not even asked.
        r.control = true;
        r.snap.mammography = false;
        EXPECT_EQ(f.Run(c.name), "") << c.name;
        // The mammogram is restored before the tile is taken away, so the second empty log is due
        // to the tile alone.
        r.snap.mammography = true;
        r.hasTile = false;
        EXPECT_EQ(f.Run(c.name), "") << c.name;
    }
    InstallReadingCommands(*f.registry, nullptr, nullptr);
    // The loop leaves control and the mammogram in place; with the tile back, only the
    // uninstalling can explain the empty log.
    r.hasTile = true;
    EXPECT_EQ(f.Run("MammoProgressionNext"), "");
}

// The report panel's transcriber and radiologist views and the automatic
// localizer search keep their switch in their items and act only on a
// change; the selected image's marks come from the image.
TEST(ReadingCommands, KeptSwitchesActOnAChangeAndTheSelectedImageMarksFollowTheImage) {
    CReadingFixture f;
    // The two report views log the same call for on and off, so their direction shows in the item
    // only.
    const struct {
        const char* name;
        int32_t item;
        const char* onCall;
        const char* offCall;
    } kept[] = {{"SetTranscriber", kTranscriberItem, "report panel", "report panel"},
                {"SetRadiologist", kRadiologistItem, "report panel", "report panel"},
                {"LocalizersAutoFind", kLocalizersAutoFindItem, "auto localizers on", "auto localizers off"}};
    for (const auto& k : kept) {
        // A known start: from 0 the runs below take the item to 1, back to 0 with the 7, and to 1
        // again with the smallest int.
        f.SetValue(k.item, 0);
        EXPECT_EQ(f.Run(k.name, new CCD_Data<int32_t>(0)), "") << k.name << ": off already";
        EXPECT_EQ(f.Run(k.name, new CCD_Data<int32_t>(1)), k.onCall) << k.name;
        EXPECT_EQ(f.Value(k.item), 1) << k.name;
        EXPECT_EQ(f.Run(k.name, new CCD_Data<int32_t>(7)), k.offCall) << k.name << ": any other value flips";
        EXPECT_EQ(f.Value(k.item), 0) << k.name;
        EXPECT_EQ(f.Run(k.name, new CCD_Data<int32_t>(-2147483647 - 1)), k.onCall) << k.name;
        // Without an argument the switch does not flip: nothing is logged and the item stays at 1.
        EXPECT_EQ(f.Run(k.name), "") << k.name << ": no argument";
        EXPECT_EQ(f.Value(k.item), 1) << k.name;
    }
    CFakeReading& r = f.reading;
    // The pointers lead to the fake's fields, so one loop can set the present mark for either
    // command.
    const struct {
        const char* name;
        bool* flag;
        int32_t item;
        const char* on;
        const char* off;
    } marks[] = {{"LocalizersShowOnSelImage", &r.lined, kShowLocalizerOnSelectedItem, "lines on", "lines off"},
                 {"LocalizersShowHashOnSelImage", &r.hashMarked, kShowHashMarksOnSelectedItem, "hash marks on",
                  "hash marks off"}};
    for (const auto& m : marks) {
        *m.flag = false;
        EXPECT_EQ(f.Run(m.name, new CCD_Data<int32_t>(0)), "") << m.name;
        EXPECT_EQ(f.Run(m.name, new CCD_Data<int32_t>(1)), m.on) << m.name;
        // -1 flips the image's mark, not the last request. The fake still reports off, so the flip
        // gives on a second time.
        EXPECT_EQ(f.Run(m.name, new CCD_Data<int32_t>(-1)), m.on) << m.name << ": the image still has it off";
        EXPECT_EQ(f.Value(m.item), 0) << m.name << ": the item shows the image's mark";
        *m.flag = true;
        EXPECT_EQ(f.Run(m.name, new CCD_Data<int32_t>(1)), "") << m.name;
        // No change was passed on, yet the item now reads 1: a run brings it into line with the
        // image even when there is nothing to ask for.
        EXPECT_EQ(f.Value(m.item), 1) << m.name;
        EXPECT_EQ(f.Run(m.name, new CCD_Data<int32_t>(-1)), m.off) << m.name;
        // The mark is on, so 0 would count as a change if there were a tile.
        r.hasTile = false;
        EXPECT_EQ(f.Run(m.name, new CCD_Data<int32_t>(0)), "") << m.name << ": no image";
        r.hasTile = true;
    }
}

}  // namespace

// Gives the present mark and the argument side by side: 2 on a marked image flips to off, -1 on an
// unmarked one flips to on, and asking for the present state logs nothing.
TEST(ReadingCommands, TheSelectedImageSwitchesPassOnlyAChangeOfTheFirstImagesFlag) {
    CReadingFixture f;
    struct SCase {
        const char* command;
        bool present;
        int32_t argument;
        const char* calls;
    };
    const SCase cases[] = {
        {"LocalizersShowOnSelImage", false, 1, "lines on"},
        {"LocalizersShowOnSelImage", true, 1, ""},
        {"LocalizersShowOnSelImage", true, 2, "lines off"},
        {"LocalizersShowOnSelImage", false, 0, ""},
        {"LocalizersShowHashOnSelImage", false, -1, "hash marks on"},
        {"LocalizersShowHashOnSelImage", true, 0, "hash marks off"},
        {"LocalizersShowHashOnSelImage", true, 1, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.argument));
        // Sets both marks alike, since a row does not say which field its command reads.
        f.reading.lined = f.reading.hashMarked = c.present;
        EXPECT_EQ(f.Run(c.command, ReadingInt(c.argument)), c.calls);
    }
    // Without a tile nothing happens.
    f.reading.hasTile = false;
    // The last row left the mark on, so this asks for the present state as well as lacking a tile.
    EXPECT_EQ(f.Run("LocalizersShowOnSelImage", ReadingInt(1)), "");
}
