// Figure keyword lines of rulers and calibrations: reading each line alone,
// writing back, and the set's own header values.
#include <gtest/gtest.h>

#include <string>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"

namespace {

// Both lines must come before an annotation line is accepted, and the closing newline lets a test
// append its own line directly.
constexpr const char* kHeader = "sized 512 512 1 0\nlight 40 400 0 0\n";

// Null stands for three outcomes: no object, more than one, or a single object that is not a
// ruler. A line read as the wrong kind therefore counts as not read.
CAnnRuler* OnlyRuler(CAnnotationSet& set) {
    if (set.Own().size() != 1) return nullptr;
    return dynamic_cast<CAnnRuler*>(set.Own().front());
}

// The fields after `read` matter only when it is true; a refused line leaves no ruler to compare
// them with.
struct SLineCase {
    const char* name;
    const char* text;
    bool read;
    int id = 0;
    COLORREF colour = 0;
    POINT origin{};
    POINT second{};
    int orientation = 0;
};

TEST(FigureTextTest, RulerLinesReadAsTheirFieldsSay) {
    // In the current form the number just before the bar is the orientation, so "110 20 1 |" gives
    // 1. An orientation out of range falls back to 0 and the ruler is kept, while a coordinate out
    // of range, such as 99999999 against 16777216, loses the whole line.
    const SLineCase cases[] = {
        {"current form", "ruler_x 3 0000ff 10 20 1 1 10 20 110 20 1 | 110 20 12.5+mm 1 130 20 1", true, 3, 0xff,
         {10, 20}, {110, 20}, 1},
        {"old form keeps the set's orientation", "ruler 3 0000ff 10 20 1 1 10 20 110 20 | 110 20 x", true, 3, 0xff,
         {10, 20}, {110, 20}, 0},
        {"more than six colour digits", "ruler_x 1 7fffffff 0 0 0 1 0 0 5 5 0 | 5 5 v", true, 1, 0x7fffffff,
         {0, 0}, {5, 5}, 0},
        {"orientation beyond 0-7 is taken as 0", "ruler_x 1 ff 0 0 0 1 0 0 5 5 9 | 5 5 v", true, 1, 0xff, {0, 0},
         {5, 5}, 0},
        {"missing bar", "ruler_x 1 ff 0 0 0 1 0 0 5 5 0 5 5 v", false, 0, 0, {}, {}, 0},
        {"tail without its second point", "ruler_x 1 ff 0 0 0 1 0 0 5 5 0 | 5", false, 0, 0, {}, {}, 0},
        {"coordinate beyond 2^24", "ruler_x 1 ff 0 0 0 1 0 0 99999999 5 0 | 5 5 v", false, 0, 0, {}, {}, 0},
        {"text_overlay_ex is not text", "text_overlay_ex 1 ff 0 0 0 1 0 0 5 5 0 | 5 5 v", false, 0, 0, {}, {}, 0},
    };
    // Each case gets a new set, so the count in OnlyRuler covers that case's line alone.
    for (const SLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        CAnnotationSet set;
        set.ParseFigureText(std::string(kHeader) + c.text + "\n", SIZE{512, 512}, true);
        CAnnRuler* ruler = OnlyRuler(set);
        // This checks both directions, a good line lost and a bad line accepted, and stops the
        // test before a null ruler could be used below.
        ASSERT_EQ(ruler != nullptr, c.read);
        if (!c.read) continue;
        EXPECT_EQ(ruler->GetId(), c.id);
        EXPECT_EQ(ruler->GetColor(), c.colour);
        EXPECT_EQ(ruler->GetOrigin().x, c.origin.x);
        EXPECT_EQ(ruler->GetOrigin().y, c.origin.y);
        EXPECT_EQ(ruler->GetSecondPoint().x, c.second.x);
        EXPECT_EQ(ruler->GetSecondPoint().y, c.second.y);
        EXPECT_EQ(ruler->GetOrientation(), c.orientation);
    }
}

// A line with too few numbers once took them from the next line and
// corrupted it; each line is read alone now, so the next one survives.
TEST(FigureTextTest, ShortLineDoesNotEatTheNextLine) {
    CAnnotationSet set;
    // The first line ends after eight values, where a full one has eleven before the bar. It must
    // leave no object behind, since OnlyRuler accepts exactly one, and the number 2 shows which
    // line survived.
    set.ParseFigureText(std::string(kHeader) +
                            "ruler_x 1 ff 0 0 0 1 0 0\n"
                            "ruler_x 2 ff00 4 5 0 1 4 5 40 5 0 | 40 5 36.0+pix 0 60 5 1\n",
                        SIZE{512, 512}, true);
    CAnnRuler* ruler = OnlyRuler(set);
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(ruler->GetId(), 2);
    EXPECT_EQ(ruler->GetSecondPoint().x, 40);
    EXPECT_FALSE(ruler->GetShowTicks());
}

// The same ruler line goes into all three sets, and the last one proves it valid, so the refusals
// can only come from the header.
TEST(FigureTextTest, AnnotationsNeedTheSizedAndLightHeader) {
    const char* ruler = "ruler_x 1 ff 0 0 0 1 0 0 5 5 0 | 5 5 v\n";
    CAnnotationSet noLight;
    EXPECT_FALSE(noLight.ParseFigureText(std::string("sized 512 512 1 0\n") + ruler, SIZE{512, 512}, true));
    EXPECT_TRUE(noLight.Own().empty());
    CAnnotationSet badSized;
    // The light line is complete here; a sized line with one number of its four counts as no
    // header.
    EXPECT_FALSE(badSized.ParseFigureText(std::string("sized 512\nlight 1 2 0 0\n") + ruler, SIZE{512, 512}, true));
    EXPECT_TRUE(badSized.Own().empty());
    CAnnotationSet both;
    EXPECT_TRUE(both.ParseFigureText(std::string(kHeader) + ruler, SIZE{512, 512}, true));
    EXPECT_EQ(both.Own().size(), 1u);
}

TEST(FigureTextTest, HeaderValuesReachTheSet) {
    CAnnotationSet set;
    set.ParseFigureText("sized 300 150 1 1\nclip 2.0 7 8 100 50\nlight 40 400 1 0\nsetname Bone window\n"
                        "roi y 1 2 3 4\npatient_orientation 255 RAXX P\n",
                        SIZE{150, 300}, false);
    EXPECT_EQ(set.GetOrientation(), 1);
    EXPECT_EQ(set.m_fitMode, 0);
    EXPECT_DOUBLE_EQ(set.GetZoomX(), 2.0);
    EXPECT_DOUBLE_EQ(set.GetZoomY(), 2.0);  // the clip line without its last zoom
    EXPECT_EQ(set.GetDisplayOrigin().x, 7);
    EXPECT_DOUBLE_EQ(set.m_windowWidth, 400);
    // The name runs to the end of its line, so the space inside it is kept.
    EXPECT_EQ(set.m_setName, "Bone window");
    EXPECT_TRUE(set.m_roiOn);
    EXPECT_EQ(set.m_roiRect.bottom, 4);
    // Four letters come back as three. This input does not tell a limit of three from the dropping
    // of a repeated letter.
    EXPECT_EQ(set.m_rowLetters, "RAX");
    EXPECT_EQ(set.m_columnLetters, "P");
}

TEST(FigureTextTest, WriteReadWriteIsIdentical) {
    CAnnotationSet first;
    first.SetPixelSpacing(0.5, 0.5);
    CAnnotation* a = first.CreateAnnotation(kAnnRuler, POINT{10, 10}, RGB(255, 0, 0), SIZE{512, 512}, 3, nullptr);
    ASSERT_NE(a, nullptr);
    static_cast<CAnnRuler*>(a)->SetSecondPoint(POINT{90, 70});
    // The measurement is refreshed once the second point is in place. The ends lie 80 and 60
    // pixels apart, which is 100 along the line, or 50 at a spacing of 0.5.
    a->UpdateMeasurement();
    CAnnotation* c = first.CreateAnnotation(kAnnCalibration, POINT{5, 5}, RGB(0, 255, 0), SIZE{}, 3, nullptr);
    static_cast<CAnnCalib*>(c)->SetSecondPoint(POINT{55, 5});
    static_cast<CAnnCalib*>(c)->SetValueText("12.5");
    const std::string text = first.WriteText(false);
    ASSERT_FALSE(text.empty());

    CAnnotationSet second;
    // The spacing is not taken from the text, so the second set is given the same one before it
    // reads.
    second.SetPixelSpacing(0.5, 0.5);
    // WriteText(false) gives object lines without the header, and ParseFigureText would refuse
    // them unless the header is marked as read.
    second.MarkHeaderRead();
    second.ParseFigureText(text, SIZE{512, 512}, true);
    ASSERT_EQ(second.Own().size(), 2u);
    EXPECT_EQ(second.WriteText(false), text);
    // Both sets convert the same text, so a difference here would come from the state of the sets.
    EXPECT_EQ(second.ConvertToRelative(text), first.ConvertToRelative(text));
}

// Two stored objects of the same number keep the order of their lines, so a
// text read and written again is the same text (they swapped places before).
TEST(FigureTextTest, ObjectsOfTheSameNumberKeepTheirOrder) {
    // The two objects differ in kind but share number 5, so the number alone cannot settle their
    // order.
    const std::string text =
        "houns_x 5 0000ff 10 10 0 1 4 10 10 25 0 | 6 6 x 0.000000 0.000000\n"
        "text_x 5 00ff00 50 60 0 1 40 50 50 60 3 | 3 abc\n";
    CAnnotationSet set;
    set.MarkHeaderRead();
    set.ParseFigureText(text, SIZE{512, 512}, true);
    ASSERT_EQ(set.Own().size(), 2u);
    EXPECT_EQ(set.WriteText(false), text);
    // An outline point far outside the image is refused: written back, its
    // origin would leave the coordinate range and the line not read again.
    CAnnotationSet far;
    // With the header marked as read, an empty set below is due to the outline. Its x values are
    // exactly 2^24 in size, so a test for numbers beyond 2^24 would not catch them.
    far.MarkHeaderRead();
    far.ParseFigureText("free_x 1 0000ff 0 0 0 1 0 0 0 0 0 | 3 1 -16777216 0 1 16777216 0 0.0+pix\n", SIZE{512, 512},
                        true);
    EXPECT_TRUE(far.Own().empty());
}

// "ruler" stands at 14, before "ruler_x" at 22, so a bare prefix match in table order would give
// 14 for both. The numbers are table positions and shift if an entry is inserted ahead of them.
TEST(FigureTextTest, KeywordsMatchInTableOrder) {
    EXPECT_EQ(MatchFigureKeyword("ruler_x 1"), 22);
    EXPECT_EQ(MatchFigureKeyword("ruler 1"), 14);
    EXPECT_EQ(MatchFigureKeyword("text_overlay_ex 1"), 42);
    EXPECT_EQ(MatchFigureKeyword("roiy"), 36);
    EXPECT_EQ(MatchFigureKeyword("# comment"), -1);
    EXPECT_EQ(FigureKeyword(25).rotated, true);
}

}  // namespace
