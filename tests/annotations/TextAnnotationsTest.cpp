// Text annotations: the text rectangle keeps its place under every display
// orientation code, a presentation-state text in display units is placed on
// the image, a figure number shows the next number and is written as a
// plain text, and text lines (any UTF-8) read back equal or are refused.
#include <gtest/gtest.h>

#include <string>

#include "annotations/AnnText.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"

namespace {

TEST(TextAnnotationsTest, TheTextRectangleShiftsWithTheOrientationCode) {
    // A 40 by 10 text whose origin is on the screen at (100, 100) (a 200 by
    // 200 image at zoom 1, origin at the image's centre).
    const struct {
        int code;
        POINT shift;
    } cases[] = {{0, {0, 0}},     {1, {-25, 15}}, {2, {-40, -10}}, {3, {-15, -25}},
                 {4, {-40, 0}},   {5, {-25, -25}}, {6, {0, -10}},  {7, {-15, 15}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        CAnnotationSet set;
        set.SetImageSize(SIZE{200, 200});
        set.SetPlacement(c.code, 1.0, 1.0, POINT{0, 0});
        auto* text = static_cast<CAnnText*>(set.CreateAnnotation(kAnnText, POINT{100, 100}, 0, SIZE{}, c.code, nullptr));
        ASSERT_NE(text, nullptr);
        text->SetTextExtent(SIZE{40, 10});
        RECT r{};
        EXPECT_EQ(text->GetTextRect(&r), 0);
        EXPECT_EQ(r.left, 100 + c.shift.x);
        EXPECT_EQ(r.top, 100 + c.shift.y);
        EXPECT_EQ(r.right - r.left, 40);
        EXPECT_EQ(r.bottom - r.top, 10);
    }
}

TEST(TextAnnotationsTest, APresentationStateTextInDisplayUnitsIsPlacedOnTheImage) {
    CAnnTextOverlay overlay;
    overlay.m_hasAnchor = true;
    overlay.m_anchorUnits = 1;
    overlay.m_anchorPoint[0] = 0.25, overlay.m_anchorPoint[1] = 0.5;
    overlay.PlaceOverlay(SIZE{512, 256});
    EXPECT_EQ(overlay.GetOrigin().x, 128);
    EXPECT_EQ(overlay.GetOrigin().y, 128);
    EXPECT_TRUE(overlay.IsImported());
    EXPECT_EQ(overlay.GetEditMenuTextId(), 0) << "not editable";
    // A box wins over the anchor.
    overlay.m_hasBox = true;
    overlay.m_boxUnits = 1;
    overlay.m_boxTopLeft[0] = 0.5, overlay.m_boxTopLeft[1] = 0.25;
    overlay.PlaceOverlay(SIZE{512, 256});
    EXPECT_EQ(overlay.GetOrigin().x, 256);
    EXPECT_EQ(overlay.GetOrigin().y, 64);
    EXPECT_EQ(overlay.WriteLine(false).rfind("text_overlay_ex ", 0), 0u);
}

TEST(TextAnnotationsTest, AFigureNumberShowsTheNextNumberAndIsWrittenAsAText) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{300, 300});
    const int next = NextFigureNumber();
    auto* first = dynamic_cast<CAnnText*>(set.CreateAnnotation(kAnnFigureNumber, POINT{20, 20}, 0xff, SIZE{}, 0, nullptr));
    ASSERT_NE(first, nullptr);
    auto* second = dynamic_cast<CAnnText*>(set.CreateAnnotation(kAnnFigureNumber, POINT{40, 40}, 0xff, SIZE{}, 0, nullptr));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetText(), std::to_string(next));
    EXPECT_EQ(second->GetText(), std::to_string(next + 1));
    EXPECT_EQ(NextFigureNumber(), next + 2) << "the last figure number was raised";
    EXPECT_EQ(first->GetKind(), kAnnText);
    const std::string line = second->WriteLine(false);
    EXPECT_EQ(line.rfind("text_x ", 0), 0u) << line;
    CAnnotationSet copy;
    copy.MarkHeaderRead();
    copy.ParseFigureText(line, SIZE{300, 300}, false);
    ASSERT_EQ(copy.Own().size(), 1u);
    auto* read = dynamic_cast<CAnnText*>(copy.Own().front());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetText(), second->GetText());
    EXPECT_EQ(read->WriteLine(false), line);
}

TEST(TextAnnotationsTest, TextLinesReadBackEqualOrAreRefused) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{300, 300});
    auto* text = static_cast<CAnnText*>(set.CreateAnnotation(kAnnText, POINT{50, 60}, 0x00ff00, SIZE{}, 3, nullptr));
    // Two lines, Japanese and Greek.
    text->SetText("\xE8\x85\xAB\xE7\x98\x8D 2 cm\r\n\xCE\xB1\xCE\xB2");
    text->SetPoint1(POINT{40, 50});
    const std::string line = text->WriteLine(false);
    CAnnotationSet copy;
    copy.MarkHeaderRead();
    copy.ParseFigureText(line, SIZE{300, 300}, false);
    ASSERT_EQ(copy.Own().size(), 1u) << line;
    auto* read = static_cast<CAnnText*>(copy.Own().front());
    EXPECT_EQ(read->GetText(), text->GetText());
    EXPECT_EQ(read->GetOrientation(), 3);
    EXPECT_EQ(read->GetPoint1().x, 40);
    EXPECT_EQ(read->WriteLine(false), line);
    EXPECT_EQ(read->GetEditMenuTextId(), 42232);
    const char* refused[] = {
        "text_x 1 00ff00 50 60 0 1 0 0 0 0 3 | \n",          // no orientation
        "text_x 1 00ff00 50 60 0 1 0 0 0 0 3 | 3\n",         // no text
        "text_x 1 00ff00 50 60 0 1 0 0 0 0 3 3 hello\n",     // no bar
    };
    for (const char* bad : refused) {
        CAnnotationSet damaged;
        damaged.MarkHeaderRead();
        damaged.ParseFigureText(bad, SIZE{300, 300}, false);
        EXPECT_TRUE(damaged.Own().empty()) << bad;
    }
}

}  // namespace
