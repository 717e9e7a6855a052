#pragma once
// The flat record one received DICOM object is parsed into before it becomes
// part of the study model. The import owns one record per object, the tag
// parser listener fills it element by element, the transfer pump and the
// study model read it, and the import clears it again.
//
// Texts read from the object are std::optional<std::string>: a missing
// element leaves the field empty (nullopt), an element without value gives
// an empty string; readers tell the two apart. Values that the object holds
// as arrays (actual bits used, slice vector, pixel ranges) are copied, so the
// record stays valid after the dataset is gone.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using OptText = std::optional<std::string>;

class CQVCacheObject;
class IPackageStore;

// One window of (0028,1050)/(0028,1051)/(0028,1055).
struct CWEInfo {
    double center = 0.0;
    double width = 0.0;
    OptText explanation;
};

// One modality or VOI look-up table as the LUT item reader fills it.
struct LUTInfo {
    int32_t entryCount = 0;    // descriptor value 1; a stored 0 reads as 65536
    int32_t firstMapped = 0;   // descriptor value 2
    int32_t bitsPerEntry = 0;  // descriptor value 3
    OptText explanation;       // (0028,3003)
    OptText lutType;           // (0028,3004)
    // entryCount bytes for 8 bits or fewer, entryCount 16-bit words (host
    // order) for 9 to 16 bits.
    std::vector<uint8_t> data;
    // Set by the reader when an element of the item could not be read.
    bool readFailed = false;

    // Kept only when the whole item was read, it has entries and its table.
    bool IsUsable() const { return !readFailed && entryCount > 0 && !data.empty(); }
};

// One overlay plane, by group 6000 + 2 × plane.
struct OverlayInfo {
    int32_t group = 0x6000;
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t originRow = 1;
    int32_t originColumn = 1;
    int32_t type = 'G';
    OptText compression;
    std::vector<uint8_t> data;
    int32_t dataLength = 0;  // == data.size() once data is set
};

// One item of (0018,6011) Sequence of Ultrasound Regions.
struct UltrasoundRegionInfo {
    enum : uint32_t {
        kMinX0 = 0x1,
        kMinY0 = 0x2,
        kMaxX1 = 0x4,
        kMaxY1 = 0x8,
        kReferencePixelX0 = 0x10,
        kReferencePixelY0 = 0x20,
        kPhysicalUnitsX = 0x40,
        kPhysicalUnitsY = 0x80,
        kReferencePhysicalX = 0x100,
        kReferencePhysicalY = 0x200,
        kPhysicalDeltaX = 0x400,
        kPhysicalDeltaY = 0x800,
        kAllFields = 0xFFF,
    };
    uint32_t readFlags = 0;
    uint32_t regionLocationMinX0 = 0;
    uint32_t regionLocationMinY0 = 0;
    uint32_t regionLocationMaxX1 = 0;
    uint32_t regionLocationMaxY1 = 0;
    int32_t referencePixelX0 = 0;
    int32_t referencePixelY0 = 0;
    uint16_t physicalUnitsXDirection = 0;
    uint16_t physicalUnitsYDirection = 0;
    double referencePixelPhysicalValueX = 0.0;
    double referencePixelPhysicalValueY = 0.0;
    double physicalDeltaX = 0.0;
    double physicalDeltaY = 0.0;
};

struct ReferencedImagePair {
    OptText referencedSopClassUid;
    OptText referencedSopInstanceUid;
};

struct UsedFiducial {
    OptText referencedSopClassUid;
    OptText referencedSopInstanceUid;
    OptText fiducialUid;
};

struct MatrixRegistration {
    OptText matrixType;
    std::array<double, 16> matrix{};  // 4 × 4, row order
};

struct SDeformationGrid {
    std::array<double, 3> imagePosition{};
    std::array<double, 6> imageOrientation{};
    std::array<double, 3> gridResolution{};
    std::array<int32_t, 3> gridDimensions{};
    // x × y × z × 3 values; empty unless every value was read.
    std::vector<double> vectorGridData;
};

// Referenced images (kind 0) or one rigid (1) or deformable (2) registration.
struct SpatialRegistrationInfo {
    enum Kind : int32_t { kReferencedImages = 0, kRigid = 1, kDeformable = 2 };
    int32_t kind = kReferencedImages;
    OptText frameOfReferenceUid;
    std::vector<ReferencedImagePair> referencedImages;
    std::vector<UsedFiducial> usedFiducials;
    std::vector<MatrixRegistration> matrixRegistrations;
    std::unique_ptr<MatrixRegistration> preDeformationMatrixRegistration;
    std::unique_ptr<MatrixRegistration> postDeformationMatrixRegistration;
    std::unique_ptr<SDeformationGrid> deformationGrid;
};

// A link of an object the viewer derived to one of its source images.
struct SEnhancedROIData {
    int32_t kind = 1;
    std::string linkTypeName;  // name of a registered CLinkedImageType
    std::string sourceSopInstanceUid;
    int32_t referencedFrameNumber = -1;
};

// A note of a study information object, texts already laid out for display.
struct SQVNote {
    std::string date;
    std::string time;
    std::string author;
    std::string text;
};

// Object-level or per-frame geometry and display values.
struct FrameInfo {
    enum : uint32_t {
        kWindowCenters = 0x1,
        kWindowWidths = 0x2,
        kWindowExplanations = 0x4,
        kVoiLutFunction = 0x8,
        kRescaleSlope = 0x10,
        kRescaleIntercept = 0x20,
        kModalityLut = 0x40,
        kVoiLuts = 0x80,
        kPatientOrientation = 0x100,
        kImagePosition = 0x200,
        kImageOrientation = 0x400,
        kPixelSpacing = 0x1000,
        kSliceThickness = 0x2000,
        kSpacingBetweenSlices = 0x4000,
    };
    uint32_t validFields = 0;
    uint32_t windowCenterCount = 0;
    uint32_t windowWidthCount = 0;
    uint32_t windowExplanationCount = 0;
    std::vector<CWEInfo> windows;
    double rescaleIntercept = 0.0;
    double rescaleSlope = 1.0;
    std::unique_ptr<LUTInfo> modalityLut;
    std::vector<LUTInfo> voiLuts;
    OptText voiLutFunction;
    std::array<char, 4> orientationRow{};     // at most 3 characters, NUL-filled
    std::array<char, 4> orientationColumn{};  // likewise
    std::array<double, 3> position{};
    std::array<double, 6> orientation{};
    double pixelSpacingX = 0.0;  // column spacing: second value of (0028,0030)
    double pixelSpacingY = 0.0;  // row spacing: first value
    double imagerPixelSpacingX = 0.0;
    double imagerPixelSpacingY = 0.0;
    double nominalPixelSpacingX = 0.0;
    double nominalPixelSpacingY = 0.0;
    double magnification = 0.0;
    double sliceThickness = 0.0;
    double spacingBetweenSlices = 0.0;
};

// The transfer pump's values that PrepareObjectImport copies into a record.
struct DicomObjectPumpValues {
    std::string cacheKey;
    std::string serverScheme;
    std::string serverHost;
    uint16_t serverPort = 0;
    std::string serverPath;
    std::string modalityOverride;
    std::string radiologists;
    std::string transcriptionists;
    bool changed = false;
};

struct DicomObjectInfo {
    // Study-level values of the pump.
    std::string cacheKey;
    std::string serverScheme;
    std::string serverHost;
    uint16_t serverPort = 0;
    std::string serverPath;

    // Per-frame data objects of the image process's package memory, opaque
    // here: frameCount entries each once set by the import.
    uint32_t hasFrameObjects = 0;
    std::vector<std::shared_ptr<void>> frameObjects;
    std::vector<int32_t> frameObjectValues;
    std::vector<std::shared_ptr<void>> frameSecondObjects;
    std::vector<int32_t> frameSecondValues;
    uint32_t hasDocumentObject = 0;
    std::shared_ptr<CQVCacheObject> documentObject;
    int32_t documentValue = 0;
    // The pump's package store that holds the frames (null: the heap); its
    // frames are then marked in frameObjects but handed over by the pump.
    std::shared_ptr<IPackageStore> packageStore;

    // Pixel description.
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsAllocated = 0;
    uint16_t bitsStored = 0;
    uint16_t highBit = 0;
    uint16_t pixelRepresentation = 0;
    uint16_t planarConfiguration = 0;
    uint16_t largestPixelValue = 0;
    // Private values of the viewer's block, copied out of the dataset.
    std::optional<std::vector<uint16_t>> actualBitsUsed;
    std::optional<std::vector<int32_t>> minPixelValue;
    std::optional<std::vector<int32_t>> maxPixelValue;
    // Whole BestWindow value: ten values per frame of the first histogram,
    // then ten per frame of the second. First/Second are offsets into the
    // text (Second: just behind the frameCount × 10-th backslash).
    OptText bestWindowText;
    std::optional<size_t> bestWindowFirst;
    std::optional<size_t> bestWindowSecond;
    OptText bestLevelText;
    std::optional<size_t> bestLevelFirst;
    std::optional<size_t> bestLevelSecond;
    uint32_t lossyCompressed = 0;
    int32_t pixelPaddingValue = 0x7FFFFFFF;       // 0x7FFFFFFF when absent
    int32_t pixelPaddingRangeLimit = 0x7FFFFFFF;  // likewise
    enum PhotometricKind : int32_t {
        kPhotometricUnknown = -1,
        kPhotometricRGB = 0,
        kPhotometricMonochrome = 1,
        kPhotometricPalette = 2,
        kPhotometricYBRFull = 6,
    };
    int32_t photometricKind = kPhotometricUnknown;
    OptText photometricText;
    uint32_t inverted = 0;
    // Number of frames, checked against the frames present (one count for
    // every reader).
    uint32_t frameCount = 1;
    uint16_t numberOfSlices = 1;
    std::optional<std::vector<uint16_t>> sliceVector;
    FrameInfo frame;
    // Created when (0028,0008) is read: frameCount entries. nullopt when the
    // object has no Number of Frames (readers then use `frame`).
    std::optional<std::vector<FrameInfo>> frames;

    // Identification.
    OptText frameOfReferenceUid;
    OptText seriesInstanceUid;
    OptText seriesDescription;
    OptText seriesNumber;
    OptText instanceNumber;
    OptText imageType;
    OptText modality;
    enum PresentationIntent : uint32_t { kIntentUnknown = 0, kForPresentation = 1, kForProcessing = 2 };
    uint32_t presentationIntent = kIntentUnknown;
    OptText sopInstanceUid;
    OptText sopClassUid;
    std::vector<std::string> referencedInstanceUids;
    std::vector<std::string> referencedClassUids;
    std::string studyInstanceUid;
    OptText patientName;
    OptText studyDate;
    OptText studyTime;
    OptText seriesDate;
    OptText seriesTime;
    OptText contentDate;
    OptText contentTime;
    OptText patientId;
    OptText patientBirthDate;
    OptText patientSex;
    OptText institutionName;
    OptText referringPhysicianName;
    OptText accessionNumber;
    OptText studyDescription;
    OptText bodyPartExamined;
    OptText anatomicRegionMeaning;
    OptText studyId;
    OptText interpretationAuthor;
    OptText patientPosition;
    OptText patientOrientationCode;
    OptText patientOrientationModifierCode;
    OptText patientGantryRelationshipCode;
    uint8_t changed = 0;
    uint8_t deferred = 0;

    std::vector<UltrasoundRegionInfo> ultrasoundRegions;
    std::vector<OverlayInfo> overlays;
    std::vector<SpatialRegistrationInfo> registrations;
    // Frame numbers of the private PixeldataReference element, as texts.
    uint32_t frameNumberCount = 0;
    std::vector<std::string> frameNumbers;
    int32_t objectKind = -1;  // 5 when PixeldataReference was read

    // Values of the pump and of the import that the study model reads.
    std::string modalityOverride;
    std::string radiologists;
    std::string transcriptionists;
    std::string primaryKey;
    std::string secondKey;
    // The record only announces its study (a collaboration peer's report
    // panel); the document lists such a study first until its objects come.
    bool placeholder = false;
    OptText proposedStudyInstanceUid;
    std::string attachmentName;
    // The image made from the record takes these over (moves them out).
    std::vector<SEnhancedROIData> sourceImageLinks;
    std::vector<SQVNote> notes;
    std::string serverBase;
};

// Resets a frame record to a new one: no windows, no LUTs, rescale slope 1.
void FreeFrameInfo(FrameInfo& info);
// A new per-frame array: `count` new frame records.
std::vector<FrameInfo> MakeFrameInfoArray(size_t count);

// Sets every field to its default and copies the pump's values (none: an
// import without pump; `changed` stays 0).
void PrepareObjectImport(DicomObjectInfo& info, const DicomObjectPumpValues* pump);
// Releases everything the record holds and leaves it at its defaults. LUT
// tables and overlay buffers that the study model moved out are simply gone
// from the record already.
void ClearObjectImport(DicomObjectInfo& info);
