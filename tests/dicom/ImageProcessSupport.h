#pragma once
// Synthetic objects for the image process tests and the import seeds, and a
// process that keeps a copy of each finished frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dicom/ExtractedData.h"
#include "dicom/ExtractedDataStore.h"
#include "dicom/ImageProcess.h"
#include "dicom/ImportMessages.h"
#include "dicom/KestoloProcess.h"

struct MonoSpec {
    uint16_t rows = 4;
    uint16_t columns = 5;
    uint32_t frames = 1;
    uint16_t bitsAllocated = 16;
    uint16_t bitsStored = 12;
    uint16_t highBit = 11;
    uint16_t pixelRepresentation = 0;
    const char* photometric = "MONOCHROME2";
    const char* modality = "CT";
    // Value of sample i of frame f; the default is a ramp.
    std::function<uint16_t(uint32_t f, uint32_t i)> value;
};

// A monochrome image (one or more frames), explicit VR little endian.
std::unique_ptr<DcmFileFormat> MakeMonoObject(const MonoSpec& spec);
// An RGB image of 8 bits, interleaved.
std::unique_ptr<DcmFileFormat> MakeRgbObject(uint16_t rows, uint16_t columns);
// An encapsulated PDF document.
std::unique_ptr<DcmFileFormat> MakePdfObject(const std::string& document);
// Re-encodes the pixel data in `xfer` with DCMTK's encoders (registered on first use).
bool Encode(DcmFileFormat& file, E_TransferSyntax xfer);
// The whole file with meta header, as it arrives over the network.
std::vector<uint8_t> ToBytes(DcmFileFormat& file, E_TransferSyntax xfer);

// What a finished frame looked like when the process kept it.
struct FrameCopy {
    int32_t number = 0;
    int32_t bytesPerPixel = 0;
    int32_t sampleBits = 0;
    int32_t bitsNeeded = 0;
    double intercept = 0, slope = 0, centre = 0, width = 0;
    std::vector<uint8_t> bytes;
};

class RecordingProcess : public CKestoloProcess {
public:
    using CKestoloProcess::CKestoloProcess;
    bool StoreExtractedData(CExtractedData& item) override;
    std::vector<FrameCopy> frames;
    std::vector<std::string> documents;
    int32_t lastDocumentIsPdf = -1;
};

class RecordingMessages : public IImportMessages {
public:
    void PostImportMessage(const std::string& caption, const std::string& text) override {
        messages.emplace_back(caption, text);
    }
    std::vector<std::pair<std::string, std::string>> messages;
};
