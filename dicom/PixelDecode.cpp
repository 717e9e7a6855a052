#include "dicom/PixelDecode.h"

#include <atomic>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>

#include "dicom/DicomLog.h"
#include "dicom/PixelFrames.h"

namespace {

std::atomic<uint64_t> g_maxDecodedBytes{2ull << 30};

OFCondition Refuse(OFCondition status, const std::string& reason, std::string* why) {
    DicomLog("Pixel data not decoded: " + reason);
    if (why) *why = reason;
    return status;
}

}  // namespace

void SetMaxDecodedPixelBytes(uint64_t bytes) {
    g_maxDecodedBytes = bytes;
}

uint64_t MaxDecodedPixelBytes() {
    return g_maxDecodedBytes;
}

OFCondition DecodePixelData(DcmDataset& dataset, std::string* why) {
    DcmElement* element = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr)
        return EC_TagNotFound;
    if (element->ident() != EVR_PixelData) return Refuse(EC_InvalidVR, "Pixel Data of an odd kind", why);
    auto* pixelData = static_cast<DcmPixelData*>(element);

    Uint16 rows = 0, columns = 0, samples = 0, bitsAllocated = 0;
    OFCondition status = dataset.findAndGetUint16(DCM_Rows, rows);
    if (status.good()) status = dataset.findAndGetUint16(DCM_Columns, columns);
    if (status.good()) status = dataset.findAndGetUint16(DCM_SamplesPerPixel, samples);
    if (status.good()) status = dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    if (status.bad()) return Refuse(status, std::string("image attribute missing: ") + status.text(), why);
    if (rows == 0 || columns == 0 || samples == 0 || samples > 4)
        return Refuse(EC_CorruptedData, "image without rows, columns or a usable Samples per Pixel", why);
    if (bitsAllocated == 0 || bitsAllocated > 32)
        return Refuse(EC_CorruptedData, "Bits Allocated " + std::to_string(bitsAllocated), why);
    Sint32 frames = 1;
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;

    const uint64_t frameBits = static_cast<uint64_t>(rows) * columns * samples * bitsAllocated;
    const uint64_t totalBytes = (frameBits * static_cast<uint64_t>(frames) + 7) / 8;
    if (totalBytes > MaxDecodedPixelBytes() || totalBytes > kMaxDecodedPixelBytes)
        return Refuse(EC_CorruptedData,
                      std::to_string(frames) + " frames of " + std::to_string(rows) + " x " +
                          std::to_string(columns) + " would need " + std::to_string(totalBytes) + " bytes",
                      why);

    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixelData->getOriginalRepresentationKey(xfer, parameter);
    if (DcmXfer(xfer).isEncapsulated()) {
        DcmPixelSequence* pixels = nullptr;
        if (pixelData->getEncapsulatedRepresentation(xfer, parameter, pixels).bad() || pixels == nullptr)
            return Refuse(EC_CorruptedData, "encapsulated pixel data without fragments", why);
        // Every frame takes at least one fragment.
        if (FragmentCount(*pixels) < static_cast<size_t>(frames))
            return Refuse(EC_CorruptedData,
                          "Number of Frames " + std::to_string(frames) + " but " +
                              std::to_string(FragmentCount(*pixels)) + " fragments",
                          why);
        status = dataset.chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        if (status.good() && !dataset.canWriteXfer(EXS_LittleEndianExplicit))
            status = EC_CannotChangeRepresentation;
        if (status.bad())
            return Refuse(
                status,
                std::string("decoder failed: ") + status.text() + " (" + DcmXfer(xfer).getXferName() + ")",
                why);
    }
    if (pixelData->getLength() < totalBytes)
        return Refuse(EC_CorruptedData,
                      "pixel data of " + std::to_string(pixelData->getLength()) +
                          " bytes is shorter than the image needs (" + std::to_string(totalBytes) + ")",
                      why);
    return EC_Normal;
}
