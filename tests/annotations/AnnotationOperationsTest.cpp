// The tile's operations on one annotation (delete, delete all with its
// question, the toggles, colour, an edited line) and the entries of an
// annotation's pop-up menu.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

#include "annotations/AnnRuler.h"
#include "annotations/AnnText.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationMenu.h"
#include "annotations/AnnotationSet.h"
#include "viewport/TileImg.h"

namespace {

class CQuestionHost final : public IAnnotationHost {
public:
    CQuestionHost() { SetAnnotationHost(this); }
    ~CQuestionHost() { SetAnnotationHost(nullptr); }
    SAnnotationSettings GetSettings() const override { return {}; }
    bool AskYesNo(int textId, int captionId, const std::string& key) override {
        asked.push_back(std::to_string(textId) + " " + std::to_string(captionId) + " " + key);
        return yes;
    }
    bool EditCalibrationValue(CTileImg*, double, std::string& text) override {
        text = typed;
        return true;
    }
    void ReportNoAnnotationSelected() override { ++nothingSelected; }
    std::vector<std::string> asked;
    int nothingSelected = 0;
    bool yes = true;
    std::string typed;
};

// A tile outside any panel with its own set: the operations change the set
// directly.
struct STileWithSet {
    STileWithSet() : set(&tile) {
        tile.m_sizeImage = SIZE{200, 200};
        tile.SetAnnotations(&set);
        set.SetImageSize(SIZE{200, 200});
    }
    ~STileWithSet() { tile.SetAnnotations(nullptr); }
    CAnnotation* Add(int kind, POINT a, POINT b) {
        CAnnotation* object = set.CreateAnnotation(kind, a, 0xff, SIZE{}, 0, nullptr);
        if (auto* ruler = dynamic_cast<CAnnRuler*>(object)) ruler->SetSecondPoint(b);
        return object;
    }
    std::string Kinds() const {
        std::string out;
        for (const CAnnotation* a : set.Own()) out += std::to_string(a->GetKind()) + " ";
        return out;
    }
    CTileImg tile;
    CAnnotationSet set;
};

TEST(AnnotationOperationsTest, DeleteAllAsksForTheChosenSortOnly) {
    const struct {
        bool calibrationOnly;
        bool yes;
        const char* question;  // empty: none asked
        const char* left;
    } cases[] = {
        {false, true, "40008 40250 Frame/Warnings/DelAllAnnotationsWarning", "14 "},
        {true, true, "40008 40251 Frame/Warnings/DelAllAnnotationsWarning", "2 2 "},
        {false, false, "40008 40250 Frame/Warnings/DelAllAnnotationsWarning", "2 14 2 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        CQuestionHost host;
        host.yes = c.yes;
        STileWithSet t;
        t.Add(kAnnRuler, {10, 10}, {50, 10});
        t.Add(kAnnCalibration, {10, 20}, {50, 20});
        t.Add(kAnnRuler, {10, 30}, {50, 30});
        t.tile.DeleteAllAnnotations(c.calibrationOnly);
        ASSERT_EQ(host.asked.size(), 1u);
        EXPECT_EQ(host.asked[0], c.question);
        EXPECT_EQ(t.Kinds(), c.left);
    }
    // Nothing of the chosen sort: no question, nothing changes.
    CQuestionHost host;
    STileWithSet t;
    t.Add(kAnnRuler, {10, 10}, {50, 10});
    t.tile.DeleteAllAnnotations(true);
    EXPECT_TRUE(host.asked.empty());
    EXPECT_EQ(t.Kinds(), "2 ");
}

TEST(AnnotationOperationsTest, TogglesFlipOnlyWhatTheKindHas) {
    STileWithSet t;
    CAnnotation* ruler = t.Add(kAnnRuler, {10, 10}, {50, 10});
    CAnnotation* calibration = t.Add(kAnnCalibration, {10, 20}, {50, 20});
    const bool value = ruler->GetShowValue(), ticks = ruler->GetShowTicks();
    t.tile.ToggleAnnotationValue(0, true);
    t.tile.ToggleAnnotationTicks(0, true);
    EXPECT_NE(ruler->GetShowValue(), value);
    EXPECT_NE(ruler->GetShowTicks(), ticks);
    t.tile.ToggleAnnotationValue(0, true);
    EXPECT_EQ(ruler->GetShowValue(), value);
    // A ruler has no external angle; positions outside the list change nothing.
    t.tile.ToggleExternalAngle(0, true);
    EXPECT_FALSE(ruler->GetExternalAngle());
    t.tile.ToggleAnnotationValue(7, true);
    t.tile.ToggleAnnotationValue(-1, true);
    EXPECT_EQ(calibration->GetShowValue(), value);
    t.tile.SetAnnotationColor(1, RGB(1, 2, 3));
    EXPECT_EQ(calibration->GetColor(), RGB(1, 2, 3));
    EXPECT_EQ(ruler->GetColor(), 0xffu);
    t.tile.DeleteAnnotation(0);
    EXPECT_EQ(t.Kinds(), "14 ");
    t.tile.DeleteAnnotation(3);
    EXPECT_EQ(t.Kinds(), "14 ");
}

// An edited object's line is read back into it; a line of another kind or
// a damaged one leaves it as it was.
TEST(AnnotationOperationsTest, UpdatedLineRebuildsTheObject) {
    STileWithSet t;
    auto* ruler = static_cast<CAnnRuler*>(t.Add(kAnnRuler, {10, 10}, {50, 10}));
    CAnnRuler other;
    other.Place(&t.set, 1, RGB(0, 255, 0), POINT{20, 40}, 0);
    other.SetSecondPoint(POINT{120, 40});
    other.UpdateMeasurement();
    t.tile.UpdateAnnotationLine(0, other.WriteLine(false));
    EXPECT_EQ(ruler->GetOrigin().x, 20);
    EXPECT_EQ(ruler->GetSecondPoint().x, 120);
    EXPECT_EQ(ruler->GetColor(), RGB(0, 255, 0));
    t.tile.UpdateAnnotationLine(0, "calib_x 1 00ff00 0 0 0 1 0 0 0 0 0 | 5 5 %3F%20mm\n");
    t.tile.UpdateAnnotationLine(0, "ruler_x 1 00ff00 0 0 0 1 0\n");
    EXPECT_EQ(ruler->GetOrigin().x, 20);
    EXPECT_EQ(ruler->GetSecondPoint().x, 120);
}

TEST(AnnotationOperationsTest, CalibrationEditTakesTheTypedLength) {
    CQuestionHost host;
    STileWithSet t;
    auto* calibration = static_cast<CAnnCalib*>(t.Add(kAnnCalibration, {10, 10}, {60, 10}));
    host.typed = "25";
    EXPECT_TRUE(calibration->Edit());
    EXPECT_EQ(calibration->ValueText(), "25 mm");
    EXPECT_FALSE(calibration->Edit());  // the same length again changes nothing
    host.typed = "abc";
    EXPECT_TRUE(calibration->Edit());
    EXPECT_EQ(calibration->ValueText(), "? mm");
    EXPECT_FALSE(calibration->IsCalibrated());
}

std::string Entries(const CAnnotation& a) {
    std::string out;
    for (const auto& e : CAnnotationPopUpMenu::EntriesFor(a))
        out += e.number == 0 ? std::string("| ") : std::to_string(e.number) + (e.check ? (e.checked ? "x " : "o ") : " ");
    return out;
}

TEST(AnnotationOperationsTest, MenuEntriesFollowTheKind) {
    STileWithSet t;
    CAnnotation* ruler = t.Add(kAnnRuler, {10, 10}, {50, 10});
    CAnnotation* calibration = t.Add(kAnnCalibration, {10, 20}, {50, 20});
    ruler->SetShowTicks(true);
    EXPECT_EQ(Entries(*ruler), "32991 32992 | 32993 | 32994o 32995x 32996x | 32990 ");
    ruler->SetShowValue(false);
    ruler->SetShowTicks(false);
    EXPECT_EQ(Entries(*ruler), "32991 32992 | 32993 | 32994o 32995o 32996o | 32990 ");
    ruler->SetShowIndex(true);
    EXPECT_EQ(Entries(*ruler), "32991 32992 | 32993 | 32994x 32995o 32996o | 32990 ");
    EXPECT_EQ(Entries(*calibration), "32991 32992 | 32993 | 32994o 32995x 32997 | 32990 ");
}

// A spine label as the menu sees it (the labels themselves live above).
class CSpineLabelStandIn final : public CAnnText {
public:
    int GetKind() const override { return kAnnSpineLabel; }
    int GetEditMenuTextId() const override { return 0; }
};

class CCountingSpineReset final : public ISpineLabelReset {
public:
    void ResetSpineLabels() override { ++resets; }
    int resets = 0;
};

class CSpineHost final : public IAnnotationHost {
public:
    explicit CSpineHost(ISpineLabelReset* reset) : m_reset(reset) { SetAnnotationHost(this); }
    ~CSpineHost() { SetAnnotationHost(nullptr); }
    SAnnotationSettings GetSettings() const override { return {}; }
    ISpineLabelReset* GetSpineLabelReset() override { return m_reset; }

private:
    ISpineLabelReset* m_reset;
};

class CCountingView final : public ITileViewWindow {
public:
    void Invalidate() override { ++invalidated; }
    void UpdatePlacement() override {}
    int invalidated = 0;
};

// "Reset spine label" follows "Delete all" on a spine label only while the
// reset is installed; choosing it resets once and leaves the tile's own
// objects alone.
TEST(AnnotationOperationsTest, SpineLabelResetIsOfferedAndRunOnlyWhenInstalled) {
    STileWithSet t;
    CCountingView view;
    t.tile.SetView(&view);
    t.Add(kAnnRuler, {10, 10}, {50, 10});
    CSpineLabelStandIn label;
    CAnnText text;
    const std::string withReset = "32991 32992 | 33402 | 32993 | | 32990 ";
    const std::string without = "32991 32992 | 32993 | | 32990 ";
    CCountingSpineReset reset;
    {
        CSpineHost host(nullptr);
        EXPECT_EQ(Entries(label), without);
        CAnnotationPopUpMenu menu(&t.tile, &label);
        menu.OnCommand(CAnnotationPopUpMenu::kSpineReset);  // a stale pick: nothing to reach
    }
    EXPECT_EQ(Entries(label), without);  // no host at all
    {
        CSpineHost host(&reset);
        EXPECT_EQ(Entries(label), withReset);
        EXPECT_EQ(Entries(text), "32991 32992 | 32993 | 32997 | 32990 ");
        CAnnotationPopUpMenu menu(&t.tile, &label);
        menu.OnCommand(CAnnotationPopUpMenu::kSpineReset);
        EXPECT_EQ(reset.resets, 1);
        menu.OnCommand(CAnnotationPopUpMenu::kSpineReset);  // the menu is done
        EXPECT_EQ(reset.resets, 1);
        EXPECT_EQ(t.Kinds(), "2 ");
        // Closing the menu resets nothing.
        CAnnotationPopUpMenu closed(&t.tile, &label);
        closed.OnCommand(CAnnotationPopUpMenu::kClose);
        EXPECT_EQ(reset.resets, 1);
    }
    t.tile.SetView(nullptr);
}

// Choosing an entry of a menu that was never shown still carries it out,
// and an object deleted while its menu is open takes the menu with it.
TEST(AnnotationOperationsTest, ChosenEntryRunsOnTheTileOnlyWhileItShowsTheObject) {
    STileWithSet t;
    CAnnotation* ruler = t.Add(kAnnRuler, {10, 10}, {50, 10});
    t.Add(kAnnRuler, {10, 30}, {50, 30});
    // Without a view the choice is dropped (the tile is no one's current tile).
    CAnnotationPopUpMenu menu(&t.tile, ruler);
    menu.OnCommand(CAnnotationPopUpMenu::kDelete);
    EXPECT_EQ(t.Kinds(), "2 2 ");
    menu.OnCommand(CAnnotationPopUpMenu::kDelete);  // a second choice reaches nothing
    EXPECT_EQ(t.Kinds(), "2 2 ");
}

// A command chosen for an object the tile no longer shows acts on nothing
// and tells the user so, once; the tile's own objects stay.
TEST(AnnotationOperationsTest, ACommandForAnObjectTheTileNoLongerShowsSaysNoAnnotationIsSelected) {
    STileWithSet t;
    CCountingView view;
    t.tile.SetView(&view);
    CAnnotation* ruler = t.Add(kAnnRuler, {10, 10}, {50, 10});
    CQuestionHost host;
    for (const int command : {CAnnotationPopUpMenu::kDelete, CAnnotationPopUpMenu::kColor,
                              CAnnotationPopUpMenu::kShowValue, CAnnotationPopUpMenu::kEdit}) {
        CAnnText gone;  // never in the tile's set
        CAnnotationPopUpMenu menu(&t.tile, &gone);
        menu.OnCommand(command);
        menu.OnCommand(command);  // the menu is done
    }
    EXPECT_EQ(host.nothingSelected, 4);
    EXPECT_EQ(t.Kinds(), "2 ");
    CAnnotationPopUpMenu closed(&t.tile, ruler);
    closed.OnCommand(CAnnotationPopUpMenu::kClose);
    EXPECT_EQ(host.nothingSelected, 4) << "closing the menu is no command";
    t.tile.SetView(nullptr);
}

// A drag by a delta: along an axis the tile magnifies beyond 1 the delta
// counts in image pixels (scaled by that axis's zoom), else in screen
// pixels; a quarter turn swaps the zooms the components take.
TEST(AnnotationOperationsTest, DraggingByADeltaMovesOneImagePixelAStepOnAMagnifiedTile) {
    const struct {
        double zoomX, zoomY;
        int orientation;
        POINT delta;
        POINT moved;  // the ruler's first end in image pixels; |x|, |y| when turned
    } cases[] = {
        {1.0, 1.0, 0, {4, -3}, {4, -3}},
        {3.0, 2.0, 0, {2, -1}, {2, -1}},
        {0.5, 0.5, 0, {4, 2}, {8, 4}},
        {3.0, 1.0, 1, {2, 2}, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoomX) + " " + std::to_string(c.orientation));
        STileWithSet w;
        w.tile.m_dZoomX = c.zoomX, w.tile.m_dZoomY = c.zoomY;
        w.set.SetPlacement(c.orientation, c.zoomX, c.zoomY, POINT{0, 0});
        CAnnotation* ruler = w.Add(kAnnRuler, POINT{50, 60}, POINT{120, 60});
        ASSERT_NE(ruler, nullptr);
        const POINT before = ruler->GetOrigin();
        ruler->SaveState();
        ruler->BeginDrag(kPartWhole);
        RECT dirty{};
        ruler->DragBy(c.delta, dirty);
        const POINT after = ruler->GetOrigin();
        if (c.orientation == 0) {
            EXPECT_EQ(after.x - before.x, c.moved.x);
            EXPECT_EQ(after.y - before.y, c.moved.y);
        } else {
            EXPECT_EQ(std::abs(after.x - before.x), c.moved.x);
            EXPECT_EQ(std::abs(after.y - before.y), c.moved.y);
        }
        EXPECT_LT(dirty.left, dirty.right) << "the screen rectangle to repaint";
    }
}

// "Show index" stands on a measurement's menu after "Change color", checked
// while the object shows its index; choosing it turns the index on and off.
TEST(AnnotationOperationsTest, TheMenusShowIndexTurnsTheObjectsIndexOnAndOff) {
    STileWithSet t;
    CCountingView view;
    t.tile.SetView(&view);
    CAnnotation* ruler = t.Add(kAnnRuler, {10, 10}, {50, 10});
    ASSERT_NE(ruler, nullptr);
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        std::vector<int> numbers;
        bool checked = !shown;
        for (const CAnnotationPopUpMenu::SEntry& e : CAnnotationPopUpMenu::EntriesFor(*ruler)) {
            if (e.number != 0) numbers.push_back(e.number);
            if (e.number == CAnnotationPopUpMenu::kShowIndex) {
                EXPECT_TRUE(e.check);
                EXPECT_STREQ(e.name, "AnnotationMenuIndex");
                checked = e.checked;
            }
        }
        const auto at = [&](int n) { return std::find(numbers.begin(), numbers.end(), n) - numbers.begin(); };
        ASSERT_LT(size_t(at(CAnnotationPopUpMenu::kShowIndex)), numbers.size()) << "the menu offers Show index";
        EXPECT_EQ(at(CAnnotationPopUpMenu::kShowIndex), at(CAnnotationPopUpMenu::kColor) + 1);
        EXPECT_EQ(at(CAnnotationPopUpMenu::kShowValue), at(CAnnotationPopUpMenu::kShowIndex) + 1);
        EXPECT_EQ(checked, shown);
        EXPECT_EQ(ruler->GetShowIndex(), shown);
        CAnnotationPopUpMenu menu(&t.tile, ruler);
        menu.OnCommand(CAnnotationPopUpMenu::kShowIndex);
        EXPECT_EQ(ruler->GetShowIndex(), !shown) << "the choice turned the index";
    }
    t.tile.SetView(nullptr);
}

}  // namespace
