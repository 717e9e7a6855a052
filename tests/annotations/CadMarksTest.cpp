// CAD marks of mammograms: their keyword lines, the summary box's texts and
// place, the glyphs, and pictures of both at 100 and 200 percent.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "annotations/AnnR2Mark.h"
#include "annotations/AnnotationSet.h"
#include "tests/annotations/AnnotationTestSupport.h"
#include "tests/program/ScreenReference.h"

namespace {

// Checks CAD marks as text, as layout and as pictures. MakeMark creates a mark through a set for
// the line and layout tests, while the picture tests place marks from the stack against a set and
// call their Draw directly. Picture gives those drawings a common ground and smoothing, and
// Surface turns the bitmap into the form that the reference comparison takes. Whether a finding's
// text is drawn depends on the settings of the registered host, so the tests concerned create one
// first.
CAnnR2Mark* MakeMark(CAnnotationSet& set, int type, POINT at = {}) {
    auto* mark = static_cast<CAnnR2Mark*>(set.CreateAnnotation(kAnnCadMark, at, RGB(255, 255, 0), SIZE{}, 0, nullptr));
    if (mark != nullptr) mark->m_markType = type;
    return mark;
}

TEST(CadMarks, LinesReadBackWithAllTheirValues) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{400, 300});
    CAnnR2Mark* mark = MakeMark(set, 16, POINT{200, 3});
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->IsImported());
    mark->m_summaryFlagA = mark->m_summaryFlagB = true;
    // The line below holds the density pair (1 2) before the calc pair (3 -1), the reverse of the
    // order here. The four values differ, so exchanging the pairs or a count with its tally would
    // show.
    mark->m_calcCount = 3, mark->m_calcTally = -1, mark->m_densityCount = 1, mark->m_densityTally = 2;
    mark->m_versionText = "9.4 beta";
    mark->m_extraText = "case 12";
    const std::string line = mark->WriteLine(false);
    EXPECT_NE(line.find("16 1 1 1 2 3 -1 <empty> 9.4+beta case+12 \n"), std::string::npos) << line;

    CAnnotationSet back;
    back.SetImageSize(SIZE{400, 300});
    back.MarkHeaderRead();
    back.ParseText(line, true, false, false, false);
    ASSERT_EQ(back.Imported().size(), 1u);
    auto* read = dynamic_cast<CAnnR2Mark*>(back.Imported().front());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_markType, 16);
    EXPECT_TRUE(read->m_summaryFlagA && read->m_summaryFlagB);
    EXPECT_EQ(read->m_calcCount, 3);
    EXPECT_EQ(read->m_calcTally, -1);
    EXPECT_EQ(read->m_densityCount, 1);
    EXPECT_EQ(read->m_densityTally, 2);
    // The <empty> token keeps the line's fields in step when a text is empty, and must come back
    // as an empty string, not as the word itself.
    EXPECT_EQ(read->m_findingText, "");
    EXPECT_EQ(read->m_versionText, "9.4 beta");
    EXPECT_EQ(read->m_extraText, "case 12");
    EXPECT_EQ(read->WriteLine(false), line);
    EXPECT_EQ(read->HitTestPart(POINT{200, 3}, true, false), 0) << "a mark is never hit";

    // A line that ends early is refused.
    const std::string shortLine = line.substr(0, line.find(" 9.4+beta"));
    // The cut line still holds the values up to <empty>; the version and the extra text are gone.
    // Its newline is put back below, so the missing fields are the one difference from the
    // accepted line.
    CAnnotationSet refused;
    refused.MarkHeaderRead();
    refused.ParseText(shortLine + "\n", true, false, false, false);
    EXPECT_TRUE(refused.Imported().empty());
}

TEST(CadMarks, TheSummaryBoxSaysWhatTheReportFound) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{400, 300});
    CAnnR2Mark* mark = MakeMark(set, 16);
    // The calc tally keeps its default and so adds nothing after the count, while the density
    // tally of 2 gives "1/2".
    mark->m_calcCount = 3, mark->m_densityCount = 1, mark->m_densityTally = 2;
    mark->m_versionText = "2.1";
    EXPECT_EQ(mark->SummaryText(), "Version: 2.1\nCalc findings: 3\nDensity findings: 1/2");
    mark->m_markType = 32;
    EXPECT_EQ(mark->SummaryText(), "Version: 2.1\nCalcifications: 3\nMasses: 1/2");

    // A vendor-0 box is at least its logo wide; a long version widens it,
    // the logo staying centred. Without an image it hangs from the middle
    // of the top edge.
    gfx::CBitmap scratch(4, 4);
    // Nothing is drawn on or read from this bitmap; SummaryLayout needs a graphics object, and the
    // box may be far larger than 4 x 4.
    gfx::CGraphics g(scratch);
    for (const double s : {1.0, 2.0}) {
        SCOPED_TRACE(s);
        mark->m_markType = 0;
        mark->m_versionText = "1";
        RECT box{}, logo{};
        mark->SummaryLayout(g, s, box, logo);
        EXPECT_EQ(box.right - box.left, int(100 * s));
        // The middle stays at 400 / 2 = 200 at both scales, as the scale changes the box's width
        // and not its anchor.
        EXPECT_EQ((box.left + box.right) / 2, 200);
        EXPECT_EQ(box.top, 3);
        mark->m_versionText = "a very long version text of the algorithm";
        mark->SummaryLayout(g, s, box, logo);
        EXPECT_GT(box.right - box.left, int(100 * s));
        // Whole-number edges can put the two centres half a pixel apart, hence the tolerance.
        EXPECT_NEAR((logo.left + logo.right) / 2.0, (box.left + box.right) / 2.0, 1.0);
    }
}

// The grey ground and the smoothing mode are part of the reference pictures, so changing either
// one here makes the comparisons differ.
gfx::CBitmap Picture(int w, int h, const std::function<void(gfx::CGraphics&)>& draw) {
    gfx::CBitmap bitmap(w, h);
    gfx::CGraphics g(bitmap);
    g.Clear(gfx::Color(90, 90, 90));
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    draw(g);
    return bitmap;
}

std::unique_ptr<CPixelSurface> Surface(const gfx::CBitmap& bitmap) {
    auto out = std::make_unique<CPixelSurface>(bitmap.Width(), bitmap.Height());
    // The alpha byte is forced to opaque, so later comparisons see differences of colour and not
    // of coverage.
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) out->SetPixelValue(x, y, bitmap.GetPixel(x, y).argb | 0xFF000000u);
    return out;
}

TEST(CadMarks, GlyphsAt100And200Percent) {
    for (const int percent : {100, 200}) {
        const double s = percent / 100.0;
        // One square cell per glyph: 44 pixels at 100 percent, 88 at 200. The glyph centres lie
        // half a cell in, the third one at 2 * 44 + 22 = 110.
        const int cell = int(44 * s);
        const gfx::CBitmap bitmap = Picture(cell * 6, cell, [&](gfx::CGraphics& g) {
            const int y = cell / 2;
            DrawCadTriangle(g, cell / 2, y, CAnnR2Mark::kGlyphSize, s);
            DrawCadStar(g, cell + cell / 2, y, CAnnR2Mark::kGlyphSize, s);
            DrawCadSquare(g, 2 * cell + cell / 2, y, CAnnR2Mark::kSmallGlyphSize, s);
            DrawCadCircle(g, 3 * cell + cell / 2, y, CAnnR2Mark::kSmallGlyphSize, s);
            DrawCadDoubleTriangle(g, 4 * cell + cell / 2.0f, float(y), 24, s);
            DrawCadDoubleCircle(g, 5 * cell + cell / 2.0f, float(y), 24, s);
        });
        EXPECT_TRUE(program_test::MatchesPictureReference(*Surface(bitmap), "cad-glyphs-" + std::to_string(percent), 1));
    }
}

TEST(CadMarks, SummaryBoxesAndAFindingWithItsTextAt100And200Percent) {
    SAnnotationSettings settings;
    settings.cadDisplayFlags = kCadGraphicMarksOnly;
    CSettingsHost host(settings);
    for (const int percent : {100, 200}) {
        SCOPED_TRACE(percent);
        const double s = percent / 100.0;
        const int w = int(720 * s), h = int(220 * s);
        CAnnotationSet set;
        set.SetImageSize(SIZE{720, 220});
        set.SetPlacement(0, s, s, POINT{0, 0});
        const int types[] = {0, 16, 32, 48};
        const gfx::CBitmap bitmap = Picture(w, h, [&](gfx::CGraphics& g) {
            for (int i = 0; i < 4; ++i) {
                CAnnR2Mark mark;
                mark.Place(&set, 1, RGB(255, 255, 0), POINT{0, 0}, 0);
                mark.m_markType = types[i];
                mark.m_versionText = "3.2";
                mark.m_calcCount = 2, mark.m_calcTally = 5, mark.m_densityCount = 1;
                mark.m_findingText = i == 1 ? "Case 7" : "";
                // Each box in its quarter: its anchor moved along the top.
                g.TranslateTransform(float((90 + 180 * i) * s) - float(360 * s), 0);
                mark.Draw(g, s);
                // Takes the shift back before the next box. The shifts are relative, -270 for the
                // first box and 270 for the last at scale 1, so without this they would add up and
                // the finding below would be displaced too.
                g.TranslateTransform(-(float((90 + 180 * i) * s) - float(360 * s)), 0);
            }
            CAnnR2Mark finding;
            finding.Place(&set, 2, RGB(255, 255, 0), POINT{360, 170}, 0);
            finding.m_markType = 2;
            finding.m_findingText = "Mass 4";
            finding.Draw(g, s);
        });
        EXPECT_TRUE(
            program_test::MatchesPictureReference(*Surface(bitmap), "cad-summary-boxes-" + std::to_string(percent), 1));
    }
}

TEST(CadMarks, AFindingTextShowsOnlyWhileOnlyGraphicMarksShow) {
    SAnnotationSettings settings;
    CSettingsHost host(settings);
    CAnnotationSet set;
    set.SetImageSize(SIZE{100, 100});
    CAnnR2Mark mark;
    mark.Place(&set, 1, RGB(255, 255, 0), POINT{50, 30}, 0);
    mark.m_markType = 1;
    mark.m_findingText = "Calc";
    auto draw = [&] { return Surface(Picture(100, 100, [&](gfx::CGraphics& g) { mark.Draw(g, 1.0); })); };
    const std::unique_ptr<CPixelSurface> hidden = draw();
    // The host took the settings by value, so its own copy has to change; setting the local
    // variable would have no effect on the second drawing.
    host.settings.cadDisplayFlags = kCadGraphicMarksOnly;
    const std::unique_ptr<CPixelSurface> shown = draw();
    int below = 0;
    // The glyph is centred at y 30, so rows from 55 down are compared to catch the text and leave
    // the glyph out.
    for (int y = 55; y < 100; ++y)
        for (int x = 0; x < 100; ++x) below += hidden->Pixel(x, y) != shown->Pixel(x, y);
    EXPECT_GT(below, 10) << "the text under the glyph";
    EXPECT_EQ(hidden->Pixel(50, 30), shown->Pixel(50, 30)) << "the glyph itself the same";
}

}  // namespace
