// A tile's image attached to its study's report as displayed: the stored
// figure joins the report's key images and links the tile; the tile tells
// whether it still shows that figure (display state and annotation text);
// the report toggle takes it off again, after the lock and the question.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVReport.h"
#include "tests/viewport/DefaultTileHost.h"
#include "tests/viewport/TileTestSupport.h"

namespace {

class ReportHost final : public DefaultTileHost {
public:
    ReportHost() { SetTileHost(this); }
    ~ReportHost() { SetTileHost(nullptr); }
    IPSFigure* MakeFigureFromTile(CTileImg& tile) override { return CFigureData::FromTile(tile); }
    bool RefuseReportChange(CTileImg&) override {
        refused += locked;
        return locked;
    }
    bool AskYesNo(int textId, int captionId, const std::string& key) override {
        asked.push_back(std::to_string(textId) + " " + std::to_string(captionId) + " " + key);
        return yes;
    }
    void OnReportFiguresChanged(CDcvStudy*) override { ++changes; }
    bool locked = false, yes = true;
    int refused = 0, changes = 0;
    std::vector<std::string> asked;
};

// A tile of an image of a study, in a series panel, with an annotation set
// holding one ruler.
struct ReportWorld {
    ReportWorld() {
        group.study = study.get();
        // The key images belong to the study's report.
        study->SetReport(report.Get());
        world.image->SetGroup(&group);
        world.panel.m_nDisplayState = 3;
        world.panel.m_pFirstViewTile = world.tile;
        world.tile->SetAnnotations(&set);
        set.SetImageSize(SIZE{200, 100});
        AddRuler(POINT{10, 10}, POINT{60, 10});
    }
    ~ReportWorld() {
        world.tile->SetAnnotations(nullptr);
        // The report's figures go while their image is still there.
        study.reset();
        group.study = nullptr;
    }
    void AddRuler(POINT a, POINT b) {
        if (auto* ruler = dynamic_cast<CAnnRuler*>(set.CreateAnnotation(kAnnRuler, a, 0xff, SIZE{}, 0, nullptr)))
            ruler->SetSecondPoint(b);
    }
    CTileImg& Tile() { return *world.tile; }
    CPSData* Report() { return study ? study->FindReportPresentationState() : nullptr; }
    size_t ReportFigures() { return Report() != nullptr ? Report()->FigureCount() : 0; }
    void Zoom(double zoom) {
        int changed = 0;
        Tile().SetZoom(CTileImg::kZoomExplicit, zoom, zoom, changed, true, true, 2);
    }
    void Pan(int dx) {
        int changed = 0;
        Tile().SetOrigin(POINT{Tile().m_ptOrigin.x + dx, Tile().m_ptOrigin.y}, changed, false);
        Tile().CheckFigureTextChanged();
    }

    ReportHost host;
    CDcvGroup group;
    TileWorld world{SImageShape(200, 100)};
    CAnnotationSet set{world.tile};
    std::shared_ptr<CDcvStudy> study = CDcvStudy::Create(nullptr);
    CRefPtr<CQVReport> report{new CQVReport(study.get())};
};

TEST(ReportFigures, AStoredFigureJoinsTheReportAndTheTileShowsItAsDisplayed) {
    ReportWorld w;
    IPSFigure* figure = w.Tile().StoreFigure();
    ASSERT_NE(figure, nullptr);
    EXPECT_TRUE(figure->IsAsDisplayed());
    EXPECT_EQ(figure->GetPresentationState(), w.Report());
    EXPECT_EQ(w.Report()->kind, CPSData::kReportKeyImages);
    EXPECT_EQ(w.Tile().GetLinkedFigure(), figure);
    EXPECT_EQ(w.world.image->GetReportReferences(), 1);
    EXPECT_EQ(w.host.changes, 1);
    // The ruler is the tile's own again, and is what the figure holds.
    EXPECT_EQ(w.set.Own().size(), 1u);
    EXPECT_FALSE(w.Tile().GetAnnotationText().empty());
    EXPECT_TRUE(w.Tile().EqualsStoredFigure());
    w.Tile().UpdateStatusIcons();
    EXPECT_EQ(w.Tile().Icons().Icon(CTileImg::kIconReport).state, 0);
    EXPECT_EQ(w.Tile().Icons().Icon(CTileImg::kIconReport).text, "Image attached to report, as displayed");

    // A second ruler: the figure no longer shows as stored.
    w.AddRuler(POINT{10, 40}, POINT{60, 40});
    w.Tile().CheckFigureTextChanged();
    EXPECT_FALSE(w.Tile().EqualsStoredFigure());
    w.Tile().UpdateStatusIcons();
    EXPECT_EQ(w.Tile().Icons().Icon(CTileImg::kIconReport).state, 1);
    EXPECT_EQ(w.Tile().Icons().Icon(CTileImg::kIconReport).text, "Image attached to report");
}

TEST(ReportFigures, PanAndZoomKeepTheMatchWithinAPixelAndAHundredth) {
    const struct {
        const char* what;
        double zoom;  // explicit zoom stored at 2.0, then this one
        int pan;      // view pixels (two to the image pixel)
        bool equal;
    } cases[] = {
        {"unchanged", 2.0, 0, true},     {"half an image pixel", 2.0, 1, true},
        {"two image pixels", 2.0, 4, false}, {"zoom 2.004", 2.004, 0, true},
        {"zoom 2.02", 2.02, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportWorld w;
        w.Zoom(2.0);
        ASSERT_NE(w.Tile().StoreFigure(), nullptr);
        ASSERT_TRUE(w.Tile().EqualsStoredFigure());
        if (c.zoom != 2.0) w.Zoom(c.zoom);
        if (c.pan != 0) w.Pan(c.pan);
        w.Tile().CheckFigureTextChanged();
        EXPECT_EQ(w.Tile().EqualsStoredFigure(), c.equal);
    }
    // In fit mode a pan is not compared.
    ReportWorld fit;
    ASSERT_NE(fit.Tile().StoreFigure(), nullptr);
    fit.Pan(9);
    EXPECT_TRUE(fit.Tile().EqualsStoredFigure());
}

TEST(ReportFigures, TheToggleRemovesAShownFigureAfterTheLockAndTheQuestion) {
    const std::string attached = "40326 40003 Frame/Warnings/DelImgFromReportPanelWarning";
    const struct {
        const char* what;
        bool locked, yes;
        int displayState;
        std::vector<std::string> asked;
        bool removed;
    } cases[] = {
        {"yes", false, true, 3, {attached}, true},
        {"no", false, false, 3, {attached}, false},
        {"locked report", true, true, 3, {}, false},
        {"key-image panel", false, true, 5, {"40325 40003 Frame/Warnings/DelImgFromReportPanelWarning"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportWorld w;
        ASSERT_TRUE(w.Tile().ToggleReportAttachment());
        ASSERT_EQ(w.ReportFigures(), 1u);
        w.host.locked = c.locked;
        w.host.yes = c.yes;
        w.world.panel.m_nDisplayState = c.displayState;
        EXPECT_EQ(w.Tile().ToggleReportAttachment(), c.removed);
        EXPECT_EQ(w.host.asked, c.asked);
        EXPECT_EQ(w.ReportFigures(), c.removed ? 0u : 1u);
        EXPECT_EQ(w.world.image->GetReportReferences(), c.removed ? 0 : 1);
        EXPECT_EQ(w.Tile().GetLinkedFigure() == nullptr, c.removed);
        EXPECT_EQ(w.Tile().EqualsStoredFigure(), !c.removed);
        // The image's figure list lost the figure with the report.
        size_t figures = 0;
        w.world.image->ForEachFigure([&](IImageFigure* f) { figures += dynamic_cast<IPSFigure*>(f) != nullptr; });
        EXPECT_EQ(figures, c.removed ? 0u : 1u);
        // The tile's own ruler stays.
        EXPECT_EQ(w.set.Own().size(), 1u);
    }
}

TEST(ReportFigures, TheToggleOnATilePannedAwayStoresANewFigure) {
    ReportWorld w;
    w.Zoom(2.0);
    IPSFigure* first = w.Tile().StoreFigure();
    ASSERT_NE(first, nullptr);
    w.Pan(20);
    ASSERT_FALSE(w.Tile().EqualsStoredFigure());
    EXPECT_TRUE(w.Tile().ToggleReportAttachment());
    EXPECT_TRUE(w.host.asked.empty());
    EXPECT_EQ(w.ReportFigures(), 2u);
    EXPECT_EQ(w.world.image->GetReportReferences(), 2);
    EXPECT_NE(w.Tile().GetLinkedFigure(), first);
    EXPECT_TRUE(w.Tile().EqualsStoredFigure());
}

TEST(ReportFigures, NothingIsStoredWithoutAStudyOrAFigureMaker) {
    ReportWorld w;
    w.world.image->SetGroup(nullptr);
    EXPECT_EQ(w.Tile().StoreFigure(), nullptr);
    w.world.image->SetGroup(&w.group);
    DefaultTileHost bare;
    SetTileHost(&bare);
    EXPECT_EQ(w.Tile().StoreFigure(), nullptr);
    SetTileHost(&w.host);
    EXPECT_EQ(w.ReportFigures(), 0u);
    EXPECT_EQ(w.world.image->GetReportReferences(), 0);
}

// An edited annotation of a report panel's tile (display state 5) goes into
// the report's figure at once; in a series panel the figure waits for the
// user's own toggle.
TEST(ReportFigures, AnEditInAReportPanelGoesIntoTheReportsFigureAtOnce) {
    struct Case {
        const char* what;
        int displayState;
        bool taken;
    } cases[] = {{"report panel", 5, true}, {"series panel", 3, false}};
    for (const Case& c : cases) {
        ReportWorld w;
        IPSFigure* figure = w.Tile().StoreFigure();
        ASSERT_NE(figure, nullptr) << c.what;
        const std::string stored = figure->GetFigureAnnotationLines();
        w.world.panel.m_nDisplayState = c.displayState;
        CAnnRuler other;
        other.Place(&w.set, 1, RGB(0, 255, 0), POINT{20, 40}, 0);
        other.SetSecondPoint(POINT{120, 40});
        other.UpdateMeasurement();
        const std::string edited = other.WriteLine(false);
        w.Tile().UpdateAnnotationLine(0, edited);
        ASSERT_EQ(w.ReportFigures(), 1u) << c.what << ": the figure of the same serial takes the edit";
        IPSFigure* now = w.Report()->FindFigureOfImage(w.world.image.get());
        ASSERT_EQ(now, figure) << c.what;
        const std::string lines = now->GetFigureAnnotationLines();
        EXPECT_EQ(lines != stored, c.taken) << c.what << ": " << lines;
        EXPECT_EQ(lines.find(" 120 40 ") != std::string::npos, c.taken) << c.what << ": " << lines;
    }
}

}  // namespace
