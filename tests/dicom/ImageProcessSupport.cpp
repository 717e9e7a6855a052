/*
 * Builds small DICOM objects in memory, compresses them on request, writes them out as bytes and
 * records what the image process extracts from them. A test makes an object, may alter its dataset
 * or pass it to Encode, and then has ToBytes produce the bytes that are read back for the process.
 * RecordingProcess takes its copies as items are stored, so tests can compare pixels and documents
 * with what went in.
 */
#include "ImageProcessSupport.h"

#include <mutex>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>

namespace {

// Gives every object its own study, series and instance UIDs, so no two objects fall into the same
// series. One buffer serves all three because the dataset copies each string as it is inserted.
void PutIdentity(DcmDataset& ds, const char* sopClass, const char* modality) {
    char uid[100];
    ds.putAndInsertString(DCM_SOPClassUID, sopClass);
    ds.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds.putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
    ds.putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
    ds.putAndInsertString(DCM_Modality, modality);
    ds.putAndInsertString(DCM_PatientName, "Synthetic^Test");
}

}  // namespace

std::unique_ptr<DcmFileFormat> MakeMonoObject(const MonoSpec& spec) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& ds = *file->getDataset();
    PutIdentity(ds, UID_SecondaryCaptureImageStorage, spec.modality);
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds.putAndInsertString(DCM_PhotometricInterpretation, spec.photometric);
    ds.putAndInsertUint16(DCM_Rows, spec.rows);
    ds.putAndInsertUint16(DCM_Columns, spec.columns);
    ds.putAndInsertUint16(DCM_BitsAllocated, spec.bitsAllocated);
    ds.putAndInsertUint16(DCM_BitsStored, spec.bitsStored);
    ds.putAndInsertUint16(DCM_HighBit, spec.highBit);
    ds.putAndInsertUint16(DCM_PixelRepresentation, spec.pixelRepresentation);
    // A single-frame object carries no NumberOfFrames at all, so that path is covered too.
    if (spec.frames > 1) ds.putAndInsertString(DCM_NumberOfFrames, std::to_string(spec.frames).c_str());
    // Without the cast the product would be computed as int, which 65535 * 65535 overflows.
    const uint32_t count = static_cast<uint32_t>(spec.rows) * spec.columns;
    // Keeps the default pattern within the stored bits, for example 4095 for 12 bits. Values from
    // spec.value are not masked, so the caller must keep them in range.
    const uint32_t mask = (1u << spec.bitsStored) - 1;
    std::vector<uint16_t> values;
    for (uint32_t f = 0; f < spec.frames; ++f)
        for (uint32_t i = 0; i < count; ++i)
            values.push_back(spec.value ? spec.value(f, i) : static_cast<uint16_t>((i * 37 + f * 11) & mask));
    // Each value is cut to its low byte here, so 300 would become 44. DICOM values have an even
    // length, so nine pixels are written as ten bytes.
    if (spec.bitsAllocated == 8) {
        std::vector<Uint8> bytes(values.begin(), values.end());
        if (bytes.size() % 2) bytes.push_back(0);
        ds.putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size()));
    } else {
        // The count is in 16-bit words, not bytes.
        ds.putAndInsertUint16Array(DCM_PixelData, values.data(), static_cast<unsigned long>(values.size()));
    }
    return file;
}

std::unique_ptr<DcmFileFormat> MakeRgbObject(uint16_t rows, uint16_t columns) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& ds = *file->getDataset();
    PutIdentity(ds, UID_SecondaryCaptureImageStorage, "OT");
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 3);
    ds.putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    ds.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds.putAndInsertUint16(DCM_Rows, rows);
    ds.putAndInsertUint16(DCM_Columns, columns);
    ds.putAndInsertUint16(DCM_BitsAllocated, 8);
    ds.putAndInsertUint16(DCM_BitsStored, 8);
    ds.putAndInsertUint16(DCM_HighBit, 7);
    ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint8> bytes;
    // Red, green and blue alternate pixel by pixel, as planar configuration 0 requires. The casts
    // wrap on purpose of the pattern: red is 3 at pixel 37 (259 - 256), and green goes from 0 at
    // pixel 200 to 255 at 201.
    for (uint32_t i = 0; i < static_cast<uint32_t>(rows) * columns; ++i) {
        bytes.push_back(static_cast<Uint8>(i * 7));
        bytes.push_back(static_cast<Uint8>(200 - i));
        bytes.push_back(static_cast<Uint8>(i * 3 + 50));
    }
    if (bytes.size() % 2) bytes.push_back(0);
    ds.putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size()));
    return file;
}

std::unique_ptr<DcmFileFormat> MakePdfObject(const std::string& document) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& ds = *file->getDataset();
    PutIdentity(ds, UID_EncapsulatedPDFStorage, "DOC");
    ds.putAndInsertString(DCM_MIMETypeOfEncapsulatedDocument, "application/pdf");
    std::vector<Uint8> bytes(document.begin(), document.end());
    // An odd document gains a zero byte, and its true length is not recorded in the object.
    if (bytes.size() % 2) bytes.push_back(0);
    ds.putAndInsertUint8Array(DCM_EncapsulatedDocument, bytes.data(), static_cast<unsigned long>(bytes.size()));
    return file;
}

// Adds a compressed form of the pixel data and returns false if that form cannot be written. Pass
// the same transfer syntax to ToBytes afterwards to get the compressed bytes.
bool Encode(DcmFileFormat& file, E_TransferSyntax xfer) {
    static std::once_flag once;
    // DCMTK keeps its codecs in a global list, so the encoders are registered once, on first use.
    std::call_once(once, [] {
        DcmRLEEncoderRegistration::registerCodecs();
        DJEncoderRegistration::registerCodecs();
        DJLSEncoderRegistration::registerCodecs();
    });
    DcmDataset& ds = *file.getDataset();
    OFCondition status;
    // The two lossless JPEG families take their own parameter type; other syntaxes are chosen
    // without one.
    if (xfer == EXS_JPEGProcess14SV1) {
        DJ_RPLossless parameter;
        status = ds.chooseRepresentation(xfer, &parameter);
    } else if (xfer == EXS_JPEGLSLossless) {
        DJLSRepresentationParameter parameter;
        status = ds.chooseRepresentation(xfer, &parameter);
    } else {
        status = ds.chooseRepresentation(xfer, nullptr);
    }
    return status.good() && ds.canWriteXfer(xfer);
}

std::vector<uint8_t> ToBytes(DcmFileFormat& file, E_TransferSyntax xfer) {
    const uint32_t length = file.calcElementLength(xfer, EET_ExplicitLength);
    // The spare 4096 bytes leave room for the file header and the meta elements that write fills
    // in only after the length was calculated.
    std::vector<uint8_t> bytes(static_cast<size_t>(length) + 4096);
    DcmOutputBufferStream out(bytes.data(), bytes.size());
    file.transferInit();
    const OFCondition status = file.write(out, xfer, EET_ExplicitLength, nullptr);
    // Closes what transferInit opened, and comes before the status check so that a failed write is
    // closed too. Failure gives an empty vector.
    file.transferEnd();
    if (status.bad()) return {};
    void* data = nullptr;
    offile_off_t written = 0;
    // Used only for the number of bytes written; the data already lies in the vector, which is
    // then cut to that length.
    out.flushBuffer(data, written);
    bytes.resize(static_cast<size_t>(written));
    return bytes;
}

bool RecordingProcess::StoreExtractedData(CExtractedData& item) {
    // The base class stores first, and its answer decides whether a copy is kept. The item's
    // buffer must therefore still be readable after this call.
    const bool stored = CKestoloProcess::StoreExtractedData(item);
    if (auto* image = dynamic_cast<CRawImage*>(&item)) {
        FrameCopy copy;
        copy.number = image->Number();
        copy.bytesPerPixel = image->BytesPerPixel();
        copy.sampleBits = image->SampleBits();
        copy.bitsNeeded = image->BitsNeeded();
        copy.intercept = image->RescaleIntercept();
        copy.slope = image->RescaleSlope();
        copy.centre = image->WindowCentre();
        copy.width = image->WindowWidth();
        copy.bytes.assign(image->Buffer(), image->Buffer() + image->Size());
        if (stored) frames.push_back(std::move(copy));
    } else if (auto* document = dynamic_cast<CEncapsulatedDocument*>(&item)) {
        // Set even if the store refused the document, unlike the documents list.
        lastDocumentIsPdf = document->IsPdf();
        if (stored) documents.emplace_back(reinterpret_cast<const char*>(document->Buffer()), document->Size());
    }
    return stored;
}
