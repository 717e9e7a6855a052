/*
 * Checks the in-process clipboard and its image conversions, cursors made from images, and the
 * message that follows a monitor change. The image tests build DIBs byte by byte with Header,
 * Put16 and Put32 and look at the pixels that come back, or send a surface through PNG and BMP
 * bytes. The window tests share the ClipboardTest fixture, which destroys the windows listed in
 * m_windows and clears the virtual monitors after each test. Messages are counted in a CHandler
 * after Drain, and the counts add up over a whole test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "TestWindows.h"
#include "platform/Clipboard.h"
#include "platform/ClipboardImage.h"
#include "platform/Cursor.h"

using namespace qvtest;

namespace {

// Writes the low byte first, as DIB and BMP fields are stored: 0x7C00 becomes 00 7C. The bytes
// must already exist, since indexing does not grow the vector.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

// A DIB header of the given kind; the caller appends tables and rows.
std::vector<uint8_t> Header(uint32_t size, int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t colours = 0) {
    // The vector starts zeroed, so every header field not set below is 0. The size, also stored as
    // the first field, tells the reader which header version follows.
    std::vector<uint8_t> v(size);
    Put32(v, 0, size);
    // The cast keeps the bit pattern of a negative number, so -2 is stored as 0xFFFFFFFE and reads
    // back as -2.
    Put32(v, 4, static_cast<uint32_t>(w));
    Put32(v, 8, static_cast<uint32_t>(h));
    // The plane count, which the format fixes at 1.
    Put16(v, 12, 1);
    Put16(v, 14, bits);
    Put32(v, 16, compression);
    Put32(v, 32, colours);
    return v;
}

// Drops the alpha byte, so that colour checks do not depend on it; tests that care about alpha
// call Pixel directly.
uint32_t Rgb(const CPixelSurface& s, int x, int y) { return s.Pixel(x, y) & 0xFFFFFFu; }

TEST(ClipboardImageTest, DibReaderTakesEveryCommonLayout) {
    // 2x2, 32 bits, bottom-up: the first row in memory is the bottom one.
    {
        auto v = Header(40, 2, 2, 32, 0);
        for (uint32_t px : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x00FFFFFFu}) {
            v.resize(v.size() + 4);
            Put32(v, v.size() - 4, px);
        }
        auto s = SurfaceFromDib(v.data(), v.size());
        ASSERT_TRUE(s);
        EXPECT_EQ(Rgb(*s, 0, 1), 0xFF0000u);
        EXPECT_EQ(Rgb(*s, 1, 1), 0x00FF00u);
        EXPECT_EQ(Rgb(*s, 0, 0), 0x0000FFu);
        EXPECT_EQ(s->Pixel(1, 0), 0xFFFFFFFFu);  // the unused byte does not make it transparent
        // The same rows read top-down.
        Put32(v, 8, static_cast<uint32_t>(-2));
        // The height was changed to -2 in place. A negative height means the first row in memory
        // is the top one, so red moves from the bottom-left to the top-left.
        s = SurfaceFromDib(v.data(), v.size());
        ASSERT_TRUE(s);
        EXPECT_EQ(Rgb(*s, 0, 0), 0xFF0000u);
    }
    // 24 bits, width 3: rows padded to 12 bytes.
    {
        auto v = Header(40, 3, 1, 24, 0);
        const uint8_t row[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
        v.insert(v.end(), row, row + 12);
        auto s = SurfaceFromDib(v.data(), v.size());
        ASSERT_TRUE(s);
        // Bytes are stored blue, green, red: 1, 2, 3 becomes 0x030201.
        EXPECT_EQ(Rgb(*s, 0, 0), 0x030201u);
        EXPECT_EQ(Rgb(*s, 2, 0), 0x090807u);
        v.pop_back();  // one byte short of the last row
        // The missing byte is only padding, yet the data is refused: the last row must be present
        // at its full padded length.
        EXPECT_FALSE(SurfaceFromDib(v.data(), v.size()));
    }
    // 8 bits with a two-entry grey table, the form the viewer's own bitmaps take.
    {
        auto v = Header(40, 2, 1, 8, 0, 2);
        // Table entries are blue, green, red and an unused byte. Entry 1 is 200 in each colour,
        // which is 0xC8C8C8.
        const uint8_t table[8] = {0, 0, 0, 0, 200, 200, 200, 0};
        const uint8_t row[4] = {1, 0, 0, 0};
        v.insert(v.end(), table, table + 8);
        v.insert(v.end(), row, row + 4);
        auto s = SurfaceFromDib(v.data(), v.size());
        ASSERT_TRUE(s);
        EXPECT_EQ(Rgb(*s, 0, 0), 0xC8C8C8u);
        EXPECT_EQ(Rgb(*s, 1, 0), 0u);
        // An index past the table is black, not a read past it.
        v[v.size() - 4] = 7;
        s = SurfaceFromDib(v.data(), v.size());
        ASSERT_TRUE(s);
        EXPECT_EQ(Rgb(*s, 0, 0), 0u);
    }
    // 1 bit: the highest bit is the leftmost pixel.
    {
        auto v = Header(40, 3, 1, 1, 0, 2);
        const uint8_t table[8] = {0, 0, 0, 0, 255, 255, 255, 0};
        // 0xA0 is 1010 0000 in binary, so the three pixels use entries 1, 0 and 1: white, black,
        // white.
        const uint8_t row[4] = {0xA0, 0, 0, 0};
        v.insert(v.end(), table, table + 8);
        v.insert(v.end(), row, row + 4);
        auto s = SurfaceFromDib(v.data(), v.size());
        ASSERT_TRUE(s);
        EXPECT_EQ(Rgb(*s, 0, 0), 0xFFFFFFu);
        EXPECT_EQ(Rgb(*s, 1, 0), 0u);
        EXPECT_EQ(Rgb(*s, 2, 0), 0xFFFFFFu);
    }
    // 16 bits: 5-5-5 by default, 5-6-5 through masks after a version 1 header.
    {
        auto v = Header(40, 2, 1, 16, 0);
        v.resize(v.size() + 4);
        // 0x7C00 has all five red bits set and 0x001F all five blue ones. Each 31 has to be
        // widened to 255, not merely shifted to 248.
        Put16(v, 40, 0x7C00);
        Put16(v, 42, 0x001F);
        auto s = SurfaceFromDib(v.data(), v.size());
        ASSERT_TRUE(s);
        EXPECT_EQ(Rgb(*s, 0, 0), 0xFF0000u);  // full scale: white stays white
        EXPECT_EQ(Rgb(*s, 1, 0), 0x0000FFu);
        auto m = Header(40, 1, 1, 16, 3);
        // Twelve bytes for the three masks, then one 2-byte pixel padded to a 4-byte row. The
        // pixel therefore starts at 40 + 12 = 52.
        m.resize(m.size() + 12 + 4);
        Put32(m, 40, 0xF800);
        Put32(m, 44, 0x07E0);
        Put32(m, 48, 0x001F);
        Put16(m, 52, 0x07E0);
        s = SurfaceFromDib(m.data(), m.size());
        ASSERT_TRUE(s);
        EXPECT_EQ(Rgb(*s, 0, 0), 0x00FF00u);
    }
    // 32 bits with an alpha mask in a version 5 header: premultiplied.
    {
        // This header has room for the masks inside its 124 bytes, at offsets 40 to 55, so the
        // pixel follows the header directly at 124.
        auto v = Header(124, 1, 1, 32, 3);
        Put32(v, 40, 0x00FF0000);
        Put32(v, 44, 0x0000FF00);
        Put32(v, 48, 0x000000FF);
        Put32(v, 52, 0xFF000000);
        v.resize(v.size() + 4);
        Put32(v, 124, 0x80FF0000u);
        auto s = SurfaceFromDib(v.data(), v.size());
        ASSERT_TRUE(s);
        // Alpha 0x80 is 128 of 255, so full red 255 is scaled to 128, or 0x80, and alpha itself
        // stays.
        EXPECT_EQ(s->Pixel(0, 0), 0x80800000u);
    }
}

TEST(ClipboardImageTest, DibReaderRefusesMalformedData) {
    auto ok = Header(40, 1, 1, 32, 0);
    ok.resize(44);
    // The base must be accepted first. Most cases below copy it and spoil one field, so a refusal
    // can be put down to that field.
    ASSERT_TRUE(SurfaceFromDib(ok.data(), ok.size()));
    struct SCase {
        const char* what;
        std::vector<uint8_t> data;
    };
    std::vector<SCase> cases;
    cases.push_back({"shorter than a header", std::vector<uint8_t>(ok.begin(), ok.begin() + 39)});
    auto c = ok;
    Put32(c, 0, 400);
    cases.push_back({"header larger than the data", c});
    c = ok;
    Put32(c, 4, 0);
    cases.push_back({"no width", c});
    c = ok;
    Put32(c, 4, static_cast<uint32_t>(-5));
    cases.push_back({"negative width", c});
    c = ok;
    // The smallest 32-bit integer has no positive counterpart, so flipping its sign to get a row
    // count would overflow.
    Put32(c, 8, 0x80000000u);
    cases.push_back({"height INT32_MIN", c});
    c = ok;
    Put32(c, 4, 100000);
    // 100000 times 100000 is 10,000,000,000, more than 32 bits can hold; a wrapped product could
    // look like a small image.
    Put32(c, 8, 100000);
    cases.push_back({"ten billion pixels", c});
    c = ok;
    Put32(c, 16, 1);
    cases.push_back({"RLE compression", c});
    c = ok;
    Put16(c, 14, 7);
    cases.push_back({"7 bits", c});
    c = Header(40, 1, 1, 8, 0, 256);
    // 256 entries of 4 bytes need 1024 bytes, and only 16 follow the header.
    c.resize(c.size() + 16);
    cases.push_back({"colour table past the end", c});
    c = Header(40, 1, 1, 8, 3);
    // Plenty of bytes follow, so the refusal comes from the combination of depth and compression
    // and not from the length.
    c.resize(c.size() + 64);
    cases.push_back({"bit fields on 8 bits", c});
    c = Header(40, 1, 1, 32, 3);
    // Leaves 8 bytes after the header, where three masks need 12.
    c.resize(48);
    cases.push_back({"masks cut off", c});
    c = Header(40, 4, 4, 32, 0);
    c.resize(40 + 4 * 4 * 4 - 1);
    cases.push_back({"rows cut off", c});
    for (auto& k : cases) EXPECT_FALSE(SurfaceFromDib(k.data.data(), k.data.size())) << k.what;
    EXPECT_FALSE(SurfaceFromDib(nullptr, 100));
}

TEST(ClipboardImageTest, PngAndBmpRoundTripAndRefuseBadFiles) {
    // The size keeps the pattern below within a byte per colour: 36 * 6 is 216 and 20 * 12 is 240.
    // Alpha is full, so premultiplying changes nothing and the pixels can be compared exactly.
    CPixelSurface s(37, 21);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) s.SetPixelValue(x, y, 0xFF000000u | static_cast<uint32_t>(x * 6) << 16 | static_cast<uint32_t>(y * 12) << 8 | 77u);
    auto png = PngFromSurface(s);
    ASSERT_GT(png.size(), 8u);
    auto back = SurfaceFromPng(png.data(), png.size());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->Width(), 37);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(back->Pixel(x, y), s.Pixel(x, y));
    auto bmp = BmpFileFromDib(DibFromSurface(s));
    ASSERT_EQ(bmp[0], 'B');
    auto fromBmp = SurfaceFromBmpFile(bmp.data(), bmp.size());
    ASSERT_TRUE(fromBmp);
    EXPECT_EQ(fromBmp->Pixel(36, 20), s.Pixel(36, 20));
    EXPECT_EQ(fromBmp->Pixel(0, 0), s.Pixel(0, 0));
    // A writer may leave a gap before the rows; the file header says where they are.
    {
        // 54 bytes are the 14-byte file header and the 40-byte DIB header; in this file the rows
        // follow at once.
        std::vector<uint8_t> gap(bmp.begin(), bmp.begin() + 54);
        gap.insert(gap.end(), 12, 0xEE);
        gap.insert(gap.end(), bmp.begin() + 54, bmp.end());
        // Offset 10 of the file header holds where the rows start and offset 2 the file size. Both
        // must account for the 12 filler bytes.
        Put32(gap, 10, 54 + 12);
        Put32(gap, 2, static_cast<uint32_t>(gap.size()));
        auto g = SurfaceFromBmpFile(gap.data(), gap.size());
        ASSERT_TRUE(g);
        EXPECT_EQ(g->Pixel(0, 0), s.Pixel(0, 0));
        EXPECT_EQ(g->Pixel(36, 20), s.Pixel(36, 20));
        Put32(gap, 10, 20);  // rows inside the header
        EXPECT_FALSE(SurfaceFromBmpFile(gap.data(), gap.size()));
        Put32(gap, 10, static_cast<uint32_t>(gap.size() + 1));
        EXPECT_FALSE(SurfaceFromBmpFile(gap.data(), gap.size()));
    }
    // Cut files and a header claiming a giant image are refused before decoding.
    EXPECT_FALSE(SurfaceFromPng(png.data(), png.size() / 2));
    auto giant = png;
    // Bytes 16 to 23 of a PNG hold width and height, high byte first. Setting only bytes 18 and 22
    // to 0x7F makes each 0x00007F00, or 32512.
    for (size_t i : {16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u}) giant[i] = i % 4 == 2 ? 0x7F : 0;
    EXPECT_FALSE(SurfaceFromPng(giant.data(), giant.size()));
    EXPECT_FALSE(SurfaceFromPng(bmp.data(), bmp.size()));
    EXPECT_FALSE(SurfaceFromBmpFile(png.data(), png.size()));
}

class ClipboardTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stops halfway leaves neither windows nor
    // monitors to the next one.
    void TearDown() override {
        DestroyTestWindows(m_windows);
        SetVirtualMonitors({});
    }
    std::vector<HWND> m_windows;
};

TEST_F(ClipboardTest, InProcessClipboardKeepsTextAndImagesAndTellsListeners) {
    CHandler h;
    h.only = {WM_CLIPBOARDUPDATE};
    HWND w = MakeWindow(&h);
    m_windows.push_back(w);
    ASSERT_TRUE(AddClipboardFormatListener(w));
    DWORD seq = GetClipboardSequenceNumber();
    // Setting needs the clipboard open and emptied first.
    EXPECT_FALSE(SetClipboardData(CF_UNICODETEXT, "x", 1));
    ASSERT_TRUE(OpenClipboard(w));
    // Being open is not enough: before EmptyClipboard the same call is still refused.
    EXPECT_FALSE(SetClipboardData(CF_UNICODETEXT, "x", 1));
    // Another thread cannot open it meanwhile.
    bool otherOpened = true;
    // The thread is joined at once, so its result can be read without a lock and the clipboard is
    // still held by this thread while it tries.
    std::thread([&] { otherOpened = OpenClipboard(nullptr); }).join();
    EXPECT_FALSE(otherOpened);
    ASSERT_TRUE(EmptyClipboard());
    const char text[] = "Ünïcödé text";
    ASSERT_TRUE(SetClipboardData(CF_TEXT, text, sizeof text));  // with its terminating zero
    ASSERT_TRUE(CloseClipboard());
    Drain();
    // One message for the whole open, empty, set and close sequence, not one for each call.
    EXPECT_EQ(h.Of(WM_CLIPBOARDUPDATE).size(), 1u);
    EXPECT_NE(GetClipboardSequenceNumber(), seq);
    // Only CF_TEXT was stored; the other text format is offered from the same data.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    std::string got;
    ASSERT_TRUE(GetClipboardText(&got));
    EXPECT_EQ(got, "Ünïcödé text");
    // Reading needs it open.
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(GetClipboardData(CF_TEXT, &bytes));

    // An image put as a DIB reads back as PNG too, and the other way round.
    CPixelSurface img(5, 3);
    img.Fill(0xFF102030u);
    img.SetPixelValue(4, 2, 0xFFFF0000u);
    auto dib = DibFromSurface(img);
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_DIB, dib.data(), dib.size()));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));  // emptied: the text is gone
    EXPECT_TRUE(IsClipboardFormatAvailable(ClipboardFormatPng()));
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(GetClipboardData(ClipboardFormatPng(), &bytes));
    CloseClipboard();
    auto png = SurfaceFromPng(bytes.data(), bytes.size());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->Pixel(4, 2), 0xFFFF0000u);
    EXPECT_EQ(png->Pixel(0, 0), 0xFF102030u);
    auto pngBytes = PngFromSurface(img);
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(ClipboardFormatPng(), pngBytes.data(), pngBytes.size()));
    ASSERT_TRUE(CloseClipboard());
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(GetClipboardData(CF_DIB, &bytes));
    CloseClipboard();
    // Byte for byte, so the DIB made from a PNG must have the same header and row layout as the
    // one DibFromSurface writes.
    EXPECT_EQ(bytes, dib);
    Drain();
    // The count runs from the start of the test: one for the text, one for the DIB, one for the
    // PNG.
    EXPECT_EQ(h.Of(WM_CLIPBOARDUPDATE).size(), 3u);
    // A removed listener hears nothing more; opening and closing without a
    // change is no change.
    ASSERT_TRUE(RemoveClipboardFormatListener(w));
    ASSERT_TRUE(SetClipboardText(w, "again"));
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(CloseClipboard());
    Drain();
    EXPECT_EQ(h.Of(WM_CLIPBOARDUPDATE).size(), 3u);
}

TEST_F(ClipboardTest, CursorsFromImagesKeepTheirPixelsAndHotSpot) {
    CPixelSurface img(16, 8);
    img.Fill(0x80400000u);
    // The image is 16 by 8, so column 20 is pulled back to 15 and row -3 up to 0.
    HCURSOR c = CreateCursorFromImage(img, 20, -3);  // hot spot held inside
    ASSERT_TRUE(c);
    auto data = platform_detail::CursorImage(c);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->hotX, 15);
    EXPECT_EQ(data->hotY, 0);
    EXPECT_EQ(data->argb[0], 0x80400000u);
    EXPECT_FALSE(platform_detail::IsStandardCursor(c));
    EXPECT_TRUE(platform_detail::IsStandardCursor(LoadCursor(nullptr, IDC_WAIT)));
    SetCursor(c);
    EXPECT_EQ(GetCursor(), c);
    // The cursor is the current one when it is destroyed, so GetCursor must not go on returning
    // its handle.
    EXPECT_TRUE(DestroyCursor(c));
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));  // the arrow takes its place
    EXPECT_FALSE(platform_detail::CursorImage(c));
    // A handle already destroyed is refused, not released twice.
    EXPECT_FALSE(DestroyCursor(c));
    CPixelSurface big(300, 10), empty(0, 0);
    EXPECT_FALSE(CreateCursorFromImage(big, 0, 0));
    EXPECT_FALSE(CreateCursorFromImage(empty, 0, 0));
}

TEST_F(ClipboardTest, MonitorChangesReachTopLevelWindows) {
    CHandler h;
    h.only = {WM_DISPLAYCHANGE};
    HWND w = MakeWindow(&h);
    m_windows.push_back(w);
    // The star marks the primary monitor, here the second one, placed to the right of the first at
    // x = 1280.
    ASSERT_TRUE(SetVirtualMonitorsFromText("1280x1024+0+0;1920x1080+1280+0*"));
    Drain();
    ASSERT_EQ(h.Of(WM_DISPLAYCHANGE).size(), 1u);
    EXPECT_EQ(h.Of(WM_DISPLAYCHANGE)[0].lParam, MAKELPARAM(1920, 1080));  // the primary one's size
    ASSERT_TRUE(SetVirtualMonitorsFromText("1280x1024+0+0;1920x1080+1280+0*"));  // the same again: nothing
    // Going back to an empty list is a change as well and sends the second message.
    ASSERT_TRUE(SetVirtualMonitors({}));
    Drain();
    // Two in all, which also shows that repeating the same layout sent none.
    EXPECT_EQ(h.Of(WM_DISPLAYCHANGE).size(), 2u);
}

}  // namespace
