#pragma once
// Splits a received object into its header and its bulky parts in one parse:
// the attributes that describe the pixels are read, Pixel Data, palette data,
// Overlay Data, Encapsulated Document and the icon image are taken out, each
// frame becomes a raw image with its statistics, overlay planes are
// collected, and what was computed (pixel range, best windows, frame
// references, overlays) is written into the viewer's private block. What is
// left of the dataset is the header.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "dicom/DicomTagParser2.h"
#include "dicom/LightHistogram.h"

class DcmDataset;
class CExtractedData;
class CRawImage;
class IExtractedDataStore;
class IImportMessages;

// One overlay plane of an overlay group (60xx).
struct SOverlayPlane {
    enum Status : int32_t {
        kGood = 0,
        kNoMode = 1,
        kBegunTwice = 2,
        kNoSize = 3,
        kOutOfMemory = 4,
        kNoData = 5,
        kTooMuchData = 6,
        kComplete = 7,
        kShortData = 8,  // its data holds fewer bits than rows x columns
    };
    enum Mode : int32_t { kOwnData = 1, kEmbedded = 2 };

    std::string name;
    std::vector<uint8_t> data;  // capacity = data.size()
    uint16_t rows = 0;
    uint16_t columns = 0;
    int16_t originRow = 1;
    int16_t originColumn = 1;
    uint16_t bitsAllocated = 0;
    uint16_t bitPosition = 0;
    bool regionOfInterest = false;
    int32_t mode = 0;
    int64_t bitCount = 0;
    int32_t bitInByte = 0;
    uint32_t bytesWritten = 0;
    int32_t status = kGood;
    bool begun = false;

    // Takes one bit, packed eight to a byte with the first bit in bit 0.
    void PutBit(uint32_t bit) {
        if (bytesWritten >= data.size()) {
            status = kTooMuchData;
            return;
        }
        if (bit) data[bytesWritten] |= static_cast<uint8_t>(1u << bitInByte);
        if (++bitInByte == 8) {
            bitInByte = 0;
            ++bytesWritten;
        }
    }
};

// Why an extraction failed; the first problem of a run is kept.
enum class EImageProcessError : int32_t {
    kNone = 0,
    kNoDataset,
    kPrepareFailed,
    kBadImageDescription,  // rows, columns, samples or bits unusable
    kPixelDataShort,       // shorter than one frame
    kFrameTooLarge,        // frame or frames beyond what we hold
    kDecodeFailed,
    kOutOfMemory,
    kDiskFull,  // the store's disk took no more
    kStoreFailed,
    kOverlayDataShort,  // an overlay plane dropped, the image kept
    kDocumentNotPdf,
    kDocumentBad,
    kReportContent,
};

struct SPixelStream;

class CImageProcess : public CDicomTagParser2, public SDicomTagGroupList {
public:
    enum PhotometricKind : int32_t {
        kRGB = 0,
        kMonochrome = 1,
        kPalette = 2,
        kYbrFull = 6,
        kYbrFull422 = 7,
        kYbrPartial422 = 8,
        kYbrRct = 9,
        kYbrIct = 10,
    };
    enum RawKind : int32_t {
        kColourByPixel = 0,
        kColourByPlane = 1,
        kMono8 = 2,
        kMono12 = 3,
        kMono16 = 4,
        kPixelsElsewhere = 5,
    };
    static constexpr int kOverlaySlots = 16;

    // `dump` (null: none) receives a line per element; `skip` rejects every
    // element (and registers nothing); `escape` writes CR, LF and backslash
    // of dumped values as \r, \n and \\.
    CImageProcess(DcmDataset* dataset, IExtractedDataStore* store, std::ostream* dump = nullptr,
                  bool skip = false, bool escape = false);
    ~CImageProcess() override;

    virtual CRawImage* NewRawImage() = 0;
    virtual CExtractedData* NewEncapsulatedDocument(bool isPdf, uint32_t length) = 0;
    virtual CExtractedData* NewReportContent();
    // Finishes one item; true when it succeeded.
    virtual bool StoreExtractedData(CExtractedData& item);
    virtual bool Prepare();
    virtual bool Finish();
    virtual bool KeepsPrivateGroup(const DcmTagKey& tag);
    // How messages name the object: its SOP Instance UID, which may be empty.
    virtual std::string NameForMessages() const { return SopInstanceUid(); }

    // One parse over the dataset; answers the failure count.
    int32_t ParseImageObject();
    // 0 when the report content was read and kept, else 1.
    int32_t ExtractReportContent();

    void SetKeepPrivate(bool keep) { m_keepPrivate = keep; }
    // Where "Illegal ..." messages go (the application's path when null).
    void SetMessages(IImportMessages* messages) { m_messages = messages; }

    // What the run found.
    int32_t FailureCount() const { return m_failures; }
    EImageProcessError Error() const { return m_error; }
    const std::string& ErrorText() const { return m_errorText; }
    int32_t FramesExtracted() const { return m_framesExtracted; }
    int32_t RawKind() const { return m_rawKind; }
    int32_t Photometric() const { return m_photometric; }
    bool Inverted() const { return m_invert; }
    uint32_t Frames() const { return m_frames; }
    uint16_t Rows() const { return m_rows; }
    uint16_t Columns() const { return m_columns; }
    uint16_t PixelRepresentation() const { return m_pixelRepresentation; }
    const std::string& Modality() const { return m_modality; }
    const std::vector<int32_t>& Minima() const { return m_minima; }
    const std::vector<int32_t>& Maxima() const { return m_maxima; }
    const std::vector<int16_t>& BitsUsed() const { return m_bitsUsed; }
    const SOverlayPlane* OverlayPlane(int slot) const { return m_planes[slot]; }
    DcmDataset* Dataset() const { return m_dataset; }
    IExtractedDataStore* Store() const { return m_store; }
    CLightHistogram& Histogram() { return m_histogram; }

    // Records one problem (the first is kept), logs it; failures also count.
    void NoteProblem(EImageProcessError error, const std::string& text);

protected:
    friend class CRawImage;
    friend class CQvRContent;
    static void HandleElement(CDicomTagParser2& parser);
    static bool ImageProcessFilter(CDicomTagParser2& parser);

    void RegisterImageTags();
    void DumpElement(DcmObject* object, int depth);
    void SetPhotometric(const std::string& text);
    void ReadPalette(DcmElement& element, int colour);
    SOverlayPlane* PlaneOfGroup(uint16_t group);
    void ReadOverlayData(DcmElement& element);
    int32_t ExtractPixelData();
    int32_t ExtractEncapsulatedDocument();
    // data: the whole value, or null for 16-bit samples read run by run from
    // `streamed` (a value not loaded into memory).
    bool ProcessFrame(const uint8_t* data, size_t bytes, uint32_t frame, SPixelStream* streamed = nullptr);
    bool BeginRawImage();
    bool EndRawImage();
    void PassOverlayBits(uint32_t sample);
    bool DeliverBytes(const uint8_t* bytes, size_t count);
    bool DeliverWords(const uint16_t* words, size_t count);
    uint8_t ReduceTo8(uint32_t value) const;
    bool WriteComputedFields();
    bool WriteOverlays();
    std::string SopInstanceUid() const;

    DcmDataset* m_dataset;
    std::vector<int16_t> m_bitsUsed;
    std::vector<int32_t> m_minima;
    std::vector<int32_t> m_maxima;
    std::vector<int32_t> m_windows[2];  // log histogram, light histogram
    std::vector<int32_t> m_levels[2];
    std::ostream* m_dump;
    IExtractedDataStore* m_store;
    int32_t m_failures = 0;
    bool m_pixelDataSeen = false;
    uint16_t m_columns = 0;
    uint16_t m_rows = 0;
    uint16_t m_bitsAllocated = 0;
    uint16_t m_bitsStored = 0;
    uint16_t m_highBit = 0;
    uint16_t m_pixelRepresentation = 0;
    bool m_pixelRepresentationRead = false;
    uint16_t m_planarConfiguration = 0;
    uint16_t m_samplesPerPixel = 1;
    uint32_t m_frames = 1;
    double m_rescaleIntercept = 0.0;
    double m_rescaleSlope = 1.0;
    double m_windowCentre = 0.0;
    double m_windowWidth = 0.0;
    double m_pixelSpacing[2] = {0.0, 0.0};
    std::string m_modality;
    int32_t m_photometric = kMonochrome;
    bool m_planarGiven = false;
    std::string m_captureModel;
    std::string m_captureVersion;
    std::string m_photometricText;
    std::string m_presentationShape;
    bool m_invert = false;
    std::vector<uint16_t> m_palette[3];
    uint32_t m_paletteEntries[3] = {0, 0, 0};
    uint16_t m_paletteBits[3] = {0, 0, 0};
    int32_t m_rawKind = kMono8;
    SOverlayPlane* m_planes[kOverlaySlots] = {};
    int32_t m_currentPlane = -1;
    uint16_t m_currentOverlayGroup = 0;
    uint16_t m_overlayBitMask = 0;
    std::vector<SOverlayPlane*> m_embedded;
    uint64_t m_samplesPerFrame = 0;
    uint64_t m_samplesPerChunk = 0;
    CRawImage* m_current = nullptr;
    // One per thread, kept between objects: its bins are large and the
    // objects of a thread are processed one after another.
    CLightHistogram& m_histogram;
    int32_t m_framesExtracted = 0;
    bool m_skip;
    bool m_escape;
    bool m_keepPrivate = false;
    bool m_fullRange = false;
    IImportMessages* m_messages = nullptr;
    EImageProcessError m_error = EImageProcessError::kNone;
    std::string m_errorText;
};
