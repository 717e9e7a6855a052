// Secondary captures of figures: the size the figure asks for, the figure's
// own pixels with its annotations, the series elements as DICOM wants them
// (a decimal Series Number, a Rescale Type with the rescale) and a file
// dciodvfy finds no error in.
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdio>
#include <string>

#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "dicom/DicomFileHolder.h"
#include "imaging/ImagingHost.h"
#include "platform/OffscreenBitmap.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/viewport/TileTestSupport.h"

namespace {

std::string Text(DcmItem& item, const DcmTagKey& key) {
    OFString value;
    return item.findAndGetOFStringArray(key, value).good() ? std::string(value.c_str()) : "<none>";
}

// The dicom3tools check of a file: its error lines (empty: clean); "?" when
// the tool is not there.
std::string DciodvfyErrors(const std::string& path) {
    FILE* pipe = popen(("dciodvfy " + path + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "?";
    std::string errors;
    char line[1024];
    bool ran = false;
    while (fgets(line, sizeof line, pipe) != nullptr) {
        ran = true;
        // Lines that do not begin with "Error", such as warnings, are left out of the result.
        if (std::string(line).starts_with("Error")) errors += line;
    }
    const int status = pclose(pipe);
    if (!ran && status != 0) return "?";
    return errors;
}

// The image, its pixels and its file must describe the same picture: SImageShape takes the width
// 64 first, while the file is given 32 before 64.
struct CaptureWorld {
    CaptureWorld() : image(MakeImage(SImageShape(64, 32, 0.2, 0.2))) {
        SetImagingHost(&imaging);
        // The value changes by 9 across and by 5 down (modulo 256), so a turned or mirrored
        // picture does not match by chance.
        AttachPattern(*image, 64, 32, [](int x, int y) { return uint8_t((x * 9 + y * 5) % 256); });
        file = MakeImageFile({"capture", 32, 64, 1, 8, 1});
        DcmDataset& ds = *file->getDataset();
        // DICOM separates the values of an element with a backslash; the doubled one is C++
        // escaping.
        ds.putAndInsertString(DCM_PixelSpacing, "0.2\\0.2");
        ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
        // The patient and study of a stored image.
        for (const auto& [tag, value] : {std::pair{DCM_PatientID, "P1"}, std::pair{DCM_PatientBirthDate, "19600101"},
                                        std::pair{DCM_PatientSex, "F"}, std::pair{DCM_StudyDate, "20250101"},
                                        std::pair{DCM_StudyTime, "101010"}, std::pair{DCM_ReferringPhysicianName, ""},
                                        std::pair{DCM_StudyID, "1"}, std::pair{DCM_AccessionNumber, "A1"}})
            ds.putAndInsertString(tag, value);
        // What a capture must not carry: an overlay plane, the private block.
        ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), 32);
        // Element 0010 of an odd group names the owner of a private block, so finding it in a
        // capture would mean that private data was carried over.
        ds.putAndInsertString(DcmTagKey(0xF215, 0x0010), "QV group A");
        auto* holder = new CDicomFileHolder();
        holder->InitFromDataset(file.get(), nullptr);
        holder->SetKind(CDicomFileHolder::kStored);
        image->SetFileHolder(holder);
    }
    // The body runs before the members are destroyed, so the global pointer is cleared while
    // imaging still exists.
    ~CaptureWorld() { SetImagingHost(nullptr); }
    FakeTileHost host;
    render_test::CTestHost imaging;
    TestImage image;
    std::unique_ptr<DcmFileFormat> file;
};

TEST(FigureCapture, TheSizeFollowsTheFiguresZoomTurnAndRegion) {
    CaptureWorld w;
    struct Case {
        const char* what;
        int zoomMode, orientation;
        double zoom;
        bool roi;
        SIZE want;
        bool scaled;
    } cases[] = {
        {"magnified at 2, no region: the image's own size", 1, 0, 2.0, false, {64, 32}, false},
        {"magnified at 0.5: half size", 1, 0, 0.5, false, {32, 16}, true},
        {"fitted at 0.5: half size", 0, 0, 0.5, false, {32, 16}, true},
        {"turned: the width is the scaled height", 1, 1, 0.5, false, {16, 32}, true},
        {"a region scales", 1, 0, 2.0, true, {128, 64}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new figure for each case, so no zoom, turn or region carries over. The turned case
        // scales 64 x 32 by 0.5 to 32 x 16 and then exchanges the sides to 16 x 32.
        CFigureData figure(w.image.get());
        figure.zoomMode = c.zoomMode, figure.orientation = c.orientation;
        figure.zoomX = figure.zoomY = c.zoom;
        figure.roiSet = c.roi;
        // Reset for each case, as CaptureSize reports through this reference whether the size
        // differs from the image's own.
        bool scaled = false;
        EXPECT_EQ(figure.CaptureSize(scaled), c.want);
        EXPECT_EQ(scaled, c.scaled);
    }
}

TEST(FigureCapture, ACaptureIsTheFiguresPicturePassesDciodvfyAndOneSeriesHoldsTheNext) {
    CaptureWorld w;
    CFigureData figure(w.image.get());
    figure.zoomMode = 1;
    figure.zoomX = figure.zoomY = 0.5;
    figure.orientation = 1;
    figure.light.width = 120, figure.light.centre = 100;
    figure.clipPos = POINT{0, 0};
    // The clip equals the size the capture gets: 64 x 32 at zoom 0.5 with a quarter turn is 16
    // wide and 32 high.
    figure.clipSize = SIZE{16, 32};
    figure.annotationLines = {"ruler_x 1 00ffff 4 4 0 1 0 0 0 0 0 | 60 28 <empty> 0 0 0 0\n"};

    std::string seriesUid, sopUid;
    // An empty series UID asks for a new series, and the call writes the new UID back into the
    // variable. The instance UID comes back through sopUid.
    const std::unique_ptr<CDicomFileHolder> capture = figure.BuildSecondaryCapture(seriesUid, 26, sopUid, "PS Lung");
    ASSERT_NE(capture, nullptr);
    DcmDataset& ds = *capture->Dataset();
    EXPECT_FALSE(seriesUid.empty()) << "a new series UID, handed back";
    EXPECT_EQ(Text(ds, DCM_SeriesInstanceUID), seriesUid);
    EXPECT_EQ(Text(ds, DCM_SeriesNumber), "26") << "decimal, not \"1a\"";
    EXPECT_EQ(Text(ds, DCM_Modality), "SC");
    EXPECT_EQ(Text(ds, DCM_SeriesDescription), "PS Lung");
    EXPECT_EQ(Text(ds, DCM_RescaleType), "US");
    EXPECT_EQ(Text(ds, DCM_PixelSpacing), "0.400000\\0.400000") << "0.2 at zoom 0.5";
    EXPECT_EQ(Text(ds, DCM_Rows), "32");
    EXPECT_EQ(Text(ds, DCM_Columns), "16");
    EXPECT_FALSE(ds.tagExists(DcmTagKey(0x6000, 0x0010)));
    EXPECT_FALSE(ds.tagExists(DcmTagKey(0xF215, 0x0010)));

    // The pixels are the figure's picture, its ruler included.
    SOffscreenBitmap rendered;
    SFigureRenderOptions options;
    options.showAnnotations = true;
    // Size and annotation option must match those of the capture, or the pixel comparison below
    // means nothing.
    ASSERT_TRUE(figure.RenderToBitmap(SIZE{16, 32}, 32.0, options, rendered));
    // DCMTK hands out a pointer into the dataset's own memory, so it is good only as long as
    // capture lives.
    const Uint8* rgb = nullptr;
    ASSERT_TRUE(ds.findAndGetUint8Array(DCM_PixelData, rgb).good());
    int off = 0, coloured = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x) {
            // The rendered bitmap stores its bottom row first and four bytes per pixel: y 0 is
            // read from row 31. The capture runs from the top with three bytes per pixel.
            const uint8_t* want = rendered.bits + (static_cast<size_t>(rendered.height - 1 - y) * rendered.width + x) * 4;
            const Uint8* got = rgb + (static_cast<size_t>(y) * 16 + x) * 3;
            // The bitmap's bytes are in the order blue, green, red, so want[2 - c] lines them up
            // with the capture's red, green, blue. A difference of one step is allowed.
            for (int c = 0; c < 3; ++c) off += std::abs(int(got[c]) - int(want[2 - c])) > 1;
            // Image pixels are grey, with red and blue equal; a gap over 60 can come only from the
            // coloured ruler.
            coloured += std::abs(int(got[0]) - int(got[2])) > 60;
        }
    EXPECT_EQ(off, 0);
    EXPECT_GT(coloured, 5) << "the ruler is burnt in";

    TempDir dir;
    const std::string path = dir.Path("capture.dcm");
    ASSERT_TRUE(WriteHeldFile(capture->File(), capture->TransferSyntax(), path).good());
    const std::string errors = DciodvfyErrors(path);
    if (errors == "?") GTEST_SKIP() << "dciodvfy is not installed";
    EXPECT_EQ(errors, "");

    // The next figure of the call sequence joins the series.
    std::string second;
    const std::string firstUid = seriesUid;
    // The variable now holds the first capture's UID, and a UID that is not empty is kept.
    ASSERT_NE(figure.BuildSecondaryCapture(seriesUid, 26, second, "PS Lung"), nullptr);
    EXPECT_EQ(seriesUid, firstUid);
    EXPECT_NE(second, sopUid) << "each capture is an instance of its own";
}

// An image made without pixel data yields a null capture, so callers have to test the result.
TEST(FigureCapture, NoPixelsNoCapture) {
    FakeTileHost host;
    TestImage empty(new CDcvImage());
    CFigureData figure(empty.get());
    std::string uid, sop;
    EXPECT_EQ(figure.BuildSecondaryCapture(uid, 1, sop, "x"), nullptr);
}

}  // namespace
