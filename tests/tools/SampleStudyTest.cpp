/*
 * Checks the generated sample studies by reading the files back through DCMTK and the viewer's own
 * readers, and comparing them with the listing the writer returns and with known points of the
 * phantoms. The tests on the SampleStudyTest fixture share one study, written before the first of
 * them, and only read it, so they can run in any order. The plain SampleStudy tests write to
 * scratch folders of their own, because they need other arguments, a second copy or a provoked
 * failure. Small helpers at the top turn DICOM attributes into strings, numbers and vectors for
 * both groups.
 */
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicdir.h>
#include <dcmtk/dcmdata/dcdirrec.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmpstat/dcmpstat.h>
#include <dcmtk/dcmsr/dsrdoc.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dicom/DicomCodecs.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/MammoCADSR.h"
#include "dicom/PixelDecode.h"
#include "tools/SampleStudy.h"

namespace {

namespace fs = std::filesystem;
using Vec3 = std::array<double, 3>;

// mkdtemp replaces the X's inside pattern and creates the folder. On failure the result is an
// empty path, which the callers test before they go on.
fs::path MakeTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "qv-samples-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    return made ? fs::path(made) : fs::path();
}

// Reads one value of an attribute that may hold several; pos counts from 0. A missing attribute
// gives an empty string, so a comparison with the expected text fails instead of crashing.
std::string Str(DcmItem& item, const DcmTagKey& tag, unsigned long pos = 0) {
    OFString value;
    item.findAndGetOFString(tag, value, pos);
    return value.c_str();
}

// Also serves attributes stored as decimal strings, such as positions, spacings and window values:
// DCMTK parses the value at pos into a double.
double Num(DcmItem& item, const DcmTagKey& tag, unsigned long pos = 0) {
    Float64 value = NAN;
    item.findAndGetFloat64(tag, value, pos);
    return value;
}

// Takes three values in a row, starting at index first. The image orientation holds six numbers:
// from 0 the direction along a row, from 3 the direction down a column.
Vec3 Triple(DcmItem& item, const DcmTagKey& tag, unsigned long first) {
    return {Num(item, tag, first), Num(item, tag, first + 1), Num(item, tag, first + 2)};
}

// With a unit vector as one argument this is the signed length of the other along it, which is how
// distances in millimetres are taken below.
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Row direction times column direction gives the slice normal: (1, 0, 0) and (0, 1, 0) give (0, 0,
// 1). Swapping the arguments flips the sign, so the order matters to the expected normals.
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// The sample study is written once per test program into a scratch folder.
class SampleStudyTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The log level is set first, so that writing
    // and reading the files does not fill the test output with messages below a warning.
    static void SetUpTestSuite() {
        OFLog::configure(OFLogger::WARN_LOG_LEVEL);
        folder_ = new fs::path(MakeTempFolder());
        study_ = new SSampleStudy(WriteSampleStudy(folder_->string()));
    }
    // The error code form of remove_all does not throw for a file system error, so a folder that
    // cannot be removed does not fail the run.
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*folder_, ec);
        delete study_;
        delete folder_;
    }

    // A fatal failure here keeps the test body from running, so no test has to check for itself
    // that the study was written.
    void SetUp() override {
        ASSERT_FALSE(folder_->empty());
        ASSERT_EQ(study_->error, "");
    }

    // The path is relative to the study folder, as in SSampleFile::path. The check is EXPECT
    // because ASSERT needs a function returning void; after a failed load the caller still gets a
    // file object, and its own checks on the contents then fail as well.
    static std::unique_ptr<DcmFileFormat> Load(const std::string& relative) {
        auto file = std::make_unique<DcmFileFormat>();
        const OFCondition status = file->loadFile((*folder_ / relative).c_str());
        EXPECT_TRUE(status.good()) << relative << ": " << status.text();
        return file;
    }

    // The pointer leads into study_->files and holds as long as study_ does. It is null for a path
    // that was not listed, so callers assert on it first.
    static const SSampleFile* Find(const std::string& relative) {
        for (const SSampleFile& f : study_->files)
            if (f.path == relative) return &f;
        return nullptr;
    }

    // Stored value of the pixel nearest to a point in patient space, through
    // the object's own position, orientation and spacing; false outside the image.
    static bool ValueAt(DcmDataset& d, const Vec3& point, double& value) {
        const Vec3 origin = Triple(d, DCM_ImagePositionPatient, 0);
        const Vec3 row = Triple(d, DCM_ImageOrientationPatient, 0);
        const Vec3 col = Triple(d, DCM_ImageOrientationPatient, 3);
        const Vec3 offset = Minus(point, origin);
        // The offset along a row is divided by the second spacing value, the distance between
        // columns; the offset down a column by the first, the distance between rows. An offset of
        // 15 mm at a spacing of 1.5 gives index 10. The row and column directions must be unit
        // vectors for this to hold.
        const long c = std::lround(Dot(offset, row) / Num(d, DCM_PixelSpacing, 1));
        const long r = std::lround(Dot(offset, col) / Num(d, DCM_PixelSpacing, 0));
        // The distance from the slice plane is the offset along the normal. A point must therefore
        // carry the slice's own coordinate: 2.5 fits CT0020, but 2.6 would be refused.
        if (std::fabs(Dot(offset, Cross(row, col))) > 0.01) return false;  // not in this plane
        return PixelAt(d, c, r, value);
    }

    // Takes the column first and then the row, and reads from the first frame of 16-bit pixels.
    // The return value is false, with value untouched, when there is no such pixel data, the index
    // lies outside the image or the array is shorter than rows times columns.
    static bool PixelAt(DcmDataset& d, long c, long r, double& value) {
        Uint16 rows = 0, columns = 0, representation = 0;
        d.findAndGetUint16(DCM_Rows, rows);
        d.findAndGetUint16(DCM_Columns, columns);
        d.findAndGetUint16(DCM_PixelRepresentation, representation);
        const Uint16* pixels = nullptr;
        unsigned long count = 0;
        if (d.findAndGetUint16Array(DCM_PixelData, pixels, &count).bad()) return false;
        if (c < 0 || r < 0 || c >= columns || r >= rows || count < size_t(rows) * columns) return false;
        const Uint16 raw = pixels[size_t(r) * columns + size_t(c)];
        // The array is read as unsigned, so signed pixels must be reinterpreted: 0xFFFF is -1 when
        // the representation is 1 and 65535 when it is 0.
        value = representation ? static_cast<Sint16>(raw) : raw;
        return true;
    }

    // Static, because the suite's set-up and tear-down are static and each test runs on a new
    // fixture object. The pointers are null until SetUpTestSuite has run.
    static fs::path* folder_;
    static SSampleStudy* study_;
};

fs::path* SampleStudyTest::folder_ = nullptr;
SSampleStudy* SampleStudyTest::study_ = nullptr;

TEST_F(SampleStudyTest, OneStudyOfEightSeriesWhoseFilesSayWhatTheListingSays) {
    struct Expected {
        const char* modality;
        const char* sopClass;
        size_t count;
    };
    // One row for each series. The counts add up to 71 files, the number the regeneration test
    // expects; a change to the sample has to be made in both places.
    const Expected series[] = {
        {"CT", UID_CTImageStorage, 40},
        {"MR", UID_MRImageStorage, 20},
        {"CR", UID_ComputedRadiographyImageStorage, 2},
        {"MG", UID_DigitalMammographyXRayImageStorageForPresentation, 4},
        {"SR", UID_MammographyCADSRStorage, 1},
        {"PR", UID_GrayscaleSoftcopyPresentationStateStorage, 1},
        {"US", UID_UltrasoundImageStorage, 2},
        {"XA", UID_XRayAngiographicImageStorage, 1},
    };
    std::map<std::string, size_t> perSeries;
    std::map<std::string, std::string> seriesModality;
    std::set<std::string> instances, studies, patients;
    for (const SSampleFile& f : study_->files) {
        SCOPED_TRACE(f.path);
        auto file = Load(f.path);
        DcmDataset& d = *file->getDataset();
        EXPECT_EQ(Str(d, DCM_Modality), f.modality);
        EXPECT_EQ(Str(d, DCM_SOPClassUID), f.sopClassUID);
        EXPECT_EQ(Str(d, DCM_SOPInstanceUID), f.sopInstanceUID);
        // The file header repeats the instance UID of the dataset; a mismatch would make a reader
        // that looks only at the header see another object.
        EXPECT_EQ(Str(*file->getMetaInfo(), DCM_MediaStorageSOPInstanceUID), f.sopInstanceUID);
        EXPECT_EQ(Str(d, DCM_SeriesInstanceUID), f.seriesInstanceUID);
        EXPECT_EQ(file->getDataset()->getOriginalXfer(), EXS_LittleEndianExplicit);
        for (const std::string& uid : {f.sopInstanceUID, f.seriesInstanceUID, Str(d, DCM_StudyInstanceUID)}) {
            // rfind with start 0 can match only at the beginning, so this is a test for the
            // prefix.
            EXPECT_EQ(uid.rfind(kSampleUidRoot, 0), 0u) << uid;
            // 64 characters is the limit DICOM sets for a UID, and digits and dots are all it may
            // contain.
            EXPECT_LE(uid.size(), 64u) << uid;
            EXPECT_EQ(uid.find_first_not_of("0123456789."), std::string::npos) << uid;
        }
        ++perSeries[f.seriesInstanceUID];
        seriesModality[f.seriesInstanceUID] = f.modality;
        instances.insert(f.sopInstanceUID);
        studies.insert(Str(d, DCM_StudyInstanceUID));
        // Name and ID are joined to one key, so two files that agree in one but not in the other
        // count as two patients.
        patients.insert(Str(d, DCM_PatientName) + "|" + Str(d, DCM_PatientID));
    }
    // A set drops duplicates, so equal sizes prove that no two files share an instance UID.
    EXPECT_EQ(instances.size(), study_->files.size());
    EXPECT_EQ(studies.size(), 1u);
    ASSERT_EQ(patients.size(), 1u);
    EXPECT_EQ(*patients.begin(), "QV^Sample|QV-SAMPLE-0001");
    // Eight series in all, and each of the eight modalities must be found below, so each modality
    // has exactly one series. The size is asserted first because the later counts are looked up by
    // series.
    ASSERT_EQ(perSeries.size(), std::size(series));
    for (const Expected& e : series) {
        SCOPED_TRACE(e.modality);
        const auto it = std::find_if(seriesModality.begin(), seriesModality.end(),
                                     [&](const auto& s) { return s.second == e.modality; });
        ASSERT_NE(it, seriesModality.end());
        EXPECT_EQ(perSeries[it->first], e.count);
        for (const SSampleFile& f : study_->files)
            if (f.modality == e.modality) {
                EXPECT_EQ(f.sopClassUID, e.sopClass);
            }
    }

    // Nothing else lands in the folder but the DICOMDIR.
    size_t onDisk = 0;
    for (const auto& entry : fs::recursive_directory_iterator(*folder_))
        if (entry.is_regular_file()) ++onDisk;
    // The listing does not contain the DICOMDIR, hence the one added: 72 files for the 71 listed.
    EXPECT_EQ(onDisk, study_->files.size() + 1);
}

TEST_F(SampleStudyTest, SlicesStepAlongTheNormalByTheirSpacingInOneFrameOfReference) {
    struct Volume {
        const char* modality;
        Vec3 normal;
        double spacing, thickness, pixel;
    };
    // Spacing and thickness are separate attributes: the MR slices are 4 mm thick at a distance of
    // 5 mm, which leaves a gap of 1 mm, while the CT slices touch.
    const Volume volumes[] = {
        {"CT", {0, 0, 1}, 5, 5, 1.5},
        {"MR", {-1, 0, 0}, 5, 4, 1.0},
    };
    std::set<std::string> frames;
    for (const Volume& v : volumes) {
        SCOPED_TRACE(v.modality);
        std::vector<std::pair<long, Vec3>> positions;
        std::set<std::string> frameUids;
        for (const SSampleFile& f : study_->files) {
            if (f.modality != v.modality) continue;
            auto file = Load(f.path);
            DcmDataset& d = *file->getDataset();
            const Vec3 row = Triple(d, DCM_ImageOrientationPatient, 0);
            const Vec3 col = Triple(d, DCM_ImageOrientationPatient, 3);
            const Vec3 normal = Cross(row, col);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(normal[i], v.normal[i], 1e-9);
            EXPECT_DOUBLE_EQ(Num(d, DCM_SpacingBetweenSlices), v.spacing);
            EXPECT_DOUBLE_EQ(Num(d, DCM_SliceThickness), v.thickness);
            EXPECT_DOUBLE_EQ(Num(d, DCM_PixelSpacing, 0), v.pixel);
            EXPECT_DOUBLE_EQ(Num(d, DCM_PixelSpacing, 1), v.pixel);
            Sint32 number = 0;
            d.findAndGetSint32(DCM_InstanceNumber, number);
            // Positions are kept with their instance number and sorted by it further down, so the
            // order of the listing plays no part.
            positions.emplace_back(number, Triple(d, DCM_ImagePositionPatient, 0));
            frameUids.insert(Str(d, DCM_FrameOfReferenceUID));
        }
        ASSERT_GE(positions.size(), 2u);
        EXPECT_EQ(frameUids.size(), 1u);
        EXPECT_FALSE(frameUids.begin()->empty());
        // One frame of reference is kept for each volume. The size of 2 at the end shows that CT
        // and MR do not share theirs.
        frames.insert(*frameUids.begin());
        std::sort(positions.begin(), positions.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const Vec3 firstStep = Minus(positions[1].second, positions[0].second);
        // The slices may run with the normal or against it, but not both. MR goes from x = -47.5
        // in the first slice to 7.5 in the twelfth, against its normal (-1, 0, 0): the first step
        // gives -5, so direction is -1 and every later step must give -5 too.
        const double direction = Dot(firstStep, v.normal) > 0 ? 1 : -1;
        for (size_t i = 1; i < positions.size(); ++i) {
            EXPECT_EQ(positions[i].first, static_cast<long>(i + 1));
            const Vec3 step = Minus(positions[i].second, positions[i - 1].second);
            // Along the normal only, always the same way, by the spacing.
            EXPECT_NEAR(Dot(step, v.normal), direction * v.spacing, 1e-6) << "slice " << i + 1;
            // The squared length must be the squared spacing, 25. With the check before it this
            // rules out a sideways shift: a step of (1, 0, -5) still measures 5 along the normal,
            // but its square is 26.
            EXPECT_NEAR(Dot(step, step), v.spacing * v.spacing, 1e-6) << "slice " << i + 1;
        }
    }
    EXPECT_EQ(frames.size(), 2u);
}

TEST_F(SampleStudyTest, VolumePhantomsHoldTheirTissuesAtKnownPoints) {
    struct Point {
        const char* file;
        Vec3 at;  // patient coordinates, mm
        // The accepted range, both ends included. It is some units wide on each side of the
        // tissue's value, so 40 HU is accepted from 34 to 46.
        double low, high;
        const char* what;
    };
    // CT values in Hounsfield units after the rescale, MR values as stored.
    const Point points[] = {
        {"DICOM/CT/CT0020", {75, -5, 2.5}, -1007, -993, "air in the left lung"},
        {"DICOM/CT/CT0020", {0, 30, 2.5}, -6, 6, "water of the body"},
        {"DICOM/CT/CT0020", {145.5, 0, 2.5}, 694, 706, "bone ring"},
        {"DICOM/CT/CT0020", {0, 80, 2.5}, 694, 706, "spine"},
        {"DICOM/CT/CT0020", {-75, -20, 2.5}, 34, 46, "nodule in the right lung"},
        {"DICOM/CT/CT0026", {80, 20, -27.5}, 394, 406, "calcified granuloma"},
        {"DICOM/CT/CT0016", {0, -60, 22.5}, 54, 66, "soft-tissue lesion"},
        {"DICOM/CT/CT0001", {0, 150, 97.5}, -1007, -993, "air outside the body"},
        {"DICOM/MR/MR0006", {-22.5, 20, 40}, 1095, 1105, "lesion"},
        {"DICOM/MR/MR0006", {-22.5, 0, 10}, 645, 655, "white matter"},
        {"DICOM/MR/MR0010", {-2.5, 0, 105.5}, 75, 85, "skull"},
        {"DICOM/MR/MR0010", {-2.5, 0, 111.5}, 895, 905, "scalp"},
        {"DICOM/MR/MR0012", {7.5, -5, 20}, 145, 155, "ventricle"},
        {"DICOM/MR/MR0001", {-47.5, -120, 120}, 0, 5, "background"},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(std::string(p.file) + ": " + p.what);
        auto file = Load(p.file);
        DcmDataset& d = *file->getDataset();
        double stored = 0;
        // False here means that the point is not in the named slice's plane or image. CT0020 lies
        // at 97.5 - 19 * 5 = 2.5, so its points have z = 2.5.
        ASSERT_TRUE(ValueAt(d, p.at, stored));
        // An object without a rescale keeps its stored value, as slope 1 and intercept 0 change
        // nothing. For the CT a stored 24 becomes 24 * 1 - 1024 = -1000, air.
        const double slope = d.tagExists(DCM_RescaleSlope) ? Num(d, DCM_RescaleSlope) : 1;
        const double intercept = d.tagExists(DCM_RescaleIntercept) ? Num(d, DCM_RescaleIntercept) : 0;
        const double value = stored * slope + intercept;
        EXPECT_GE(value, p.low);
        EXPECT_LE(value, p.high);
    }

    // The CT carries its rescale and the three named window presets.
    auto ct = Load("DICOM/CT/CT0001");
    DcmDataset& d = *ct->getDataset();
    Uint16 representation = 0, stored = 0;
    d.findAndGetUint16(DCM_PixelRepresentation, representation);
    d.findAndGetUint16(DCM_BitsStored, stored);
    EXPECT_EQ(representation, 1);
    EXPECT_EQ(stored, 16);
    EXPECT_DOUBLE_EQ(Num(d, DCM_RescaleIntercept), -1024);
    EXPECT_DOUBLE_EQ(Num(d, DCM_RescaleSlope), 1);
    const std::array<const char*, 3> names = {"SOFT TISSUE", "LUNG", "BONE"};
    const std::array<double, 3> centres = {40, -600, 400}, widths = {400, 1500, 1800};
    // Names, centres and widths are three parallel lists in the dataset, and the same index must
    // give the same preset in each: index 1 is LUNG with centre -600 and width 1500.
    for (unsigned long i = 0; i < 3; ++i) {
        EXPECT_EQ(Str(d, DCM_WindowCenterWidthExplanation, i), names[i]);
        EXPECT_DOUBLE_EQ(Num(d, DCM_WindowCenter, i), centres[i]);
        EXPECT_DOUBLE_EQ(Num(d, DCM_WindowWidth, i), widths[i]);
    }
}

TEST_F(SampleStudyTest, ProjectionViewsCarryTheirViewsAndShapes) {
    struct View {
        const char* file;
        const char* photometric;
        const char* laterality;  // MG only
        const char* viewCode;    // MG only
        const char* viewMeaning;
    };
    const View views[] = {
        {"DICOM/CR/CR0001", "MONOCHROME2", "", "", ""},
        {"DICOM/CR/CR0002", "MONOCHROME1", "", "", ""},
        {"DICOM/MG/MG0001", "MONOCHROME2", "R", "R-10242", "cranio-caudal"},
        {"DICOM/MG/MG0002", "MONOCHROME2", "L", "R-10242", "cranio-caudal"},
        {"DICOM/MG/MG0003", "MONOCHROME2", "R", "R-10226", "medio-lateral oblique"},
        {"DICOM/MG/MG0004", "MONOCHROME2", "L", "R-10226", "medio-lateral oblique"},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.file);
        auto file = Load(v.file);
        DcmDataset& d = *file->getDataset();
        // The empty laterality in the table marks the two CR views; it decides the expected number
        // of rows and which half of the loop applies.
        const bool mammo = *v.laterality != 0;
        EXPECT_EQ(Str(d, DCM_PhotometricInterpretation), v.photometric);
        Uint16 bits = 0, rows = 0, columns = 0;
        d.findAndGetUint16(DCM_BitsStored, bits);
        d.findAndGetUint16(DCM_Rows, rows);
        d.findAndGetUint16(DCM_Columns, columns);
        EXPECT_EQ(bits, 12);
        EXPECT_EQ(rows, mammo ? 1280 : 1024);
        EXPECT_EQ(columns, 1024);
        const Uint16* pixels = nullptr;
        unsigned long count = 0;
        ASSERT_TRUE(d.findAndGetUint16Array(DCM_PixelData, pixels, &count).good());
        ASSERT_EQ(count, size_t(rows) * columns);
        // 12 bits stored leave 4095 as the highest value, though each pixel takes 16 bits.
        EXPECT_LE(*std::max_element(pixels, pixels + count), 4095);
        double corner = 0, centre = 0;
        // Near the lower left corner, three rows up and two columns in: row 1021 of a chest view.
        // Only the chest views use the value.
        ASSERT_TRUE(PixelAt(d, 2, rows - 3, corner));
        if (!mammo) {
            // Direct exposure in the corner is black: low in MONOCHROME2, high in MONOCHROME1.
            ASSERT_TRUE(PixelAt(d, columns / 2, rows / 2, centre));
            // In MONOCHROME1 low values are shown bright, so the exposed corner is the high end of
            // the range and the body lies below it. The other branch expects the reverse.
            if (std::string(v.photometric) == "MONOCHROME1") {
                EXPECT_GT(corner, 3900);
                EXPECT_LT(centre, corner - 500);
            } else {
                EXPECT_LT(corner, 120);
                EXPECT_GT(centre, corner + 1000);
                double lung = 0;
                ASSERT_TRUE(PixelAt(d, 317, 461, lung));  // the right lung's centre
                // The lung lets more of the beam through than the middle of the chest, so in
                // MONOCHROME2 it has to be darker.
                EXPECT_LT(lung, centre - 300);
            }
            continue;
        }
        EXPECT_EQ(Str(d, DCM_ImageLaterality), v.laterality);
        DcmItem* code = nullptr;
        ASSERT_TRUE(d.findAndGetSequenceItem(DCM_ViewCodeSequence, code, 0).good());
        EXPECT_EQ(Str(*code, DCM_CodeValue), v.viewCode);
        EXPECT_EQ(Str(*code, DCM_CodingSchemeDesignator), "SRT");
        EXPECT_EQ(Str(*code, DCM_CodeMeaning), v.viewMeaning);
        // The chest wall is on the right edge of a right breast and on the left of a left one.
        const bool right = *v.laterality == 'R';
        double wall = 0, far = 0;
        // Both samples are 40 columns from an edge, in row 640 + 100 = 740. For a right breast the
        // wall is at column 984 and the far side at 40; for a left one the two are swapped.
        ASSERT_TRUE(PixelAt(d, right ? columns - 40 : 40, rows / 2 + 100, wall));
        ASSERT_TRUE(PixelAt(d, right ? 40 : columns - 40, rows / 2 + 100, far));
        EXPECT_GT(wall, 600);
        EXPECT_LT(far, 100);
    }
}

TEST_F(SampleStudyTest, ColourFlowAndContrastRunShowWhatTheyDescribe) {
    // US: interleaved RGB; the vessel at the sector's centre line is red in
    // the first image and blue in the second, speckle grey beside it.
    const int vesselRow = 130, centre = 160;  // dx = 0 puts the band's middle at dy = 130 (row 138)
    for (int image = 0; image < 2; ++image) {
        SCOPED_TRACE(image);
        auto file = Load(image == 0 ? "DICOM/US/US0001" : "DICOM/US/US0002");
        DcmDataset& d = *file->getDataset();
        EXPECT_EQ(Str(d, DCM_PhotometricInterpretation), "RGB");
        Uint16 samples = 0, planar = 1;
        d.findAndGetUint16(DCM_SamplesPerPixel, samples);
        d.findAndGetUint16(DCM_PlanarConfiguration, planar);
        EXPECT_EQ(samples, 3);
        // Zero means that the three colours of a pixel lie next to each other. The offsets below,
        // which step by 3 for each pixel, depend on it.
        EXPECT_EQ(planar, 0);
        const Uint8* rgb = nullptr;
        unsigned long count = 0;
        ASSERT_TRUE(d.findAndGetUint8Array(DCM_PixelData, rgb, &count).good());
        ASSERT_EQ(count, 320u * 240 * 3);
        // Row 138, column 160: (138 * 320 + 160) * 3 = 132960 is the offset of the red byte,
        // followed by green and blue. The tissue sample lies 40 rows higher, in row 98, outside
        // the vessel.
        const Uint8* flow = rgb + (size_t(vesselRow + 8) * 320 + centre) * 3;
        const Uint8* tissue = rgb + (size_t(vesselRow + 8 - 40) * 320 + centre) * 3;
        // Channel 0 is red and 2 is blue. The images show opposite flow, so the channel that must
        // be strong in one must be weak in the other.
        const int hot = image == 0 ? 0 : 2, cold = image == 0 ? 2 : 0;
        EXPECT_GT(flow[hot], 200);
        EXPECT_LT(flow[cold], 100);
        // Equal channels make grey: the colour is confined to the vessel.
        EXPECT_EQ(tissue[0], tissue[1]);
        EXPECT_EQ(tissue[1], tissue[2]);
        EXPECT_EQ(rgb[0], 0);  // outside the sector
    }
    // XA: 24 frames; contrast reaches further down the trunk frame by frame.
    auto file = Load("DICOM/XA/XA0001");
    DcmDataset& d = *file->getDataset();
    EXPECT_EQ(Str(d, DCM_NumberOfFrames), "24");
    DcmElement* pointer = nullptr;
    ASSERT_TRUE(d.findAndGetElement(DCM_FrameIncrementPointer, pointer).good());
    DcmTagKey pointed;
    // The value of this attribute is itself a tag. It must name the frame time, which tells a
    // viewer that the frames follow each other in time.
    ASSERT_TRUE(pointer->getTagVal(pointed, 0).good());
    EXPECT_EQ(pointed, DCM_FrameTime);
    const Uint8* frames = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(d.findAndGetUint8Array(DCM_PixelData, frames, &count).good());
    ASSERT_EQ(count, 256u * 256 * 24);
    // Frames are stored one after another, each 256 rows of 256 single-byte pixels.
    auto at = [&](int frame, int row, int column) { return frames[(size_t(frame) * 256 + row) * 256 + column]; };
    // The vessel follows a sine curve, so its column depends on the row: for row 200, 128 + 30 *
    // sin(3.333) is about 122.3, which rounds to 122.
    const int row = 200, column = static_cast<int>(std::lround(128 + 30 * std::sin(row / 60.0)));
    for (int f = 0; f < 24; ++f) {
        // The contrast gains 256 / 24, about 10.7 rows, with each frame. It reaches 192 in frame
        // 17 and 202.7 in frame 18, so row 200 must be bright up to frame 17 and dark from 18 on.
        // Comparing the two booleans checks both sides of that change.
        const bool filled = row <= (f + 1) * 256.0 / 24;
        EXPECT_EQ(at(f, row, column) < 100, filled) << "frame " << f;
    }
    EXPECT_GT(at(23, row, column - 30), 100);  // background beside the vessel
}

TEST_F(SampleStudyTest, CADReportReadsThroughOurReaderAndMarksTheMass) {
    auto file = Load("DICOM/SR/SR0001");
    DcmDataset& d = *file->getDataset();
    BMMammoCADSRDocument report;
    ASSERT_TRUE(report.ReadCAD(d));
    EXPECT_EQ(report.getDocumentType(), DSRTypes::DT_MammographyCadSR);
    // It is also well formed by the toolkit's strict reading.
    DSRDocument strict;
    // Reads the same dataset again with no flags set, so DCMTK's leniencies stay off.
    EXPECT_TRUE(strict.read(d, 0).good());

    std::set<std::string> library, mammograms;
    for (const SSampleFile& f : study_->files)
        if (f.modality == "MG") mammograms.insert(f.sopInstanceUID);
    std::string finding, markedUid;
    // Start values outside the image: if the report has no Center point, PixelAt refuses the
    // negative index and the test fails there.
    float x = -1, y = -1;
    DSRDocumentTree& tree = report.getTree();
    ASSERT_GT(tree.gotoRoot(), 0u);
    EXPECT_EQ(tree.getCurrentContentItem().getConceptName().getCodeValue(), "111036");
    // The cursor already stands on the root, so the loop handles an item before it moves on.
    // iterate() returns 0 after the last item of the tree.
    do {
        DSRContentItem& item = tree.getCurrentContentItem();
        const std::string name = item.getConceptName().getCodeMeaning().c_str();
        if (item.getValueType() == DSRTypes::VT_Code && name == "Single Image Finding")
            finding = item.getCodeValue().getCodeMeaning().c_str();
        if (item.getValueType() == DSRTypes::VT_SCoord && name == "Center") {
            DSRSpatialCoordinatesValue* point = item.getSpatialCoordinatesPtr();
            ASSERT_NE(point, nullptr);
            EXPECT_EQ(point->getGraphicType(), DSRTypes::GT_Point);
            // Points in this list are counted from 1, so this is the first one.
            ASSERT_TRUE(point->getGraphicDataList().getItem(1, x, y).good());
        }
        if (item.getValueType() == DSRTypes::VT_Image) {
            const std::string uid = item.getImageReferencePtr()->getSOPInstanceUID().c_str();
            // The relationship tells the two kinds of image reference apart: a point is selected
            // from the image it was marked on, while the other references are the report's list of
            // images it looked at.
            if (item.getRelationshipType() == DSRTypes::RT_selectedFrom)
                markedUid = uid;
            else
                library.insert(uid);
        }
    } while (tree.iterate() > 0);
    EXPECT_EQ(finding, "Mass");
    // Equal sets: the report names all four mammograms and no other image.
    EXPECT_EQ(library, mammograms);
    const SSampleFile* marked = Find("DICOM/MG/MG0004");
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(markedUid, marked->sopInstanceUID);

    // The point lies on the mass: much brighter than the tissue beside it.
    auto image = Load(marked->path);
    double onMass = 0, beside = 0;
    // The coordinates can fall inside a pixel, so they are rounded down to its index: 300.5 gives
    // 300. x is the column and y the row, in the order PixelAt takes them.
    ASSERT_TRUE(PixelAt(*image->getDataset(), std::lround(std::floor(x)), std::lround(std::floor(y)), onMass));
    ASSERT_TRUE(PixelAt(*image->getDataset(), std::lround(std::floor(x)) + 80, std::lround(std::floor(y)), beside));
    EXPECT_GT(onMass, beside + 600);
}

TEST_F(SampleStudyTest, PresentationStateWindowsOneSliceAndLabelsTheNodule) {
    auto file = Load("DICOM/PR/PR0001");
    DcmDataset& d = *file->getDataset();
    DcmPresentationState state;
    ASSERT_TRUE(state.read(d).good());

    // The slice at z = 2.5, in which the phantom test finds the nodule of the right lung.
    const SSampleFile* slice = Find("DICOM/CT/CT0020");
    ASSERT_NE(slice, nullptr);
    DcmItem* series = nullptr;
    DcmItem* image = nullptr;
    ASSERT_TRUE(d.findAndGetSequenceItem(DCM_ReferencedSeriesSequence, series, 0).good());
    EXPECT_EQ(Str(*series, DCM_SeriesInstanceUID), slice->seriesInstanceUID);
    // The references are nested: the image item is looked up inside the series item, not in the
    // dataset.
    ASSERT_TRUE(series->findAndGetSequenceItem(DCM_ReferencedImageSequence, image, 0).good());
    EXPECT_EQ(Str(*image, DCM_ReferencedSOPInstanceUID), slice->sopInstanceUID);
    EXPECT_EQ(Str(*image, DCM_ReferencedSOPClassUID), slice->sopClassUID);

    DcmItem* voi = nullptr;
    ASSERT_TRUE(d.findAndGetSequenceItem(DCM_SoftcopyVOILUTSequence, voi, 0).good());
    // The same values as the LUNG preset of the CT, which shows a nodule against air.
    EXPECT_DOUBLE_EQ(Num(*voi, DCM_WindowCenter), -600);
    EXPECT_DOUBLE_EQ(Num(*voi, DCM_WindowWidth), 1500);

    DcmItem* annotation = nullptr;
    DcmItem* text = nullptr;
    ASSERT_TRUE(d.findAndGetSequenceItem(DCM_GraphicAnnotationSequence, annotation, 0).good());
    ASSERT_TRUE(annotation->findAndGetSequenceItem(DCM_TextObjectSequence, text, 0).good());
    EXPECT_EQ(Str(*text, DCM_UnformattedTextValue), "Nodule");
    // The anchor is in pixels of the image, not in fractions of the display, so it can be used as
    // an index below.
    EXPECT_EQ(Str(*text, DCM_AnchorPointAnnotationUnits), "PIXEL");
    Float32 ax = -1, ay = -1;
    ASSERT_TRUE(text->findAndGetFloat32(DCM_AnchorPoint, ax, 0).good());
    ASSERT_TRUE(text->findAndGetFloat32(DCM_AnchorPoint, ay, 1).good());
    // The anchor sits on nodule tissue inside the air of the lung.
    auto ct = Load(slice->path);
    double stored = 0;
    ASSERT_TRUE(PixelAt(*ct->getDataset(), std::lround(std::floor(ax)), std::lround(std::floor(ay)), stored));
    // Subtracting 1024 applies the CT's rescale, slope 1 and intercept -1024: a stored 1064 is 40
    // HU.
    EXPECT_NEAR(stored - 1024, 40, 6);
    // Twelve columns to the right are 18 mm at a spacing of 1.5 mm, far enough to leave the nodule
    // for lung air.
    ASSERT_TRUE(PixelAt(*ct->getDataset(), std::lround(std::floor(ax)) + 12, std::lround(std::floor(ay)), stored));
    EXPECT_LT(stored - 1024, -990);
}

TEST_F(SampleStudyTest, DicomDirListsEveryObjectUnderOnePatientAndStudy) {
    DcmDicomDir dir((*folder_ / "DICOMDIR").c_str());
    ASSERT_TRUE(dir.error().good());
    DcmDirectoryRecord& root = dir.getRootRecord();
    ASSERT_EQ(root.cardSub(), 1u);
    DcmDirectoryRecord* patient = root.getSub(0);
    EXPECT_EQ(patient->getRecordType(), ERT_Patient);
    EXPECT_EQ(Str(*patient, DCM_PatientName), "QV^Sample");
    ASSERT_EQ(patient->cardSub(), 1u);
    DcmDirectoryRecord* studyRecord = patient->getSub(0);
    EXPECT_EQ(studyRecord->getRecordType(), ERT_Study);
    EXPECT_EQ(studyRecord->cardSub(), 8u);

    // Reports and presentation states have record types of their own in a DICOMDIR; the other
    // modalities are listed as images.
    const std::map<std::string, E_DirRecType> recordFor = {
        {"CT", ERT_Image}, {"MR", ERT_Image}, {"CR", ERT_Image},
        {"MG", ERT_Image}, {"SR", ERT_SRDocument}, {"PR", ERT_Presentation},
        {"US", ERT_Image}, {"XA", ERT_Image},
    };
    std::map<std::string, std::string> listed;  // file ID -> SOP instance UID
    for (unsigned long s = 0; s < studyRecord->cardSub(); ++s) {
        DcmDirectoryRecord* series = studyRecord->getSub(s);
        const std::string modality = Str(*series, DCM_Modality);
        SCOPED_TRACE(modality);
        // Asserted before the call of at() below, which throws for a modality that is not in the
        // table.
        ASSERT_EQ(recordFor.count(modality), 1u);
        for (unsigned long i = 0; i < series->cardSub(); ++i) {
            DcmDirectoryRecord* record = series->getSub(i);
            EXPECT_EQ(record->getRecordType(), recordFor.at(modality));
            std::string id;
            // A file ID holds one path component per value and at most eight of them. Joined with
            // slashes, DICOM, CT and CT0001 give "DICOM/CT/CT0001", the form used in the listing;
            // the first missing component ends the path.
            for (unsigned long part = 0; part < 8; ++part) {
                OFString component;
                if (record->findAndGetOFString(DCM_ReferencedFileID, component, part).bad()) break;
                id += (id.empty() ? "" : "/") + std::string(component.c_str());
            }
            listed[id] = Str(*record, DCM_ReferencedSOPInstanceUIDInFile);
        }
    }
    std::map<std::string, std::string> written;
    for (const SSampleFile& f : study_->files) written[f.path] = f.sopInstanceUID;
    // Comparing whole maps finds a file that is missing from the directory, one listed in excess
    // and one listed with the wrong instance UID.
    EXPECT_EQ(listed, written);
}

TEST_F(SampleStudyTest, EveryObjectReadsAndDecodesAsTheViewerChecksIt) {
    // Codec registration holds for the whole process, so the test takes it back at its end.
    RegisterDicomCodecs();
    size_t images = 0;
    for (const SSampleFile& f : study_->files) {
        SCOPED_TRACE(f.path);
        CDicomFileHolder holder;
        holder.InitFromPath((*folder_ / f.path).string());
        holder.Read();
        ASSERT_TRUE(holder.Status().good()) << holder.Status().text();
        ASSERT_NE(holder.Dataset(), nullptr);
        holder.ConvertTextToUTF8();
        std::string why;
        const OFCondition decoded = DecodePixelData(*holder.Dataset(), &why);
        if (f.modality == "SR" || f.modality == "PR") {
            // Reports and presentation states have no pixels; the decoder must say exactly that
            // and not fail in some other way.
            EXPECT_EQ(decoded, EC_TagNotFound);
        } else {
            EXPECT_TRUE(decoded.good()) << why;
            ++images;
        }
    }
    // 71 files less the report and the presentation state.
    EXPECT_EQ(images, 69u);
    UnregisterDicomCodecs();
}

// The study the build made with qv_make_samples, in another process at
// another time, is byte for byte the one written here.
TEST(SampleStudy, RegeneratingGivesTheSameBytes) {
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    const fs::path built = QV_BUILT_SAMPLES;
    ASSERT_TRUE(fs::exists(built / "DICOMDIR")) << "the build makes " << built << " (target qv_samples)";
    const fs::path again = MakeTempFolder();
    ASSERT_FALSE(again.empty());
    const SSampleStudy study = WriteSampleStudy(again.string());
    EXPECT_EQ(study.error, "");
    EXPECT_EQ(study.files.size(), 71u);
    // Compared in small reused chunks: no whole-file copies.
    auto same = [](const fs::path& a, const fs::path& b) {
        std::ifstream ia(a, std::ios::binary), ib(b, std::ios::binary);
        if (!ia || !ib) return false;
        std::vector<char> ca(1 << 16), cb(1 << 16);
        while (true) {
            ia.read(ca.data(), static_cast<std::streamsize>(ca.size()));
            ib.read(cb.data(), static_cast<std::streamsize>(cb.size()));
            // Both streams ask for the same amount, so different counts mean different lengths.
            if (ia.gcount() != ib.gcount()) return false;
            if (!std::equal(ca.begin(), ca.begin() + ia.gcount(), cb.begin())) return false;
            // A short or empty read marks the end of the first file; the second must have ended as
            // well. A file of 100000 bytes takes reads of 65536 and 34464, while one of exactly
            // 65536 ends on an empty second read.
            if (ia.gcount() == 0 || !ia) return !ib || ib.peek() == EOF;
        }
    };
    // The listing leaves out the DICOMDIR, so it is added here to be compared too.
    std::vector<std::string> paths{"DICOMDIR"};
    for (const SSampleFile& f : study.files) paths.push_back(f.path);
    for (const std::string& p : paths) EXPECT_TRUE(same(built / p, again / p)) << p << " differs between two runs";
    std::error_code ec;
    fs::remove_all(again, ec);
}

// The thin-slice CT for measuring large series: its own UIDs, the same
// phantom over the same 200 mm.
TEST(SampleStudy, ThinSliceCTCoversTheSameLengthWithUidsOfItsOwn) {
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    const fs::path folder = MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    const SSampleStudy thin = WriteSampleCT(folder.string(), 100);
    ASSERT_EQ(thin.error, "");
    ASSERT_EQ(thin.files.size(), 100u);
    EXPECT_TRUE(fs::exists(folder / "DICOMDIR"));
    std::set<std::string> uids;
    for (const SSampleFile& f : thin.files) {
        uids.insert(f.sopInstanceUID);
        EXPECT_EQ(f.sopInstanceUID.rfind(kSampleUidRoot, 0), 0u);
        // Thin slices must not reuse the branch of UIDs that the sample's own CT has, or both
        // could not be kept side by side.
        EXPECT_NE(f.sopInstanceUID.rfind(std::string(kSampleUidRoot) + ".3.1.", 0), 0u) << "not the sample's own";
    }
    EXPECT_EQ(uids.size(), 100u);
    // Checks the geometry of one slice. 100 slices over 200 mm are 2 mm apart, and the first
    // centre lies half a step inside the end at 100, hence 99; the last is 99 - 99 * 2 = -99.
    auto slice = [&](const char* name, double expectedZ) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile((folder / "DICOM/CT" / name).c_str()).good());
        DcmDataset& d = *file.getDataset();
        EXPECT_NEAR(Num(d, DCM_SpacingBetweenSlices, 0), 2.0, 1e-9);
        EXPECT_NEAR(Triple(d, DCM_ImagePositionPatient, 0)[2], expectedZ, 1e-9);
        EXPECT_EQ(Str(d, DCM_AccessionNumber), "QVSCT100");
    };
    slice("CT0001", 99.0);
    slice("CT0100", -99.0);
    // The nodule (40 HU) at (-75, -20, 0) in the right lung shows in the
    // slice at z = 1, as in the sample's CT.
    DcmFileFormat middle;
    ASSERT_TRUE(middle.loadFile((folder / "DICOM/CT/CT0050").c_str()).good());
    const Uint16* pixels = nullptr;
    ASSERT_TRUE(middle.getDataset()->findAndGetUint16Array(DCM_PixelData, pixels).good());
    // Row 114, column 78 of a 256 matrix. CT0050 lies at 99 - 49 * 2 = 1.
    const int stored = static_cast<Sint16>(pixels[114 * 256 + 78]);
    EXPECT_NEAR(stored - 1024, 40, 6);
    // A series of no slices is refused with an error text, not written as an empty study.
    EXPECT_NE(WriteSampleCT(folder.string(), 0).error, "");
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Further thin-slice CTs sit beside the first as studies of their own, and a
// finer matrix covers the same field of view: the nodule stays where it was.
TEST(SampleStudy, VariantsAreStudiesOfTheirOwnAndAFinerMatrixCoversTheSameField) {
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    const fs::path folder = MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    const SSampleStudy first = WriteSampleCT((folder / "one").string(), 20);
    // The same 20 slices as variant 2 with a matrix of 512; the first call leaves both arguments
    // at their defaults.
    const SSampleStudy fine = WriteSampleCT((folder / "two").string(), 20, 2, 512);
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(fine.error, "");
    ASSERT_EQ(fine.files.size(), 20u);
    std::set<std::string> uids;
    for (const SSampleStudy* study : {&first, &fine})
        for (const SSampleFile& f : study->files) uids.insert({f.sopInstanceUID, f.seriesInstanceUID});
    // 20 instances from each study and one series from each. A UID shared by the two would make
    // the set smaller than 42.
    EXPECT_EQ(uids.size(), 40u + 2u) << "each variant has instance and series UIDs of its own";
    DcmFileFormat one, two;
    ASSERT_TRUE(one.loadFile((folder / "one/DICOM/CT/CT0010").c_str()).good());
    ASSERT_TRUE(two.loadFile((folder / "two/DICOM/CT/CT0010").c_str()).good());
    DcmDataset& a = *one.getDataset();
    DcmDataset& b = *two.getDataset();
    EXPECT_NE(Str(a, DCM_StudyInstanceUID), Str(b, DCM_StudyInstanceUID));
    EXPECT_EQ(Str(a, DCM_AccessionNumber), "QVSCT20");
    EXPECT_EQ(Str(b, DCM_AccessionNumber), "QVSCT20V2");
    Uint16 rows = 0, columns = 0;
    b.findAndGetUint16(DCM_Rows, rows);
    b.findAndGetUint16(DCM_Columns, columns);
    EXPECT_EQ(rows, 512);
    EXPECT_EQ(columns, 512);
    // Half the pixel size at twice the matrix keeps the field: 512 * 0.75 and 256 * 1.5 are both
    // 384 mm. The first pixel's centre moves outwards by (1.5 - 0.75) / 2 = 0.375 mm.
    EXPECT_NEAR(Num(b, DCM_PixelSpacing, 0), 0.75, 1e-9);
    EXPECT_NEAR(Num(a, DCM_PixelSpacing, 0), 1.5, 1e-9);
    // Both images span the same field: their first pixels' centres lie half
    // a pixel apart, inside the first one's pixel.
    EXPECT_NEAR(Triple(b, DCM_ImagePositionPatient, 0)[0] - Triple(a, DCM_ImagePositionPatient, 0)[0], -0.375, 1e-9);
    // The nodule (40 HU, r 10 mm at (-75, -20, 0)) in the slice at z = 5:
    // pixel (78, 114) of the 256 matrix, (156, 229) of the 512 one.
    const Uint16* coarse = nullptr;
    const Uint16* finer = nullptr;
    ASSERT_TRUE(a.findAndGetUint16Array(DCM_PixelData, coarse).good());
    ASSERT_TRUE(b.findAndGetUint16Array(DCM_PixelData, finer).good());
    EXPECT_NEAR(static_cast<Sint16>(coarse[114 * 256 + 78]) - 1024, 40, 6);
    EXPECT_NEAR(static_cast<Sint16>(finer[229 * 512 + 156]) - 1024, 40, 6);
    // Lung beside it, at (-75 + 25, -20): air in both.
    EXPECT_NEAR(static_cast<Sint16>(finer[229 * 512 + 156 + 33]) - 1024, -1000, 30);
    struct SBad {
        int slices, variant, matrix;
    };
    // Each row spoils one argument and keeps the others valid: no slices, a variant too low and
    // one too high, then a matrix too small and one too large.
    for (const SBad bad : {SBad{0, 1, 256}, SBad{5, 0, 256}, SBad{5, 10000, 256}, SBad{5, 1, 8}, SBad{5, 1, 2048}})
        EXPECT_NE(WriteSampleCT((folder / "bad").string(), bad.slices, bad.variant, bad.matrix).error, "")
            << bad.slices << " " << bad.variant << " " << bad.matrix;
    std::error_code ec;
    fs::remove_all(folder, ec);
}

TEST(SampleStudy, FailuresAreReportedNotCalledDone) {
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    const fs::path scratch = MakeTempFolder();
    ASSERT_FALSE(scratch.empty());
    // A folder that cannot be made.
    std::ofstream(scratch / "file") << "not a folder";
    // The parent of this path is a regular file, so the folder cannot be created, whatever rights
    // the test runs with.
    const SSampleStudy failed = WriteSampleStudy((scratch / "file" / "below").string());
    EXPECT_NE(failed.error.find("cannot create"), std::string::npos) << failed.error;
    EXPECT_TRUE(failed.files.empty());
    // A series folder taken by a file: the study stops there, without a DICOMDIR.
    fs::create_directories(scratch / "taken" / "DICOM");
    // Only the MR folder is blocked, so the CT series before it can still be written. The
    // temporary stream closes at the end of the statement, and the file is in place before the
    // study is started.
    std::ofstream(scratch / "taken" / "DICOM" / "MR") << "not a folder";
    const SSampleStudy partial = WriteSampleStudy((scratch / "taken").string());
    EXPECT_NE(partial.error.find("DICOM/MR"), std::string::npos) << partial.error;
    EXPECT_EQ(partial.files.size(), 40u);  // the CT series before it
    // Without a DICOMDIR the unfinished folder cannot pass for a whole study, though the 40 files
    // already written are still listed.
    EXPECT_FALSE(fs::exists(scratch / "taken" / "DICOMDIR"));
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

}  // namespace
