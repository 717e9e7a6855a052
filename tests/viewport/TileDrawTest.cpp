// A tile drawn at 1:1 shows what DCMTK's own rendering of the same object
// shows for the same window.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "TileTestSupport.h"
#include "imaging/ImagingHost.h"
#include "tests/imaging/RenderTestSupport.h"
#include "platform/OffscreenBitmap.h"

namespace {

struct SCtObject {
    static constexpr int kWidth = 37, kHeight = 23;
    std::vector<uint16_t> samples;
    SCtObject() {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) samples.push_back(static_cast<uint16_t>((x * 113 + y * 71) % 4096));
    }
};

TEST(TileDraw, AOneToOneTileMatchesDcmtkForTheSameWindowInEveryOrientation) {
    FakeTileHost host;
    // The real display tables, with a host for the renderer.
    render_test::CTestHost imaging;
    SetImagingHost(&imaging);
    const SCtObject ct;
    const int w = SCtObject::kWidth, h = SCtObject::kHeight;

    DicomObjectInfo info;
    info.columns = w;
    info.rows = h;
    info.bitsStored = 12;
    info.sopInstanceUid = "1.2.3.4";
    info.sopClassUid = "1.2.840.10008.5.1.4.1.1.2";
    info.minPixelValue = std::vector<int32_t>{0};
    info.maxPixelValue = std::vector<int32_t>{4095};
    info.frame.rescaleIntercept = -1024.0;
    info.frame.rescaleSlope = 1.0;
    info.frame.validFields |= FrameInfo::kRescaleIntercept | FrameInfo::kRescaleSlope;
    TestImage image(new CDcvImage());
    image->InitFromObject(nullptr, "obj", info);
    image->SetNumbers("1", "1", 0, 1);
    image->InitGeometry(info, 0, 0, false);
    SImportedFrame frame;
    auto bytes = std::shared_ptr<uint8_t[]>(new uint8_t[ct.samples.size() * 2]);
    std::memcpy(bytes.get(), ct.samples.data(), ct.samples.size() * 2);
    frame.bytes = bytes;
    frame.byteSize = static_cast<int64_t>(ct.samples.size() * 2);
    frame.width = w;
    frame.height = h;
    frame.bitsStored = 12;
    CImportedPixelsFactory factory;
    IImagePixels* pixels = factory.CreateFramePixels(frame);
    ASSERT_NE(pixels, nullptr);
    image->AttachDicomImage(pixels);
    pixels->Release();

    CImagePanel panel;
    // Square, so that every orientation fits.
    panel.m_rcClient = RECT{0, 0, w, w};
    panel.m_bHasGridCell = true;
    CTileImg tile;
    tile.AttachImage(image.get(), &panel);
    int changed = 0;
    tile.SetZoom(CTileImg::kZoomExplicit, 1.0, 1.0, changed, false, true, 2);
    ASSERT_EQ(tile.m_sizeDisplayed, (SIZE{w, h}));

    DcmDataset dataset;
    dataset.putAndInsertUint16(DCM_Rows, h);
    dataset.putAndInsertUint16(DCM_Columns, w);
    dataset.putAndInsertUint16(DCM_BitsAllocated, 16);
    dataset.putAndInsertUint16(DCM_BitsStored, 12);
    dataset.putAndInsertUint16(DCM_HighBit, 11);
    dataset.putAndInsertUint16(DCM_PixelRepresentation, 0);
    dataset.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    dataset.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    dataset.putAndInsertString(DCM_RescaleIntercept, "-1024");
    dataset.putAndInsertString(DCM_RescaleSlope, "1");
    dataset.putAndInsertUint16Array(DCM_PixelData, ct.samples.data(), static_cast<unsigned long>(ct.samples.size()));
    struct Window {
        double centre, width;
    } windows[] = {{40, 400}, {-600, 1500}, {300, 2000}, {1000, 50}};
    for (int code = 0; code < 8; ++code) {
        // DCMTK's picture of the same orientation: mirrored, then turned clockwise.
        DicomImage reference(&dataset, EXS_LittleEndianExplicit);
        ASSERT_EQ(reference.getStatus(), EIS_Normal);
        if (code & 4) {
            ASSERT_TRUE(reference.flipImage(1, 0));
        }
        if (code & 3) {
            ASSERT_TRUE(reference.rotateImage((code & 3) * 90));
        }
        const int rw = static_cast<int>(reference.getWidth()), rh = static_cast<int>(reference.getHeight());
        ASSERT_EQ(rw, (code & 1) ? h : w);
        changed = 0;
        tile.SetOrientation(code, changed, true);
        changed = 0;
        tile.SetOrigin(POINT{0, 0}, changed, false);
        ASSERT_EQ(tile.m_sizeDisplayed, (SIZE{rw, rh}));
        for (const Window& window : windows) {
            SCOPED_TRACE(testing::Message() << "code " << code << " window " << window.width << " / " << window.centre);
            changed = 0;
            tile.SetWindowLevel(window.width, window.centre, changed, false);
            ASSERT_TRUE(reference.setWindow(window.centre, window.width));
            const auto* want = static_cast<const uint8_t*>(reference.getOutputData(8));
            ASSERT_NE(want, nullptr);
            SOffscreenBitmap bitmap;
            ASSERT_TRUE(tile.Render(bitmap, RECT{0, 0, rw, rh}));
            ASSERT_GE(bitmap.width, rw);
            ASSERT_EQ(bitmap.height, rh);
            const int bytesPerPixel = bitmap.grey ? 1 : 4;
            int mismatches = 0;
            for (int y = 0; y < rh; ++y) {
                for (int x = 0; x < rw; ++x) {
                    // Bottom-up rows.
                    const uint8_t* p =
                        bitmap.bits + (static_cast<size_t>(rh - 1 - y) * bitmap.width + x) * bytesPerPixel;
                    const int expected = want[static_cast<size_t>(y) * rw + x];
                    if (std::abs(int(p[0]) - expected) > 1 && ++mismatches <= 3)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << " not " << expected;
                }
            }
        }
    }
    SetImagingHost(nullptr);
}

TEST(TileDraw, ATileWithoutPixelsDrawsNothing) {
    FakeTileHost host;
    TestImage image = MakeImage(SImageShape(16, 16));
    image->DetachDicomImage();
    CImagePanel panel;
    panel.m_rcClient = RECT{0, 0, 16, 16};
    CTileImg tile;
    tile.AttachImage(image.get(), &panel);
    SOffscreenBitmap bitmap;
    EXPECT_FALSE(tile.Render(bitmap, RECT{0, 0, 16, 16}));
    EXPECT_EQ(bitmap.kind, SOffscreenBitmap::kNone);
}

}  // namespace
