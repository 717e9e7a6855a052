/*
 * Exercises typed pixel images through their geometry, their storage and the pins that map the
 * storage into memory. A test sizes an image, hands it a pixel source, pins it with CPixelPin or
 * Refresh, and then reads or writes through GetData, GetRow or WriteBlock. SetPixelSource takes
 * over the reference the source was created with, so no test releases a source itself. GetData
 * gives null while nothing is pinned, so direct pixel access sits between a pin and its end.
 * Images made with new are given back with Release.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/PixelImage.h"

namespace {

// Makes a typed image of the given size on plain memory, filled from bytes.
template <class Image>
Image* MakeImage(int w, int h, const std::vector<uint8_t>& bytes = {}) {
    auto* image = new Image;
    image->SetSize(w, h);
    // The size must be set first, because GetByteSize is derived from it and decides how much
    // memory the source gets.
    auto* source = new CMemoryPixelSource(image->GetByteSize());
    image->SetPixelSource(source);
    if (!bytes.empty()) {
        // Without the pin GetData would be null here. The copy length comes from the caller's
        // bytes, so they must not be more than the image holds.
        CPixelPin pin(*image);
        std::memcpy(image->GetData(), bytes.data(), bytes.size());
    }
    return image;
}

struct CountingOwner : IDicomImageOwner {
    int invalidated = 0;
    void InvalidateViews() override { ++invalidated; }
};

TEST(PixelImage, RowAccessPadsOnlyAtTheEdges) {
    std::unique_ptr<CDicomImageM08, void (*)(CDicomImageM08*)> image(
        MakeImage<CDicomImageM08>(3, 3, {10, 20, 30, 1, 2, 3, 4, 5, 6}), [](CDicomImageM08* i) { i->Release(); });
    CPixelPin pin(*image);
    // Filled with 9 so that a padding zero must really have been written and cannot be a leftover.
    uint8_t buffer[5] = {9, 9, 9, 9, 9};
    struct Case {
        int x, y, count;
        std::vector<uint8_t> want;
    } cases[] = {{-2, 0, 5, {0, 0, 10, 20, 30}}, {1, 0, 5, {20, 30, 0, 0, 0}}, {0, 5, 3, {0, 0, 0}},
                 {-9, 1, 3, {0, 0, 0}}, {-1, 2, 5, {0, 4, 5, 6, 0}}};
    // The count runs from x, inside the image or not. For x = -2 and count 5 the columns are -2 to
    // 2, which gives two zeros and then 10, 20, 30. Row 5 does not exist, so all its values are
    // zero.
    for (const Case& c : cases) {
        const uint8_t* row = image->GetRow(c.x, c.y, c.count, buffer);
        EXPECT_EQ(row, buffer);
        EXPECT_EQ(std::vector<uint8_t>(row, row + c.count), c.want) << c.x << "," << c.y;
    }
    EXPECT_EQ(image->GetRow(0, 0, 3, buffer), image->GetData());  // in place, no copy
    // Rows follow each other without padding: 2 * 3 + 2 = 8. A column equal to the width already
    // counts as outside and gives null.
    EXPECT_EQ(image->GetPixelAddress(2, 2), image->GetData() + 8);
    EXPECT_EQ(image->GetPixelAddress(3, 0), nullptr);
    EXPECT_EQ(image->GetPixelAddress(0, -1), nullptr);
}

TEST(PixelImage, ColourValuesAndRanges) {
    CDicomImageC08* image = MakeImage<CDicomImageC08>(2, 1, {100, 50, 0, 255, 255, 255});
    {
        CPixelPin pin(*image);
        // A colour pixel is reduced to one value, here 50 for the samples 100, 50, 0. The
        // histogram below counts the pixel under that same value, and a position past the right
        // edge reads as 0.
        EXPECT_EQ(image->GetPixelValue({0, 0}), 50.0);
        EXPECT_EQ(image->GetPixelValue({1, 0}), 255.0);
        EXPECT_EQ(image->GetPixelValue({2, 0}), 0.0);
        std::vector<uint32_t> hist(256);
        image->AddToHistogram(hist.data());
        EXPECT_EQ(hist[50], 1u);
        EXPECT_EQ(hist[255], 1u);
    }
    CDicomImageC08* one = MakeImage<CDicomImageC08>(1, 1, {7, 200, 30});
    int32_t lo = 0, hi = 0;
    // The range covers single samples, not the reduced pixel value: 7, 200, 30 gives 7 to 200.
    one->GetMinMax(lo, hi);
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(hi, 200);
    EXPECT_EQ(one->GetPinCount(), 0);  // GetMinMax pins and unpins itself
    EXPECT_EQ(one->GetData(), nullptr);
    one->Release();
    image->Release();

    CDicomImageM16 empty;
    // With no pixels to scan, the limits come back inverted, minimum above maximum. The 7 and 200
    // left from the call above must be overwritten.
    empty.GetMinMax(lo, hi);
    EXPECT_EQ(lo, INT32_MAX);
    EXPECT_EQ(hi, INT32_MIN);
}

TEST(PixelImage, KindsDepthsAndSizes) {
    struct Case {
        int samples, bits, kind, bpp, depth;
    } cases[] = {{1, 8, 1, 1, 8}, {1, 2, 1, 1, 4}, {1, 12, 2, 2, 12}, {1, 16, 2, 2, 16}, {3, 8, 0, 3, 8}};
    // The stored depth follows the requested bits, except that 2 bits are raised to 4. Samples
    // above 8 bits take two bytes each.
    for (const Case& c : cases) {
        CDicomImage* image = CreatePixelImage(c.samples, c.bits, false);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetPixelKind(), c.kind);
        EXPECT_EQ(image->GetBytesPerPixel(), c.bpp);
        EXPECT_EQ(image->GetStoredDepth(), c.depth);
        image->Release();
    }
    EXPECT_EQ(CreatePixelImage(3, 12, false), nullptr);
    EXPECT_EQ(CreatePixelImage(1, 17, false), nullptr);
    // Three samples of 12 bits are refused unless the last argument is true; then the image has
    // the same kind as a 12-bit image with one sample.
    CDicomImage* deep = CreatePixelImage(3, 12, true);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->GetPixelKind(), 2);
    deep->Release();

    // Byte sizes past 2 GB do not wrap.
    CDicomImageC08 big;
    // 40000 * 30000 * 3 is 3,600,000,000, above the largest 32-bit signed value of 2,147,483,647.
    // No source is set, so the test needs no such memory.
    EXPECT_TRUE(big.SetSize(40000, 30000));
    EXPECT_EQ(big.GetByteSize(), int64_t{40000} * 30000 * 3);
}

TEST(PixelImage, PinsMapTheStorageOnlyWhileHeld) {
    CDicomImageM16* image = MakeImage<CDicomImageM16>(4, 4);
    EXPECT_TRUE(image->IsPixelSourceComplete());
    EXPECT_EQ(image->GetData(), nullptr);
    // Pins are counted: after two Refresh calls the first Clear leaves the address unchanged, and
    // the second one unmaps the storage.
    image->Refresh();
    image->Refresh();
    uint8_t* data = image->GetData();
    EXPECT_NE(data, nullptr);
    image->Clear();
    EXPECT_EQ(image->GetData(), data);
    image->Clear();
    EXPECT_EQ(image->GetData(), nullptr);
    image->Clear();  // unbalanced: ignored
    EXPECT_EQ(image->GetPinCount(), 0);

    // Storage smaller than the geometry is never handed out as pixel memory.
    CDicomImageM16 small;
    small.SetSize(100, 100);
    // 100 x 100 samples of two bytes need 20000 bytes and the source has 10, so even a pinned
    // image gives null data. GetRow then falls back to the caller's buffer.
    small.SetPixelSource(new CMemoryPixelSource(10));
    EXPECT_FALSE(small.IsPixelSourceComplete());
    CPixelPin pin(small);
    EXPECT_EQ(small.GetData(), nullptr);
    uint16_t buffer[4];
    const uint8_t* row = small.GetRow(0, 0, 4, buffer);
    EXPECT_EQ(row, reinterpret_cast<uint8_t*>(buffer));
    image->Release();
}

// Storage that counts its maps and tells when it goes.
class CTrackedPixelSource final : public IPixelSource {
public:
    // The count starts at one, and that reference passes to the image. The flag belongs to the
    // test and must outlive this object.
    CTrackedPixelSource(uint8_t fill, bool& gone) : m_gone(gone) { std::memset(m_bytes, fill, sizeof m_bytes); }
    void AddRef() override { ++m_refs; }
    // The object does not delete itself, since the test keeps it on the stack; reaching zero
    // overwrites the bytes and sets the flag instead.
    void Release() override {
        if (--m_refs == 0) {
            std::memset(m_bytes, 0xEE, sizeof m_bytes);  // what a reader would see of freed storage
            m_gone = true;
        }
    }
    uint8_t* Map() override {
        ++maps;
        return m_bytes;
    }
    void Unmap() override { --maps; }
    int64_t GetDataSize() const override { return sizeof m_bytes; }
    // Maps not yet undone: 1 while an image has the storage mapped, 0 once each Map has had its
    // Unmap.
    int maps = 0;

private:
    int m_refs = 1;
    bool& m_gone;
    uint8_t m_bytes[4];
};

// A finer download stage swapped in while a reader has the image pinned: the
// reader keeps the storage it mapped, whole and alive, until its last pin
// goes; the next pin maps the new storage.
TEST(PixelImage, ANewSourceWaitsForTheLastPinOfTheOldOne) {
    bool firstGone = false, secondGone = false;
    // Declared outside the block so that both sources outlive the image that refers to them.
    CTrackedPixelSource first(1, firstGone), second(2, secondGone);
    {
        CDicomImageM08 image;
        image.SetSize(2, 2);
        image.SetPixelSource(&first);
        image.Refresh();
        const uint8_t* data = image.GetData();
        ASSERT_NE(data, nullptr);
        // GetPixelSource reports the new source at once, while GetData stays on the old bytes.
        // Releasing the old source here would turn the 1s into 0xEE under the reader.
        image.SetPixelSource(&second);
        EXPECT_FALSE(firstGone);
        EXPECT_EQ(image.GetData(), data);
        EXPECT_EQ(std::vector<int>(data, data + 4), (std::vector<int>{1, 1, 1, 1}));
        EXPECT_EQ(image.GetPixelSource(), &second);
        image.Refresh();  // a nested pin keeps the same storage
        EXPECT_EQ(image.GetData(), data);
        image.Clear();
        // This ends the outer pin; the Clear before it ended the nested one. Only now is the first
        // source unmapped and released.
        image.Clear();
        EXPECT_TRUE(firstGone);
        EXPECT_EQ(first.maps, 0);
        {
            CPixelPin pin(image);
            ASSERT_NE(image.GetData(), nullptr);
            EXPECT_EQ(image.GetData()[0], 2);
            EXPECT_EQ(second.maps, 1);
        }
        EXPECT_EQ(second.maps, 0);
        EXPECT_FALSE(secondGone);
    }
    EXPECT_TRUE(secondGone);

    // Pinned without storage, a source that arrives is mapped at once.
    CDicomImageM08 empty;
    empty.SetSize(2, 2);
    CPixelPin pin(empty);
    EXPECT_EQ(empty.GetData(), nullptr);
    empty.SetPixelSource(new CMemoryPixelSource(4));
    EXPECT_NE(empty.GetData(), nullptr);
}

TEST(PixelImage, BlockWritesClipToTheImage) {
    // 4 x 4 block, values 10*row + column, at (-2, -1) into 3 x 3, with two strides.
    for (int stride : {4, 7}) {
        // With stride 7 the three bytes after each row stay 0xEE, so mixing up stride and width
        // would show in the result.
        std::vector<uint8_t> block(static_cast<size_t>(stride) * 4, 0xEE);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) block[r * stride + c] = static_cast<uint8_t>(10 * r + c);
        std::unique_ptr<CDicomImageM08, void (*)(CDicomImageM08*)> image(
            MakeImage<CDicomImageM08>(3, 3, std::vector<uint8_t>(9, 0)), [](CDicomImageM08* i) { i->Release(); });
        CountingOwner owner;
        image->SetOwner(&owner);
        CPixelPin pin(*image);
        // Block columns 2 and 3 land in image columns 0 and 1, and block rows 1 to 3 in image rows
        // 0 to 2. The first pixel is therefore 10 * 1 + 2 = 12, and the third column keeps its 0.
        image->WriteBlock(block.data(), stride, 4, 4, -2, -1, true);
        const uint8_t* d = image->GetData();
        EXPECT_EQ(std::vector<uint8_t>(d, d + 9), (std::vector<uint8_t>{12, 13, 0, 22, 23, 0, 32, 33, 0}));
        EXPECT_EQ(owner.invalidated, 1);

        image->WriteBlock(block.data(), stride, 4, 4, 3, 0, true);  // x = width: nothing copied, still redrawn
        EXPECT_EQ(owner.invalidated, 2);
        image->WriteBlock(block.data(), stride, 4, 4, 4, 0, true);   // past the image: nothing at all
        // A block 4 wide at x = -5 ends at column -2, clear of the image, so the owner is not
        // told.
        image->WriteBlock(block.data(), stride, 4, 4, -5, 0, true);
        image->WriteBlock(block.data(), stride, 4, 4, 0, -5, true);
        EXPECT_EQ(owner.invalidated, 2);
        EXPECT_EQ(std::vector<uint8_t>(d, d + 9), (std::vector<uint8_t>{12, 13, 0, 22, 23, 0, 32, 33, 0}));

        // Only the block's first row fits, in image row 2. Its values 0 and 1 go to offsets 2 * 3
        // + 1 = 7 and 8, replacing 33 and 0.
        image->WriteBlock(block.data(), stride, 2, 2, 1, 2, false);
        EXPECT_EQ(d[7], 0);
        EXPECT_EQ(d[8], 1);
    }
}

TEST(PixelImage, LeadingSamplesAreHeldWithinTheStoredDepth) {
    // 2 x 3 image of 12-bit samples in 16-bit storage: only its 6 samples are touched.
    std::vector<uint16_t> samples = {4095, 4096, 65535, 7, 5000, 0};
    // The four extra bytes after the 12 bytes of samples are a guard that shows whether the clamp
    // runs past the geometry.
    std::vector<uint8_t> bytes(samples.size() * 2 + 4, 0xAB);
    std::memcpy(bytes.data(), samples.data(), samples.size() * 2);
    CDicomImageM16 image;
    image.SetSize(2, 3);
    image.SetStoredDepth(12);
    auto* source = new CMemoryPixelSource(static_cast<int64_t>(bytes.size()));
    image.SetPixelSource(source);
    {
        CPixelPin pin(image);
        std::memcpy(image.GetData(), bytes.data(), bytes.size());
    }
    // Called with no pin held, so the method has to map the storage itself. Twelve bits allow up
    // to 4095, so 4096, 65535 and 5000 all become 4095.
    image.ClampLeadingPixels();
    CPixelPin pin(image);
    std::vector<uint16_t> got(6);
    std::memcpy(got.data(), image.GetData(), 12);
    EXPECT_EQ(got, (std::vector<uint16_t>{4095, 4095, 4095, 7, 4095, 0}));
    EXPECT_EQ(image.GetData()[12], 0xAB);

    const uint8_t rgb[] = {200, 10, 255};
    CDicomImageC08 colour;
    colour.SetSize(1, 1);
    colour.SetStoredDepth(7);
    colour.SetPixelSource(new CMemoryPixelSource(3));
    CPixelPin cpin(colour);
    std::memcpy(colour.GetData(), rgb, 3);
    // In a colour image each sample is held separately: 7 bits allow 127, so 200 and 255 are cut
    // and 10 stays.
    colour.ClampLeadingPixels();
    EXPECT_EQ(std::vector<int>(colour.GetData(), colour.GetData() + 3), (std::vector<int>{127, 10, 127}));
}

TEST(PixelImage, TemporaryCopyHasTheSameKindAndSize) {
    CDicomImageM16* image = MakeImage<CDicomImageM16>(5, 3);
    image->SetStoredDepth(12);
    // The copy arrives with its size and complete storage already set, and the caller has to
    // release it like any other image.
    CDicomImage* temp = image->CreateTempImage();
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->GetPixelKind(), 2);
    EXPECT_EQ(temp->GetWidth(), 5);
    EXPECT_EQ(temp->GetHeight(), 3);
    EXPECT_EQ(temp->GetStoredDepth(), 16);  // a new image's: processing may use the whole sample
    EXPECT_TRUE(temp->IsPixelSourceComplete());
    temp->Release();
    image->Release();
}

}  // namespace

namespace {

// A decoder's position in the pixels survives unpinning and a new storage.
TEST(PixelImage, CursorSurvivesUnpinning) {
    CDicomImageM08* image = MakeImage<CDicomImageM08>(4, 4);
    {
        CPixelPin pin(*image);
        // Offset 5 in an image 4 wide is row 1, column 1. After the unpin the cursor reads as
        // null, yet the next pin brings back the same offset.
        image->SetCursor(image->GetData() + 5);
    }
    EXPECT_EQ(image->GetCursor(), nullptr);
    {
        CPixelPin pin(*image);
        EXPECT_EQ(image->GetCursor(), image->GetData() + 5);
        // Swapped while pinned, so GetData still gives the storage this pin mapped, and the cursor
        // has to agree with it.
        image->SetPixelSource(new CMemoryPixelSource(16));
        EXPECT_EQ(image->GetCursor(), image->GetData() + 5);
    }
    image->Release();
}

}  // namespace
