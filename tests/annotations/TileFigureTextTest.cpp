// A tile as a figure holder: the figure text it writes of its live state,
// read back into a stored figure and applied to a fresh tile; another
// tile's state taken through a figure; and a tile linked to a presentation
// state made here handing its annotations to the state's figure, which the
// other tiles that show it follow.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotatedPresentationState.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "tests/viewport/DefaultTileHost.h"
#include "tests/viewport/TileTestSupport.h"

namespace {

class FigureHost final : public DefaultTileHost {
public:
    FigureHost() { SetTileHost(this); }
    ~FigureHost() { SetTileHost(nullptr); }
    IPSFigure* MakeFigureFromTile(CTileImg& tile) override { return CFigureData::FromTile(tile); }
};

// Two tiles of one 200 x 100 image, each in a 400 x 400 view of its own
// panel, each with an annotation set.
struct TwoTiles {
    TwoTiles() {
        for (auto* t : {&first, &second}) {
            t->panel.m_rcClient = RECT{0, 0, 400, 400};
            t->panel.m_nTileCols = t->panel.m_nTileRows = 1;
            t->panel.m_bHasGridCell = true;
            t->panel.m_nDisplayState = 3;
            auto owned = std::make_unique<CTileImg>();
            t->tile = owned.get();
            t->tile->AttachImage(image.get(), &t->panel);
            t->panel.AdoptTile(std::move(owned));
            t->set = std::make_unique<CAnnotationSet>(t->tile);
            t->set->SetImageSize(SIZE{200, 100});
            t->tile->SetAnnotations(t->set.get());
        }
    }
    ~TwoTiles() {
        for (auto* t : {&first, &second}) t->tile->SetAnnotations(nullptr);
    }
    struct STile {
        CImagePanel panel;
        CTileImg* tile = nullptr;
        std::unique_ptr<CAnnotationSet> set;
    };
    static void AddRuler(STile& t, POINT a, POINT b) {
        if (auto* ruler = dynamic_cast<CAnnRuler*>(t.set->CreateAnnotation(kAnnRuler, a, 0xff, SIZE{}, 0, nullptr)))
            ruler->SetSecondPoint(b);
    }
    // A state of its own: zoom 2, panned, a quarter turn, window 400/40,
    // inverted, a crop.
    static void Shape(CTileImg& tile) {
        int changed = 1;
        tile.SetOrientation(1, changed, true);
        changed = 1;
        tile.SetZoom(CTileImg::kZoomExplicit, 2.0, 2.0, changed, false, true, 2);
        changed = 0;
        tile.SetOrigin(POINT{tile.m_ptOrigin.x + 30, tile.m_ptOrigin.y - 20}, changed, false);
        changed = 1;
        tile.SetLight(CLightSetting("", 400, 40), 1, 0, changed, false);
        tile.m_bCropRequested = true;
        tile.m_rcCropRequested = RECT{10, 20, 150, 90};
    }

    FigureHost host;
    TestImage image = MakeImage(SImageShape(200, 100));
    STile first, second;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

TEST(TileFigureText, AKnownTileWritesItsTwentyTwoLinesTheAnnotationsAndTheIds) {
    TwoTiles w;
    CTileImg& tile = *w.first.tile;
    TwoTiles::Shape(tile);
    tile.m_nFigureId = 0x1234;
    TwoTiles::AddRuler(w.first, POINT{10, 10}, POINT{60, 10});
    std::string text;
    tile.WriteFigureText(text, true);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 26u) << text;
    // The view's centre lies 30 right and 20 up of the image's: the origin
    // moved by that much from where the zoom kept the centre.
    const int ox = tile.m_ptOrigin.x, oy = tile.m_ptOrigin.y;
    const std::vector<std::string> header = {
        "ID obj",
        "sized 200 400 0 1",
        "offset " + std::to_string(ox - 200) + " " + std::to_string(oy - 200) + " 0 0 0",
        "ovlmirror 0",
        "rescale 0.000000 1.000000 0",
        "pixel 0.000000 0.000000",
        "stretch 0",
        "clip 2.000000 " + std::to_string(ox) + " " + std::to_string(oy) + " 400 400 2.000000 1.000000 1.000000",
        "light 400 40 1 0",
        "dlight 4.000000e+02 4.000000e+01 1 0",
        "setname " + tile.GetLight().name,
        "presname ",
        "fignr 0",
        "mammocadmarkers -1",
        "lastmammocadsr 0 0",
        "showpsoverlays -1",
        "showallpsoverlays 0",
        "midrate " + std::to_string((200.0 - ox) / 200) + " " + std::to_string((200.0 - oy) / 400),
        "origimagepos 0 400 400 " + std::to_string(ox) + " " + std::to_string(oy),
        "origviewmark image",
        "roi y 10 20 150 90",
        "patient_orientation -1  ",
    };
    for (size_t i = 0; i < header.size(); ++i) EXPECT_EQ(lines[i], header[i]) << "line " << i + 1;
    EXPECT_TRUE(lines[22].starts_with("ruler")) << lines[22];
    EXPECT_EQ(lines[23], "internal_id001 3412000000000000 ");
    EXPECT_EQ(lines[24], "internal_id002 0000000000000000 ");
    EXPECT_EQ(lines[25], "internal_id003 0 ");
    // Without ids the text ends after the annotation lines.
    std::string bare;
    tile.WriteFigureText(bare, false);
    EXPECT_EQ(Lines(bare).size(), 23u);
}

TEST(TileFigureText, WrittenReadAndAppliedAFreshTileShowsTheSameState) {
    TwoTiles w;
    CTileImg& a = *w.first.tile;
    TwoTiles::Shape(a);
    a.ApplyCrop(a.m_rcCropRequested);
    std::string text;
    a.WriteFigureText(text, true);
    CFigureData figure(w.image.get());
    ASSERT_TRUE(figure.SetFigureText(std::string_view(text), 1));
    CTileImg& b = *w.second.tile;
    int changed = 0;
    b.ApplyFigure(&figure, changed);
    EXPECT_EQ(b.m_nOrientation, a.m_nOrientation);
    EXPECT_EQ(b.m_nZoomFlags, a.m_nZoomFlags);
    EXPECT_NEAR(b.m_dZoomX, a.m_dZoomX, 1e-6);
    EXPECT_NEAR(b.m_dZoomY, a.m_dZoomY, 1e-6);
    EXPECT_EQ(b.m_ptOrigin.x, a.m_ptOrigin.x);
    EXPECT_EQ(b.m_ptOrigin.y, a.m_ptOrigin.y);
    EXPECT_DOUBLE_EQ(b.GetLight().width, 400);
    EXPECT_DOUBLE_EQ(b.GetLight().centre, 40);
    EXPECT_EQ(b.m_bInvert, 1);
    EXPECT_EQ(b.m_bCropApplied, a.m_bCropApplied);
    EXPECT_EQ(b.m_rcCropApplied, a.m_rcCropApplied);
}

TEST(TileFigureText, CopyStateFromTakesAnotherTilesStateAndAnnotationsButNotItsOwn) {
    TwoTiles w;
    CTileImg& a = *w.first.tile;
    TwoTiles::Shape(a);
    TwoTiles::AddRuler(w.first, POINT{10, 10}, POINT{60, 10});
    std::string before;
    a.WriteFigureText(before, true);
    a.CopyStateFrom(a);
    std::string after;
    a.WriteFigureText(after, true);
    EXPECT_EQ(after, before);

    CTileImg& b = *w.second.tile;
    b.CopyFromHolder(a, 1);
    EXPECT_EQ(b.m_nOrientation, 1);
    EXPECT_NEAR(b.m_dZoomX, 2.0, 1e-9);
    EXPECT_EQ(b.m_ptOrigin.x, a.m_ptOrigin.x);
    EXPECT_DOUBLE_EQ(b.GetLight().width, 400);
    EXPECT_EQ(b.GetAnnotationText(), a.GetAnnotationText());
    EXPECT_EQ(w.second.set->Own().size(), 1u) << "the ruler is the tile's own, editable";
    EXPECT_EQ(b.GetLinkedFigure(), nullptr);
}

TEST(TileFigureText, ATileOfAStateMadeHereHandsItsAnnotationsToTheStatesFigure) {
    TwoTiles w;
    CAnnotatedPSData state(nullptr, "MINE");
    state.kind = CPSData::kMadeHere;
    CFigureData* stored = CFigureData::FromTile(*w.first.tile);
    ASSERT_NE(stored, nullptr);
    state.AddFigure(stored);
    int changed = 0;
    for (auto* t : {&w.first, &w.second}) t->tile->ApplyFigure(stored, changed);
    ASSERT_EQ(w.second.tile->GetLinkedFigure(), stored);
    EXPECT_EQ(stored->GetAnnotationLines(), "");

    // The user draws a ruler on the first tile.
    TwoTiles::AddRuler(w.first, POINT{10, 10}, POINT{60, 10});
    w.first.tile->OnAnnotationsEdited();
    EXPECT_EQ(state.FigureCount(), 1u) << "the same figure took the tile's text";
    const std::string lines = stored->GetAnnotationLines();
    EXPECT_TRUE(lines.starts_with("ruler")) << lines;
    // Both tiles show the state's figure with the ruler, as its group.
    for (auto* t : {&w.first, &w.second}) {
        EXPECT_EQ(t->tile->GetLinkedFigure(), stored);
        EXPECT_EQ(t->set->Own().size(), 0u);
        size_t grouped = 0;
        for (const auto& group : t->set->Groups()) grouped += group->m_members.size();
        EXPECT_EQ(grouped, 1u);
        EXPECT_EQ(t->tile->GetModifiedState(), 2);
    }
    // A second ruler joins the first; nothing is doubled.
    TwoTiles::AddRuler(w.first, POINT{10, 40}, POINT{60, 40});
    w.first.tile->OnAnnotationsEdited();
    EXPECT_EQ(Lines(stored->GetAnnotationLines()).size(), 2u) << stored->GetAnnotationLines();

    // An archive's state is not written to.
    state.kind = CPSData::kImported;
    TwoTiles::AddRuler(w.first, POINT{10, 70}, POINT{60, 70});
    w.first.tile->OnAnnotationsEdited();
    EXPECT_EQ(Lines(stored->GetAnnotationLines()).size(), 2u);
    for (auto* t : {&w.first, &w.second}) t->tile->ApplyFigure(nullptr, changed);
}

}  // namespace
