// Overlay bit planes carried by presentation states: their keyword lines in
// 6-bit text, what a line may not make them do, and the plane drawn.
#include <gtest/gtest.h>

#include <string>

#include "annotations/AnnBitmapOverlay.h"
#include "annotations/AnnotationSet.h"

namespace {

// Builds overlay planes by hand and checks the keyword line they are written as and read back
// from, and the pixels they paint. Plane makes the annotation through the set, and each test fills
// in its fields afterwards. The first test feeds a written line to a second set and compares the
// two planes; the second draws at zoom 2 and samples single pixels.
CAnnBitmapOverlay* Plane(CAnnotationSet& set) {
    return static_cast<CAnnBitmapOverlay*>(set.CreateAnnotation(kAnnBitmapOverlay, POINT{}, 0, SIZE{}, 0, nullptr));
}

// Keeps what follows the bar and its space. The line must hold a bar: on an empty string the
// position wraps to 1 and substr throws.
std::string Tail(const std::string& line) { return line.substr(line.find('|') + 2); }

TEST(BitmapOverlay, LinesCarryThePlaneAsSixBitText) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{8, 3});
    CAnnBitmapOverlay* plane = Plane(set);
    ASSERT_NE(plane, nullptr);
    EXPECT_TRUE(plane->IsImported());
    // 0x6002 is the 24578 of the line below, and 3 rows of 8 pixels fill exactly 3 bytes.
    plane->m_group = 0x6002, plane->m_rows = 3, plane->m_columns = 8;
    plane->m_bits = {0x61, 0x62, 0x63};
    EXPECT_EQ(Tail(plane->WriteLine(false)), "24578 3 8 1 1 G 3 NONE aIvX0 \n") << "no description: NONE";
    plane->m_bits = {0x61, 0x62, 0x63, 0x64};
    const std::string four = plane->WriteLine(false);
    // The line ends in the padding digit, a space and a newline, so the digit is third from the
    // end.
    EXPECT_EQ(four[four.size() - 3], '2') << "two bytes of padding";
    plane->m_bits = {0x61, 0x62, 0x63, 0x64, 0x65};
    const std::string five = plane->WriteLine(false);
    EXPECT_EQ(five[five.size() - 3], '1');
    plane->m_bits = {0, 0, 0};
    EXPECT_EQ(plane->WriteLine(false), "") << "a plane without set bits writes nothing";

    plane->m_bits = {0xFF, 0x00, 0x81};
    plane->m_description = "ROI 1";
    const std::string line = plane->WriteLine(false);
    CAnnotationSet back;
    back.MarkHeaderRead();
    back.ParseText(line, true, false, false, false);
    ASSERT_EQ(back.Imported().size(), 1u);
    auto* read = dynamic_cast<CAnnBitmapOverlay*>(back.Imported().front());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_bits, plane->m_bits);
    EXPECT_EQ(read->m_description, "ROI 1");
    EXPECT_EQ(read->m_group, 0x6002);
    EXPECT_EQ(read->WriteLine(false), line);

    // A stored "NONE" comes back as the text "NONE"; lines short of a token
    // or beyond a plane's size are refused.
    const std::string prefix = line.substr(0, line.find('|') + 2);
    for (const char* bad : {"24578 3 8 1 1 G 3 NONE\n", "24578 3 99999 1 1 G 3 NONE aIvX0 \n",
                            "24578 0 8 1 1 G 3 NONE aIvX0 \n"}) {
        SCOPED_TRACE(bad);
        CAnnotationSet other;
        other.MarkHeaderRead();
        // The prefix comes from a line that was accepted above, so a refusal here is due to the
        // tail.
        other.ParseText(prefix + bad, true, false, false, false);
        EXPECT_TRUE(other.Imported().empty());
    }
}

TEST(BitmapOverlay, ThePlaneShowsOverTheDisplayedImage) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{16, 16});
    set.SetPlacement(0, 2.0, 2.0, POINT{4, 4});
    set.SetDisplayedSize(SIZE{32, 32});
    CAnnBitmapOverlay* plane = Plane(set);
    plane->m_rows = 16, plane->m_columns = 16;
    // 16 x 16 pixels at one bit each make 32 bytes.
    plane->m_bits.assign(32, 0);
    plane->m_bits[0] = 0xFF;  // the first 8 pixels of the top row
    gfx::CBitmap bitmap(40, 40);
    {
        gfx::CGraphics g(bitmap);
        g.Clear(gfx::Color(0, 0, 0));
        set.Draw(g, 1.0);
    }
    EXPECT_GT(bitmap.GetPixel(5, 5).R(), 200) << "the set bits, enlarged twice";
    // Pixel 7 of the row covers x from 4 + 7 * 2 = 18 to 19, so this samples the last set one.
    EXPECT_GT(bitmap.GetPixel(18, 5).R(), 200);
    EXPECT_EQ(bitmap.GetPixel(22, 5).R(), 0) << "past the eighth pixel";
    EXPECT_EQ(bitmap.GetPixel(5, 9).R(), 0) << "below the first row";
}

}  // namespace
