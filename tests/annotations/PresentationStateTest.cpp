// Presentation states: the orientation and label tables, DISPLAY units,
// our writer checked by DCMTK's own checker (dcmpschk) and dicom3tools'
// dciodvfy, states made by dcmpsmk and edited by dcmodify read back, and
// write -> read -> write.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmpstat/dcmpstat.h>
#include <gtest/gtest.h>

#include "annotations/AnnotatedPresentationState.h"
#include "annotations/FigureData.h"
#include "annotations/PresentationStateReader.h"
#include "annotations/PresentationStateWriter.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/QVPrivateBlock.h"
#include "tests/dicom/StudyTestServices.h"

namespace {

namespace fs = std::filesystem;

// Shared by the image and the sample record. The state refers to its image by this UID, so the two
// have to be the same for a tool or a study to bring them together.
constexpr const char* kImageUid = "1.2.826.0.1.3680043.2.1143.77.1";

// A folder for the files handed to the tools, removed with everything in it when the object goes.
// The process number keeps parallel runs apart, but two objects in one process would share the
// folder, so a test makes only one.
struct STempDir {
    fs::path path = fs::temp_directory_path() / ("qv_ps_" + std::to_string(::getpid()));
    STempDir() { fs::create_directories(path); }
    ~STempDir() { fs::remove_all(path); }
};

// A 32 x 24 CT image with pixels.
DcmFileFormat MakeImage() {
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    d.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    d.putAndInsertString(DCM_SOPInstanceUID, kImageUid);
    d.putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.77");
    d.putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.77.2");
    d.putAndInsertString(DCM_PatientName, "Test^Patient");
    d.putAndInsertString(DCM_PatientID, "P1");
    d.putAndInsertString(DCM_Modality, "CT");
    d.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    d.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    // Height and width differ, so a picture turned by 90 degrees can be told by its size alone.
    d.putAndInsertUint16(DCM_Rows, 24);
    d.putAndInsertUint16(DCM_Columns, 32);
    d.putAndInsertUint16(DCM_BitsAllocated, 16);
    d.putAndInsertUint16(DCM_BitsStored, 12);
    // Twelve bits in a 16-bit cell, with the highest at position 11, which allows values from 0 to
    // 4095.
    d.putAndInsertUint16(DCM_HighBit, 11);
    d.putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint16> pixels(32 * 24);
    // A ramp of steps of 5. The last of the 768 pixels is 767 * 5 = 3835, so it never wraps and
    // each pixel has a value of its own. The rendering test computes the same formula again, so
    // the two have to change together.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint16>(i * 5 % 4096);
    d.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    return file;
}

// One figure with a value in each part that the round trip looks at: window, orientation, region,
// graphics, text and private text. Tests that need another case change a field of the returned
// copy.
SPresentationRecord SampleRecord() {
    SPsFigureRecord f;
    f.sopClassUid = UID_CTImageStorage;
    f.sopInstanceUid = kImageUid;
    f.imageColumns = 32, f.imageRows = 24;
    f.hasWindow = true, f.windowCentre = 300, f.windowWidth = 800;
    f.orientation = 7;  // 90 degrees with a flip
    // Left and top count from 0, and right and bottom are the edges after the last pixel. DICOM
    // counts pixels from 1, so the same region has the corners 3\4 and 30\20 in a state.
    f.hasRoi = true, f.roiLeft = 2, f.roiTop = 3, f.roiRight = 30, f.roiBottom = 20;
    f.zoomMode = 0;
    SPsGraphicObject line;
    // Halves and quarters are exact in binary floating point, so these coordinates can be compared
    // for equality after they have been written and read.
    line.points = {{4.5f, 5.5f}, {20.25f, 10.75f}};
    SPsGraphicObject ellipse;
    ellipse.type = "ELLIPSE";
    ellipse.layer = 1;
    // The two ends of the long axis first, then those of the short one, as DICOM orders an
    // ellipse. Here the centre is (15, 12).
    ellipse.points = {{10, 12}, {20, 12}, {15, 10}, {15, 14}};
    f.graphics = {line, ellipse};
    SPsTextObject text;
    text.text = "12.5 mm";
    text.hasAnchor = true, text.anchor = {20.25f, 10.75f}, text.anchorVisible = true;
    text.hasBox = true, text.boxTopLeft = {21, 11}, text.boxBottomRight = {29, 15};
    f.texts = {text};
    // The viewer's own text form of the figure, carried privately beside the standard objects. It
    // begins by naming its image, and its line ends are CR LF, which have to survive the round
    // trip.
    f.figureText = std::string("ID ") + kImageUid + "\r\nruler_x 1 ff0000 4 5 1 1 0 0 0 0 0 | 20 10 12.5+mm\r\n";
    SPresentationRecord r;
    r.figureLists = {{f}};
    return r;
}

// Writes with fixed options, lending the same image for every figure that is asked about. A null
// result means that nothing was made, and the reason is then in the last argument.
std::unique_ptr<DcmFileFormat> Write(const SPresentationRecord& record, DcmFileFormat& image, std::string& why) {
    SPsWriteOptions options;
    // The number in front and the small letters do not reach the state: it comes out as "MY PS",
    // the name that the tests expect to read back.
    options.label = "#004 my ps";
    options.creatorName = "Doe^Jane";
    options.uidRoot = "1.2.826.0.1.3680043.2.1143";
    return WritePresentationState(
        record, [&](const SPsFigureRecord&) -> DcmItem* { return image.getDataset(); }, options, why);
}

// Joins the error stream to the output and returns all of it. The exit status is lost, so a caller
// has to look at the text or at the file that the tool should have made.
std::string RunTool(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

}  // namespace

// An angle goes to the nearest quarter turn, and a tie at 45 or 315 stays with the lower one: 45
// gives 0, 46 gives 1, 315 gives 3 and 316 is back at 0. With a flip the codes start at 4 and run
// backwards, so 90, 180 and 270 degrees give 7, 6 and 5.
TEST(PresentationRecordTest, RotationAndFlipGiveOrientationCodes) {
    struct SCase {
        int degrees;
        bool flip;
        int code;
    } cases[] = {{0, false, 0},  {45, false, 0}, {46, false, 1},  {90, false, 1}, {180, false, 2}, {270, false, 3},
                 {315, false, 3}, {316, false, 0}, {0, true, 4},   {90, true, 7},  {180, true, 6},  {270, true, 5}};
    for (const SCase& c : cases) {
        EXPECT_EQ(PsOrientationCode(c.degrees, c.flip), c.code) << c.degrees << " " << c.flip;
        // The way back is tested for whole quarter turns only, as 45 degrees has code 0 and can
        // come back only as 0.
        if (c.degrees % 90 == 0) {
            int degrees = -1;
            bool flip = false;
            PsRotationAndFlip(c.code, degrees, flip);
            EXPECT_EQ(degrees, c.degrees);
            EXPECT_EQ(flip, c.flip);
        }
    }
}

TEST(PresentationRecordTest, ShortLabelsAndPrivateText) {
    // The numbers marked with # in front go, as do the hyphen and the brackets. The underscore
    // stays and letters become capitals.
    EXPECT_EQ(MakeShortLabel("#012 #003  my_PS-2 (rev 2)"), "MY_PS2 REV 2");
    EXPECT_EQ(MakeShortLabel("-.,;!"), "");
    // Cut after 16 characters, the most that a DICOM code string may hold.
    EXPECT_EQ(MakeShortLabel("abcdefghijklmnopqrstuvwxyz"), "ABCDEFGHIJKLMNOP");
    // A backslash separates the label and the pieces, and a blank inside a piece is written as a
    // plus sign.
    EXPECT_EQ(ComposePrivateText("PS1", {"A", "B c"}), "PS1\\A\\B+c");
    // When all pieces are empty the label is left out too, so there is no text to store.
    EXPECT_EQ(ComposePrivateText("PS1", {"", ""}), "");
    // A backslash inside a piece would look like a separator, so it is written as %5c, and the
    // line end as %0d%0a.
    const std::string text = ComposePrivateText("PS1", {"x\\y\r\n", "z"});
    EXPECT_EQ(text, "PS1\\x%5cy%0d%0a\\z");
    std::string label;
    std::vector<std::string> pieces;
    // Two more separators at the end stand for empty pieces. Splitting drops them and gives back
    // just the two pieces with their special characters restored.
    SplitPrivateText(text + "\\\\", label, pieces);
    EXPECT_EQ(label, "PS1");
    EXPECT_EQ(pieces, (std::vector<std::string>{"x\\y\r\n", "z"}));
}

// Upper and lower case are alike in both tables, and a word that is not known, or none at all,
// gets the last code. "CENTRE" falls under that rule, because the term DICOM uses is "CENTER".
TEST(PresentationRecordTest, UnitsAndJustificationTables) {
    const std::pair<const char*, int> units[] = {{"PIXEL", 0}, {"pixel", 0}, {"DISPLAY", 1}, {"Display", 1},
                                                 {"MATRIX", 2}, {"", 2}};
    for (const auto& [text, code] : units) EXPECT_EQ(PsUnitsCode(text), code) << text;
    const std::pair<const char*, int> justifications[] = {{"CENTER", 0}, {"left", 1}, {"RIGHT", 2}, {"CENTRE", 3},
                                                          {"", 3}};
    for (const auto& [text, code] : justifications) EXPECT_EQ(PsJustificationCode(text), code) << text;
}

// DISPLAY units are fractions of the displayed area as it is shown, after
// flip and rotation.
TEST(PresentationRecordTest, DisplayUnitsAreFractionsOfTheShownDisplayedArea) {
    SPsFigureRecord f;
    f.imageColumns = 100, f.imageRows = 50;
    f.hasRoi = true, f.roiLeft = 10, f.roiTop = 20, f.roiRight = 50, f.roiBottom = 40;  // 40 x 20
    struct SCase {
        int orientation;
        // A position in the shown area and the image point that appears there. Unturned, (0.5,
        // 0.25) is 10 + 0.5 * 40 = 30 and 20 + 0.25 * 20 = 25. After a clockwise quarter turn the
        // top left corner shows the area's bottom left, (10, 40). Code 7 exchanges rows and
        // columns, so that corner stays at (10, 20).
        SPsPoint display, image;
    } cases[] = {
        {0, {0, 0}, {10, 20}},   {0, {1, 1}, {50, 40}},   {0, {0.5f, 0.25f}, {30, 25}},
        {1, {0, 0}, {10, 40}},   {1, {1, 0}, {10, 20}},   // turned clockwise: the left column shows on top
        {4, {0, 0}, {50, 20}},   {2, {0, 0}, {50, 40}},   {5, {0, 0}, {50, 40}}, {7, {0, 0}, {10, 20}},
    };
    for (const SCase& c : cases) {
        f.orientation = c.orientation;
        const SPsPoint p = DisplayToImage(f, c.display);
        EXPECT_NEAR(p.x, c.image.x, 1e-4) << c.orientation;
        EXPECT_NEAR(p.y, c.image.y, 1e-4) << c.orientation;
    }
    // The middle is now taken from the full 100 x 50 pixels, which gives (50, 25) in place of a
    // point inside the former area.
    f.hasRoi = false;  // no area: the whole image
    f.orientation = 0;
    const SPsPoint p = DisplayToImage(f, {0.5f, 0.5f});
    EXPECT_NEAR(p.x, 50, 1e-4);
    EXPECT_NEAR(p.y, 25, 1e-4);
}

// Our state is a valid grayscale softcopy presentation state: DCMTK's own
// reader and checker take it, dciodvfy finds no error, there is no pixel
// data, and DCMTK finds our graphics at our points.
TEST(PresentationStateWriterTest, WritesAValidStateThatToolsAccept) {
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace(nullptr);
    DcmFileFormat image = MakeImage();
    std::string why;
    auto file = Write(SampleRecord(), image, why);
    ASSERT_TRUE(file) << why;
    DcmDataset& d = *file->getDataset();
    EXPECT_FALSE(d.tagExists(DCM_PixelData));
    EXPECT_TRUE(d.tagExists(DCM_DisplayedAreaSelectionSequence));
    EXPECT_TRUE(d.tagExists(DCM_PresentationLUTShape));
    OFString value;
    d.findAndGetOFString(DCM_ContentLabel, value);
    EXPECT_EQ(value, "MY PS");

    DcmPresentationState toolkit;
    ASSERT_TRUE(toolkit.read(d).good());
    // The record's single code 7 reaches DCMTK as two separate properties, a turn of 90 degrees
    // and a flip.
    EXPECT_EQ(toolkit.getRotation(), DVPSR_90_deg);
    EXPECT_TRUE(toolkit.getFlip());

    // The polyline's Graphic Data as DCMTK holds it: our image coordinates.
    DcmItem* annotation = nullptr;
    // The items found here belong to the dataset, so they are not deleted and are good only as
    // long as the file is.
    ASSERT_TRUE(d.findAndGetSequenceItem(DCM_GraphicAnnotationSequence, annotation, 0).good());
    DcmItem* graphic = nullptr;
    ASSERT_TRUE(annotation->findAndGetSequenceItem(DCM_GraphicObjectSequence, graphic, 0).good());
    const Float32* points = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(graphic->findAndGetFloat32Array(DCM_GraphicData, points, &count).good());
    // Counts numbers and not points: two points are four values in the order x, y, x, y. Index 0
    // is the first x and index 3 the second y.
    ASSERT_EQ(count, 4u);
    EXPECT_FLOAT_EQ(points[0], 4.5f);
    EXPECT_FLOAT_EQ(points[3], 10.75f);

    // Either tool missing ends the test as skipped, but the checks through the library have been
    // made by then.
    if (!Have("dcmpschk") || !Have("dciodvfy")) GTEST_SKIP() << "dcmpschk or dciodvfy not installed";
    STempDir dir;
    const fs::path path = dir.path / "ps.dcm";
    ASSERT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    const std::string check = RunTool("dcmpschk " + path.string());
    EXPECT_EQ(check.find("Error"), std::string::npos) << check;
    EXPECT_EQ(check.find("error"), std::string::npos) << check;
    const std::string verify = RunTool("dciodvfy " + path.string());
    std::istringstream lines(verify);
    // Searching backwards from position 0 finds the word only at the very start of a line, where
    // dciodvfy puts it for an error. The word further along in a line is let through.
    for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind("Error", 0), 0u) << line;
    // The tool names the kind of object it took the file for. Without this check, a file it did
    // not recognise could pass merely because no error was printed.
    EXPECT_NE(verify.find("GrayscaleSoftcopyPresentationState"), std::string::npos) << verify;
    if (Have("dcmp2pgm")) {
        const fs::path imagePath = dir.path / "image.dcm";
        ASSERT_TRUE(image.saveFile(imagePath.c_str(), EXS_LittleEndianExplicit).good());
        const fs::path pgm = dir.path / "out.pgm";
        // The output is not looked at: if the tool fails there is no picture to open, and the
        // check of the magic word below reports it.
        RunTool("dcmp2pgm -p " + path.string() + " " + imagePath.string() + " " + pgm.string());
        // dcmp2pgm renders the whole image: 90 degrees and a flip show it
        // transposed, 24 wide and 32 high, each pixel through our window.
        std::ifstream in(pgm, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, maxval = 0;
        in >> magic >> w >> h >> maxval;
        // One white-space byte stands between the header and the pixels. It is taken singly,
        // because formatted reading would also swallow pixels whose values happen to be
        // white-space characters.
        in.get();
        ASSERT_EQ(magic, "P5");
        ASSERT_EQ(w, 24);
        ASSERT_EQ(h, 32);
        std::vector<unsigned char> out(static_cast<size_t>(w * h));
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        int worst = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                // The picture is transposed, so output row r and column c show image row c and
                // column r. For r = 1 and c = 2 that is pixel 2 * 32 + 1 = 65, with the value 325.
                const double source = (c * 32 + r) * 5 % 4096;  // image row c, column r
                // DICOM's linear window function, which uses the centre less a half and the width
                // less one: 299.5 and 799 for our 300 and 800. The value 325 gives (25.5 / 799 +
                // 0.5) * 255, about 135.6, and values from 699 up are white.
                const double expected =
                    std::clamp(((source - 299.5) / 799.0 + 0.5) * 255.0, 0.0, 255.0);
                worst = std::max(worst, static_cast<int>(std::lround(std::fabs(out[r * w + c] - expected))));
            }
        // A single grey step is allowed for rounding. A turn the wrong way or a shifted window
        // would give much larger differences.
        EXPECT_LE(worst, 1);
    }
}

TEST(PresentationStateWriterTest, WriteReadWriteKeepsTheRecord) {
    RegisterQVPrivateDictionary();
    DcmFileFormat image = MakeImage();
    std::string why;
    const SPresentationRecord original = SampleRecord();
    auto first = Write(original, image, why);
    ASSERT_TRUE(first) << why;
    SPresentationRecord read;
    ASSERT_TRUE(ReadPresentationState(*first->getDataset(), read, why)) << why;
    ASSERT_EQ(read.figureLists.size(), 1u);
    ASSERT_EQ(read.figureLists[0].size(), 1u);
    // A copy and not a reference, as it is changed further down while the record that was read has
    // to stay as the reader made it.
    SPsFigureRecord f = read.figureLists[0][0];
    const SPsFigureRecord& o = original.figureLists[0][0];
    // The sample record sets no name, so this one can only come from the label given in the write
    // options.
    EXPECT_EQ(read.name, "MY PS");
    EXPECT_TRUE(f.hasWindow);
    EXPECT_DOUBLE_EQ(f.windowCentre, 300);
    EXPECT_DOUBLE_EQ(f.windowWidth, 800);
    EXPECT_EQ(f.orientation, 7);
    EXPECT_TRUE(f.hasRoi);
    EXPECT_EQ(std::vector<int>({f.roiLeft, f.roiTop, f.roiRight, f.roiBottom}), std::vector<int>({2, 3, 30, 20}));
    EXPECT_EQ(f.graphics, o.graphics);
    EXPECT_EQ(f.texts, o.texts);
    EXPECT_EQ(f.figureText, o.figureText);

    // Written again from what was read: the same content.
    f.imageColumns = 32, f.imageRows = 24;
    // Only this second record gets the figure with the image's size filled in. The first reading
    // is kept untouched for the comparison at the end.
    SPresentationRecord again = read;
    again.figureLists[0][0] = f;
    auto second = Write(again, image, why);
    ASSERT_TRUE(second) << why;
    SPresentationRecord reread;
    ASSERT_TRUE(ReadPresentationState(*second->getDataset(), reread, why));
    // The state's own UID is taken over from the first reading and so left out of the comparison,
    // while all that the record's equality covers besides it has to agree.
    reread.sopInstanceUid = read.sopInstanceUid;
    EXPECT_EQ(reread, read);
}

// The displayed area's size mode comes back as written: fitted, magnified
// by its ratio (an FL element, as DICOM has it), or at true size.
TEST(PresentationStateWriterTest, TheSizeModeAndTheMagnificationComeBack) {
    RegisterQVPrivateDictionary();
    DcmFileFormat image = MakeImage();
    // Both ratios, 875 / 128 = 6.8359375 and 0.5, are exact in a 32-bit float. They therefore come
    // back as the same double; a ratio such as 6.8 would not, and the comparison would fail.
    const struct {
        int zoomMode;
        double magnification;
        const char* written;
    } cases[] = {{0, 1.0, "SCALE TO FIT"}, {1, 6.8359375, "MAGNIFY"}, {1, 0.5, "MAGNIFY"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magnification);
        SPresentationRecord record = SampleRecord();
        SPsFigureRecord& f = record.figureLists[0][0];
        // Even without a region of its own the state must have a displayed area item, because the
        // size mode and the ratio are written in it.
        f.hasRoi = false;
        f.zoomMode = c.zoomMode, f.magnification = c.magnification;
        std::string why;
        auto file = Write(record, image, why);
        ASSERT_TRUE(file) << why;
        DcmItem* area = nullptr;
        ASSERT_TRUE(file->getDataset()->findAndGetSequenceItem(DCM_DisplayedAreaSelectionSequence, area, 0).good());
        OFString mode;
        area->findAndGetOFString(DCM_PresentationSizeMode, mode);
        EXPECT_EQ(mode, c.written);
        SPresentationRecord read;
        ASSERT_TRUE(ReadPresentationState(*file->getDataset(), read, why)) << why;
        ASSERT_FALSE(read.figureLists.empty());
        ASSERT_FALSE(read.figureLists[0].empty());
        EXPECT_EQ(read.figureLists[0][0].zoomMode, c.zoomMode);
        // The ratio matters only when the image is magnified. Under SCALE TO FIT the size follows
        // from the space there is, so no ratio is expected back.
        if (c.zoomMode == 1) {
            EXPECT_DOUBLE_EQ(read.figureLists[0][0].magnification, c.magnification);
        }
    }
}

// The figure text of an image that came from the archive names it by its
// object name ("ID DICOM/CT/CT0007"), not by a UID: read back, the text
// goes with the image of that file name in the study, and the standard
// modules' figure of the same image gives way to it, so the image shows the
// ruler and the window the text carries once. A text naming an image the
// study does not hold makes nothing.
TEST(PresentationStateReaderTest, AFigureTextNamingItsImageByFileNameGoesToThatImageAlone) {
    RegisterQVPrivateDictionary();
    CTestStudyServices services;
    DcmFileFormat image = MakeImage();
    const std::string ruler = "ruler_x 1 ff0000 4 5 0 1 4 5 20 10 0 | 20 10 12.5+mm 0 20 10 1\n";
    // The full name of the study's image, the same name without its first folder, and the name of
    // an image that is not in the study. Only the first may be matched.
    const struct {
        const char* id;
        bool found;
    } cases[] = {{"DICOM/CT/CT0007", true}, {"CT/CT0007", false}, {"DICOM/CT/CT0008", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        SPresentationRecord record = SampleRecord();
        // Takes the place of the sample's text, which names the image by its UID. Its window of
        // width 50 and centre 20 differs from the standard modules' 800 and 300, so the window
        // alone tells which source a figure came from.
        record.figureLists[0][0].figureText =
            std::string("ID ") + c.id + "\nsized 32 24 0 0\nlight 50 20 0 0\n" + ruler;
        std::string why;
        auto file = Write(record, image, why);
        ASSERT_TRUE(file) << why;
        SPresentationRecord read;
        ASSERT_TRUE(ReadPresentationState(*file->getDataset(), read, why)) << why;
        std::vector<std::string> names;
        for (const SPsFigureList& list : read.figureLists)
            for (const SPsFigureRecord& f : list)
                if (!f.figureText.empty()) names.push_back(f.imageFileName);
        // The reader keeps the name from after the first slash: "DICOM/CT/CT0007" becomes
        // "CT/CT0007", but "CT/CT0007" becomes "CT0007". This is why the second case finds no
        // image although it looks so similar.
        const size_t slash = std::string(c.id).find('/');
        EXPECT_EQ(names, std::vector<std::string>{std::string(c.id).substr(slash + 1)});

        // A study holding the image as the archive names it.
        auto study = CDcvStudy::Create(nullptr);
        DicomObjectInfo info;
        PrepareObjectImport(info, nullptr);
        info.rows = 24, info.columns = 32;
        info.bitsAllocated = 16, info.bitsStored = 12, info.highBit = 11;
        info.modality = "CT";
        info.seriesNumber = "2";
        info.seriesInstanceUid = "1.2.826.0.1.3680043.2.1143.77.2";
        info.instanceNumber = "7";
        // The same UID as the state refers to, so the figure from the standard modules finds this
        // image in all three cases, whatever the text names.
        info.sopInstanceUid = kImageUid;
        CDcvGroup* group = study->FindOrCreateGroup(info);
        CDcvImage* shown = group->AddImage("DICOM/CT/CT0007", 1, 1, 0, 0, info, true);
        ASSERT_NE(shown, nullptr);
        auto* holder = new CDicomFileHolder();
        holder->InitFromDataset(file.get(), "test");
        auto* state = new CAnnotatedPSData(study.get(), holder);
        // The state is read first and the figures are made from what was read, which puts them on
        // the images of the study.
        ASSERT_TRUE(state->ReadDataset(1, nullptr));
        state->MakeFigures();
        std::vector<CFigureData*> figures;
        shown->ForEachFigure([&](IImageFigure* f) {
            if (auto* figure = dynamic_cast<CFigureData*>(f)) figures.push_back(figure);
        });
        // One in every case: a text that finds its image replaces the standard modules' figure,
        // and a text that finds none leaves that figure alone. Two would show the annotations
        // twice.
        ASSERT_EQ(figures.size(), 1u) << "one figure for the image";
        // The text's window (50/20) and ruler when found; else the modules' (800/300).
        EXPECT_DOUBLE_EQ(figures[0]->light.width, c.found ? 50 : 800);
        // The ruler stands only in the private text, so it appears exactly when the text was
        // matched.
        EXPECT_EQ(figures[0]->GetAnnotationLines().find("ruler_x") != std::string::npos, c.found);
        // Deleted inside the round, while the study whose pointer it was given still exists.
        delete state;
    }
}

// No file rather than a partial one: no held image, or a value the toolkit
// refuses.
TEST(PresentationStateWriterTest, NoHeldImageOrARefusedValueGivesNoFile) {
    std::string why;
    // The callback has no image to offer, and the writer must then give null and a reason instead
    // of a state with parts left out.
    auto file = WritePresentationState(SampleRecord(), [](const SPsFigureRecord&) -> DcmItem* { return nullptr; },
                                       SPsWriteOptions{}, why);
    EXPECT_FALSE(file);
    EXPECT_FALSE(why.empty());
    DcmFileFormat image = MakeImage();
    SPresentationRecord narrow = SampleRecord();
    narrow.figureLists[0][0].windowWidth = 0.5;  // below DICOM's smallest width
    // Emptied so that the reason checked below comes from this second attempt and is not left over
    // from the first.
    why.clear();
    EXPECT_FALSE(Write(narrow, image, why));
    EXPECT_FALSE(why.empty());
}

// A state made by dcmpsmk and edited by dcmodify as another system would
// write it: window, inverse, rotation with flip, displayed area, an
// overlay, PIXEL and DISPLAY graphics.
TEST(PresentationStateReaderTest, ReadsStatesOfOtherSystems) {
    if (!Have("dcmpsmk") || !Have("dcmodify")) GTEST_SKIP() << "dcmpsmk or dcmodify not installed";
    STempDir dir;
    DcmFileFormat image = MakeImage();
    const fs::path imagePath = dir.path / "image.dcm", psPath = dir.path / "ps.dcm";
    ASSERT_TRUE(image.saveFile(imagePath.c_str(), EXS_LittleEndianExplicit).good());
    RunTool("dcmpsmk " + imagePath.string() + " " + psPath.string());
    ASSERT_TRUE(fs::exists(psPath));
    // Path to the graphic objects in the first annotation item; an index in brackets after it
    // chooses the object.
    const std::string g = "(0070,0001)[0].(0070,0009)";
    // The option -i adds an element and -m changes one that dcmpsmk has already written. Four
    // backslashes in the source are two for the shell, which makes them one inside double quotes,
    // and that one is DICOM's separator between values.
    const std::string edits =
        " -i \"(0070,0042)=90\" -i \"(0070,0041)=Y\" -i \"(2050,0020)=INVERSE\""
        " -i \"(0028,3110)[0].(0028,1050)=40\" -i \"(0028,3110)[0].(0028,1051)=400\""
        " -m \"(0070,005a)[0].(0070,0052)=3\\\\4\" -m \"(0070,005a)[0].(0070,0053)=30\\\\20\""
        " -i \"(0070,0060)[0].(0070,0002)=LAYER_B\" -i \"(0070,0060)[0].(0070,0062)=7\""
        " -i \"(0070,0001)[0].(0070,0002)=LAYER_B\"" +
        std::string(" -i \"") + g + "[0].(0070,0005)=PIXEL\" -i \"" + g + "[0].(0070,0020)=2\" -i \"" + g +
        "[0].(0070,0021)=2\" -i \"" + g + "[0].(0070,0022)=1.5\\\\2.5\\\\8\\\\9\" -i \"" + g +
        "[0].(0070,0023)=POLYLINE\" -i \"" + g + "[0].(0070,0024)=N\"" + " -i \"" + g +
        "[1].(0070,0005)=DISPLAY\" -i \"" + g + "[1].(0070,0020)=2\" -i \"" + g + "[1].(0070,0021)=1\" -i \"" + g +
        "[1].(0070,0022)=0.5\\\\0.5\" -i \"" + g + "[1].(0070,0023)=POINT\" -i \"" + g + "[1].(0070,0024)=N\"" +
        " -i \"(6000,0010)=4\" -i \"(6000,0011)=4\" -i \"(6000,0050)=10\\\\20\" -i \"(6000,0040)=G\""
        " -i \"(6000,0100)=1\" -i \"(6000,0102)=0\"";
    const std::string out = RunTool("dcmodify -nb -nrc" + edits + " " + psPath.string());
    DcmFileFormat ps;
    ASSERT_TRUE(ps.loadFile(psPath.c_str()).good());
    // Overlay data: 16 bits, the first row and the diagonal's last cell set.
    const Uint8 bits[2] = {0x0F, 0x80};
    // Overlay cells are packed from the lowest bit up. 0x0F sets cells 0 to 3, the first row of
    // four, and 0x80 in the second byte sets cell 15, the last.
    ps.getDataset()->putAndInsertUint8Array(DcmTagKey(0x6000, 0x3000), bits, 2);

    SPresentationRecord record;
    std::string why;
    ASSERT_TRUE(ReadPresentationState(*ps.getDataset(), record, why)) << why << out;
    ASSERT_EQ(record.FigureCount(), 1u) << out;
    const SPsFigureRecord& f = record.figureLists[0][0];
    EXPECT_EQ(f.sopInstanceUid, kImageUid);
    EXPECT_TRUE(f.hasWindow);
    EXPECT_DOUBLE_EQ(f.windowCentre, 40);
    EXPECT_DOUBLE_EQ(f.windowWidth, 400);
    EXPECT_TRUE(f.invert);
    EXPECT_EQ(f.orientation, 7);
    EXPECT_TRUE(f.hasRoi);
    // The state has the corners 3\4 and 30\20, counted from 1. The record counts from 0 and keeps
    // right and bottom as outer edges, so only the first corner goes down by one.
    EXPECT_EQ(std::vector<int>({f.roiLeft, f.roiTop, f.roiRight, f.roiBottom}), std::vector<int>({2, 3, 30, 20}));
    ASSERT_EQ(f.graphics.size(), 2u) << out;
    // The layer's order number, 7, which the reader finds through the name LAYER_B; the layer's
    // place in the sequence would be 0.
    EXPECT_EQ(f.graphics[0].layer, 7);
    EXPECT_EQ(f.graphics[0].points, (std::vector<SPsPoint>{{1.5f, 2.5f}, {8, 9}}));
    // The reader keeps DISPLAY units as they are. Turning them into pixels can need the image's
    // size, which the figure gets only afterwards.
    EXPECT_EQ(f.graphics[1].units, kPsDisplay);
    ASSERT_EQ(f.overlays.size(), 1u);
    // An overlay's origin is given as row and then column, the reverse of the x, y order of the
    // graphic points.
    EXPECT_EQ(f.overlays[0].originRow, 10);
    EXPECT_EQ(f.overlays[0].originColumn, 20);
    EXPECT_EQ(f.overlays[0].bits, (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // The DISPLAY point at the middle of the shown area, in image pixels.
    SPsFigureRecord sized = f;
    sized.imageColumns = 32, sized.imageRows = 24;
    // The shown area is 28 wide and 17 high, so its middle is 2 + 14 = 16 and 3 + 8.5 = 11.5. The
    // middle stays where it is under any turn or flip, so this checks the area and not the
    // orientation.
    const SPsPoint centre = DisplayToImage(sized, f.graphics[1].points[0]);
    EXPECT_NEAR(centre.x, 16, 1e-4);
    EXPECT_NEAR(centre.y, 11.5, 1e-4);
    // Resolved for the figure: the same point in PIXEL units, the PIXEL object unchanged.
    ResolveDisplayUnits(sized);
    // The unit changes together with the coordinates. If it stayed DISPLAY, the pixel values would
    // be read as fractions of the area.
    EXPECT_EQ(sized.graphics[1].units, kPsPixel);
    EXPECT_EQ(sized.graphics[1].points, (std::vector<SPsPoint>{{16, 11.5f}}));
    EXPECT_EQ(sized.graphics[0], f.graphics[0]);
}

// Outside input: a point count above what Graphic Data holds reads only the
// points there; a count above the cap drops the object; VOI LUT tables keep
// their entries.
TEST(PresentationStateReaderTest, BoundsAndTablesOfOutsideInput) {
    DcmFileFormat image = MakeImage();
    std::string why;
    auto file = Write(SampleRecord(), image, why);
    ASSERT_TRUE(file);
    DcmDataset& d = *file->getDataset();
    DcmItem *annotation = nullptr, *graphic = nullptr;
    ASSERT_TRUE(d.findAndGetSequenceItem(DCM_GraphicAnnotationSequence, annotation, 0).good());
    ASSERT_TRUE(annotation->findAndGetSequenceItem(DCM_GraphicObjectSequence, graphic, 0).good());
    // Claims nine points where the data holds four numbers, that is two points. The reader has to
    // go by the data.
    graphic->putAndInsertUint16(DCM_NumberOfGraphicPoints, 9);
    // A VOI table in place of the window.
    DcmItem* voi = nullptr;
    ASSERT_TRUE(d.findAndGetSequenceItem(DCM_SoftcopyVOILUTSequence, voi, 0).good());
    // With centre and width gone the item describes its grey scale by the table alone, and the
    // record must then say that it has no window.
    voi->findAndDeleteElement(DCM_WindowCenter);
    voi->findAndDeleteElement(DCM_WindowWidth);
    DcmItem* lut = nullptr;
    // The item number -2 asks DCMTK to append a new item, which creates the sequence along with
    // it.
    ASSERT_TRUE(voi->findOrCreateSequenceItem(DCM_VOILUTSequence, lut, -2).good());
    // The descriptor says three entries, the first for pixel value 100, with 12 bits each. So 100
    // goes to 0, 101 to 2000 and 102 to 4095, the largest 12-bit number.
    const Uint16 descriptor[3] = {3, 100, 12}, table[3] = {0, 2000, 4095};
    lut->putAndInsertUint16Array(DCM_LUTDescriptor, descriptor, 3);
    lut->putAndInsertUint16Array(DCM_LUTData, table, 3);
    lut->putAndInsertString(DCM_LUTExplanation, "SOFT");
    SPresentationRecord record;
    ASSERT_TRUE(ReadPresentationState(d, record, why)) << why;
    const SPsFigureRecord& f = record.figureLists[0][0];
    ASSERT_FALSE(f.graphics.empty());
    EXPECT_EQ(f.graphics[0].points.size(), 2u);
    EXPECT_FALSE(f.hasWindow);
    EXPECT_EQ(f.voiLut, (std::vector<uint16_t>{0, 2000, 4095}));
    EXPECT_EQ(f.voiLutFirst, 100);
    EXPECT_EQ(f.lightName, "SOFT");

    // The same dataset with only its class changed to that of an image: the reader refuses by
    // class, however complete the rest is.
    d.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    EXPECT_FALSE(ReadPresentationState(d, record, why));
    d.putAndInsertString(DCM_SOPClassUID, kMammoCadReportClassUid);
    // A mammography CAD report is not taken from just any maker; with this manufacturer's name the
    // reader refuses it.
    d.putAndInsertString(DCM_Manufacturer, "Nobody");
    EXPECT_FALSE(ReadPresentationState(d, record, why));
}

// An overlay whose bits stand in the viewer's private overlay item (group
// 6002: the second item) is read from there; one whose bits are too few for
// its rows and columns is dropped.
TEST(PresentationStateReaderTest, OverlayBitsFromThePrivateItemAreBounded) {
    RegisterQVPrivateDictionary();
    DcmFileFormat image = MakeImage();
    std::string why;
    auto file = Write(SampleRecord(), image, why);
    ASSERT_TRUE(file) << why;
    DcmDataset& d = *file->getDataset();
    CQVPrivateBlock block(&d);
    // Sets the first and the last of 16 cells. Both items get the same two bytes, so only the
    // sizes given below decide which overlay can be filled.
    const Uint8 bits[2] = {0x01, 0x80};
    // Item 0 goes with group 6000 and item 1 with group 6002, as overlay groups go up in twos.
    for (int item = 0; item < 2; ++item) {
        DcmItem* entry = nullptr;
        ASSERT_TRUE(block.FindOrCreateSequenceItem(QVElement::kOverlaySequence, entry, item).good());
        CQVPrivateBlock entryBlock(entry);
        ASSERT_TRUE(entryBlock.PutAndInsertString(QVElement::kOverlayCompression, "NONE", true).good());
        ASSERT_TRUE(entryBlock.PutAndInsertUint8Array(QVElement::kOverlay, bits, 2, true).good());
    }
    // The groups get their size and bit layout but no Overlay Data element, so the bits can come
    // from the private items alone.
    for (Uint16 group : {Uint16(0x6000), Uint16(0x6002)}) {
        // Eight rows of four cells need 32 bits, but two bytes hold 16, so the first overlay must
        // be dropped and not filled up. Four rows need exactly the 16 bits there are.
        d.putAndInsertUint16(DcmTagKey(group, 0x0010), group == 0x6000 ? 8 : 4);
        d.putAndInsertUint16(DcmTagKey(group, 0x0011), 4);
        d.putAndInsertUint16(DcmTagKey(group, 0x0100), 1);
        d.putAndInsertUint16(DcmTagKey(group, 0x0102), 0);
    }
    SPresentationRecord record;
    ASSERT_TRUE(ReadPresentationState(d, record, why)) << why;
    const SPsFigureRecord& f = record.figureLists[0][0];
    ASSERT_EQ(f.overlays.size(), 1u);  // 6000 holds 16 of its 32 bits
    // The remaining overlay keeps its own group number and the bits of the second item, even
    // though it is now the first in the list.
    EXPECT_EQ(f.overlays[0].group, 0x6002);
    EXPECT_EQ(f.overlays[0].bits, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}
