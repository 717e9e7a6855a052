/*
 * Builds a small synthetic DICOM study on disk with DCMTK. The image methods compute pixels from
 * analytic phantoms plus repeatable noise, fill in the patient, series and instance attributes and
 * hand the dataset to Save, which writes the file and appends it to the result's file list. That
 * list is shared state: the CAD report and the presentation state look up earlier images in it and
 * the DICOMDIR is made from it, so they must run after the images. The first error is kept in the
 * result and stops later files from being written. Three functions at the end choose which series
 * are made.
 */
#include "tools/SampleStudy.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcddirif.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicdir.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrpobw.h>
#include <dcmtk/dcmsr/dsrdoc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

// The 2.25 prefix is the standard root for UIDs made from a UUID written in decimal. The root's 44
// characters leave 20 of the 64 a UID may have; a long suffix such as .6.9999.3.9999 takes 14.
const char* const kSampleUidRoot = "2.25.163659695660290647508588939212368638501";

namespace {

namespace fs = std::filesystem;

// Fixed so that a regenerated study is identical to the last one.
constexpr const char* kStudyDate = "20240315";
constexpr const char* kStudyTime = "093000";

// Uid({3, 1, 20}) gives the root followed by .3.1.20. The first arc tells the kind of object: 1
// the study, 2 its series, 3 its instances, 4 frames of reference, 5 the DICOMDIR, 6 what belongs
// to a variant and 7 the linking series. Using one combination for two objects would give them the
// same identity.
std::string Uid(std::initializer_list<int> arcs) {
    std::string uid = kSampleUidRoot;
    for (int arc : arcs) uid += "." + std::to_string(arc);
    return uid;
}

// Position-keyed noise: the same pixel gets the same value whatever order the
// images are made in.
int Noise(uint32_t a, uint32_t b, uint32_t c, int amplitude) {
    // Unsigned arithmetic wraps on overflow in a defined way, which keeps the result repeatable.
    // Callers pass the column, the row and a number for the image; the last is offset by series,
    // such as 1000 for the sagittal MR and 2000 for CR, so that their patterns differ.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // Amplitude 6 leaves a remainder of 0 to 12 and so a result of -6 to 6, both ends included.
    // The amplitude must not be negative.
    return static_cast<int>(h % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
}

double Sq(double v) { return v * v; }

// The uid is owned, while modality and description are bare pointers that must outlive the object;
// string literals are used here.
struct Series {
    const char* modality;
    int number;
    const char* description;
    std::string uid;
};

// Makes the files of one study under one root folder. It keeps a reference to the caller's result,
// so that object must outlive the writer. The Write methods share no pixels or datasets; they are
// tied together by the recorded file list, the error text and the UIDs below.
class StudyWriter {
public:
    // A variant other than 0 writes a CT-only study of `ctSlices` slices with
    // UIDs of its own, so that it can sit beside the sample study.
    // `ctMatrix` columns and rows cover the same field of view.
    StudyWriter(fs::path root, SSampleStudy& out, int variant = 0, int ctSlices = 40, int ctMatrix = 256)
        : root_(std::move(root)), out_(out), variant_(variant), ctSlices_(ctSlices), ctMatrix_(ctMatrix) {
        // The member initialisers already describe the sample study, so a variant replaces just
        // the study UID and what differs in the CT series. The other series keep the sample's
        // UIDs, which is why a variant is limited to WriteCT and WriteDicomDir.
        if (variant_ != 0) {
            studyUid_ = Uid({6, variant_, 1});
            ct_.uid = Uid({6, variant_, 2});
            ct_.description = "Chest phantom, axial, thin slices";
        }
    }

    // The error text doubles as the failure flag, so an empty message would not register as a
    // failure.
    bool Failed() const { return !out_.error.empty(); }
    // Keeps the first message, since later errors are often consequences of it.
    void Fail(const std::string& what) {
        if (out_.error.empty()) out_.error = what;
    }

    void WriteCT();
    void WriteMR();
    // The further series the linking demonstrations need (WriteSampleLinkSeries).
    void WriteCTReconstruction();
    void WriteCTScout();
    void WriteAxialMR();
    void WriteCR();
    void WriteMG();
    void WriteCADReport();
    void WritePresentationState();
    void WriteUS();
    void WriteXA();
    void WriteDicomDir();

private:
    std::string Accession() const;
    // An axial CT of the phantom: `slices` evenly over the series' 200 mm,
    // `matrix` pixels a side over the sample's field of view.
    void WriteAxialCT(const Series& series, const std::string& frameOfReference, int slices, int matrix,
                      const std::function<std::string(int)>& sopOf, const std::function<std::string(int)>& fileOf);
    void PutPatientAndStudy(DcmItem& d) const;
    void PutSeries(DcmItem& d, const Series& s) const;
    void PutInstance(DcmItem& d, const char* sopClass, const std::string& sopInstance, int number) const;
    Uint16* PutMonochrome(DcmItem& d, uint16_t rows, uint16_t columns, uint16_t stored, bool isSigned,
                          const char* photometric);
    // The image pixel description of unsigned 8-bit samples, interleaved.
    static void PutBytePixels(DcmItem& d, uint16_t samples, const char* photometric, uint16_t rows, uint16_t columns);
    void Save(DcmFileFormat& file, const std::string& relative, const Series& s, const char* sopClass,
              const std::string& sopInstance);
    const SSampleFile* Find(const std::string& relative) const;

    fs::path root_;
    // Both the output and the working state: Save appends to its files, Find searches them and
    // Failed reads its error.
    SSampleStudy& out_;
    const int variant_;
    // Sets the slice spacing of WriteCT, which divides a fixed length by it, and also appears in a
    // variant's accession number.
    const int ctSlices_;
    const int ctMatrix_;
    // Declared before the series, with the sample's value; the constructor body overwrites it for
    // a variant.
    std::string studyUid_ = Uid({1});
    Series ct_{"CT", 1, "Chest phantom, axial 5 mm", Uid({2, 1})};
    Series mr_{"MR", 2, "Head phantom, sagittal T1-like", Uid({2, 2})};
    Series cr_{"CR", 3, "Chest phantom, PA and lateral", Uid({2, 3})};
    Series mg_{"MG", 4, "Breast phantom, four views", Uid({2, 4})};
    Series sr_{"SR", 5, "Mammography CAD", Uid({2, 5})};
    Series pr_{"PR", 6, "Presentation state", Uid({2, 6})};
    Series us_{"US", 7, "Abdominal phantom, colour flow", Uid({2, 7})};
    Series xa_{"XA", 8, "Vessel phantom, contrast run", Uid({2, 8})};
    // This series and the next two belong to the same study as the ones above but take their UIDs
    // from arc 7, so that they can be added without clashing with the sample's.
    Series ctThin_{"CT", 9, "Chest phantom, axial 4 mm", Uid({7, 1})};
    Series scout_{"CT", 10, "Chest phantom, scout", Uid({7, 3})};
    Series mrAxial_{"MR", 11, "Chest phantom, axial MR", Uid({7, 4})};
};

// The sample gets QVS0001. A variant gets its slice count, and its number too unless that is 1: 40
// slices give QVSCT40 for variant 1 and QVSCT40V2 for variant 2. The longest form within
// WriteSampleCT's limits, QVSCT9999V9999, has 14 characters and fits the 16 that DICOM allows
// here.
std::string StudyWriter::Accession() const {
    if (!variant_) return "QVS0001";
    std::string text = "QVSCT" + std::to_string(ctSlices_);
    if (variant_ != 1) text += "V" + std::to_string(variant_);
    return text;
}

// These values must agree across the files, or readers would split the study or report a conflict.
// WriteCADReport sets the same patient and study values through the report object instead of this
// method, so a change here has to be made there as well.
void StudyWriter::PutPatientAndStudy(DcmItem& d) const {
    d.putAndInsertString(DCM_PatientName, "QV^Sample");
    d.putAndInsertString(DCM_PatientID, "QV-SAMPLE-0001");
    d.putAndInsertString(DCM_PatientBirthDate, "19700101");
    d.putAndInsertString(DCM_PatientSex, "O");
    d.putAndInsertString(DCM_StudyInstanceUID, studyUid_.c_str());
    d.putAndInsertString(DCM_StudyDate, kStudyDate);
    d.putAndInsertString(DCM_StudyTime, kStudyTime);
    d.putAndInsertString(DCM_StudyID, "1");
    d.putAndInsertString(DCM_AccessionNumber, Accession().c_str());
    // Inserts the element with no value: the attribute has to be present but may be empty.
    d.putAndInsertString(DCM_ReferringPhysicianName, "");
    d.putAndInsertString(DCM_StudyDescription, "Synthetic sample study");
}

// Expects the same Series object for the images of one series, so that the UID, number and
// description stay equal among them. The fixed date and time keep regenerated files alike.
void StudyWriter::PutSeries(DcmItem& d, const Series& s) const {
    d.putAndInsertString(DCM_Modality, s.modality);
    d.putAndInsertString(DCM_SeriesInstanceUID, s.uid.c_str());
    d.putAndInsertString(DCM_SeriesNumber, std::to_string(s.number).c_str());
    d.putAndInsertString(DCM_SeriesDescription, s.description);
    d.putAndInsertString(DCM_SeriesDate, kStudyDate);
    d.putAndInsertString(DCM_SeriesTime, kStudyTime);
    d.putAndInsertString(DCM_Manufacturer, "qvstation sample maker");
    d.putAndInsertString(DCM_InstitutionName, "Synthetic phantoms");
}

// The put calls replace an element that is already there, so a dataset reused for the next image
// takes the new UID and number without being cleared first. The class and instance UIDs given here
// must be the ones passed to Save, which records them for later references.
void StudyWriter::PutInstance(DcmItem& d, const char* sopClass, const std::string& sopInstance, int number) const {
    d.putAndInsertString(DCM_SOPClassUID, sopClass);
    d.putAndInsertString(DCM_SOPInstanceUID, sopInstance.c_str());
    d.putAndInsertString(DCM_InstanceNumber, std::to_string(number).c_str());
    d.putAndInsertString(DCM_InstanceCreationDate, kStudyDate);
    d.putAndInsertString(DCM_InstanceCreationTime, kStudyTime);
    d.putAndInsertString(DCM_ContentDate, kStudyDate);
    d.putAndInsertString(DCM_ContentTime, kStudyTime);
}

// Describes a one-sample image and inserts its pixel data element; the image
// is then computed straight into the returned buffer, the one the file is
// written from. Null when the buffer cannot be had.
Uint16* StudyWriter::PutMonochrome(DcmItem& d, uint16_t rows, uint16_t columns, uint16_t stored, bool isSigned,
                                   const char* photometric) {
    d.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    d.putAndInsertString(DCM_PhotometricInterpretation, photometric);
    d.putAndInsertUint16(DCM_Rows, rows);
    d.putAndInsertUint16(DCM_Columns, columns);
    d.putAndInsertUint16(DCM_BitsAllocated, 16);
    d.putAndInsertUint16(DCM_BitsStored, stored);
    // Bits are numbered from 0, so 12 stored bits end at bit 11.
    d.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(stored - 1));
    d.putAndInsertUint16(DCM_PixelRepresentation, isSigned ? 1 : 0);
    // The element belongs to this method until insert succeeds; from then on the dataset owns it
    // and the returned buffer lives as long as the element stays there. The test below stops at
    // the first failure, so the delete is reached only while the element is still outside the
    // dataset.
    auto* element = new DcmPolymorphOBOW(DCM_PixelData);
    Uint16* pixels = nullptr;
    if (element->createUint16Array(static_cast<Uint32>(rows) * columns, pixels).bad() || !pixels ||
        d.insert(element, true).bad()) {
        delete element;
        Fail("no memory for an image of " + std::to_string(columns) + "x" + std::to_string(rows));
        return nullptr;
    }
    return pixels;
}

// Inserts no pixel data, unlike PutMonochrome: the callers fill a vector of their own and put it
// into the dataset afterwards.
void StudyWriter::PutBytePixels(DcmItem& d, uint16_t samples, const char* photometric, uint16_t rows,
                                uint16_t columns) {
    d.putAndInsertUint16(DCM_SamplesPerPixel, samples);
    d.putAndInsertString(DCM_PhotometricInterpretation, photometric);
    // Planar configuration is defined only for more than one sample per pixel; 0 means the samples
    // of a pixel lie together, as R G B R G B.
    if (samples > 1) d.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    d.putAndInsertUint16(DCM_Rows, rows);
    d.putAndInsertUint16(DCM_Columns, columns);
    d.putAndInsertUint16(DCM_BitsAllocated, 8);
    d.putAndInsertUint16(DCM_BitsStored, 8);
    d.putAndInsertUint16(DCM_HighBit, 7);
    d.putAndInsertUint16(DCM_PixelRepresentation, 0);
}

// Does nothing once an error is recorded. A file enters the list only after it has been written,
// so the lookups and the DICOMDIR refer to files that reached the disk.
void StudyWriter::Save(DcmFileFormat& file, const std::string& relative, const Series& s, const char* sopClass,
                       const std::string& sopInstance) {
    if (Failed()) return;
    const fs::path path = root_ / relative;
    // With an error code the call reports a failure instead of throwing, and a folder that already
    // exists is not an error.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Fail("cannot create " + path.parent_path().string() + ": " + ec.message());
    // The meta header is rebuilt from the dataset at each save. This matters for the methods that
    // reuse one file object: the header must name the instance being written, not the one before.
    // Padding is left alone, so the two zero lengths have no effect.
    const OFCondition status = file.saveFile(path.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength,
                                             EGL_recalcGL, EPD_noChange, 0, 0, EWM_createNewMeta);
    if (status.bad()) return Fail("cannot write " + path.string() + ": " + status.text());
    // The path is stored relative to the root because Find compares it with FileFor's result and
    // WriteDicomDir passes it on together with the root.
    out_.files.push_back({relative, s.modality, sopClass, sopInstance, s.uid});
}

// Matches the exact relative path and gives null when there is no such file. The pointer leads
// into the file vector, so the next Save may invalidate it; both callers finish using it before
// they save.
const SSampleFile* StudyWriter::Find(const std::string& relative) const {
    for (const SSampleFile& f : out_.files)
        if (f.path == relative) return &f;
    return nullptr;
}

// File IDs fit the DICOMDIR rules: upper case, at most eight characters a level.
std::string FileFor(const char* modality, int number) {
    char buf[64];
    // FileFor("CT", 20) gives DICOM/CT/CT0020. The prefix is a folder name rather than strictly a
    // modality, as CTB, CTS and MRA show. A three-letter prefix with four digits makes seven
    // characters, within the limit of eight, and numbers up to 9999 keep that width.
    std::snprintf(buf, sizeof buf, "DICOM/%s/%s%04d", modality, modality, number);
    return buf;
}

// The plane of one slice of a stack: its frame of reference, position,
// orientation (the six values as stored), slice location, thickness,
// spacing between slices and square pixels.
void PutSlicePlane(DcmItem& d, const std::string& frame, const double position[3], const char* orientation,
                   double location, double thickness, double between, double pixel) {
    d.putAndInsertString(DCM_FrameOfReferenceUID, frame.c_str());
    d.putAndInsertString(DCM_PositionReferenceIndicator, "");
    char text[128];
    // The %g format writes up to six significant digits, which keeps the text within the 16
    // characters of a DICOM decimal string; finer digits are rounded away. The position is the
    // centre of the first pixel in mm, with x towards the patient's left, y towards the back and z
    // towards the head.
    std::snprintf(text, sizeof text, "%g\\%g\\%g", position[0], position[1], position[2]);
    d.putAndInsertString(DCM_ImagePositionPatient, text);
    d.putAndInsertString(DCM_ImageOrientationPatient, orientation);
    std::snprintf(text, sizeof text, "%g", location);
    d.putAndInsertString(DCM_SliceLocation, text);
    std::snprintf(text, sizeof text, "%g", thickness);
    d.putAndInsertString(DCM_SliceThickness, text);
    // Spacing is the distance between slice centres and is independent of the thickness: the
    // sagittal MR passes 4 and 5, which leaves a gap of 1 mm.
    std::snprintf(text, sizeof text, "%g", between);
    d.putAndInsertString(DCM_SpacingBetweenSlices, text);
    std::snprintf(text, sizeof text, "%g\\%g", pixel, pixel);
    d.putAndInsertString(DCM_PixelSpacing, text);
}

// The acquisition of the sample's MR series: a 2D spin echo at 1.5 T.
void PutMRAcquisition(DcmItem& d, const char* bodyPart) {
    d.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\M\\ND");
    d.putAndInsertString(DCM_BodyPartExamined, bodyPart);
    d.putAndInsertString(DCM_PatientPosition, "HFS");
    d.putAndInsertString(DCM_ScanningSequence, "SE");
    d.putAndInsertString(DCM_SequenceVariant, "NONE");
    d.putAndInsertString(DCM_ScanOptions, "");
    d.putAndInsertString(DCM_MRAcquisitionType, "2D");
    // A short repetition time with a short echo time is what gives T1 weighting, in keeping with
    // the description of the sagittal series.
    d.putAndInsertString(DCM_RepetitionTime, "500");
    d.putAndInsertString(DCM_EchoTime, "15");
    d.putAndInsertString(DCM_EchoTrainLength, "1");
    d.putAndInsertString(DCM_MagneticFieldStrength, "1.5");
    d.putAndInsertString(DCM_AcquisitionNumber, "1");
}

// ---- CT: axial chest ------------------------------------------------------

constexpr int kCTSize = 256;
// Millimetres per pixel: 256 pixels of 1.5 mm make a field of view of 384 mm. WriteAxialCT keeps
// that field when it uses another matrix.
constexpr double kCTPixel = 1.5;
constexpr double kCTLength = 200.0;  // mm covered by the series, whatever its slice count
// Works out to -191.25, the centre of pixel 0, with pixel 255 at +191.25. The middle of the image
// falls between pixels 127 and 128.
constexpr double kCTOrigin = -(kCTSize - 1) * kCTPixel / 2;  // centre of the image at x = y = 0

// A lesion with its centre and radius in mm in patient coordinates and its value in Hounsfield
// units. Points on the surface count as inside.
struct Sphere {
    double x, y, z, r, value;
    bool Holds(double px, double py, double pz) const { return Sq(px - x) + Sq(py - y) + Sq(pz - z) <= r * r; }
};

// Where spheres overlap, the later entry would win in CTValue. Two other places depend on these
// numbers: WritePresentationState repeats the first sphere's x, y and radius for its circle, and
// MRSignal has thresholds at 40, 60 and 400 to tell the lesions apart.
constexpr Sphere kCTLesions[] = {
    {-75, -20, 0, 10, 40},   // nodule in the right lung
    {80, 20, -30, 4, 400},   // calcified granuloma in the left lung
    {0, -60, 20, 12, 60},    // soft-tissue lesion in front of the mediastinum
};

// The phantom's terms are separable, so each is computed once per column,
// row or slice rather than once per voxel.
struct CTAxis {
    double body;   // share of the body ellipse's quadratic form
    double lung[2];  // shares of the right and left lung's forms
    double spine;  // squared distance from the spine's centre
};

// The body is an ellipse with semi-axes 160 and 110 mm, and the lungs are ellipsoids of 50, 70 and
// 140 mm centred at x = -75 and 75. At x = -75 the right lung's share is 0 and the left one's is
// 9, so that column cannot touch the left lung. WriteCTScout uses the same measures as literals,
// so both must change together.
CTAxis CTColumn(double x) { return {Sq(x / 160), {Sq((x + 75) / 50), Sq((x - 75) / 50)}, Sq(x)}; }
// Both lungs are centred at y = -5, hence two equal shares. The spine's centre is at x = 0, y =
// 80, towards the back.
CTAxis CTRow(double y) { return {Sq(y / 110), {Sq((y + 5) / 70), Sq((y + 5) / 70)}, Sq(y - 80)}; }

// Paints the tissues in layers, each overwriting the one before: water, the bony ring, the spine,
// the lungs and finally the lesions. Lesions have to come last, or the nodule would vanish in the
// lung's air. The caller supplies the lung's z term and the spheres that reach this slice, and the
// coordinates must match the axis terms passed with them.
double CTValue(const CTAxis& col, const CTAxis& row, double lungZ, double x, double y, double z,
               const std::vector<const Sphere*>& lesions) {
    const double body = col.body + row.body;
    // Body, ring and spine have no z term, so they run unchanged through the whole series.
    if (body > 1) return -1000;
    double hu = 0;
    // The form grows with the square of the distance, so the limits are squared as well: 0.7744 to
    // 0.8836.
    if (body >= 0.88 * 0.88 && body <= 0.94 * 0.94) hu = 700;  // 88% to 94% of the ellipse
    if (col.spine + row.spine <= 16 * 16) hu = 700;
    for (int side = 0; side < 2; ++side)
        if (col.lung[side] + row.lung[side] + lungZ <= 1) hu = -1000;
    for (const Sphere* lesion : lesions)
        if (lesion->Holds(x, y, z)) hu = lesion->value;
    return hu;
}

void StudyWriter::WriteCT() {
    // The sample's frame of reference, arc 4.1, is also used by the second CT and the scout. That
    // shared UID lets a viewer relate positions among the three.
    const std::string frameOfReference = variant_ ? Uid({6, variant_, 4}) : Uid({4, 1});
    // The lambdas turn the slice index, which starts at 0, into instance UIDs and file names
    // numbered from 1.
    WriteAxialCT(ct_, frameOfReference, ctSlices_, ctMatrix_, [this](int k) {
        return variant_ ? Uid({6, variant_, 3, k + 1}) : Uid({3, 1, k + 1});
    }, [](int k) { return FileFor("CT", k + 1); });
}

// Samples the phantom at the centre of each pixel, one slice after another from head to feet. The
// callers decide what identifies the images through sopOf and fileOf, both called with the index
// from 0; the anatomy stays the same for any slice count or matrix. It needs at least one slice
// and one pixel, since it divides by both.
void StudyWriter::WriteAxialCT(const Series& series, const std::string& frameOfReference, int slices, int matrix,
                               const std::function<std::string(int)>& sopOf,
                               const std::function<std::string(int)>& fileOf) {
    // 40 slices over 200 mm are 5 mm apart.
    const double spacing = kCTLength / slices;
    // The sample's field of view, however many pixels cover it.
    const int size = matrix;
    // A matrix of 512 gives 0.75 mm pixels.
    const double pixel = kCTPixel * kCTSize / size;
    // The first pixel centre moves with the pixel size while the outer edge stays at -192 mm:
    // -191.25 less half of 1.5 for 256 pixels, -191.625 less half of 0.75 for 512.
    const double origin = -(size - 1) * pixel / 2;
    // One dataset and one pixel buffer serve the whole series: each image
    // replaces the values of the last before it is saved.
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    Uint16* pixels = PutMonochrome(d, uint16_t(size), uint16_t(size), 16, true, "MONOCHROME2");
    if (!pixels) return;
    for (int k = 0; k < slices && !Failed(); ++k) {
        // The first centre lies half a spacing below the top end. With 5 mm spacing the slices go
        // from 97.5 through 2.5 at k = 19 down to -97.5 at k = 39.
        const double z = kCTLength / 2 - spacing / 2 - spacing * k;
        std::vector<const Sphere*> lesions;
        // Keeps just the spheres that the slice plane cuts, which saves testing the others at
        // every pixel. A plane without thickness can miss a lesion: a single slice lies at z = 0
        // and meets the nodule alone, since the other centres are 20 and 30 mm away with radii of
        // 12 and 4.
        for (const Sphere& lesion : kCTLesions)
            if (std::fabs(lesion.z - z) <= lesion.r) lesions.push_back(&lesion);
        std::vector<CTAxis> columns(size);
        for (int c = 0; c < size; ++c) columns[c] = CTColumn(origin + c * pixel);
        const double lungZ = Sq(z / 140);
        for (int r = 0; r < size; ++r) {
            const double y = origin + r * pixel;
            const CTAxis row = CTRow(y);
            for (int c = 0; c < size; ++c) {
                const double hu = CTValue(columns[c], row, lungZ, origin + c * pixel, y, z, lesions);
                // Adds 1024 to undo the rescale intercept written below: air at -1000 is stored as
                // 24 and bone at 700 as 1724, each within 6 of that after noise. The clamp keeps
                // the result within 12 bits although 16 are declared.
                const int stored = std::clamp(static_cast<int>(hu) + 1024 + Noise(c, r, k, 6), 0, 4095);
                // The pixels are declared signed while the buffer is unsigned, so the value goes
                // through int16_t to keep the signed bit pattern.
                pixels[r * size + c] = static_cast<uint16_t>(static_cast<int16_t>(stored));
            }
        }
        const std::string sop = sopOf(k);
        PutPatientAndStudy(d);
        PutSeries(d, series);
        PutInstance(d, UID_CTImageStorage, sop, k + 1);
        d.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL");
        d.putAndInsertString(DCM_BodyPartExamined, "CHEST");
        d.putAndInsertString(DCM_PatientPosition, "HFS");
        d.putAndInsertString(DCM_KVP, "120");
        d.putAndInsertString(DCM_AcquisitionNumber, "1");
        // Both in-plane coordinates start at the same origin because the image is square and
        // centred on the axis.
        const double position[3] = {origin, origin, z};
        // Rows run along x and columns along y, which makes an axial plane. Thickness equals
        // spacing, so the slices touch without a gap.
        PutSlicePlane(d, frameOfReference, position, "1\\0\\0\\0\\1\\0", z, spacing, spacing, pixel);
        d.putAndInsertString(DCM_RescaleIntercept, "-1024");
        d.putAndInsertString(DCM_RescaleSlope, "1");
        d.putAndInsertString(DCM_RescaleType, "HU");
        // Three windows in one element. Centres, widths and explanations are matched by position,
        // so the lung window is the second of each: -600, 1500 and LUNG. Reordering one list means
        // reordering all three.
        d.putAndInsertString(DCM_WindowCenter, "40\\-600\\400");
        d.putAndInsertString(DCM_WindowWidth, "400\\1500\\1800");
        d.putAndInsertString(DCM_WindowCenterWidthExplanation, "SOFT TISSUE\\LUNG\\BONE");
        Save(file, fileOf(k), series, UID_CTImageStorage, sop);
    }
}

// ---- the linking series: a second CT reconstruction, a scout, an axial MR

void StudyWriter::WriteCTReconstruction() {
    WriteAxialCT(ctThin_, Uid({4, 1}), kLinkCTSlices, kLinkCTMatrix, [](int k) { return Uid({7, 2, k + 1}); },
                 [](int k) { return FileFor("CTB", k + 1); });
}

// The chord (mm) a line along y cuts through an ellipse of semi-axis `ay`
// whose other quadratic terms add up to `rest` at the line.
double ChordAlongY(double rest, double ay) { return rest >= 1 ? 0 : 2 * ay * std::sqrt(1 - rest); }

// Computes a frontal projection analytically: each pixel stands for a line along y, and its value
// follows from the chords that line cuts through the body and lungs. Bones and lesions are left
// out of the sum.
void StudyWriter::WriteCTScout() {
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    Uint16* pixels = PutMonochrome(d, kScoutRows, kCTSize, 12, false, "MONOCHROME2");
    if (!pixels) return;
    // The water the beam crosses along y, less the lungs' air: four grey
    // levels per millimetre.
    for (int r = 0; r < kScoutRows; ++r) {
        // Row 0 is at kScoutTop and each further row lies 1.5 mm closer to the feet.
        const double z = kScoutTop - r * kCTPixel;
        for (int c = 0; c < kCTSize; ++c) {
            const double x = kCTOrigin + c * kCTPixel;
            // At x = 0 the beam crosses 220 mm, stored as 880. At x = -75 and z = 0 it crosses
            // about 194.3 mm of body, loses 140 mm to the right lung, and the remaining 54.3 mm
            // are stored as 217.
            double water = ChordAlongY(Sq(x / 160), 110);
            for (double lung : {-75.0, 75.0}) water -= ChordAlongY(Sq((x - lung) / 50) + Sq(z / 140), 70);
            // Outside the body the noise alone may be negative; without the clamp the conversion
            // to unsigned would turn it into a very bright pixel.
            pixels[r * kCTSize + c] =
                static_cast<uint16_t>(std::clamp(static_cast<int>(std::lround(4 * water)) + Noise(c, r, 3000, 4), 0, 4095));
        }
    }
    const std::string sop = Uid({7, 3, 1});
    PutPatientAndStudy(d);
    PutSeries(d, scout_);
    PutInstance(d, UID_CTImageStorage, sop, 1);
    d.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\LOCALIZER");
    d.putAndInsertString(DCM_BodyPartExamined, "CHEST");
    d.putAndInsertString(DCM_PatientPosition, "HFS");
    d.putAndInsertString(DCM_KVP, "120");
    d.putAndInsertString(DCM_AcquisitionNumber, "1");
    // The frame of reference of the axial CTs, so that a viewer can draw their slice positions on
    // the scout.
    d.putAndInsertString(DCM_FrameOfReferenceUID, Uid({4, 1}).c_str());
    d.putAndInsertString(DCM_PositionReferenceIndicator, "");
    char text[128];
    // The projection is placed in the plane y = 0, through the middle of the phantom.
    std::snprintf(text, sizeof text, "%g\\0\\%g", kCTOrigin, kScoutTop);
    d.putAndInsertString(DCM_ImagePositionPatient, text);
    // Rows run towards the patient's left and columns towards the feet, which makes the plane
    // coronal and agrees with z falling as r grows.
    d.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\0\\-1");
    std::snprintf(text, sizeof text, "%g\\%g", kCTPixel, kCTPixel);
    d.putAndInsertString(DCM_PixelSpacing, text);
    d.putAndInsertString(DCM_RescaleIntercept, "0");
    d.putAndInsertString(DCM_RescaleSlope, "1");
    // Covers 0 to 880, the range from no tissue to the longest path through the body.
    d.putAndInsertString(DCM_WindowCenter, "440");
    d.putAndInsertString(DCM_WindowWidth, "880");
    Save(file, FileFor("CTS", 1), scout_, UID_CTImageStorage, sop);
}

// The MR's signal of a CT tissue value: water bright, lesions brighter,
// bone and the calcification dark, air black.
int MRSignal(double hu) {
    // CTValue yields -1000, 0, 40, 60, 400 or 700, and each gets a signal of its own. The tests
    // for higher values must come first, since a calcification of 400 would also pass the test for
    // 60 and turn bright.
    if (hu <= -500) return 0;
    if (hu >= 700) return 120;
    if (hu >= 400) return 60;
    if (hu >= 60) return 900;
    if (hu >= 40) return 1000;
    return 700;
}

// Images the CT phantom as an MR would see it, displaced by kLinkMRShift: a phantom point p
// appears at p plus the shift in the MR's coordinates. The series has a frame of reference of its
// own, so its positions do not claim to match the CT's.
void StudyWriter::WriteAxialMR() {
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    Uint16* pixels = PutMonochrome(d, kCTSize, kCTSize, 12, false, "MONOCHROME2");
    if (!pixels) return;
    for (int k = 0; k < kLinkMRSlices && !Failed(); ++k) {
        // In the phantom's coordinates; the MR's own are shifted by kLinkMRShift.
        const double z = kLinkMRTop - kLinkMRSpacing * k;
        std::vector<const Sphere*> lesions;
        for (const Sphere& lesion : kCTLesions)
            if (std::fabs(lesion.z - z) <= lesion.r) lesions.push_back(&lesion);
        std::vector<CTAxis> columns(kCTSize);
        // Subtracting the shift turns the MR coordinate of the column into the phantom's. The same
        // expression is passed as x to CTValue below, and the two must stay equal or the lesions
        // would move against the lungs.
        for (int c = 0; c < kCTSize; ++c) columns[c] = CTColumn(kCTOrigin + c * kCTPixel - kLinkMRShift[0]);
        const double lungZ = Sq(z / 140);
        for (int r = 0; r < kCTSize; ++r) {
            const double y = kCTOrigin + r * kCTPixel - kLinkMRShift[1];
            const CTAxis row = CTRow(y);
            for (int c = 0; c < kCTSize; ++c) {
                const double hu = CTValue(columns[c], row, lungZ, kCTOrigin + c * kCTPixel - kLinkMRShift[0], y, z, lesions);
                // Only a lower limit is needed: the strongest signal is 1000, and 5 of noise stays
                // far below the 12-bit maximum.
                pixels[r * kCTSize + c] =
                    static_cast<uint16_t>(std::max(0, MRSignal(hu) + Noise(c, r, 4000 + k, 5)));
            }
        }
        const std::string sop = Uid({7, 5, k + 1});
        PutPatientAndStudy(d);
        PutSeries(d, mrAxial_);
        PutInstance(d, UID_MRImageStorage, sop, k + 1);
        PutMRAcquisition(d, "CHEST");
        // In plane the shift was already applied while sampling, so the image corner is the plain
        // origin. In z it has to be added here, because z is in the phantom's coordinates.
        const double position[3] = {kCTOrigin, kCTOrigin, z + kLinkMRShift[2]};
        // Arc 7.6 is used by this series alone; passing the CT's frame here would state an
        // alignment that the shift contradicts.
        PutSlicePlane(d, Uid({7, 6}), position, "1\\0\\0\\0\\1\\0", z + kLinkMRShift[2], kLinkMRSpacing, kLinkMRSpacing,
                      kCTPixel);
        d.putAndInsertString(DCM_WindowCenter, "500");
        d.putAndInsertString(DCM_WindowWidth, "1000");
        Save(file, FileFor("MRA", k + 1), mrAxial_, UID_MRImageStorage, sop);
    }
}

// ---- MR: sagittal head ----------------------------------------------------

constexpr int kMRSlices = 20;
constexpr int kMRSize = 256;

// The head is an ellipsoid centred 10 mm above the origin with semi-axes of 70, 90 and 105 mm, and
// rho is the distance from its centre as a fraction of the surface. Shells are tested from outside
// in, so each test relies on the ones before it having returned.
double MRValue(double x, double y, double z) {
    const double rho = std::sqrt(Sq(x / 70) + Sq(y / 90) + Sq((z - 10) / 105));
    if (rho > 1) return 0;
    if (rho > 0.94) return 900;  // scalp fat
    if (rho > 0.88) return 80;   // skull
    // A bright sphere of 8 mm radius to the patient's right. Its centre at x = -22.5 lies exactly
    // in the sixth slice of WriteMR.
    if (Sq(x + 22.5) + Sq(y - 20) + Sq(z - 40) <= 8 * 8) return 1100;
    // Two dark ellipsoids, 9 mm to either side of the midline.
    for (int side : {-1, 1})
        if (Sq((x - side * 9) / 6) + Sq((y + 5) / 25) + Sq((z - 20) / 10) <= 1) return 150;
    return rho <= 0.7 ? 650 : 500;
}

void StudyWriter::WriteMR() {
    const std::string frameOfReference = Uid({4, 2});
    // With 1 mm pixels the outermost centres lie 127.5 mm from the middle of the image.
    const double top = (kMRSize - 1) / 2.0;
    // One dataset and one pixel buffer serve the whole series: each image
    // replaces the values of the last before it is saved.
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    Uint16* pixels = PutMonochrome(d, kMRSize, kMRSize, 16, false, "MONOCHROME2");
    if (!pixels) return;
    for (int k = 0; k < kMRSlices && !Failed(); ++k) {
        // Slices run from the patient's right at -47.5 to the left at 47.5, 5 mm apart.
        const double x = -47.5 + 5.0 * k;
        // Rows run from head to feet, columns from front to back.
        for (int r = 0; r < kMRSize; ++r)
            for (int c = 0; c < kMRSize; ++c)
                pixels[r * kMRSize + c] = static_cast<uint16_t>(
                    std::max(0, static_cast<int>(MRValue(x, c - top, top - r)) + Noise(c, r, 1000 + k, 5)));
        const std::string sop = Uid({3, 2, k + 1});
        PutPatientAndStudy(d);
        PutSeries(d, mr_);
        PutInstance(d, UID_MRImageStorage, sop, k + 1);
        PutMRAcquisition(d, "HEAD");
        // The first pixel is at the front and the top. This must agree with the sampling above,
        // where y is c - top and z is top - r.
        const double position[3] = {x, -top, top};
        // Rows point to the back and columns to the feet. The numbers after the orientation are
        // the location, 4 mm of thickness, 5 mm between centres and 1 mm pixels.
        PutSlicePlane(d, frameOfReference, position, "0\\1\\0\\0\\0\\-1", x, 4, 5, 1);
        d.putAndInsertString(DCM_WindowCenter, "600");
        d.putAndInsertString(DCM_WindowWidth, "1200");
        Save(file, FileFor("MR", k + 1), mr_, UID_MRImageStorage, sop);
    }
}

// ---- CR: chest PA and lateral ----------------------------------------------

constexpr int kCRSize = 1024;

// Thickness-like profile of an ellipse: 1 at its centre, 0 at its edge and outside.
double Profile(double u, double v, double cu, double cv, double au, double av) {
    // The square root gives the path length through an ellipsoid, which is what makes the shapes
    // below shade off towards their edges like an X-ray shadow.
    const double q = Sq((u - cu) / au) + Sq((v - cv) / av);
    return q < 1 ? std::sqrt(1 - q) : 0;
}

// Brightness as if lit by transmitted X-rays (MONOCHROME2 sense); u, v in -1..1.
double ChestPA(double u, double v) {
    const double body = Profile(u, v, 0, 0.05, 0.85, 0.95);
    if (body <= 0) return 80;
    // Tissue starts at the background's 80 on the body's edge, so there is no step there, and
    // reaches 1480 at the body's centre before the organs are added.
    double value = 80 + 1400 * body;
    // The two lungs absorb less than the tissue they replace, so their profiles are subtracted.
    value -= 900 * (Profile(u, v, -0.38, -0.1, 0.27, 0.55) + Profile(u, v, 0.38, -0.1, 0.27, 0.55));
    value += 700 * Profile(u, v, 0.12, 0.3, 0.28, 0.22);  // heart, on the patient's left
    if (std::fabs(u) < 0.07) value += 500;                // spine
    // The fractional part repeats seven times per unit of v, and its first 18% form a rib. Taking
    // the floor also works for the negative values in the upper half. The squared term bends the
    // bands upwards at the sides, and the limit on u keeps them clear of the spine.
    const double rib = (v + 0.35 * u * u) * 7;
    if (rib - std::floor(rib) < 0.18 && std::fabs(u) > 0.1) value += 200;
    return value;
}

// The same scheme as ChestPA with a narrower body and a single lung shadow. Negative u is the
// patient's front, which the orientation written by WriteCR for this view has to match.
double ChestLateral(double u, double v) {
    const double body = Profile(u, v, 0, 0.05, 0.6, 0.95);
    if (body <= 0) return 80;
    double value = 80 + 1600 * body;
    value -= 800 * Profile(u, v, 0.02, -0.1, 0.4, 0.6);
    value += 600 * Profile(u, v, -0.2, 0.3, 0.25, 0.25);  // heart, in front
    if (u > 0.35 && u < 0.5) value += 600;               // spine, behind
    return value;
}

void StudyWriter::WriteCR() {
    // One dataset and one pixel buffer serve the whole series: each image
    // replaces the values of the last before it is saved.
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    Uint16* pixels = PutMonochrome(d, kCRSize, kCRSize, 12, false, "MONOCHROME2");
    if (!pixels) return;
    for (int view = 0; view < 2 && !Failed(); ++view) {
        const bool lateral = view == 1;
        // Replaces the value from PutMonochrome for each view, since both share one dataset.
        d.putAndInsertString(DCM_PhotometricInterpretation, lateral ? "MONOCHROME1" : "MONOCHROME2");
        for (int r = 0; r < kCRSize; ++r) {
            for (int c = 0; c < kCRSize; ++c) {
                // Maps columns 0 to 1023 to about -0.999 to 0.999. The constants are half of
                // kCRSize, and that less 0.5, so they must follow a change of the size.
                const double u = (c - 511.5) / 512, v = (r - 511.5) / 512;
                // Clamping comes before the inversion below, so that 4095 - value also stays
                // within 0 to 4095.
                const int value = std::clamp(
                    static_cast<int>(lateral ? ChestLateral(u, v) : ChestPA(u, v)) + Noise(c, r, 2000 + view, 8), 0,
                    4095);
                // The lateral view is stored inverted, as MONOCHROME1 readers send it.
                pixels[r * kCRSize + c] = static_cast<uint16_t>(lateral ? 4095 - value : value);
            }
        }
        const std::string sop = Uid({3, 3, view + 1});
        PutPatientAndStudy(d);
        PutSeries(d, cr_);
        PutInstance(d, UID_ComputedRadiographyImageStorage, sop, view + 1);
        d.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY");
        d.putAndInsertString(DCM_BodyPartExamined, "CHEST");
        d.putAndInsertString(DCM_ViewPosition, lateral ? "LL" : "PA");
        d.putAndInsertString(DCM_PatientOrientation, lateral ? "P\\F" : "L\\F");
        d.putAndInsertString(DCM_KVP, "120");
        d.putAndInsertString(DCM_ImagerPixelSpacing, "0.4\\0.4");
        d.putAndInsertString(DCM_PixelSpacing, "0.4\\0.4");
        // The window of the lateral view is mirrored like its pixels: 4095 - 2000 = 2095. The
        // width is not affected by the inversion.
        d.putAndInsertString(DCM_WindowCenter, lateral ? "2095" : "2000");
        d.putAndInsertString(DCM_WindowWidth, "3600");
        Save(file, FileFor("CR", view + 1), cr_, UID_ComputedRadiographyImageStorage, sop);
    }
}

// ---- MG: four views --------------------------------------------------------

constexpr int kMGColumns = 1024;
constexpr int kMGRows = 1280;
// The mass is drawn into the left MLO view by WriteMG and marked by WriteCADReport. Both take
// these constants, so the mark follows when the mass is moved. They are pixel positions in that
// view, where the chest wall is on the left edge.
constexpr int kMassColumn = 358;
constexpr int kMassRow = 672;
constexpr int kMassRadius = 40;

struct MammoView {
    const char* laterality;
    bool mlo;
    const char* orientation;
};

// The order is significant. WriteMG numbers its files by it, so the left MLO is MG0004, the name
// WriteCADReport looks up, and that report also pairs the recorded files with this table by
// position. In right views the chest wall is on the right edge, hence the opposite row directions.
constexpr MammoView kMammoViews[] = {
    {"R", false, "P\\L"},
    {"L", false, "A\\R"},
    {"R", true, "P\\FL"},
    {"L", true, "A\\FR"},
};

// A left breast with its chest wall on column 0; u = column / width, v in
// -1..1. The shape and the glandular pattern are separable in u and v, so each
// term is computed once per column and once per row.
struct BreastAxis {
    double shape;  // this axis's share of the ellipse's quadratic form
    double gland;  // this axis's factor of the glandular density
    double wave;   // this axis's factor of its texture
};

// Gives the column's half of each term. The split works because the ellipse is a sum of squares
// and an exponential of a sum is the product of two exponentials; Breast adds the shapes and
// multiplies the glands and waves.
BreastAxis ColumnTerms(double u, bool mlo) {
    return {Sq(u / (mlo ? 0.75 : 0.72)), std::exp(-Sq(u - 0.3) / 0.03), std::sin(40 * u)};
}

// The row's half of the same terms. The MLO breast is taller and its centre lies a little lower,
// at v = 0.1.
BreastAxis RowTerms(double v, bool mlo) {
    const double centre = mlo ? 0.1 : 0;
    return {Sq((v - centre) / (mlo ? 0.7 : 0.62)), std::exp(-Sq(v - centre) / 0.08), std::sin(30 * v)};
}

// Fat brightness by depth: (1 - q)^0.15 for q = the ellipse's form, tabulated.
double FatProfile(double q) {
    // Built on the first call and then kept, so that the power function is not evaluated for each
    // pixel.
    static const std::vector<double> table = [] {
        std::vector<double> t(4097);
        for (size_t i = 0; i < t.size(); ++i) t[i] = std::pow(1 - i / 4096.0, 0.15);
        return t;
    }();
    // q must lie in 0 to 1, which Breast ensures by returning first for larger values. q = 0.5
    // reads entry 2048 and q = 1 reads entry 4096, which is why the table has 4097 entries.
    return table[static_cast<size_t>(q * 4096)];
}

double Breast(double u, double v, const BreastAxis& col, const BreastAxis& row, bool mlo) {
    // The muscle is a wedge, 0.35 of the width at the top and narrowing to nothing at v = 0.2. It
    // is tested before the outline, so it also shows where the breast's ellipse does not reach.
    if (mlo && u < 0.35 - 0.35 * (v + 1) / 1.2) return 2400;  // pectoral muscle
    const double q = col.shape + row.shape;
    if (q > 1) return 60;
    // Ranges from 1200 at the middle of the chest wall down to 300 at the outline; the steep end
    // of the profile keeps the breast bright almost up to the skin.
    double value = 300 + 900 * FatProfile(q);
    // The texture factor varies between 0.2 and 1, so glandular tissue adds brightness and does
    // not remove it.
    value += 700 * col.gland * row.gland * (0.6 + 0.4 * col.wave * row.wave);
    if (q > 0.97) value += 150;  // skin line
    return value;
}

void StudyWriter::WriteMG() {
    int number = 0;
    // One dataset and one pixel buffer serve the whole series: each image
    // replaces the values of the last before it is saved.
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    Uint16* pixels = PutMonochrome(d, kMGRows, kMGColumns, 12, false, "MONOCHROME2");
    if (!pixels) return;
    for (const MammoView& view : kMammoViews) {
        if (Failed()) return;
        ++number;
        const bool right = view.laterality[0] == 'R';
        std::vector<BreastAxis> columns(kMGColumns), rows(kMGRows);
        for (int c = 0; c < kMGColumns; ++c) {
            // The model is a left breast, so a right view is made by counting columns from the
            // other edge. The same mirroring is repeated in the pixel loop and must agree with
            // this one.
            const int fromWall = right ? kMGColumns - 1 - c : c;
            columns[c] = ColumnTerms(fromWall / double(kMGColumns), view.mlo);
        }
        // The rows run from v = -1 at the top to just below 1; the pixel loop uses the same
        // formula for v.
        for (int r = 0; r < kMGRows; ++r) rows[r] = RowTerms((r - kMGRows / 2.0) / (kMGRows / 2.0), view.mlo);
        for (int r = 0; r < kMGRows; ++r) {
            const double v = (r - kMGRows / 2.0) / (kMGRows / 2.0);
            for (int c = 0; c < kMGColumns; ++c) {
                const int fromWall = right ? kMGColumns - 1 - c : c;
                double value = Breast(fromWall / double(kMGColumns), v, columns[c], rows[r], view.mlo);
                // The left MLO is the only view with the mass. Column c can be used directly, as
                // left views are not mirrored.
                if (!right && view.mlo) {
                    const double d2 = Sq(c - kMassColumn) + Sq(r - kMassRow);
                    // Adds 900 at the centre and fades to nothing at the rim: at a squared
                    // distance of 800, half of 1600, it adds 450.
                    if (d2 < kMassRadius * kMassRadius) value += 900 * (1 - d2 / (kMassRadius * kMassRadius));
                }
                pixels[r * kMGColumns + c] =
                    static_cast<uint16_t>(std::clamp(static_cast<int>(value) + Noise(c, r, 3000 + number, 10), 0, 4095));
            }
        }
        const std::string sop = Uid({3, 4, number});
        PutPatientAndStudy(d);
        PutSeries(d, mg_);
        // The class, the presentation intent below and the class passed to Save have to tell the
        // same story: an image ready for display.
        PutInstance(d, UID_DigitalMammographyXRayImageStorageForPresentation, sop, number);
        d.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY");
        d.putAndInsertString(DCM_PresentationIntentType, "FOR PRESENTATION");
        d.putAndInsertString(DCM_BodyPartExamined, "BREAST");
        d.putAndInsertString(DCM_ImageLaterality, view.laterality);
        d.putAndInsertString(DCM_ViewPosition, view.mlo ? "MLO" : "CC");
        d.putAndInsertString(DCM_PatientOrientation, view.orientation);
        d.putAndInsertString(DCM_PositionerType, "MAMMOGRAPHIC");
        d.putAndInsertString(DCM_DetectorType, "DIRECT");
        d.putAndInsertString(DCM_BreastImplantPresent, "NO");
        d.putAndInsertString(DCM_PartialView, "NO");
        d.putAndInsertString(DCM_BurnedInAnnotation, "NO");
        d.putAndInsertString(DCM_KVP, "28");
        d.putAndInsertString(DCM_ImagerPixelSpacing, "0.2\\0.2");
        d.putAndInsertString(DCM_PixelIntensityRelationship, "LIN");
        d.putAndInsertSint16(DCM_PixelIntensityRelationshipSign, 1);
        d.putAndInsertString(DCM_RescaleIntercept, "0");
        d.putAndInsertString(DCM_RescaleSlope, "1");
        d.putAndInsertString(DCM_RescaleType, "US");
        d.putAndInsertString(DCM_PresentationLUTShape, "IDENTITY");
        d.putAndInsertString(DCM_WindowCenter, "1500");
        d.putAndInsertString(DCM_WindowWidth, "3000");
        DcmItem* code = nullptr;
        // On the first image this creates the item, and on later ones it finds the same item
        // again, so the codes are replaced and the sequence keeps one item.
        d.findOrCreateSequenceItem(DCM_ViewCodeSequence, code, 0);
        if (code) {
            // The code pair for MLO and CC is the same one WriteCADReport states for its image
            // library.
            code->putAndInsertString(DCM_CodeValue, view.mlo ? "R-10226" : "R-10242");
            code->putAndInsertString(DCM_CodingSchemeDesignator, "SRT");
            code->putAndInsertString(DCM_CodeMeaning, view.mlo ? "medio-lateral oblique" : "cranio-caudal");
        }
        // Present but empty: no modifier applies to these views.
        d.insertEmptyElement(DCM_ViewModifierCodeSequence);
        d.findOrCreateSequenceItem(DCM_AnatomicRegionSequence, code, 0);
        if (code) {
            code->putAndInsertString(DCM_CodeValue, "T-04000");
            code->putAndInsertString(DCM_CodingSchemeDesignator, "SRT");
            code->putAndInsertString(DCM_CodeMeaning, "Breast");
        }
        Save(file, FileFor("MG", number), mg_, UID_DigitalMammographyXRayImageStorageForPresentation, sop);
    }
}

// ---- Mammography CAD report ------------------------------------------------

void StudyWriter::WriteCADReport() {
    // Makes a structured report about the four mammograms with one finding, the mass. The document
    // tree is built with a cursor: adding an item moves the cursor to it, and the next item goes
    // after or below that position. The goUp calls are therefore part of the structure, and one
    // too many or too few would attach later items to the wrong parent.
    if (Failed()) return;
    const SSampleFile* marked = Find(FileFor("MG", 4));
    if (!marked) return Fail("the CAD report needs the LMLO view");
    DSRDocument doc(DSRTypes::DT_MammographyCadSR);
    doc.setPatientName("QV^Sample");
    doc.setPatientID("QV-SAMPLE-0001");
    doc.setPatientBirthDate("19700101");
    doc.setPatientSex("O");
    doc.setStudyDate(kStudyDate);
    doc.setStudyTime(kStudyTime);
    doc.setStudyID("1");
    doc.setAccessionNumber("QVS0001");
    doc.setStudyDescription("Synthetic sample study");
    doc.setSeriesDescription(sr_.description);
    doc.setSeriesNumber(std::to_string(sr_.number).c_str());
    doc.setInstanceNumber("1");
    doc.setManufacturer("qvstation sample maker");
    doc.setContentDate(kStudyDate);
    doc.setContentTime(kStudyTime);
    // Joins the report to the existing study. The series and instance UIDs generated here are
    // temporary and are replaced after the document is written to the dataset.
    doc.createNewSeriesInStudy(studyUid_.c_str());

    DSRDocumentTree& tree = doc.getTree();
    using T = DSRTypes;
    tree.addContentItem(T::RT_isRoot, T::VT_Container);
    // The title and the template number identify the kind of report to a reader that follows the
    // mammography CAD template.
    tree.getCurrentContentItem().setConceptName(DSRCodedEntryValue("111036", "DCM", "Mammography CAD Report"));
    tree.getCurrentContentItem().setTemplateIdentification("4000", "DCMR");

    // The image library: every view the algorithm looked at, with its view and side.
    tree.addChildContentItem(T::RT_contains, T::VT_Container, DSRCodedEntryValue("111028", "DCM", "Image Library"));
    // The first image has to go below the library container and the others after their
    // predecessor, so the loop must know which case it is in.
    bool first = true;
    size_t viewIndex = 0;
    for (const SSampleFile& f : out_.files) {
        // Pairs the n-th MG file with the n-th entry of kMammoViews, which holds because WriteMG
        // saves in that order. The bound on the index protects the table if more MG files were
        // recorded.
        if (f.modality != "MG" || viewIndex >= std::size(kMammoViews)) continue;
        if (first)
            tree.addContentItem(T::RT_contains, T::VT_Image, T::AM_belowCurrent);
        else
            tree.addContentItem(T::RT_contains, T::VT_Image, T::AM_afterCurrent);
        first = false;
        tree.getCurrentContentItem().setImageReference(DSRImageReferenceValue(f.sopClassUID, f.sopInstanceUID));
        const MammoView& view = kMammoViews[viewIndex++];
        // The view goes below the image and the side after the view, so one goUp returns the
        // cursor to the image, ready for the next one.
        tree.addChildContentItem(T::RT_hasAcqContext, T::VT_Code, DSRCodedEntryValue("111031", "DCM", "Image View"));
        tree.getCurrentContentItem().setCodeValue(
            view.mlo ? DSRCodedEntryValue("R-10226", "SRT", "medio-lateral oblique")
                     : DSRCodedEntryValue("R-10242", "SRT", "cranio-caudal"));
        tree.addContentItem(T::RT_hasAcqContext, T::VT_Code, DSRCodedEntryValue("111027", "DCM", "Image Laterality"));
        tree.getCurrentContentItem().setCodeValue(view.laterality[0] == 'R'
                                                      ? DSRCodedEntryValue("G-A100", "SRT", "Right")
                                                      : DSRCodedEntryValue("G-A101", "SRT", "Left"));
        tree.goUp();
        // Instances that a report refers to must also be listed as evidence. The image of the
        // finding below is one of these, so it needs no entry of its own.
        doc.getCurrentRequestedProcedureEvidence().addItem(studyUid_, f.seriesInstanceUID, f.sopClassUID,
                                                           f.sopInstanceUID);
    }
    // Moves from the last image to the library container, so the summary becomes its sibling. The
    // lookup at the start found an MG file, so at least one image was added.
    tree.goUp();

    tree.addContentItem(T::RT_contains, T::VT_Code,
                        DSRCodedEntryValue("111017", "DCM", "CAD Processing and Findings Summary"));
    tree.getCurrentContentItem().setCodeValue(
        DSRCodedEntryValue("111242", "DCM", "All algorithms succeeded; with findings"));
    // The finding hangs below the summary, and its properties, the centre and the probability,
    // hang below the finding.
    tree.addChildContentItem(T::RT_inferredFrom, T::VT_Code, DSRCodedEntryValue("111059", "DCM", "Single Image Finding"));
    tree.getCurrentContentItem().setCodeValue(DSRCodedEntryValue("F-01796", "SRT", "Mass"));
    tree.addChildContentItem(T::RT_hasProperties, T::VT_SCoord, DSRCodedEntryValue("111010", "DCM", "Center"));
    // Marks the point 358.5, 672.5, which is the middle of the pixel at kMassColumn and kMassRow.
    DSRSpatialCoordinatesValue center(T::GT_Point);
    // Image coordinates put the top left corner of the first pixel at 0,0.
    center.getGraphicDataList().addItem(kMassColumn + 0.5f, kMassRow + 0.5f);
    tree.getCurrentContentItem().setSpatialCoordinates(center);
    // Tells which image the point lies in; without it the coordinates would have no meaning.
    tree.addContentItem(T::RT_selectedFrom, T::VT_Image, T::AM_belowCurrent);
    tree.getCurrentContentItem().setImageReference(
        DSRImageReferenceValue(marked->sopClassUID, marked->sopInstanceUID));
    // Back to the point, so that the probability becomes the second property of the finding
    // instead of a part of the point.
    tree.goUp();
    tree.addContentItem(T::RT_hasProperties, T::VT_Num,
                        DSRCodedEntryValue("111047", "DCM", "Probability of cancer"));
    tree.getCurrentContentItem().setNumericValue(
        DSRNumericMeasurementValue("80", DSRCodedEntryValue("%", "UCUM", "percent")));
    // Sets the completion flag and must come before the document is written.
    doc.completeDocument();

    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    OFCondition status = doc.write(d);
    if (status.bad()) return Fail(std::string("cannot make the CAD report: ") + status.text());
    // The toolkit stamps new UIDs and the creation time; keep the sample's own.
    const std::string sop = Uid({3, 5, 1});
    // These replacements must follow doc.write, which puts the toolkit's values into the dataset.
    // Save then builds the meta header from the corrected instance UID.
    d.putAndInsertString(DCM_SOPInstanceUID, sop.c_str());
    d.putAndInsertString(DCM_SeriesInstanceUID, sr_.uid.c_str());
    d.putAndInsertString(DCM_InstanceCreationDate, kStudyDate);
    d.putAndInsertString(DCM_InstanceCreationTime, kStudyTime);
    d.putAndInsertString(DCM_SeriesDate, kStudyDate);
    d.putAndInsertString(DCM_SeriesTime, kStudyTime);
    Save(file, "DICOM/SR/SR0001", sr_, UID_MammographyCADSRStorage, sop);
}

// ---- Presentation state ----------------------------------------------------

constexpr int kPresentedSlice = 20;  // instance number; z = +2.5, through the nodule

// Describes how to show one CT slice: lung window, whole image, and the nodule marked with a label
// and a circle. It holds no pixels, only references, so the slice has to be written first and its
// UIDs are taken from the file list.
void StudyWriter::WritePresentationState() {
    if (Failed()) return;
    const SSampleFile* slice = Find(FileFor("CT", kPresentedSlice));
    if (!slice) return Fail("the presentation state needs its CT slice");
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    const std::string sop = Uid({3, 6, 1});
    PutPatientAndStudy(d);
    PutSeries(d, pr_);
    // Sets the identity by hand instead of through PutInstance, because a presentation state
    // carries a creation date and time of its own kind.
    d.putAndInsertString(DCM_SOPClassUID, UID_GrayscaleSoftcopyPresentationStateStorage);
    d.putAndInsertString(DCM_SOPInstanceUID, sop.c_str());
    d.putAndInsertString(DCM_InstanceNumber, "1");
    d.putAndInsertString(DCM_ContentLabel, "LUNG_NODULE");
    d.putAndInsertString(DCM_ContentDescription, "Lung window with the nodule marked");
    d.putAndInsertString(DCM_PresentationCreationDate, kStudyDate);
    d.putAndInsertString(DCM_PresentationCreationTime, kStudyTime);
    d.putAndInsertString(DCM_ContentCreatorName, "QV^Sample^Reader");

    DcmItem* series = nullptr;
    DcmItem* image = nullptr;
    // References are nested: the series item names the series, and the image item inside it names
    // the slice.
    d.findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, series, 0);
    if (!series) return Fail("cannot make the presentation state");
    series->putAndInsertString(DCM_SeriesInstanceUID, slice->seriesInstanceUID.c_str());
    series->findOrCreateSequenceItem(DCM_ReferencedImageSequence, image, 0);
    image->putAndInsertString(DCM_ReferencedSOPClassUID, slice->sopClassUID.c_str());
    image->putAndInsertString(DCM_ReferencedSOPInstanceUID, slice->sopInstanceUID.c_str());

    DcmItem* area = nullptr;
    d.findOrCreateSequenceItem(DCM_DisplayedAreaSelectionSequence, area, 0);
    // Corners are column and row counted from 1, so this covers the whole 256 by 256 slice. It and
    // the 1.5 mm spacing below must match the matrix and pixel size of the sample's CT.
    area->putAndInsertString(DCM_DisplayedAreaTopLeftHandCorner, "1\\1");
    area->putAndInsertString(DCM_DisplayedAreaBottomRightHandCorner, "256\\256");
    area->putAndInsertString(DCM_PresentationSizeMode, "SCALE TO FIT");
    area->putAndInsertString(DCM_PresentationPixelSpacing, "1.5\\1.5");

    // Repeats the CT's own rescale values, so that the window below is in Hounsfield units.
    d.putAndInsertString(DCM_RescaleIntercept, "-1024");
    d.putAndInsertString(DCM_RescaleSlope, "1");
    d.putAndInsertString(DCM_RescaleType, "HU");
    DcmItem* voi = nullptr;
    d.findOrCreateSequenceItem(DCM_SoftcopyVOILUTSequence, voi, 0);
    // The same lung window the CT offers as its second choice.
    voi->putAndInsertString(DCM_WindowCenter, "-600");
    voi->putAndInsertString(DCM_WindowWidth, "1500");
    voi->putAndInsertString(DCM_WindowCenterWidthExplanation, "LUNG");
    d.putAndInsertString(DCM_PresentationLUTShape, "IDENTITY");
    d.putAndInsertUint16(DCM_ImageRotation, 0);
    d.putAndInsertString(DCM_ImageHorizontalFlip, "N");

    DcmItem* layer = nullptr;
    d.findOrCreateSequenceItem(DCM_GraphicLayerSequence, layer, 0);
    // The annotation below names this layer, and the two names must be equal for the graphics to
    // be placed on it.
    layer->putAndInsertString(DCM_GraphicLayer, "FINDINGS");
    layer->putAndInsertString(DCM_GraphicLayerOrder, "1");
    layer->putAndInsertString(DCM_GraphicLayerDescription, "Reader's findings");

    // The nodule's centre in image coordinates (top left corner of the first pixel at 0,0).
    const float nx = static_cast<float>((-75 - kCTOrigin) / kCTPixel + 0.5);
    const float ny = static_cast<float>((-20 - kCTOrigin) / kCTPixel + 0.5);
    const float radius = static_cast<float>(10 / kCTPixel);
    DcmItem* annotation = nullptr;
    d.findOrCreateSequenceItem(DCM_GraphicAnnotationSequence, annotation, 0);
    annotation->putAndInsertString(DCM_GraphicLayer, "FINDINGS");
    DcmItem* text = nullptr;
    annotation->findOrCreateSequenceItem(DCM_TextObjectSequence, text, 0);
    text->putAndInsertString(DCM_UnformattedTextValue, "Nodule");
    text->putAndInsertString(DCM_BoundingBoxAnnotationUnits, "PIXEL");
    // Left, top, right and bottom of the label, up and to the right of the nodule: about 98, 74.67
    // to 148, 89.67. The two corners are written from the two halves of the array.
    const Float32 box[] = {nx + 20, ny - 40, nx + 70, ny - 25};
    text->putAndInsertFloat32Array(DCM_BoundingBoxTopLeftHandCorner, box, 2);
    text->putAndInsertFloat32Array(DCM_BoundingBoxBottomRightHandCorner, box + 2, 2);
    text->putAndInsertString(DCM_BoundingBoxTextHorizontalJustification, "LEFT");
    text->putAndInsertString(DCM_AnchorPointAnnotationUnits, "PIXEL");
    const Float32 anchor[] = {nx, ny};
    text->putAndInsertFloat32Array(DCM_AnchorPoint, anchor, 2);
    text->putAndInsertString(DCM_AnchorPointVisibility, "Y");
    DcmItem* circle = nullptr;
    annotation->findOrCreateSequenceItem(DCM_GraphicObjectSequence, circle, 0);
    circle->putAndInsertString(DCM_GraphicAnnotationUnits, "PIXEL");
    circle->putAndInsertUint16(DCM_GraphicDimensions, 2);
    circle->putAndInsertUint16(DCM_NumberOfGraphicPoints, 2);
    // A circle is given by its centre and one point on its rim, which makes two points of two
    // values. The full radius is drawn, though the slice 2.5 mm off centre cuts the sphere at
    // about 9.7 mm.
    const Float32 points[] = {nx, ny, nx + radius, ny};
    circle->putAndInsertFloat32Array(DCM_GraphicData, points, 4);
    circle->putAndInsertString(DCM_GraphicType, "CIRCLE");
    circle->putAndInsertString(DCM_GraphicFilled, "N");

    Save(file, "DICOM/PR/PR0001", pr_, UID_GrayscaleSoftcopyPresentationStateStorage, sop);
}

// ---- US: colour flow ---------------------------------------------------------

constexpr int kUSRows = 240;
constexpr int kUSColumns = 320;

// A sector scan: apex at the top centre, 60 degrees either side, 220 pixels
// deep. Speckle grey inside; a vessel crossing it carries flow drawn red
// (towards the probe) in the first image and blue (away) in the second.
void StudyWriter::WriteUS() {
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    PutBytePixels(d, 3, "RGB", kUSRows, kUSColumns);
    std::vector<Uint8> rgb(size_t(kUSRows) * kUSColumns * 3);
    for (int image = 0; image < 2 && !Failed(); ++image) {
        for (int r = 0; r < kUSRows; ++r) {
            for (int c = 0; c < kUSColumns; ++c) {
                // The apex is at column 159.5 and row 8; dy grows with depth.
                const double dx = c - (kUSColumns - 1) / 2.0, dy = r - 8.0;
                const double depth = std::sqrt(dx * dx + dy * dy);
                // At 60 degrees the sideways offset is depth times the sine of 60 degrees, so the
                // third test bounds the angle and the second one the depth.
                const bool inSector = dy >= 0 && depth <= 220 && std::fabs(dx) <= depth * std::sin(M_PI / 3);
                int grey = 0;
                if (inSector)
                    grey = std::clamp(static_cast<int>(70 + 60 * std::exp(-Sq((depth - 120) / 70))) +
                                          Noise(c, r, 4000 + image, 25),
                                      0, 255);
                Uint8* px = &rgb[(size_t(r) * kUSColumns + c) * 3];
                px[0] = px[1] = px[2] = static_cast<Uint8>(grey);
                // The vessel: a band 14 pixels wide along a line across the sector.
                const double across = std::fabs(0.35 * dx - dy + 130) / std::sqrt(1 + 0.35 * 0.35);
                if (inSector && across <= 7) {
                    // Flow is fastest in the middle and zero at the wall: 255 at the centre and
                    // 191 halfway out.
                    const int flow = static_cast<int>(255 * (1 - Sq(across / 7)));
                    // Taking the larger of flow and grey keeps the speckle visible near the walls,
                    // where the flow fades out.
                    if (image == 0)
                        px[0] = static_cast<Uint8>(std::max(flow, grey)), px[1] = px[2] = static_cast<Uint8>(grey / 3);
                    else
                        px[2] = static_cast<Uint8>(std::max(flow, grey)), px[0] = px[1] = static_cast<Uint8>(grey / 3);
                }
            }
        }
        // The dataset takes a copy of the samples and replaces those of the first image, so the
        // vector can be filled again for the second.
        if (d.putAndInsertUint8Array(DCM_PixelData, rgb.data(), static_cast<unsigned long>(rgb.size())).bad())
            return Fail("no memory for a colour image");
        const std::string sop = Uid({3, 7, image + 1});
        PutPatientAndStudy(d);
        PutSeries(d, us_);
        PutInstance(d, UID_UltrasoundImageStorage, sop, image + 1);
        d.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\ABDOMINAL");
        d.putAndInsertString(DCM_BodyPartExamined, "ABDOMEN");
        d.putAndInsertString(DCM_PatientOrientation, "");
        Save(file, FileFor("US", image + 1), us_, UID_UltrasoundImageStorage, sop);
    }
}

// ---- XA: multi-frame contrast run -------------------------------------------

constexpr int kXASize = 256;
constexpr int kXAFrames = 24;

// A vessel tree on a soft background; contrast fills it from the top down,
// one more twenty-fourth of its length each frame (darker where filled, as
// X-ray images show iodine).
void StudyWriter::WriteXA() {
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    PutBytePixels(d, 1, "MONOCHROME2", kXASize, kXASize);
    // Holds the frames one after another in a single element, which is how a multi-frame image
    // stores them.
    std::vector<Uint8> frames(size_t(kXASize) * kXASize * kXAFrames);
    for (int f = 0; f < kXAFrames; ++f) {
        // The first frame is filled down to row 10.67 and the last one to 256, beyond the final
        // row, so the run ends with the whole tree filled.
        const double filledTo = (f + 1) * double(kXASize) / kXAFrames;  // rows reached by contrast
        for (int r = 0; r < kXASize; ++r) {
            for (int c = 0; c < kXASize; ++c) {
                const double u = c - 128.0, v = r - 128.0;
                // The background is 180 near the corners and darkens smoothly by up to 40 towards
                // the middle.
                int value = 180 - static_cast<int>(40 * std::exp(-(u * u + v * v) / (2 * 90.0 * 90.0)));
                // The trunk runs down the middle and bends; two branches leave it.
                const double trunk = std::fabs(c - (128 + 30 * std::sin(r / 60.0)));
                const double left = std::fabs((c - 128) + 0.8 * (r - 100)), right = std::fabs((c - 128) - 0.7 * (r - 150));
                const bool inVessel = trunk <= 6 || (r > 100 && left <= 4) || (r > 150 && right <= 4);
                // At the darkest spot this leaves 180 - 40 - 110 = 30, which is still above black
                // after 4 of noise.
                if (inVessel && r <= filledTo) value -= 110;
                frames[(size_t(f) * kXASize + r) * kXASize + c] =
                    static_cast<Uint8>(std::clamp(value + Noise(c, r, 5000 + f, 4), 0, 255));
            }
        }
    }
    if (d.putAndInsertUint8Array(DCM_PixelData, frames.data(), static_cast<unsigned long>(frames.size())).bad())
        return Fail("no memory for a multi-frame image");
    const std::string sop = Uid({3, 8, 1});
    PutPatientAndStudy(d);
    PutSeries(d, xa_);
    PutInstance(d, UID_XRayAngiographicImageStorage, sop, 1);
    d.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\SINGLE PLANE");
    d.putAndInsertString(DCM_NumberOfFrames, std::to_string(kXAFrames).c_str());
    // Tells the reader that the frames are a time series and that the frame time element gives
    // their spacing.
    d.putAndInsertTagKey(DCM_FrameIncrementPointer, DCM_FrameTime);
    // In milliseconds: 83.333 is one twelfth of a second, in step with the two rates of 12 below,
    // so 24 frames last 2 seconds.
    d.putAndInsertString(DCM_FrameTime, "83.333");
    d.putAndInsertString(DCM_CineRate, "12");
    d.putAndInsertString(DCM_RecommendedDisplayFrameRate, "12");
    d.putAndInsertString(DCM_BodyPartExamined, "HEART");
    d.putAndInsertString(DCM_PositionerPrimaryAngle, "30");
    d.putAndInsertString(DCM_PositionerSecondaryAngle, "0");
    d.putAndInsertString(DCM_KVP, "80");
    d.putAndInsertString(DCM_ImagerPixelSpacing, "0.3\\0.3");
    d.putAndInsertString(DCM_WindowCenter, "128");
    d.putAndInsertString(DCM_WindowWidth, "256");
    Save(file, FileFor("XA", 1), xa_, UID_XRayAngiographicImageStorage, sop);
}

// ---- DICOMDIR --------------------------------------------------------------

void StudyWriter::WriteDicomDir() {
    if (Failed()) return;
    const std::string path = (root_ / "DICOMDIR").string();
    DicomDirInterface dir;
    // Without this the toolkit would keep a backup of a DICOMDIR that is being replaced.
    dir.disableBackupMode();
    OFCondition status = dir.createNewDicomDir(DicomDirInterface::AP_GeneralPurpose, path.c_str(), "QV_SAMPLE");
    // The status in the loop condition stops at the first file that cannot be added, and its error
    // is the one reported below.
    for (size_t i = 0; i < out_.files.size() && status.good(); ++i)
        status = dir.addDicomFile(out_.files[i].path.c_str(), root_.c_str());
    if (status.good()) status = dir.writeDicomDir();
    if (status.bad()) return Fail("cannot write " + path + ": " + status.text());

    // The toolkit gives the DICOMDIR a new instance UID each time; keep ours.
    DcmDicomDir written(path.c_str());
    DcmMetaInfo* meta = written.getDirFileFormat().getMetaInfo();
    if (!meta) return Fail("cannot reread " + path);
    // A DICOMDIR has its instance UID in the meta header, so the header is the one place to
    // change. A variant uses an arc of its own, since two file sets must not share the UID.
    meta->putAndInsertString(DCM_MediaStorageSOPInstanceUID, (variant_ ? Uid({6, variant_, 5}) : Uid({5})).c_str());
    status = written.write(EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_withoutGL);
    if (status.bad()) return Fail("cannot rewrite " + path + ": " + status.text());
}

// Creates the output folder if needed; false with the reason in `out`.
bool MakeFolder(const std::string& folder, SSampleStudy& out) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) out.error = "cannot create " + folder + ": " + ec.message();
    return !ec;
}

}  // namespace

// The presentation state needs a CT slice and the CAD report the mammograms, so both follow their
// images, and the DICOMDIR comes last. No check is needed between the calls: once one fails, the
// later ones write nothing. Files saved before the failure stay on disk and in the returned list,
// so callers should look at the error first.
SSampleStudy WriteSampleStudy(const std::string& folder) {
    SSampleStudy out;
    if (!MakeFolder(folder, out)) return out;
    StudyWriter writer(folder, out);
    writer.WriteCT();
    writer.WriteMR();
    writer.WriteCR();
    writer.WriteMG();
    writer.WriteCADReport();
    writer.WritePresentationState();
    writer.WriteUS();
    writer.WriteXA();
    writer.WriteDicomDir();
    return out;
}

// Variant 0 is refused because it stands for the sample study itself. The upper limits of 9999
// keep file names at four digits and the accession number within its length. UIDs depend on the
// variant but not on the slice count or matrix, so studies that are to be kept side by side need
// different variants.
SSampleStudy WriteSampleCT(const std::string& folder, int slices, int variant, int matrix) {
    SSampleStudy out;
    if (slices < 1 || slices > 9999) {
        out.error = "a CT of " + std::to_string(slices) + " slices cannot be made (1 to 9999)";
        return out;
    }
    if (variant < 1 || variant > 9999) {
        out.error = "a CT of variant " + std::to_string(variant) + " cannot be made (1 to 9999)";
        return out;
    }
    if (matrix < 16 || matrix > 1024) {
        out.error = "a CT of " + std::to_string(matrix) + " x " + std::to_string(matrix) +
                    " pixels cannot be made (16 to 1024)";
        return out;
    }
    if (!MakeFolder(folder, out)) return out;
    StudyWriter writer(folder, out, variant, slices, matrix);
    writer.WriteCT();
    writer.WriteDicomDir();
    return out;
}

// Uses variant 0, so the files carry the sample's study UID and join that study when loaded with
// it. Their folders differ from the sample's, so the same root can be used for both. No DICOMDIR
// is written here, and one already in the folder is left as it is.
SSampleStudy WriteSampleLinkSeries(const std::string& folder) {
    SSampleStudy out;
    if (!MakeFolder(folder, out)) return out;
    StudyWriter writer(folder, out);
    writer.WriteCTReconstruction();
    writer.WriteCTScout();
    writer.WriteAxialMR();
    return out;
}
