// A panel's detailed state line carries each tile as it shows now (its live
// figure text, fields escaped) and the panel made from the line shows every
// tile so again: window, orientation, zoom and pan, and its measurement.
// Older lines, whose fields were never escaped, still read as they stand.
#include <gtest/gtest.h>

#include <iterator>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "dicom/LUTInfo.h"
#include "layout/ImageCellPanel.h"
#include "layout/ImageDocument.h"
#include "tests/dicom/ImageTestDoubles.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/layout/LayoutTestSupport.h"
#include "tests/layout/SyntheticDocument.h"
#include "viewport/PanelStateLine.h"
#include "viewport/TileAnnotationFactory.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

using namespace qvtest;

// Images make their figures as in the program; tiles get annotation sets.
class DetailedFigureHost final : public FakeHost {
public:
    IImageFigure* CreateFigureData(CDcvImage* image) override { return new CFigureData(image); }
};

class DetailedSetFactory final : public ITileAnnotationFactory {
public:
    DetailedSetFactory() { SetTileAnnotationFactory(this); }
    ~DetailedSetFactory() { SetTileAnnotationFactory(nullptr); }
    std::unique_ptr<ITileAnnotations> MakeAnnotations(CTileImg& tile) override {
        return std::make_unique<CAnnotationSet>(&tile);
    }
};


struct SDetailedWorld {
    SDetailedWorld() : document(3, 2, 1, SImageShape(64, 64, 0.5, 0.5)) { SetImagingHost(&imaging); }
    ~SDetailedWorld() { SetImagingHost(nullptr); }
    CImagePanel& Make(const std::string& line) {
        made.push_back(images.CreatePanel(*fixture.page, "image", line, nullptr));
        EXPECT_NE(made.back(), nullptr) << line;
        static CImagePanel none;
        return made.back() ? static_cast<CImageCellPanel&>(*made.back()).Panel() : none;
    }
    DetailedFigureHost figures;
    DetailedSetFactory sets;
    CSyntheticDocument document;
    CHostScope scope;
    FakeTileHost tileHost;
    render_test::CTestHost imaging;
    CPageFixture fixture{400, 400, 2, 10};
    CImageDocument images{document};
    std::vector<std::unique_ptr<ICellPanel>> made;
};

CTileImg* TileAt(const CImagePanel& panel, size_t index) { return *std::next(panel.GetTiles().begin(), index); }

std::vector<CAnnRuler*> RulersOf(CTileImg& tile) {
    std::vector<CAnnRuler*> out;
    if (auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations()))
        for (CAnnotation* own : set->Own())
            if (auto* ruler = dynamic_cast<CAnnRuler*>(own)) out.push_back(ruler);
    return out;
}

}  // namespace

TEST(DetailedStateLine, FieldsAreEscapedAndOlderLinesReadAsTheyStand) {
    struct SField {
        const char* text;
        const char* escaped;
    };
    const SField fields[] = {
        {"plain", "plain"},
        {"a|b", "a%7Cb"},
        {"[x]", "%5Bx%5D"},
        {"50%", "50%25"},
        {"%7C stays", "%257C stays"},
        {"line\nbreak", "line\nbreak"},
    };
    for (const SField& f : fields) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(EscapeTileField(f.text), f.escaped);
        EXPECT_EQ(UnescapeTileField(f.escaped), f.text);
    }
    // Only the four escapes are undone.
    EXPECT_EQ(UnescapeTileField("%20 %7c %7"), "%20 %7c %7");

    SDetailedWorld w;
    struct SLine {
        const char* name;
        std::string tiles;
        const char* figureText;
    };
    const SLine lines[] = {
        {"escaped form", " [[1.2.1|1.2.1.1|a-2_1|note a%7Cb %5B1%5D 50%25]] smartlinkid -1", "note a|b [1] 50%"},
        {"older form keeps its percent signs", " [1.2.1|1.2.1.1|a-2_1|row %20 50%25] smartlinkid -1", "row %20 50%25"},
        {"escaped identifiers", " [[1.2.1|1.2.1.1|a-2%5F1|x]]", nullptr},
    };
    for (const SLine& l : lines) {
        SCOPED_TRACE(l.name);
        SPanelStateRead read;
        const bool ok = ReadPanelStateLine("1 1 0 0 c0 0 <<<>>> detailed 0 150 0 1" + l.tiles, w.document,
                                           IdentitySeriesSelector(), nullptr, read);
        if (l.figureText == nullptr) {
            // "%5F" is no escape: the identifier stays as written and names no image.
            EXPECT_FALSE(ok);
            continue;
        }
        ASSERT_TRUE(ok);
        ASSERT_EQ(read.figures.size(), 1u);
        EXPECT_EQ(read.figures[0].image, w.document.Image(0, 0, 1));
        EXPECT_EQ(read.figures[0].figureText, l.figureText);
        EXPECT_EQ(read.smartLinkId, -1);
    }
}

TEST(DetailedStateLine, APanelMadeFromItsDetailedLineShowsEachTileAsItWas) {
    SDetailedWorld w;
    CImagePanel& panel = w.Make("1 1 0 0 c0 0 <<<>>>");
    ASSERT_EQ(panel.GetTiles().size(), 3u);
    CTileImg& tile = *panel.GetFirstViewTile();
    ASSERT_GT(tile.m_sizeView.cx, 0);
    // A window of its own, inverted, turned, zoomed 3 and panned, a ruler.
    CLightSetting light = tile.GetLight();
    light.SetCurve(nullptr);
    light.name.clear();
    light.width = 37;
    light.centre = 11;
    int changed = 1;
    tile.SetLight(light, 1, 0, changed, false);
    changed = 1;
    tile.SetOrientation(5, changed, false);
    changed = 1;
    tile.SetZoom(CTileImg::kZoomExplicit, 3.0, 3.0, changed, false, true, 0);
    tile.UpdateLayout(false);
    changed = 0;
    tile.SetOrigin(POINT{60, 120}, changed, false);
    auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
    ASSERT_NE(set, nullptr);
    auto* ruler = dynamic_cast<CAnnRuler*>(set->CreateAnnotation(kAnnRuler, POINT{8, 8}, 0xff, SIZE{}, 0, nullptr));
    ASSERT_NE(ruler, nullptr);
    ruler->SetSecondPoint(POINT{40, 30});
    ruler->UpdateMeasurement();
    ASSERT_FALSE(ruler->GetValueText().empty());
    // The second tile keeps its start, the third only turns.
    CTileImg& third = *TileAt(panel, 2);
    changed = 1;
    third.SetOrientation(2, changed, false);

    std::string line;
    panel.WriteStateLine(line, 1);
    // The live texts: the first tile's window and its ruler are in the line.
    std::string first;
    tile.WriteFigureText(first, true);
    EXPECT_NE(line.find("[[1.2.1|1.2.1.1|a-1_1|" + EscapeTileField(first) + "]]"), std::string::npos) << line;
    EXPECT_NE(first.find("light 37 11 1 0"), std::string::npos) << first;

    CImagePanel& again = w.Make(line);
    ASSERT_EQ(again.GetTiles().size(), 3u);
    const CTileImg& now = *TileAt(again, 0);
    EXPECT_EQ(now.GetLight().width, 37);
    EXPECT_EQ(now.GetLight().centre, 11);
    EXPECT_EQ(now.m_bInvert, 1);
    EXPECT_EQ(now.m_nOrientation, 5);
    EXPECT_EQ(now.m_nZoomFlags & CTileImg::kZoomExplicit, CTileImg::kZoomExplicit);
    EXPECT_DOUBLE_EQ(now.m_dZoomX, 3.0);
    EXPECT_EQ(now.m_sizeDisplayed, tile.m_sizeDisplayed);
    EXPECT_EQ(now.m_ptOrigin, tile.m_ptOrigin);
    const std::vector<CAnnRuler*> rulers = RulersOf(*TileAt(again, 0));
    ASSERT_EQ(rulers.size(), 1u);
    EXPECT_EQ(rulers[0]->GetPoint1(), ruler->GetPoint1());
    EXPECT_EQ(rulers[0]->GetSecondPoint(), ruler->GetSecondPoint());
    EXPECT_EQ(rulers[0]->GetValueText(), ruler->GetValueText());
    EXPECT_EQ(now.GetAnnotationText(), tile.GetAnnotationText());
    // The others as they were.
    EXPECT_EQ(TileAt(again, 1)->m_nOrientation, TileAt(panel, 1)->m_nOrientation);
    EXPECT_EQ(TileAt(again, 1)->m_bInvert, TileAt(panel, 1)->m_bInvert);
    EXPECT_TRUE(RulersOf(*TileAt(again, 1)).empty());
    EXPECT_EQ(TileAt(again, 2)->m_nOrientation, 2);
    // Written again and read once more, the line stays as it is.
    std::string second, once_more;
    again.WriteStateLine(second, 1);
    w.Make(second).WriteStateLine(once_more, 1);
    EXPECT_EQ(once_more, second);
}

// A tile whose window is its image's look-up table: the figure text holds
// only the setting's name; the remade tile takes the curve of that name.
TEST(DetailedStateLine, AWindowCurveComesBackByItsName) {
    SDetailedWorld w;
    std::vector<int32_t> values;
    for (int i = 0; i < 256; ++i) values.push_back(std::min(255, i * 3));
    CLUTInfoRef curve(CLUTInfo::FromValues(0, 8, values));
    CDcvImage* image = w.document.Image(0, 0, 0);
    CLightSetting* initial = image->FindLightSetting("Initial");
    ASSERT_NE(initial, nullptr);
    initial->SetCurve(curve.get());
    CImagePanel& panel = w.Make("1 1 0 0 c0 0 <<<>>>");
    CTileImg& tile = *TileAt(panel, 0);
    int changed = 1;
    ASSERT_TRUE(tile.SetLightPreset("Initial", 0, 0, changed, false));
    ASSERT_EQ(tile.GetLight().GetCurve(), curve.get());
    std::string line;
    panel.WriteStateLine(line, 1);
    CImagePanel& again = w.Make(line);
    EXPECT_EQ(TileAt(again, 0)->GetLight().GetCurve(), curve.get()) << "the curve, not a plain window";
    EXPECT_EQ(TileAt(again, 0)->GetLight().name, "Initial");
    initial->SetCurve(nullptr);
}
