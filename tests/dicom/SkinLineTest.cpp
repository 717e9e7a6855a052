// The skin line of synthetic mammograms made with DCMTK: the breast area,
// its rectangle, the Bezier segments and the mask render group.
#include <gtest/gtest.h>

#include <cmath>

#include <dcmtk/dcmdata/dcuid.h>

#include "WriterTestSupport.h"
#include "dicom/SkinLine.h"

namespace {

// Side of the square full-size image in pixels. The literals in the tests below, such as the inner
// edge at 404 or the mask width of 512, hold for this size alone, so a change here means working
// them out again.
constexpr int kSize = 1024;
// Half axes of the ellipse: 563.2 pixels across from the chest wall and 409.6 up and down from the
// middle row. With the centre at row 512 the skin meets the chest wall near rows 102 and 922.
constexpr double kRadiusX = 0.55 * kSize, kRadiusY = 0.4 * kSize;

// Normalised radius of a point in the breast half-ellipse at the chest wall.
double Radius(double x, double y, bool right) {
    // The centre sits on the image edge at the chest wall, so half of the ellipse lies inside the
    // image. A result below 1 is tissue, 1 is the skin and anything above is background.
    const double cx = right ? kSize - 1 : 0, cy = kSize / 2.0;
    return std::hypot((x - cx) / kRadiusX, (y - cy) / kRadiusY);
}

// Tissue brightening towards the chest wall over a slightly noisy background.
std::vector<uint16_t> Mammogram(int size, bool right) {
    std::vector<uint16_t> values(static_cast<size_t>(size) * size);
    // Pixel centres are scaled to the 1024 grid before the radius is taken, so the shape keeps its
    // proportions at another size. At size 512 the scale is 2 and pixel 0 is sampled at 1.0.
    const double scale = double(kSize) / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double r = Radius((x + 0.5) * scale, (y + 0.5) * scale, right);
            // Tissue runs from 1000 at the skin to about 2500 at the chest wall, and the
            // background stays within 80 to 87. The skin is therefore a clear step, and the values
            // fit the 12 bits that MammoImage declares by default.
            values[static_cast<size_t>(y) * size + x] =
                r < 1.0 ? static_cast<uint16_t>(1000 + 1500 * (1.0 - r)) : static_cast<uint16_t>(80 + (x * 7 + y * 13) % 8);
        }
    return values;
}

// A thumbnail as the cache makes it: means of 4 x 4 blocks.
std::vector<uint16_t> Thumbnail(const std::vector<uint16_t>& full) {
    // The input must be a full kSize by kSize image, because the block sums below index it with
    // that row stride. The result is 256 by 256.
    const int size = kSize / 4;
    std::vector<uint16_t> values(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Sixteen values of at most 2500 add up to 40000 or less, so an int holds the sum.
            // Dividing by 16 cuts off the fraction.
            int sum = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) sum += full[size_t(y * 4 + i) * kSize + size_t(x * 4 + j)];
            values[size_t(y) * size + x] = static_cast<uint16_t>(sum / 16);
        }
    return values;
}

// GoogleTest builds a new fixture for each test, so the margin, loading state, link types and
// document images that one test sets on the host do not reach the next.
class SkinLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace(nullptr);
    }

    // Parses an image from a data set that holds the attributes but no pixel data. The tests hand
    // the pixels over separately through AttachDicomImage or AttachSecondImage. The SOP class
    // stays mammography even when another modality is passed, so the modality can be tested by
    // itself.
    ImagePtr MammoImage(const char* uid, const char* modality = "MG", int bits = 12) {
        DcmDataset ds;
        ds.putAndInsertString(DCM_SOPClassUID, UID_DigitalMammographyXRayImageStorageForPresentation);
        ds.putAndInsertString(DCM_SOPInstanceUID, uid);
        ds.putAndInsertString(DCM_Modality, modality);
        ds.putAndInsertUint16(DCM_Rows, kSize);
        ds.putAndInsertUint16(DCM_Columns, kSize);
        // The bit fields follow from the one argument: 12 bits give 16 allocated and high bit 11,
        // 8 bits give 8 allocated and high bit 7.
        ds.putAndInsertUint16(DCM_BitsAllocated, bits > 8 ? 16 : 8);
        ds.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bits));
        ds.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bits - 1));
        ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
        ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        return ParseImage(ds);
    }

    // Checks the form of each render group and returns the mask of the last one. Without a group
    // the mask is empty and pixels and width keep the caller's values, so callers look at the
    // group count too.
    static std::vector<uint8_t> Mask(const CDcvImage& image, int& groups, IImagePixels*& pixels, int& width) {
        std::vector<uint8_t> mask;
        groups = 0;
        image.ForEachRenderGroup([&](const SImageRenderGroup& group) {
            ++groups;
            EXPECT_EQ(group.value, 128);
            EXPECT_EQ(group.kind, 0);
            // The two operations are indexed below, so a wrong count has to stop here. The
            // assertion leaves the lambda only, and the helper still returns to its caller.
            ASSERT_EQ(group.operations.size(), 2u);
            const SImageRenderOperation& maskOp = *group.operations[0];
            const SImageRenderOperation& pixelOp = *group.operations[1];
            EXPECT_EQ(maskOp.type, 1);
            EXPECT_EQ(maskOp.flag, 1);
            EXPECT_EQ(maskOp.width, maskOp.height);
            EXPECT_EQ(maskOp.mask.size(), size_t(maskOp.width) * size_t(maskOp.height));
            EXPECT_EQ(pixelOp.type, 2);
            EXPECT_EQ(pixelOp.flag, 0);
            // The second operation carries the pixel source and no size of its own: both sides
            // read -1, while the first operation holds a square mask with one byte per cell.
            EXPECT_EQ(pixelOp.width, -1);
            EXPECT_EQ(pixelOp.height, -1);
            mask = maskOp.mask;
            width = maskOp.width;
            pixels = pixelOp.pixels;
        });
        return mask;
    }

    WriterHost host;
};

TEST_F(SkinLineTest, BreastAreaRectangleAndSegmentsOnBothSides) {
    // Both sides run through the same checks with a new image and buffer each time. The expected
    // values on the left are those on the right mirrored about the image's middle.
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "breast on the right" : "breast on the left");
        ImagePtr image = MammoImage("1.2.3.1");
        BufferPixels pixels(kSize, kSize, Mammogram(kSize, right));
        image->AttachDicomImage(&pixels);
        image->BuildRenderOperations(0);
        ASSERT_TRUE(image->IsSkinLineDone());
        // Each lock taken on the pixels during the computation must have been given back, on
        // whichever path it ended.
        EXPECT_EQ(pixels.locks, pixels.unlocks);

        RECT rect{};
        ASSERT_TRUE(image->GetBreastRect(rect));
        // The breast spans columns 460..1023 (mirrored on the left) and rows
        // 102..922; the rectangle adds a tenth across and a little above and below.
        const int inner = right ? 404 : kSize - 404;
        // On the right the inner edge is 460 less a tenth of 563, about 404. Mirrored on the left
        // it is 1024 - 404 = 620.
        EXPECT_NEAR(right ? rect.left : rect.right, inner, 25);
        // The chest wall side gets no tolerance: the rectangle reaches the image edge exactly. Its
        // right bound is exclusive, so it reads 1024 and not 1023.
        EXPECT_EQ(right ? rect.right : rect.left, right ? kSize : 0);
        EXPECT_NEAR(rect.top, 84, 25);
        EXPECT_NEAR(rect.bottom, 939, 25);

        int groups = 0, width = 0;
        IImagePixels* maskPixels = nullptr;
        const std::vector<uint8_t> mask = Mask(*image, groups, maskPixels, width);
        ASSERT_EQ(groups, 1);
        ASSERT_EQ(width, 512);
        EXPECT_EQ(maskPixels, &pixels);
        size_t inside = 0, wrong = 0;
        for (int y = 0; y < width; ++y)
            for (int x = 0; x < width; ++x) {
                // The mask has half the image's resolution, so one cell covers 2 by 2 pixels. Cell
                // x has its centre at (x + 0.5) * 2 in image coordinates, which is the point given
                // to Radius below.
                const uint8_t cell = mask[size_t(y) * width + x];
                ASSERT_TRUE(cell == 0 || cell == 0xFF);
                inside += cell != 0;
                // Away from the border the mask must agree with the ellipse.
                const double r = Radius((x + 0.5) * 2, (y + 0.5) * 2, right);
                // Cells within 0.03 of the skin are not judged. That band is about 17 pixels wide
                // across and 12 up and down, enough for the smoothing of a fitted curve.
                if (std::abs(r - 1.0) > 0.03 && (cell != 0) != (r < 1.0)) ++wrong;
            }
        // Area of the half ellipse as a share of the image: about 362362 of 1048576 pixels, or
        // 0.346. It catches an inverted or empty mask whatever the cell by cell count says.
        const double expected = M_PI * kRadiusX * kRadiusY / 2 / (double(kSize) * kSize);
        EXPECT_NEAR(double(inside) / (width * width), expected, 0.02);
        EXPECT_LT(wrong, size_t(width) * 2);  // at most the unfilled end rows

        const std::vector<SQVSkinLinePatch> patches = image->GetSkinLinePatches();
        ASSERT_GE(patches.size(), 2u);
        for (size_t i = 0; i < patches.size(); ++i) {
            const SQVSkinLinePatch& p = patches[i];
            // Segment ends are in full image pixels, not mask cells, so they go into Radius
            // unscaled and must lie on the ellipse.
            EXPECT_NEAR(Radius(p.startX, p.startY, right), 1.0, 0.03) << i;
            EXPECT_NEAR(Radius(p.endX, p.endY, right), 1.0, 0.03) << i;
            if (i + 1 < patches.size()) {
                // Neighbouring segments share their end point, so the line has no gaps. A
                // tolerance in pixels would let small breaks through.
                EXPECT_DOUBLE_EQ(p.endX, patches[i + 1].startX);
                EXPECT_DOUBLE_EQ(p.endY, patches[i + 1].startY);
            }
        }
        // The line runs from near one image edge to the other.
        EXPECT_LT(std::min(patches.front().startY, patches.back().endY), 130);
        EXPECT_GT(std::max(patches.front().startY, patches.back().endY), 890);

        // A second call changes nothing.
        image->BuildRenderOperations(0);
        EXPECT_EQ(image->GetSkinLinePatches().size(), patches.size());
        // The buffer is declared after the image and so is destroyed before it. Detaching here
        // keeps the image from holding a pointer to a dead buffer.
        image->DetachDicomImage();
    }
}

// A bright marker near the outer edge rises before the skin does; the
// margin setting keeps the edge search away from it.
TEST_F(SkinLineTest, MarginKeepsTheEdgeSearchOffAMarkerAtTheOuterEdge) {
    // The marker covers rows 400 to 623, around the middle row, and columns 10 to 39, far outside
    // the breast that begins near column 460. At 3000 it is brighter than any tissue.
    std::vector<uint16_t> values = Mammogram(kSize, true);
    for (int y = 400; y < 624; ++y)
        for (int x = 10; x < 40; ++x) values[size_t(y) * kSize + x] = 3000;
    for (double margin : {0.0, 0.1}) {
        SCOPED_TRACE(margin);
        // The margin is set before the render operations are built, and each pass takes a new
        // image, so the second does not meet the failed state of the first.
        host.margin = margin;
        ImagePtr image = MammoImage("1.2.3.7");
        BufferPixels pixels(kSize, kSize, values);
        image->AttachDicomImage(&pixels);
        image->BuildRenderOperations(0);
        RECT rect{};
        if (margin == 0.0) {
            // Without a margin the marker makes the computation fail outright. No rectangle is
            // given out, rather than one that starts at the marker.
            EXPECT_TRUE(image->IsSkinLineFailed());
            EXPECT_FALSE(image->GetBreastRect(rect));
        } else {
            EXPECT_TRUE(image->IsSkinLineDone());
            ASSERT_TRUE(image->GetBreastRect(rect));
            EXPECT_NEAR(rect.left, 404, 25);
        }
        image->DetachDicomImage();
    }
}

TEST_F(SkinLineTest, EightBitAndNonMammogramsGetNoSkinLine) {
    ImagePtr image = MammoImage("1.2.3.2", "MG", 8);
    BufferPixels pixels(kSize, kSize, std::vector<uint8_t>(size_t(kSize) * kSize, 40));
    image->AttachDicomImage(&pixels);
    image->BuildRenderOperations(0);
    // The 8-bit mammogram ends in the failed state, while the CT image below stays at state 0
    // because no computation begins for it.
    EXPECT_TRUE(image->IsSkinLineFailed());
    RECT rect{};
    EXPECT_FALSE(image->GetBreastRect(rect));
    image->DetachDicomImage();

    ImagePtr ct = MammoImage("1.2.3.3", "CT");
    BufferPixels mammo(kSize, kSize, Mammogram(kSize, true));
    ct->AttachDicomImage(&mammo);
    ct->BuildRenderOperations(0);
    EXPECT_EQ(ct->GetSkinLineState(), 0);
    // The CT image has a buffer that would give a skin line, so the modality alone keeps it out,
    // and it does so before the pixels are locked.
    EXPECT_EQ(mammo.locks, 0);
    ct->DetachDicomImage();
}

// While the study loads only the thumbnail is used; a thumbnail whose cache
// object is still being filled leaves the state at 0, and the full image
// later refines the preliminary result without moving its rectangle.
TEST_F(SkinLineTest, ThumbnailFirstThenFullImage) {
    ImagePtr image = MammoImage("1.2.3.4");
    BufferPixels thumbnail(kSize / 4, kSize / 4, Thumbnail(Mammogram(kSize, true)));
    // A header of 1 stands for a cache object still being filled. The call must leave both the
    // lock count and the state at 0, so that the next call can try again.
    thumbnail.cacheHeader = 1;
    image->AttachSecondImage(&thumbnail, false);
    host.loadingState = 2;
    image->BuildRenderOperations(1);
    EXPECT_EQ(image->GetSkinLineState(), 0);
    EXPECT_EQ(thumbnail.locks, 0);

    thumbnail.cacheHeader = 0;
    image->BuildRenderOperations(1);
    EXPECT_TRUE(image->IsSkinLinePending());
    RECT preliminary{};
    ASSERT_TRUE(image->GetBreastRect(preliminary));
    EXPECT_NEAR(preliminary.left, 404, 40);
    // The rectangle is already in full image coordinates: its right bound is 1024 and not the
    // thumbnail's 256. One thumbnail pixel is four image pixels, hence the wider tolerance on the
    // left.
    EXPECT_EQ(preliminary.right, kSize);
    EXPECT_TRUE(image->GetSkinLinePatches().empty());
    int groups = 0, width = 0;
    IImagePixels* maskPixels = nullptr;
    Mask(*image, groups, maskPixels, width);
    // A pending result offers the rectangle but neither segments nor a mask. Those come with the
    // full image.
    EXPECT_EQ(groups, 0);

    host.loadingState = 4;
    BufferPixels full(kSize, kSize, Mammogram(kSize, true));
    image->AttachDicomImage(&full);
    image->BuildRenderOperations(0);
    EXPECT_TRUE(image->IsSkinLineDone());
    RECT rect{};
    ASSERT_TRUE(image->GetBreastRect(rect));
    // Exact equality is meant. The full image would find slightly different edges, so equal values
    // show that the preliminary rectangle was kept.
    EXPECT_EQ(rect.left, preliminary.left);
    EXPECT_EQ(rect.bottom, preliminary.bottom);
    EXPECT_FALSE(image->GetSkinLinePatches().empty());
    Mask(*image, groups, maskPixels, width);
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(width, 512);
    image->DetachDicomImage();
    // Both buffers live on the stack and go before the image does, so the second image is taken
    // off as well as the full one.
    image->AttachSecondImage(nullptr, false);
}

TEST_F(SkinLineTest, DerivedImageTakesTheSourcesResult) {
    ImagePtr source = MammoImage("1.2.3.5");
    BufferPixels sourcePixels(kSize, kSize, Mammogram(kSize, false));
    source->AttachDicomImage(&sourcePixels);
    ImagePtr derived = MammoImage("1.2.3.6");
    BufferPixels derivedPixels(kSize, kSize, Mammogram(kSize, true));  // would give another side
    derived->AttachDicomImage(&derivedPixels);
    host.linkTypes = {{"Derived", 1}};
    // The link names its source by UID, and the host's list of document images is where that UID
    // can be found. Both must be filled before LinkSourceImages.
    host.documentImages = {source.get()};
    SDicomParseTarget target;
    target.info.sourceImageLinks.push_back({1, "Derived", "1.2.3.5", -1});
    derived->LinkSourceImages(target.info);
    ASSERT_EQ(derived->GetLinkedImages().size(), 1u);

    // Only the derived image is asked to build. The source has not been computed yet, and the
    // assertions below show that this call completes it as well.
    derived->BuildRenderOperations(0);
    EXPECT_EQ(derivedPixels.locks, 0);
    ASSERT_TRUE(source->IsSkinLineDone());
    ASSERT_TRUE(derived->IsSkinLineDone());
    RECT a{}, b{};
    ASSERT_TRUE(source->GetBreastRect(a));
    ASSERT_TRUE(derived->GetBreastRect(b));
    // The source's breast is on the left, so its rectangle starts at 0. The derived image's own
    // pixels would have put the left edge near 404.
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.bottom, b.bottom);
    EXPECT_EQ(source->GetSkinLinePatches().size(), derived->GetSkinLinePatches().size());
    int groups = 0, width = 0;
    IImagePixels* maskPixels = nullptr;
    const std::vector<uint8_t> sourceMask = Mask(*source, groups, maskPixels, width);
    const std::vector<uint8_t> derivedMask = Mask(*derived, groups, maskPixels, width);
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(derivedMask, sourceMask);
    // The mask is the source's, but the group draws the derived image's own pixels through it.
    EXPECT_EQ(maskPixels, &derivedPixels);

    CLinkedImage removed;
    // A link has two ends, one record in each image. Removing one hands its record to the caller,
    // and a second try on the same image finds nothing.
    ASSERT_TRUE(derived->RemoveLinkedImageOfType(1, removed));
    EXPECT_EQ(removed.image, source.get());
    EXPECT_TRUE(derived->GetLinkedImages().empty());
    EXPECT_FALSE(derived->RemoveLinkedImageOfType(1, removed));
    // The caller keeps the record: the source's end goes too.
    ASSERT_TRUE(source->RemoveLinkedImageOfType(1, removed));
    EXPECT_EQ(removed.image, derived.get());
    source->DetachDicomImage();
    derived->DetachDicomImage();
}

// A derived image frames like its source's series: it takes the bounds of
// the source's group, not the source's own rectangle.
TEST_F(SkinLineTest, DerivedImageTakesTheBoundsOfItsSourcesGroup) {
    ImagePtr source = MammoImage("1.2.3.7");
    BufferPixels sourcePixels(kSize, kSize, Mammogram(kSize, false));
    source->AttachDicomImage(&sourcePixels);
    FakeGroup series;
    series.hasBounds = true;
    // The source's own rectangle ends near column 620, so a right bound of 900 can only have come
    // from the group.
    series.bounds = RECT{0, 10, 900, 1000};
    source->SetGroup(&series);
    // No pixels are attached to the derived image, so its rectangle cannot come from a computation
    // of its own.
    ImagePtr derived = MammoImage("1.2.3.8");
    host.linkTypes = {{"Derived", 1}};
    host.documentImages = {source.get()};
    SDicomParseTarget target;
    target.info.sourceImageLinks.push_back({1, "Derived", "1.2.3.7", -1});
    derived->LinkSourceImages(target.info);

    derived->BuildRenderOperations(0);
    RECT own{}, taken{};
    ASSERT_TRUE(source->GetBreastRect(own));
    ASSERT_TRUE(derived->GetBreastRect(taken));
    EXPECT_NE(own.right, 900);
    EXPECT_EQ(taken.left, 0);
    EXPECT_EQ(taken.top, 10);
    EXPECT_EQ(taken.right, 900);
    EXPECT_EQ(taken.bottom, 1000);
    // The group is a local declared after the source and is destroyed first, so the source has to
    // let go of it here.
    source->SetGroup(nullptr);
    CLinkedImage removed;
    derived->RemoveLinkedImageOfType(1, removed);
    source->RemoveLinkedImageOfType(1, removed);
    source->DetachDicomImage();
}

TEST(SkinLineParts, TraceFollowsAStraightBorderAndFitErrorMeasuresDistance) {
    const int size = 32;
    std::vector<uint8_t> mask(size * size, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 10; x < size; ++x) mask[size_t(y) * size + x] = 1;
    std::vector<SContourPoint> points;
    int changes = 0;
    // Column 9 is the last background column beside the border at 10. The points run along the
    // outside of the mask and not on its first set cells.
    ASSERT_TRUE(TraceMaskContour(mask.data(), size, size, {9, 16, 3}, 3, 7, points, 100, changes));
    ASSERT_FALSE(points.empty());
    for (const SContourPoint& p : points) {
        EXPECT_EQ(p.x, 9);
        EXPECT_EQ(p.direction, 1);
    }
    // Going down the trace ends at row 28 and going up, below, at row 3, so three rows stay
    // untraced at either edge of the 32.
    EXPECT_EQ(points.back().y, size - 4);
    EXPECT_EQ(changes, 0);
    points.clear();
    ASSERT_TRUE(TraceMaskContour(mask.data(), size, size, {9, 16, 5}, 4, 1, points, 100, changes));
    EXPECT_EQ(points.back().y, 3);
    EXPECT_EQ(points.front().direction, 5);

    // Evenly spaced control points on a straight line make the curve (3t, 0), so the distances can
    // be worked out by hand.
    const std::array<double, 8> line{0, 0, 1, 0, 2, 0, 3, 0};
    // The curve is sampled strictly between its ends, 4n + 3 times.
    const std::vector<double> on{0.5, 0, 1, 0, 1.5, 0, 2, 0, 2.5, 0};
    const std::vector<double> off{0.5, 0.5, 1, 0.5, 1.5, 0.5, 2, 0.5, 2.5, 0.5};
    // Five points give 23 samples over a length of 3, about 0.125 apart if spread evenly. A point
    // on the line is then at most 0.0625 from a sample, which the bound of 0.08 allows.
    EXPECT_LT(BezierFitError(line, on.data(), 5, 10.0), 0.08);
    EXPECT_NEAR(BezierFitError(line, off.data(), 5, 10.0), 0.5, 0.01);
    // Beyond the tolerance the walk stops at the first point too far off.
    const std::vector<double> far{0.5, 0, 1, 3, 1.5, 9, 2, 0};
    // The second point is 3 away, over the tolerance of 2, and ends the walk. Had it gone on, the
    // third point would have given 9.
    EXPECT_NEAR(BezierFitError(line, far.data(), 4, 2.0), 3.0, 0.01);
}

}  // namespace
