/*
 * Checks SOffscreenBitmap through its buffer, the clipboard and a device context. The helpers
 * address pixels by window coordinates, so a test can fill a buffer, run a copy and compare each
 * pixel with a value computed from its position. Clipboard tests copy first, then open the
 * clipboard themselves, read CF_DIB and close it again. The palette and the failure log are set
 * through free functions rather than on a bitmap, so the tests that change them also put them
 * back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clipboard.h"
#include "platform/ClipboardImage.h"
#include "platform/Gdi.h"
#include "platform/OffscreenBitmap.h"

namespace {

// A value for every window pixel, so that copied pixels show where they
// came from.
uint32_t PatternAt(int x, int y) { return 0xFF000000u | (uint32_t(x & 0xFFF) << 12) | uint32_t(y & 0xFFF); }

// The byte offset of window pixel (x, y) in a bottom-up buffer.
size_t Offset(const SOffscreenBitmap& b, int x, int y) {
    // Rows are stored last first: with bottom 50, window row 49 is row 0 and row 15 is row 34. The
    // step between rows is the padded b.width, not the rectangle's width. For a 32-bit buffer over
    // {20, 10, 61, 50}, width is 44, so pixel (30, 15) starts at (34 * 44 + 10) * 4 = 6024.
    const size_t row = size_t(b.rect.bottom - 1 - y);
    return (row * size_t(b.width) + size_t(x - b.rect.left)) * (b.grey ? 1 : 4);
}

uint32_t Pixel32(const SOffscreenBitmap& b, int x, int y) {
    uint32_t v = 0;
    // The buffer is addressed in bytes, so memcpy moves the four bytes without a pointer cast.
    // Only valid for a buffer that is not grey and a pixel inside its rectangle.
    std::memcpy(&v, b.bits + Offset(b, x, y), 4);
    return v;
}

// Walks the rectangle only, so padding pixels at the end of a row keep what they held.
void Fill32(SOffscreenBitmap& b, uint32_t (*value)(int, int)) {
    for (int y = b.rect.top; y < b.rect.bottom; ++y)
        for (int x = b.rect.left; x < b.rect.right; ++x) {
            const uint32_t v = value(x, y);
            std::memcpy(b.bits + Offset(b, x, y), &v, 4);
        }
}

TEST(OffscreenBitmap, RowsAreWholeMultiplesOfFourPixels) {
    SOffscreenBitmap b;
    // Right and bottom are exclusive: 111 - 10 gives 101 pixels, rounded up to 104, while the 5
    // rows need no rounding.
    ASSERT_TRUE(b.Create(RECT{10, 20, 111, 25}, false));
    EXPECT_EQ(b.width, 104);
    EXPECT_EQ(b.height, 5);
    EXPECT_EQ(b.kind, SOffscreenBitmap::kDib);
}

TEST(OffscreenBitmap, CopyOverlapTakesOnlyTheSharedWindowPixelsOfTheSameDepth) {
    SOffscreenBitmap target, source;
    ASSERT_TRUE(target.Create(RECT{0, 0, 37, 23}, false));
    ASSERT_TRUE(source.Create(RECT{20, 10, 61, 50}, false));
    Fill32(target, [](int, int) { return 0xFF111111u; });
    Fill32(source, PatternAt);
    target.CopyOverlap(source);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            // The source starts at (20, 10) and reaches past the target's right and bottom edges,
            // so these two lower bounds suffice. The shared part is 17 by 13 pixels.
            const bool shared = x >= 20 && y >= 10;
            ASSERT_EQ(Pixel32(target, x, y), shared ? PatternAt(x, y) : 0xFF111111u) << x << "," << y;
        }
    // Another depth, or no overlap, changes nothing.
    SOffscreenBitmap grey, apart;
    ASSERT_TRUE(grey.Create(RECT{0, 0, 37, 23}, true));
    std::memset(grey.bits, 7, size_t(grey.width) * size_t(grey.height));
    grey.CopyOverlap(source);
    // Runs over padding too: 40 * 23 = 920 bytes must all still be 7.
    for (size_t i = 0; i < size_t(grey.width) * size_t(grey.height); ++i) ASSERT_EQ(grey.bits[i], 7) << i;
    ASSERT_TRUE(apart.Create(RECT{100, 100, 120, 120}, false));
    Fill32(apart, [](int, int) { return 0xFF222222u; });
    apart.CopyOverlap(source);
    EXPECT_EQ(Pixel32(apart, 100, 100), 0xFF222222u);
    // An empty (released) buffer is neither a target nor a source.
    SOffscreenBitmap empty;
    empty.CopyOverlap(source);
    target.CopyOverlap(empty);
    EXPECT_EQ(Pixel32(target, 30, 15), PatternAt(30, 15));
}

TEST(OffscreenBitmap, AGreyCopyOnTheClipboardCarriesTheApplicationsColourTable) {
    // The application's palette, made recognisable.
    const std::array<RGBQUAD, 256> before = GetOffscreenPalette();
    std::array<RGBQUAD, 256> palette{};
    // RGBQUAD's order is blue, green, red, reserved, so entry 10 has blue 10, green 245 and red 5.
    for (size_t i = 0; i < 256; ++i) palette[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    SetOffscreenPalette(palette);
    SOffscreenBitmap b;
    ASSERT_TRUE(b.Create(RECT{5, 5, 12, 9}, true));
    for (int i = 0; i < b.width * b.height; ++i) b.bits[i] = BYTE(i * 3);
    ASSERT_TRUE(b.CopyToClipboard());
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::vector<uint8_t> dib;
    ASSERT_TRUE(GetClipboardData(CF_DIB, &dib));
    CloseClipboard();
    // Put back before the size assertion, which would leave the test on failure. The comparison
    // below uses the local copy.
    SetOffscreenPalette(before);
    const size_t table = 256 * sizeof(RGBQUAD), rows = size_t(b.width) * size_t(b.height);
    ASSERT_EQ(dib.size(), sizeof(BITMAPINFOHEADER) + table + rows);
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib.data(), sizeof header);
    // Seven pixels wide, in rows of eight bytes as a DIB of 8 bits pads them.
    EXPECT_EQ(header.biWidth, 7);
    EXPECT_EQ(header.biHeight, 4);
    EXPECT_EQ(header.biBitCount, 8);
    EXPECT_EQ(std::memcmp(dib.data() + sizeof header, palette.data(), table), 0) << "the colour table";
    // Padding is compared as well: 7 grey pixels take 8 bytes both here and in a DIB, so the rows
    // match byte for byte.
    EXPECT_EQ(std::memcmp(dib.data() + sizeof header + table, b.bits, rows), 0) << "the rows";
}

TEST(OffscreenBitmap, AClipboardReaderSeesTheRectanglesWidthAndItsPixels) {
    // Widths that our rows pad (5, 7) and one they do not (8), in both depths.
    const struct {
        int width;
        bool grey;
    } cases[] = {{5, false}, {7, false}, {8, false}, {5, true}, {7, true}, {8, true}};
    for (const auto& c : cases) {
        SOffscreenBitmap b;
        ASSERT_TRUE(b.Create(RECT{3, 2, 3 + c.width, 5}, c.grey));
        // The padding holds a value the copy must not show.
        std::memset(b.bits, 0x5A, size_t(b.width) * size_t(b.height) * (c.grey ? 1 : 4));
        for (int y = b.rect.top; y < b.rect.bottom; ++y)
            for (int x = b.rect.left; x < b.rect.right; ++x) {
                const uint32_t colour = PatternAt(x, y);
                // x runs to 10 and y to 4, so the largest value is 164: each pixel gets its own
                // palette index without wrapping.
                if (c.grey) b.bits[Offset(b, x, y)] = BYTE(x * 16 + y);
                else std::memcpy(b.bits + Offset(b, x, y), &colour, 4);
            }
        ASSERT_TRUE(b.CopyToClipboard());
        ASSERT_TRUE(OpenClipboard(nullptr));
        std::vector<uint8_t> dib;
        ASSERT_TRUE(GetClipboardData(CF_DIB, &dib));
        CloseClipboard();
        BITMAPINFOHEADER header;
        ASSERT_GE(dib.size(), sizeof header);
        std::memcpy(&header, dib.data(), sizeof header);
        // At 32 bits a DIB row needs no padding: width 5 takes 20 bytes there but 8 * 4 = 32 in
        // the buffer, so a plain copy of the buffer would not fit this header.
        EXPECT_EQ(header.biWidth, c.width) << c.width << " grey " << c.grey;
        auto surface = SurfaceFromDib(dib.data(), dib.size());
        ASSERT_NE(surface, nullptr) << c.width << " grey " << c.grey;
        ASSERT_EQ(surface->Width(), c.width);
        ASSERT_EQ(surface->Height(), 3);
        const std::array<RGBQUAD, 256>& palette = GetOffscreenPalette();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Surface row 0 is the rectangle's top row, although the buffer stores that row
                // last.
                const int wx = b.rect.left + x, wy = b.rect.top + y;
                uint32_t want = PatternAt(wx, wy);
                if (c.grey) {
                    const RGBQUAD q = palette[BYTE(wx * 16 + wy)];
                    want = 0xFF000000u | uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
                }
                EXPECT_EQ(surface->Pixel(x, y), want) << x << "," << y << " width " << c.width << " grey " << c.grey;
            }
    }
}

TEST(OffscreenBitmap, ACopyFailsWhileAnotherHoldsTheClipboardOrWithoutPixels) {
    SOffscreenBitmap b;
    ASSERT_TRUE(b.Create(RECT{0, 0, 4, 4}, false));
    ASSERT_TRUE(OpenClipboard(nullptr));
    bool copied = true;
    // Starting from true, copied turns false only through the call's result; join makes sure it is
    // written before it is read.
    std::thread([&] { copied = b.CopyToClipboard(); }).join();
    CloseClipboard();
    EXPECT_FALSE(copied);
    SOffscreenBitmap empty;
    EXPECT_FALSE(empty.CopyToClipboard());
    // The same bitmap copies once the clipboard is closed, so the earlier failure came from the
    // clipboard being held.
    EXPECT_TRUE(b.CopyToClipboard());
}

TEST(OffscreenBitmap, AFailedCopyToTheScreenIsLoggedOnceAndAsksNothing) {
    std::vector<std::string> lines;
    SetOffscreenFailureLog([&](const std::string& text) { lines.push_back(text); });
    // A row wider than any device takes is refused by the copy.
    SOffscreenBitmap b;
    ASSERT_TRUE(b.Create(RECT{0, 0, 70000, 1}, true));
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_FALSE(b.Blit(dc));
    EXPECT_FALSE(b.Blit(dc));
    DeleteDC(dc);
    // The callback refers to the local lines, so it must be removed before the test returns.
    SetOffscreenFailureLog(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "SetDIBBitsToDevice failed.");
}

}  // namespace
