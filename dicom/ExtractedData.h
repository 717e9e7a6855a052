#pragma once
// The bulky parts of a received object once the image process has taken them
// out: one raw image per frame, an encapsulated document, and the report
// content of the viewer's study information object. Each item takes its
// buffer from the process's store, is filled by the process, finished
// (statistics, colour conversion, checks), handed to the process to keep, and
// deleted, which gives its buffer back to the store.
#include <cstdint>
#include <list>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofdate.h>
#include <dcmtk/ofstd/oftime.h>

class CImageProcess;

class CExtractedData {
public:
    CExtractedData(CImageProcess* process, int32_t number) : m_process(process), m_number(number) {}
    CExtractedData(const CExtractedData&) = delete;
    CExtractedData& operator=(const CExtractedData&) = delete;
    // Gives the buffer back to the store.
    virtual ~CExtractedData();
    // True when the item is ready to be filled.
    virtual bool Allocate() = 0;
    // 0 on success.
    virtual int32_t Finish() = 0;

    uint8_t* Buffer() const { return m_buffer; }
    uint32_t Size() const { return m_size; }
    int32_t Number() const { return m_number; }
    CImageProcess* Process() const { return m_process; }

protected:
    bool TakeBuffer(uint32_t size);

    CImageProcess* m_process;
    uint8_t* m_buffer = nullptr;
    uint32_t m_size = 0;
    int32_t m_number;
};

// The samples of one frame: 1 byte per pixel for monochrome up to 8 bits, 2
// above, 3 for colour (always 8 bits a sample once finished).
class CRawImage : public CExtractedData {
public:
    CRawImage(CImageProcess* process, int32_t number) : CExtractedData(process, number) {}

    bool Allocate() override;
    int32_t Finish() override;
    // Reduces 16-bit samples to 8 bits when 8 bits hold them.
    virtual void CompactSamples();

    // Appending samples; each is counted in the process's histogram unless
    // the image spans the full range. Samples beyond the buffer are dropped
    // (the process never offers more than a frame).
    void AppendBytes(const uint8_t* bytes, size_t count);
    void AppendWords(const uint16_t* words, size_t count);
    // The next `count` two-byte samples' place in the frame, for a caller
    // that writes them there itself and then hands them on by CommitWords;
    // null when the frame does not keep two-byte samples or has less room.
    uint16_t* WordsToFill(size_t count);
    // Takes the `count` samples written at WordsToFill's place as
    // AppendWords takes samples.
    void CommitWords(size_t count);
    // The number of bytes still free.
    size_t Room() const { return static_cast<size_t>(m_buffer + m_size - m_write); }
    // No histogram is counted; the window spans the whole range.
    void SetFullRange() { m_fullRange = true; }

    int32_t SampleBits() const { return m_sampleBits; }
    int32_t BytesPerPixel() const { return m_bytesPerPixel; }
    uint16_t SamplesPerPixel() const { return m_samplesPerPixel; }
    double RescaleIntercept() const { return m_rescaleIntercept; }
    double RescaleSlope() const { return m_rescaleSlope; }
    double WindowCentre() const { return m_windowCentre; }
    double WindowWidth() const { return m_windowWidth; }
    int32_t BitsNeeded() const { return m_bitsNeeded; }
    bool FullRange() const { return m_fullRange; }
    bool ByPlane() const { return m_byPlane; }

private:
    void Interleave();
    void ConvertColour(int32_t photometric);
    // Counts two-byte samples that were just written into the frame.
    void CountWords(const uint16_t* words, size_t count);

    uint8_t* m_write = nullptr;
    int32_t m_sampleBits = 8;
    int32_t m_bytesPerPixel = 1;
    double m_rescaleIntercept = 0.0;
    double m_rescaleSlope = 1.0;
    double m_windowCentre = 0.0;
    double m_windowWidth = 0.0;
    bool m_byPlane = false;
    uint16_t m_samplesPerPixel = 1;
    int32_t m_bitsNeeded = 0;
    bool m_fullRange = false;
};

// The package pump's own kind, so that its store can tell raw images apart.
class CKestoloRawImage : public CRawImage {
public:
    using CRawImage::CRawImage;
};

// An encapsulated document (number 1); only PDF documents are kept.
class CEncapsulatedDocument : public CExtractedData {
public:
    CEncapsulatedDocument(CImageProcess* process, bool isPdf, uint32_t length)
        : CExtractedData(process, 1), m_isPdf(isPdf ? 1 : 0), m_length(length) {}
    bool Allocate() override { return TakeBuffer(m_length); }
    int32_t Finish() override { return m_buffer != nullptr && m_isPdf ? 0 : 1; }
    int32_t IsPdf() const { return m_isPdf; }

private:
    int32_t m_isPdf;
    uint32_t m_length;
};

class CKestoloEncapsulatedDocument : public CEncapsulatedDocument {
public:
    using CEncapsulatedDocument::CEncapsulatedDocument;
};

// A series the report content declares invalid from a date and time on.
struct CInvalidatedSeries {
    OFDate date;
    OFTime time;
    std::string seriesInstanceUid;
};

// What the study information object says of obsolete objects and series.
class CQvRContent : public CExtractedData {
public:
    enum Mode : int32_t { kNone = 0, kStudy = 1, kPartial = 2 };

    explicit CQvRContent(CImageProcess* process) : CExtractedData(process, 1) {}
    // Copies the elements of the first study item (but its series sequence)
    // into the process's dataset.
    bool Allocate() override;
    int32_t Finish() override;

    int32_t GetMode() const { return m_mode; }
    const OFDate& InvalidationDate() const { return m_date; }
    const OFTime& InvalidationTime() const { return m_time; }
    const std::list<std::string>& ObsoleteObjects() const { return m_obsolete; }
    const std::string& StudyStateAtReportTime() const { return m_studyState; }
    const std::list<CInvalidatedSeries>& InvalidatedSeries() const { return m_series; }

private:
    int32_t m_mode = kNone;
    OFDate m_date;
    OFTime m_time;
    std::list<std::string> m_obsolete;
    std::string m_studyState;
    std::list<CInvalidatedSeries> m_series;
};
