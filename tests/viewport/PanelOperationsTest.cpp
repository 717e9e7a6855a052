// The panel operations on placement and light: what every tile takes, the
// lines they write, and that a written line played on an equal panel gives
// equal tiles; values from outside that are refused.
#include <gtest/gtest.h>

#include "viewport/SpineLabelRegistry.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PanelTestSupport.h"
#include "dicom/DcvGroup.h"
#include "tests/program/ScreenReference.h"

using namespace paneltest;

namespace {

// A windowless panel of three tiles of one series (64 x 32 pixels, 0.5 mm).
struct OpsPanel {
    // An image joins its group before a tile attaches it, and the raw tile pointer is noted before
    // ownership moves to the panel. Layout runs in a second loop, so the panel already holds its
    // three tiles when the first one is laid out.
    OpsPanel() {
        panel.m_rcClient = RECT{0, 0, 200, 200};
        panel.m_nTileCols = 1;
        panel.m_nTileRows = 1;
        panel.m_bHasGridCell = true;
        for (int i = 0; i < 3; ++i) {
            images.push_back(MakeImage(SImageShape(64, 32, 0.5, 0.5)));
            // The group holds its own reference.
            images.back()->SetGroup(&group);
            images.back()->AddRef();
            group.AppendImage(images.back().get());
            auto tile = std::make_unique<CTileImg>();
            tiles.push_back(tile.get());
            tile->AttachImage(images.back().get(), &panel);
            panel.AdoptTile(std::move(tile));
        }
        for (CTileImg* tile : tiles) tile->UpdateLayout(false);
    }
    // Members are destroyed in reverse order, so the panel goes before the images and the images
    // before the group. Keep this order when adding members, because the tiles are attached to
    // images and the images to the group.
    CDcvGroup group;
    std::vector<TestImage> images;
    CImagePanel panel;
    // Borrowed pointers in the order of adoption; the panel owns the tiles, so these are valid
    // only as long as it keeps them.
    std::vector<CTileImg*> tiles;
};

// What a tile shows, for comparing two panels.
struct TileState {
    int orientation, zoomFlags, stretch, overlayMirror, invert, greyscale;
    double zoomX, zoomY, originX, originY, width, centre;
    std::string name;
    // Compares member by member, and the doubles exactly. A written line must therefore carry its
    // numbers precisely enough to read back as the same value, not just a close one.
    bool operator==(const TileState&) const = default;
};
TileState StateOf(const CTileImg& t) {
    return TileState{t.m_nOrientation, t.m_nZoomFlags, t.m_nStretchMode, t.m_bOverlayMirror, t.m_bInvert,
                     t.m_bGreyscale,    t.m_dZoomX,     t.m_dZoomY,       t.m_dOriginX,       t.m_dOriginY,
                     t.GetLight().width, t.GetLight().centre, t.GetLight().name};
}
// Index i is the tile at position i, so two panels compare equal only with the same number of
// tiles in the same order.
std::vector<TileState> StatesOf(const OpsPanel& p) {
    std::vector<TileState> states;
    for (const CTileImg* tile : p.tiles) states.push_back(StateOf(*tile));
    return states;
}

TEST(PanelOperations, OrientationStepsFollowTheStepTable) {
    // The two hosts are declared before the panel and so outlive it; the other tests here keep the
    // same order.
    FakeTileHost host;
    RecordingPanelHost panelHost;
    OpsPanel p;
    // The step table: new code at each current code.
    const int table[4][8] = {
        {4, 7, 6, 5, 0, 3, 2, 1},  // FlipX
        {6, 5, 4, 7, 2, 1, 0, 3},  // FlipY
        {1, 2, 3, 0, 5, 6, 7, 4},  // RotateRight
        {3, 0, 1, 2, 7, 4, 5, 6},  // RotateLeft
    };
    // Same order as the table rows and the expected lines, since one index picks from the three
    // arrays.
    const std::function<void(CImagePanel&)> steps[4] = {
        [](CImagePanel& panel) { panel.FlipX(true, true, false); },
        [](CImagePanel& panel) { panel.FlipY(true, true, false); },
        [](CImagePanel& panel) { panel.RotateRight(true, true, false); },
        [](CImagePanel& panel) { panel.RotateLeft(true, true, false); },
    };
    const char* lines[4] = {"FlipX 1", "FlipY 1", "RotateRight 1", "RotateLeft 1"};
    for (int step = 0; step < 4; ++step)
        for (int code = 0; code < 8; ++code) {
            // Sets the starting code anew for each case, so a wrong result in one case does not
            // carry over into the next.
            p.panel.SetOrientation(code, true, false, false);
            // Cleared after the starting code is set, so that only what the step itself writes is
            // compared.
            panelHost.lines.clear();
            steps[step](p.panel);
            for (const CTileImg* tile : p.tiles) EXPECT_EQ(tile->m_nOrientation, table[step][code]) << lines[step];
            // The whole list is compared: three tiles turn, but the step writes exactly one line.
            EXPECT_EQ(panelHost.lines, std::vector<std::string>{lines[step]});
        }
    // Group laws: two flips, four turns, a turn and its opposite.
    p.panel.SetOrientation(1, true, false, false);
    // From code 1 the first flip gives 7 and the second gives 1 again.
    p.panel.FlipX(true, false, false);
    p.panel.FlipX(true, false, false);
    EXPECT_EQ(p.tiles[0]->m_nOrientation, 1);
    // The codes run 1, 2, 3, 0 and back to 1.
    for (int i = 0; i < 4; ++i) p.panel.RotateRight(true, false, false);
    EXPECT_EQ(p.tiles[0]->m_nOrientation, 1);
    p.panel.RotateRight(true, false, false);
    p.panel.RotateLeft(true, false, false);
    EXPECT_EQ(p.tiles[0]->m_nOrientation, 1);
    p.panel.ResetOrientation(true, true, false);
    EXPECT_EQ(p.tiles[2]->m_nOrientation, 0);
    // Only the last line is looked at, because the list still holds whatever was written since it
    // was last cleared.
    EXPECT_EQ(panelHost.lines.back(), "ResetOrientation 1");
}

TEST(PanelOperations, EveryWritersLinePlayedOnAnEqualPanelGivesEqualTiles) {
    FakeTileHost host;
    RecordingPanelHost panelHost;
    OpsPanel a, b;
    // The order matters, since the writers run one after another on the same two panels. The shift
    // start comes before the shift that needs its base, and the resets come last, when there are
    // changes to undo. The name with escapes is compared in its own step, as later writers replace
    // it.
    const std::function<void(CImagePanel&)> writers[] = {
        [](CImagePanel& p) { p.RotateRight(true, true, true); },
        [](CImagePanel& p) { p.FlipX(true, true, true); },
        [](CImagePanel& p) { p.FlipY(false, true, true); },
        [](CImagePanel& p) { p.RotateLeft(true, true, true); },
        [](CImagePanel& p) { p.SetOrientation(5, true, true, true); },
        [](CImagePanel& p) { p.FlipOverlay(true, true, true); },
        [](CImagePanel& p) { p.SetStretchMode(2, true, true); },
        [](CImagePanel& p) { p.MoveImagePosition(7, -3, true, true, true); },
        [](CImagePanel& p) { p.StartDynZoomFactorRel(0.25, 0.75, true); },
        [](CImagePanel& p) { p.CenterImage(true, true, true); },
        [](CImagePanel& p) { p.ResetStretchMode(true, true); },
        [](CImagePanel& p) { p.UseLightWindowLevel(400.0, 40.0, true, true, true); },
        [](CImagePanel& p) { p.UseLightSetting(300.0, 60.0, 1, 0, true, true); },
        [](CImagePanel& p) { p.UseLightWindow(120.0, true, true); },
        [](CImagePanel& p) { p.UseLightLevel(-20.0, true, true); },
        [](CImagePanel& p) { p.ShiftLightWindowLevelStart(true, true); },
        [](CImagePanel& p) { p.ShiftLightWindowLevel(30.0, 10.0, true, true, true); },
        [](CImagePanel& p) { p.UseLightInvert(0, true, true, true); },
        [](CImagePanel& p) { p.ChangeLightInvert(true, true, true); },
        [](CImagePanel& p) { p.UseGreyscale(1, true, true, true); },
        [](CImagePanel& p) { p.ChangeGreyscale(true, true, true); },
        [](CImagePanel& p) { p.SetLightSettingName("Knochen & \"Lunge\" \xF0\x9F\x98\x80 <x>", true, true); },
        [](CImagePanel& p) { p.UseSelectedLightSetting("Initial", 1, 0, true, true, true); },
        [](CImagePanel& p) { p.ResetLightWindowLevel(true, true); },
        [](CImagePanel& p) { p.ResetLightSetting(true, true); },
        [](CImagePanel& p) { p.ResetOrientation(true, true, true); },
        [](CImagePanel& p) { p.ResetImgZoomFactor(true, true); },
        [](CImagePanel& p) { p.ResetToolParam(true, true); },
    };
    size_t step = 0;
    // Panel b is never reset and learns of changes only through the lines. A line that loses
    // something shows up at its own writer, but can also make later steps fail, so read the first
    // failure first.
    for (const auto& write : writers) {
        panelHost.lines.clear();
        write(a.panel);
        // Played without recording: the same host collects the lines of both panels, and a
        // recorded replay would append to the vector this loop is walking through.
        for (const std::string& line : panelHost.lines) b.panel.PlayActions(line, false);
        // The failure text names the step and its first line; the empty check is needed because a
        // writer may have written none and front() needs an element.
        EXPECT_EQ(StatesOf(a), StatesOf(b)) << "writer " << step << ": "
                                            << (panelHost.lines.empty() ? "" : panelHost.lines.front());
        ++step;
    }
    // The name with its escapes came through whole.
    EXPECT_EQ(b.tiles[0]->GetLight().name, "Initial");
}

TEST(PanelOperations, ValuesFromOutsideAreCheckedBeforeAnyTileChanges) {
    FakeTileHost host;
    RecordingPanelHost panelHost;
    OpsPanel p;
    // One text may hold several actions. The values set here give the tiles a known window and
    // zoom, so a refused line that fell back to some default would be noticed.
    p.panel.PlayActions("UseLightWindowLevel 400 40 1 SetImgZoomFactor 0 1.5 1.5 0", false);
    const std::vector<TileState> before = StatesOf(p);
    // Orientation takes 0-7 and stretch mode 0-2, so both neighbours of each range are tried.
    // Windows must be wider than 0. The value 4294967296 would become 0, a usable mode, if it were
    // cut to 32 bits before the check, and -2147483648 has no positive counterpart in 32 bits, so
    // a check by absolute value cannot catch it.
    const char* refused[] = {
        "SetOrientation 8 1",
        "SetOrientation -1 1",
        "SetStretchMode 3 1",
        "SetStretchMode -1 1",
        "SetImgZoomFactor 0 2.0 0.000001 0",
        "SetImgZoomFactor 0 20000 2 0",
        "SetImgZoomFactor 8193 2 2 0",
        "MoveImgZoomFactor 0 2 2 2147483647 0 0",
        "MoveImgZoomFactor -5 2 2 0 0 0",
        "MoveImagePosition 2147483647 0 1",
        "MoveImagePosition 0 -2147483648 1",
        "UseLightWindowLevel 0 40 1",
        "UseLightWindowLevel -5 40 1",
        "UseLightWindowLevel 1e999 40 1",  // reads as 0
        "UseLightSetting 0 40 1 0 1",
        "UseLightWindow -1 1",
        "SetImageZoomPosClip 4 0 2 2 0 0 10 10 1",
        "SetImageZoomPosClip -1 0 2 2 0 0 10 10 1",
        "SetImageZoomPosClip 4294967296 0 2 2 0 0 10 10 1",
        "SetImageZoomPosClip 0 0 0 2 0 0 10 10 1",
        "SetImageZoomPosClip 0 0 2 2 0 0 -10 10 1",
        "SetImageZoomPosClip 0 1048577 2 2 0 0 10 10 1",
    };
    for (const char* line : refused) {
        // A refused line still returns 1, so the refusal can be seen only in the unchanged tiles.
        EXPECT_EQ(p.panel.PlayActions(line, false), 1);
        // Compared after each line with the same starting states, over the three tiles, so a
        // change made to one tile before the refusal would show too.
        EXPECT_EQ(StatesOf(p), before) << line;
    }
    // The same operations with usable values do change the tiles.
    p.panel.PlayActions("SetOrientation 7 1", false);
    EXPECT_EQ(p.tiles[1]->m_nOrientation, 7);
    // The y factor is not applied here, yet it is still checked: the refused list has a line whose
    // x of 2.0 is usable and whose y is far too small.
    p.panel.PlayActions("SetImgZoomFactor 0 2.0 3.0 0", false);
    EXPECT_EQ(p.tiles[1]->m_dZoomX, 2.0);
    EXPECT_EQ(p.tiles[1]->m_dZoomY, 2.0);  // both axes take x
}

TEST(PanelOperations, WindowLevelShiftsStartFromTheSavedBaseAndStayInTheSeriesRange) {
    FakeTileHost host;
    RecordingPanelHost panelHost;
    OpsPanel p;
    p.panel.UseLightWindowLevel(100.0, 50.0, true, false, false);
    // Saves the current window, 100 wide at 50, as the base the following shifts are added to.
    // Without this call the expected values below would have no defined start.
    p.panel.ShiftLightWindowLevelStart(false, false);
    // The two shifts, then the window and level expected from the base of 100 and 50. A shift of
    // 10 and 5 gives 110 and 55; one of -1e9 stops the width at 0; and 1e9 stops width or level at
    // 256.
    struct Case {
        double dw, dl, window, level;
    } cases[] = {
        {10.0, 5.0, 110.0, 55.0},
        {10.0, 5.0, 110.0, 55.0},  // the same base, not added to the last
        {-1e9, 0.0, 0.0, 50.0},
        {0.0, 1e9, 100.0, 256.0},  // the group's highest value
        {1e9, -1e9, 256.0, 0.0},
    };
    for (const Case& c : cases) {
        // The start is not called again between cases, so each result comes from the saved base
        // and not from the case before.
        p.panel.ShiftLightWindowLevel(c.dw, c.dl, true, false, false);
        for (const CTileImg* tile : p.tiles) {
            EXPECT_EQ(tile->GetLight().width, c.window) << c.dw << " " << c.dl;
            EXPECT_EQ(tile->GetLight().centre, c.level) << c.dw << " " << c.dl;
        }
    }
    // Switches: a toggle twice restores; set-a-value leaves equal tiles alone.
    p.panel.ChangeLightInvert(true, false, false);
    p.panel.ChangeLightInvert(true, false, false);
    for (const CTileImg* tile : p.tiles) EXPECT_EQ(tile->m_bInvert, 0);
    // Makes one tile differ from the others. A toggle would switch this tile off while the others
    // go on; setting the value must leave the three at 1.
    p.tiles[2]->m_bGreyscale = 1;
    p.panel.UseGreyscale(1, true, false, false);
    for (const CTileImg* tile : p.tiles) EXPECT_EQ(tile->m_bGreyscale, 1);
    p.panel.ResetLightSetting(true, false);
    for (const CTileImg* tile : p.tiles) EXPECT_EQ(tile->GetLight().name, "Initial");
}

TEST(PanelOperations, ThePlayerReadsNamesInTheirLineForms) {
    FakeTileHost host;
    RecordingPanelHost panelHost;
    OpsPanel p;
    // The rest of the line, blanks kept, then the next line's action.
    p.panel.PlayActions("SetLightSettingName My  preset &amp; co\r\nFlipX 1", false);
    EXPECT_EQ(p.tiles[0]->GetLight().name, "My  preset & co");
    // FlipX takes code 0 to 4, which proves that the second line was played and not read as part
    // of the name.
    EXPECT_EQ(p.tiles[0]->m_nOrientation, 4);
    // An older writer coded each half of a pair on its own.
    p.panel.PlayActions("SetLightSettingName x\xED\xA0\xBD\xED\xB8\x80", false);
    EXPECT_EQ(p.tiles[1]->GetLight().name, "x\xF0\x9F\x98\x80");
    // A written name line, one character beyond the basic plane.
    panelHost.lines.clear();
    // The four-byte character goes out unchanged, while the angle bracket is escaped.
    p.panel.SetLightSettingName("a\xF0\x9F\x98\x80<", true, false);
    EXPECT_EQ(panelHost.lines, std::vector<std::string>{"SetLightSettingName a\xF0\x9F\x98\x80&lt;"});
    panelHost.lines.clear();
    // Here numbers follow the name on the line, so it cannot run to the line's end as in
    // SetLightSettingName.
    p.panel.UseSelectedLightSetting("Initial", 0, 0, true, true, false);
    EXPECT_EQ(panelHost.lines, std::vector<std::string>{"UseSelectedLightSetting Initial 0 0 1"});
}

// An annotation set that records what the panel asks of it.
class RecordingAnnotations final : public ITileAnnotations {
public:
    // Placement and size are taken without a record, so layout calls do not mix with the
    // annotation calls that the tests compare.
    void SetPlacement(int, double, double, POINT) override {}
    void SetDisplayedSize(SIZE) override {}
    bool CreateAnnotation(int kind, POINT point, int flag) override {
        calls.push_back("create " + std::to_string(kind) + " " + std::to_string(point.x) + " " +
                        std::to_string(point.y) + " " + std::to_string(flag));
        // Kind 0 stands for a creation that fails, which lets a test see what the panel does when
        // nothing was made.
        return kind != 0;
    }
    // The last argument is left out of the record, here and in the colour and remove calls, so the
    // tests say nothing about it.
    void SelectAnnotation(int64_t index, int handle, int) override {
        calls.push_back("select " + std::to_string(index) + " " + std::to_string(handle));
    }
    void SetAnnotationColor(int64_t index, int colour, int) override {
        calls.push_back("colour " + std::to_string(index) + " " + std::to_string(colour));
    }
    void ToggleAnnotationValue(int64_t index, bool value) override {
        calls.push_back("value " + std::to_string(index) + " " + std::to_string(value));
    }
    void UpdateAnnotation(int64_t index, const std::string& text) override {
        calls.push_back("text " + std::to_string(index) + " " + text);
    }
    void RemoveAnnotationAt(int64_t index, int) override { calls.push_back("remove " + std::to_string(index)); }
    void DeleteAnnotations(bool calibrationOnly) override {
        calls.push_back(std::string("delete ") + (calibrationOnly ? "rulers" : "others"));
    }
    std::vector<ISpineLabel*> GetSpineLabels() const override { return labels; }
    std::vector<std::string> calls;
    // Borrowed pointers: the test that fills this list owns the labels.
    std::vector<ISpineLabel*> labels;
};

// A spine label that keeps only its number.
struct NumberedLabel final : ISpineLabel {
    CTileImg* GetLabelTile() const override { return nullptr; }
    POINT GetLabelPoint() const override { return {}; }
    void MoveLabelTo(POINT) override {}
    SSpineLabelLook GetLook() const override { return SSpineLabelLook{"L1", number, 0, 0, 0, 0}; }
    // Takes only the number from the look; GetLook fills the other members with fixed values.
    void SetLook(const SSpineLabelLook& look) override { number = look.number; }
    bool TakePropagationRequest() override { return false; }
    void SetOutOfPlane(bool) override {}
    bool IsStandAlone() const override { return false; }
    void ResetLabelNumber() override { number = 0; }
    int number = 0;
};

// A panel made from figures numbers its own labels: every label of every
// tile loses the number it had; the other annotations stay untouched.
TEST(PanelOperations, ResetSpineLabelNumbersClearsEveryLabelOfEveryTile) {
    FakeTileHost host;
    RecordingPanelHost panelHost;
    OpsPanel p;
    RecordingAnnotations first, third;
    NumberedLabel a, b, c;
    // The numbers start above 0, since 0 is what a reset leaves and an untouched label would
    // otherwise pass.
    a.number = 3, b.number = 7, c.number = 1;
    first.labels = {&a, &b};
    third.labels = {&c};
    // Only the first and last tiles are given a set, so the reset also has to get past a tile that
    // was given none.
    p.tiles[0]->SetAnnotations(&first);
    p.tiles[2]->SetAnnotations(&third);
    p.panel.ResetSpineLabelNumbers();
    for (const NumberedLabel* label : {&a, &b, &c}) EXPECT_EQ(label->number, 0);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_TRUE(third.calls.empty());
    EXPECT_TRUE(panelHost.lines.empty()) << "nothing recorded";
}

TEST(PanelOperations, AnnotationLinesReachTheSetOfTheTileTheyName) {
    FakeTileHost host;
    RecordingPanelHost panelHost;
    OpsPanel p;
    RecordingAnnotations first, third;
    p.tiles[0]->SetAnnotations(&first);
    p.tiles[2]->SetAnnotations(&third);
    // The first number of an action is the tile position, and the actions for tiles 0 and 2
    // alternate to show that each reaches its own set. In the text a plus sign stands for a blank
    // and %2c for a comma. The last field of ToggleShowValue is 7 and arrives as true, recorded as
    // 1.
    p.panel.PlayActions("UpdateAnnotation 0 2 Left+kidney%2c+upper 1 SelectAnnotation 2 1 3 0 "
                        "ChangeAnnotationColor 0 4 255 1 ToggleShowValue 2 0 7 DeleteAnnotation 0 1 0 "
                        "DeleteAnnotations 2 1 1 CreateAnnotation 0 5 10 20 1",
                        true);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"text 2 Left kidney, upper", "colour 4 255", "remove 1",
                                                     "create 5 10 20 1"}));
    EXPECT_EQ(third.calls, (std::vector<std::string>{"select 1 3", "value 0 1", "delete rulers"}));
    // Played with recording, each wrote its line again.
    EXPECT_EQ(panelHost.lines.front(), "UpdateAnnotation 0 2 Left+kidney%2c+upper 1");
    EXPECT_EQ(panelHost.lines.back(), "CreateAnnotation 0 5 10 20 1");
    EXPECT_EQ(panelHost.lines.size(), 7u);

    // A tile position at the tile count (or past it) changes nothing but
    // is still written; a creation that made nothing is not.
    panelHost.lines.clear();
    first.calls.clear();
    // Three tiles have positions 0-2, so 3 and -1 name none. The creation goes to tile 0, whose
    // set returns false for kind 0, and so leaves no line.
    p.panel.PlayActions("DeleteAnnotation 3 0 1 SelectAnnotation -1 0 0 0 CreateAnnotation 0 0 1 1 1", true);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"create 0 1 1 1"}));
    EXPECT_EQ(panelHost.lines, (std::vector<std::string>{"DeleteAnnotation 3 0 1", "SelectAnnotation -1 0 0 0"}));
}

// A 2 x 2 panel of an image that tells its sides apart (a bright block in
// its upper left corner, a bar along its top, a ramp from left to right),
// turned right and flipped: the screen shows every view transposed.
TEST(PanelOperations, ATurnedAndFlippedPanelShowsItsImagesTransposed) {
    PanelWorld w(0);
    // In a grid cell, as in a page: the tiles lay out anew when they turn.
    w.panel->m_bHasGridCell = true;
    std::vector<TestImage> images;
    for (int i = 0; i < 4; ++i) {
        images.push_back(MakeImage(SImageShape(32, 24)));
        // The corner is tested before the bar because the two overlap there. The bar darkens from
        // 180 to 120 over the four images, which tells them apart, and the ramp runs from 20 to
        // 144, within a byte. The index is captured by value, so the pattern does not depend on
        // the loop variable.
        AttachPattern(*images.back(), 32, 24, [i](int x, int y) {
            if (x < 8 && y < 8) return uint8_t(250);
            if (y < 3) return uint8_t(180 - 20 * i);
            return uint8_t(20 + 4 * x);
        });
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(images.back().get(), w.panel.get());
        w.panel->AddTile(std::move(tile));
    }
    w.panel->SetTileMode(2, 2, 0, true, false);
    Drain();
    // From code 0, RotateRight gives 1 and FlipX then gives 7, the code checked below.
    w.panel->PlayActions("RotateRight 1 FlipX 1", false);
    Drain();
    for (const CTileImg* tile : w.panel->GetTiles()) EXPECT_EQ(tile->m_nOrientation, 7);
    RECT r{};
    GetWindowRect(w.panel->GetSafeHwnd(), &r);
    EXPECT_TRUE(program_test::MatchesScreenReference(r, "panel-2x2-rotate-right-flip-x", 1));
    // The images are declared after the world and would be destroyed before it. Releasing the
    // panel here lets its tiles go while their images still exist.
    w.panel.reset();
}

}  // namespace

TEST(PanelOperations, LookUpTableLinesCarryTheWholeTableAndRefuseUnusableOnes) {
    FakeTileHost host;
    RecordingPanelHost panelHost;
    struct Case {
        int32_t bits, firstMapped, count;
        const char* explanation;
        const char* type;
    };
    // Covers texts with blanks and an ampersand, empty texts, a first mapped value below zero, and
    // a table with far fewer entries than its bits allow.
    const Case cases[] = {
        {8, 0, 256, "VOI A & b", "SIGMOID"},
        {12, -1024, 4096, "", ""},
        {16, 7, 100, "narrow", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // New panels for each table, so a curve left from the case before cannot stand in for one
        // that was not played.
        OpsPanel a, b;
        std::vector<int32_t> values;
        const int32_t top = (1 << c.bits) - 1;
        // Spreads the entries from 0 to the highest value for the bits. With 16 bits and 100
        // entries, entry 1 is 65535 / 99 = 661 and entry 99 is exactly 65535. The product is 64
        // bits wide because a full 16-bit table would exceed 32 bits, and the division needs at
        // least two entries.
        for (int32_t n = 0; n < c.count; ++n) values.push_back(static_cast<int32_t>(int64_t{n} * top / (c.count - 1)));
        CLUTInfoRef lut(CLUTInfo::FromValues(c.firstMapped, c.bits, values, c.explanation, c.type));
        ASSERT_TRUE(lut);
        panelHost.lines.clear();
        a.panel.UseLightVOILUT(lut.get(), true, true);
        a.panel.UseLightSettingVOILUT(lut.get(), 1, 0, true, true);
        // Stops the test here if the count is wrong: one line is expected from each of the two
        // calls.
        ASSERT_EQ(panelHost.lines.size(), 2u);
        for (const std::string& line : panelHost.lines) b.panel.PlayActions(line, false);
        for (size_t t = 0; t < a.tiles.size(); ++t) {
            const CLUTInfo* played = b.tiles[t]->GetLight().GetCurve();
            ASSERT_NE(played, nullptr);
            // Panel b built its table from the text, so it is compared by content. Panel a was
            // handed the table itself and must hold that very object.
            EXPECT_TRUE(played->IsEqual(*lut)) << "the whole table, its descriptor and its texts";
            EXPECT_EQ(a.tiles[t]->GetLight().GetCurve(), lut.get());
        }
        // The compared states do not include the curve, which is why it is checked separately
        // above.
        EXPECT_EQ(StatesOf(a), StatesOf(b));
        // The second call passed 1 for invert, and its line is played last.
        EXPECT_EQ(b.tiles[0]->m_bInvert, 1);
        EXPECT_EQ(b.tiles[0]->GetLight().width, lut->GetWindowWidth());
    }
    // Bits outside 1-16 or no entries: nothing is played.
    OpsPanel p;
    const std::vector<TileState> before = StatesOf(p);
    // Bits of 0 and 17, a count of -3, and a line that announces two entries but ends after one.
    for (const char* line : {"UseLightVOILUT *NULL* *NULL* 0 0 2 5 9 1", "UseLightVOILUT *NULL* *NULL* 17 0 2 5 9 1",
                             "UseLightVOILUT *NULL* *NULL* 8 0 -3 1", "UseLightSettingVOILUT a b 8 0 2 5"}) {
        p.panel.PlayActions(line, false);
        EXPECT_EQ(p.tiles[0]->GetLight().GetCurve(), nullptr) << line;
    }
    EXPECT_EQ(StatesOf(p), before);
}

TEST(PanelOperations, UnifyingGivesEveryTileOfASeriesOneWindowAndRunsOncePerSwitch) {
    FakeTileHost host;
    RecordingPanelHost panelHost;
    OpsPanel p;
    // Windows set by hand: the tiles keep no preset name.
    p.panel.SetLightSettingName("", false, false);
    for (size_t i = 0; i < p.tiles.size(); ++i) {
        int changed = 0;
        // Widths 100, 200 and 300 at centres 0, 10 and 20, so no two tiles start with the same
        // window.
        p.tiles[i]->SetLight(CLightSetting("", 100.0 * double(i + 1), 10.0 * double(i)), 0, 0, changed, true);
    }
    p.panel.SetUnifyWindowLevel(true);
    // The series' window over the panel's tiles: the mean of their lowest
    // and highest shown values (-50..50, -90..110, -130..170).
    for (const CTileImg* tile : p.tiles) {
        // The lowest values average (-50 - 90 - 130) / 3 = -90 and the highest (50 + 110 + 170) /
        // 3 = 110, which gives a width of 200 around 10.
        EXPECT_DOUBLE_EQ(tile->GetLight().width, 200.0);
        EXPECT_DOUBLE_EQ(tile->GetLight().centre, 10.0);
        EXPECT_EQ(tile->GetLight().name, "");
    }
    EXPECT_TRUE(panelHost.lines.empty()) << "unifying writes no line";

    // Asked again while on: nothing runs.
    int changed = 0;
    // Puts one tile out of step by hand; a second run would overwrite the 50.
    p.tiles[0]->SetLight(CLightSetting("", 50.0, 5.0), 0, 0, changed, true);
    p.panel.SetUnifyWindowLevel(true);
    EXPECT_DOUBLE_EQ(p.tiles[0]->GetLight().width, 50.0);

    // A named preset: the series' preset of that name; off, each image's own;
    // a name known nowhere leaves the tile as it is.
    const CLightSetting initial = *p.images[0]->FindLightSetting("Initial");
    p.panel.SetLightSettingName("Initial", false, false);
    // Called directly, because the switch is already on and setting it again would run nothing.
    p.panel.UnifyWindowLevel();
    for (const CTileImg* tile : p.tiles) EXPECT_DOUBLE_EQ(tile->GetLight().width, initial.width);
    p.panel.SetLightSettingName("Nowhere", false, false);
    changed = 0;
    // A width of 70 was not used before in this test, so it shows whether switching off touched
    // the tile.
    p.tiles[1]->SetLight(CLightSetting("", 70.0, 7.0), 0, 0, changed, true);
    p.panel.SetUnifyWindowLevel(false);
    EXPECT_EQ(p.panel.m_bUnifyWindowLevel, 0);
    EXPECT_DOUBLE_EQ(p.tiles[1]->GetLight().width, 70.0);
}
