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

// A synthetic grey picture whose sample at (x, y) is (x * 113 * (levels / 4096) + y * 71) %
// levels, so values vary along both axes and wrap inside the bit depth. At 12 bits the last
// sample, (36, 22), is (4068 + 1562) % 4096 = 1534; at 14 bits the column step grows to 452 and it
// is 17834 % 16384 = 1450.
struct SCtObject {
    // Unequal sides, so a quarter turn changes the picture's size and a mixed-up row and column
    // cannot go unnoticed.
    static constexpr int kWidth = 37, kHeight = 23;
    std::vector<uint16_t> samples;
    explicit SCtObject(int bits) {
        // Needs at least 12 bits: below that levels / 4096 is 0 and the columns would no longer
        // differ.
        const int levels = 1 << bits;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                samples.push_back(static_cast<uint16_t>((x * 113 * (levels / 4096) + y * 71) % levels));
    }
};

// What varies between the grey runs. The slope is 1 for all of them, and a bit depth of 14 also
// selects the mammography windows below.
struct SGreyKind {
    const char* photometric;
    int bits;
    const char* sopClass;
    double intercept;
};
constexpr SGreyKind kCt{"MONOCHROME2", 12, "1.2.840.10008.5.1.4.1.1.2", -1024.0};
// The same as kCt but for the photometric text, so the run differs only in the inversion.
constexpr SGreyKind kCtMonochrome1{"MONOCHROME1", 12, "1.2.840.10008.5.1.4.1.1.2", -1024.0};
// Digital mammography for presentation: 14 bits, no rescale.
constexpr SGreyKind kMammogram{"MONOCHROME2", 14, "1.2.840.10008.5.1.4.1.1.1.2", 0.0};

// A grey object against DCMTK's rendering of it.
void MatchDcmtkInEveryOrientation(const SGreyKind& kind) {
    const char* photometric = kind.photometric;
    const bool monochrome1 = std::strcmp(photometric, "MONOCHROME1") == 0;
    FakeTileHost host;
    // The real display tables, with a host for the renderer.
    render_test::CTestHost imaging;
    SetImagingHost(&imaging);
    const SCtObject ct(kind.bits);
    // The int conversion gives "-1024" rather than "-1024.000000". The tile gets the double
    // itself, so an intercept has to be a whole number for both renderings to use the same
    // rescale.
    const std::string interceptText = std::to_string(int(kind.intercept));
    const int w = SCtObject::kWidth, h = SCtObject::kHeight;

    DicomObjectInfo info;
    info.columns = w;
    info.rows = h;
    info.bitsStored = static_cast<uint16_t>(kind.bits);
    info.sopInstanceUid = "1.2.3.4";
    info.sopClassUid = kind.sopClass;
    info.minPixelValue = std::vector<int32_t>{0};
    // The range of stored values, before the intercept: 0 to 4095 at 12 bits, 0 to 16383 at 14.
    info.maxPixelValue = std::vector<int32_t>{(1 << kind.bits) - 1};
    info.frame.rescaleIntercept = kind.intercept;
    info.frame.rescaleSlope = 1.0;
    info.frame.validFields |= FrameInfo::kRescaleIntercept | FrameInfo::kRescaleSlope;
    info.photometricText = photometric;
    info.photometricKind = DicomObjectInfo::kPhotometricMonochrome;
    // Both grey kinds share kPhotometricMonochrome, so the inversion travels in this flag and the
    // photometric text; the tile's m_bInvert is checked against it further down.
    info.inverted = monochrome1 ? 1 : 0;
    TestImage image(new CDcvImage());
    image->InitFromObject(nullptr, "obj", info);
    image->SetNumbers("1", "1", 0, 1);
    image->InitGeometry(info, 0, 0, false);
    SImportedFrame frame;
    // The frame gets its own copy of the samples, two bytes each (37 * 23 * 2 = 1702), and
    // ct.samples stays untouched for the DCMTK dataset.
    auto bytes = std::shared_ptr<uint8_t[]>(new uint8_t[ct.samples.size() * 2]);
    std::memcpy(bytes.get(), ct.samples.data(), ct.samples.size() * 2);
    frame.bytes = bytes;
    frame.byteSize = static_cast<int64_t>(ct.samples.size() * 2);
    frame.width = w;
    frame.height = h;
    frame.bitsStored = kind.bits;
    CImportedPixelsFactory factory;
    IImagePixels* pixels = factory.CreateFramePixels(frame);
    ASSERT_NE(pixels, nullptr);
    image->AttachDicomImage(pixels);
    // Given up only after the image is attached to the pixels: the tile goes on drawing from them.
    pixels->Release();

    CImagePanel panel;
    // Square, so that every orientation fits.
    panel.m_rcClient = RECT{0, 0, w, w};
    panel.m_bHasGridCell = true;
    CTileImg tile;
    tile.AttachImage(image.get(), &panel);
    int changed = 0;
    tile.SetZoom(CTileImg::kZoomExplicit, 1.0, 1.0, changed, false, true, 2);
    // The pixel comparison rests on this: at any other scale, position (x, y) in the bitmap would
    // not be sample (x, y) of the object.
    ASSERT_EQ(tile.m_sizeDisplayed, (SIZE{w, h}));
    ASSERT_EQ(tile.m_bInvert, monochrome1 ? 1 : 0);

    // The same samples and rescale once more, as a dataset for DCMTK, so both renderings start
    // from identical stored values.
    DcmDataset dataset;
    dataset.putAndInsertUint16(DCM_Rows, h);
    dataset.putAndInsertUint16(DCM_Columns, w);
    dataset.putAndInsertUint16(DCM_BitsAllocated, 16);
    dataset.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(kind.bits));
    // The samples sit in the low bits of their 16-bit words: high bit 11 for 12 bits, 13 for 14.
    dataset.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(kind.bits - 1));
    dataset.putAndInsertUint16(DCM_PixelRepresentation, 0);
    dataset.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    dataset.putAndInsertString(DCM_PhotometricInterpretation, photometric);
    dataset.putAndInsertString(DCM_RescaleIntercept, interceptText.c_str());
    dataset.putAndInsertString(DCM_RescaleSlope, "1");
    dataset.putAndInsertUint16Array(DCM_PixelData, ct.samples.data(), static_cast<unsigned long>(ct.samples.size()));
    struct Window {
        // In rescaled values. For CT, 40 / 400 spans -160 to 240, which is 864 to 1264 in stored
        // values; -600 / 1500 begins at -1350, below the lowest possible value of -1024; 1000 / 50
        // is narrow enough that neighbouring values lie about five grey levels apart.
        double centre, width;
    } ctWindows[] = {{40, 400}, {-600, 1500}, {300, 2000}, {1000, 50}},
      mgWindows[] = {{8000, 6000}, {3000, 1200}, {12000, 900}, {500, 16000}};
    // Both tables must keep the same number of entries: arrays of different length would decay to
    // pointers here and the range loop would not compile.
    const auto& windows = kind.bits == 14 ? mgWindows : ctWindows;
    // The low two bits of the code count clockwise quarter turns and bit 4 mirrors first: code 6
    // is mirrored, then turned by 180 degrees. The DCMTK image is built anew for each code because
    // flipImage and rotateImage change it in place.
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
        // An odd number of quarter turns swaps the sides: code 1 is 23 wide and 37 high.
        ASSERT_EQ(rw, (code & 1) ? h : w);
        changed = 0;
        tile.SetOrientation(code, changed, true);
        changed = 0;
        // Puts the turned picture's corner at (0, 0), where the rendered rectangle and the
        // comparison begin.
        tile.SetOrigin(POINT{0, 0}, changed, false);
        ASSERT_EQ(tile.m_sizeDisplayed, (SIZE{rw, rh}));
        for (const Window& window : windows) {
            SCOPED_TRACE(testing::Message() << "code " << code << " window " << window.width << " / " << window.centre);
            changed = 0;
            // Mind the order of the arguments: the tile takes width then centre, DCMTK's setWindow
            // centre then width.
            tile.SetWindowLevel(window.width, window.centre, changed, false);
            ASSERT_TRUE(reference.setWindow(window.centre, window.width));
            // The buffer belongs to the DicomImage and is replaced by its next getOutputData, so
            // it is good for this window only.
            const auto* want = static_cast<const uint8_t*>(reference.getOutputData(8));
            ASSERT_NE(want, nullptr);
            SOffscreenBitmap bitmap;
            ASSERT_TRUE(tile.Render(bitmap, RECT{0, 0, rw, rh}));
            // The bitmap may be wider than asked, which is why its rows are stepped by
            // bitmap.width and not rw. The height has to match exactly, as the bottom-up row index
            // counts from rh - 1.
            ASSERT_GE(bitmap.width, rw);
            ASSERT_EQ(bitmap.height, rh);
            const int bytesPerPixel = bitmap.grey ? 1 : 4;
            int mismatches = 0;
            for (int y = 0; y < rh; ++y) {
                for (int x = 0; x < rw; ++x) {
                    // Bottom-up rows.
                    const uint8_t* p =
                        bitmap.bits + (static_cast<size_t>(rh - 1 - y) * bitmap.width + x) * bytesPerPixel;
                    // DCMTK's rows run top-down without padding, unlike the bitmap's.
                    const int expected = want[static_cast<size_t>(y) * rw + x];
                    // One grey level of difference is allowed for rounding. The counter rises only
                    // on a mismatch, and the first three are reported, which keeps a wholly wrong
                    // picture from flooding the log.
                    if (std::abs(int(p[0]) - expected) > 1 && ++mismatches <= 3)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << " not " << expected;
                }
            }
        }
    }
    SetImagingHost(nullptr);
}

TEST(TileDraw, AOneToOneTileMatchesDcmtkForTheSameWindowInEveryOrientation) {
    MatchDcmtkInEveryOrientation(kCt);
}

TEST(TileDraw, AMonochrome1TileShowsTheInvertedPictureDcmtkShows) { MatchDcmtkInEveryOrientation(kCtMonochrome1); }

// Samples up to 16383 with an intercept of 0, so here the windows apply to the stored values
// directly.
TEST(TileDraw, AMammogramTileMatchesDcmtkForTheSameWindowInEveryOrientation) {
    MatchDcmtkInEveryOrientation(kMammogram);
}

TEST(TileDraw, AColourTileMatchesDcmtkInEveryOrientation) {
    FakeTileHost host;
    render_test::CTestHost imaging;
    SetImagingHost(&imaging);
    const int w = 29, h = 17;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red depends on the column alone (at most 28 * 9 = 252) and green on the row alone
            // (at most 16 * 15 = 240), so swapped axes or channels show up. Blue mixes both and
            // wraps: 316 becomes 60 in the last pixel.
            rgb.push_back(static_cast<uint8_t>(x * 9));
            rgb.push_back(static_cast<uint8_t>(y * 15));
            rgb.push_back(static_cast<uint8_t>((x * 5 + y * 11) & 0xFF));
        }
    DicomObjectInfo info;
    info.columns = w;
    info.rows = h;
    info.bitsStored = 8;
    info.samplesPerPixel = 3;
    info.photometricText = "RGB";
    info.photometricKind = DicomObjectInfo::kPhotometricRGB;
    info.sopInstanceUid = "1.2.3.5";
    info.sopClassUid = "1.2.840.10008.5.1.4.1.1.7";
    TestImage image(new CDcvImage());
    image->InitFromObject(nullptr, "obj", info);
    image->SetNumbers("1", "1", 0, 1);
    image->InitGeometry(info, 0, 0, false);
    SImportedFrame frame;
    auto bytes = std::shared_ptr<uint8_t[]>(new uint8_t[rgb.size()]);
    std::memcpy(bytes.get(), rgb.data(), rgb.size());
    frame.bytes = bytes;
    frame.byteSize = static_cast<int64_t>(rgb.size());
    frame.width = w;
    frame.height = h;
    frame.bitsStored = 8;
    CImportedPixelsFactory factory;
    IImagePixels* pixels = factory.CreateFramePixels(frame);
    ASSERT_NE(pixels, nullptr);
    image->AttachDicomImage(pixels);
    pixels->Release();

    CImagePanel panel;
    panel.m_rcClient = RECT{0, 0, w, w};
    panel.m_bHasGridCell = true;
    CTileImg tile;
    tile.AttachImage(image.get(), &panel);
    int changed = 0;
    tile.SetZoom(CTileImg::kZoomExplicit, 1.0, 1.0, changed, false, true, 2);

    DcmDataset dataset;
    dataset.putAndInsertUint16(DCM_Rows, h);
    dataset.putAndInsertUint16(DCM_Columns, w);
    dataset.putAndInsertUint16(DCM_BitsAllocated, 8);
    dataset.putAndInsertUint16(DCM_BitsStored, 8);
    dataset.putAndInsertUint16(DCM_HighBit, 7);
    dataset.putAndInsertUint16(DCM_PixelRepresentation, 0);
    dataset.putAndInsertUint16(DCM_SamplesPerPixel, 3);
    // Interleaved samples, in the order in which rgb was filled.
    dataset.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    dataset.putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    dataset.putAndInsertUint8Array(DCM_PixelData, rgb.data(), static_cast<unsigned long>(rgb.size()));
    // The same orientation codes as for grey. Neither side is given a window, so one rendering per
    // code is enough.
    for (int code = 0; code < 8; ++code) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        DicomImage reference(&dataset, EXS_LittleEndianExplicit);
        ASSERT_EQ(reference.getStatus(), EIS_Normal);
        if (code & 4) {
            ASSERT_TRUE(reference.flipImage(1, 0));
        }
        if (code & 3) {
            ASSERT_TRUE(reference.rotateImage((code & 3) * 90));
        }
        const int rw = static_cast<int>(reference.getWidth()), rh = static_cast<int>(reference.getHeight());
        changed = 0;
        tile.SetOrientation(code, changed, true);
        changed = 0;
        tile.SetOrigin(POINT{0, 0}, changed, false);
        ASSERT_EQ(tile.m_sizeDisplayed, (SIZE{rw, rh}));
        const auto* want = static_cast<const uint8_t*>(reference.getOutputData(8));
        ASSERT_NE(want, nullptr);
        SOffscreenBitmap bitmap;
        ASSERT_TRUE(tile.Render(bitmap, RECT{0, 0, rw, rh}));
        // The four bytes per pixel in the offset below depend on this.
        ASSERT_FALSE(bitmap.grey);
        int mismatches = 0;
        for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x) {
                const uint8_t* p = bitmap.bits + (static_cast<size_t>(rh - 1 - y) * bitmap.width + x) * 4;
                const uint8_t* q = want + (static_cast<size_t>(y) * rw + x) * 3;
                // The bitmap holds blue, green, red.
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(p[2 - c]) - int(q[c])) > 1 && ++mismatches <= 3)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << " is " << int(p[2 - c])
                                      << " not " << int(q[c]);
            }
    }
    SetImagingHost(nullptr);
}

TEST(TileDraw, ATileWithoutPixelsDrawsNothing) {
    FakeTileHost host;
    TestImage image = MakeImage(SImageShape(16, 16));
    // The image keeps its geometry and loses its pixels, so Render has a tile and a valid
    // rectangle but nothing to draw. It must return false and leave the bitmap without a kind.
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
