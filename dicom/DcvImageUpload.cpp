// An image record written out as a DICOM file with its current pixels, and
// the multipart body that uploads it to the archive server.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "dicom/DcvImage.h"
#include "dicom/DicomFileBytes.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomLog.h"
#include "dicom/MultipartBody.h"
#include "dicom/QVPrivateBlock.h"

namespace {

struct SHolderRef {
    explicit SHolderRef(CDicomFileHolder* h) : holder(h) { holder->AddRef(); }
    ~SHolderRef() { holder->Release(); }
    SHolderRef(const SHolderRef&) = delete;
    SHolderRef& operator=(const SHolderRef&) = delete;
    CDicomFileHolder* holder;
};

struct SPixelsRef {
    explicit SPixelsRef(IImagePixels* p) : pixels(p) { pixels->AddRef(); }
    ~SPixelsRef() { pixels->Release(); }
    SPixelsRef(const SPixelsRef&) = delete;
    SPixelsRef& operator=(const SPixelsRef&) = delete;
    IImagePixels* pixels;
};

// Puts the locked pixels into the copy's Pixel Data: 16-bit objects as words;
// bytes as words too where the dataset allocates more than 8 bits.
OFCondition InsertPixelData(DcmDataset& dataset, IImagePixels& pixels) {
    IImagePixels::SBuffer buffer;
    if (!pixels.LockPixels(buffer)) return EC_IllegalCall;
    OFCondition status = EC_Normal;
    if (buffer.data == nullptr || buffer.byteSize <= 0 || buffer.byteSize >= 0xFFFFFFFELL) {
        status = EC_IllegalCall;
    } else if (buffer.pixelKind == 2) {
        status = dataset.putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(buffer.data),
                                                 static_cast<unsigned long>(buffer.byteSize / 2));
    } else {
        Uint16 bitsAllocated = 8;
        if (dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad()) bitsAllocated = 8;
        if (bitsAllocated > 8) {
            std::vector<Uint16> words(buffer.data, buffer.data + buffer.byteSize);
            status = dataset.putAndInsertUint16Array(DCM_PixelData, words.data(),
                                                     static_cast<unsigned long>(words.size()));
        } else {
            status = dataset.putAndInsertUint8Array(DCM_PixelData, buffer.data,
                                                    static_cast<unsigned long>(buffer.byteSize));
        }
    }
    pixels.UnlockPixels();
    return status;
}

}  // namespace

std::vector<uint8_t> CDcvImage::SerializeWithPixels() const {
    IImagePixels* pixels = nullptr;
    CDicomFileHolder* holder = nullptr;
    {
        std::lock_guard<CCriticalSection> hold(m_viewLock);
        pixels = m_pixels;
        holder = m_fileHolder;
    }
    if (holder == nullptr || pixels == nullptr || holder->File() == nullptr) return {};
    // Counted for the duration, so that the image may be released meanwhile.
    const SHolderRef holderRef(holder);
    const SPixelsRef pixelsRef(pixels);

    // Other readers share the holder's dataset: the file is written from a
    // copy, without the reference to the cached pixels and with these pixels.
    DcmFileFormat copy(*holder->File());
    DcmDataset* dataset = copy.getDataset();
    if (dataset == nullptr) return {};
    CQVPrivateBlock block(dataset);
    delete block.RemoveElement(QVElement::kPixeldataReference);
    delete dataset->remove(DCM_PixelData);
    if (InsertPixelData(*dataset, *pixels).bad()) return {};

    // Native pixels cannot be written in an encapsulated syntax.
    E_TransferSyntax xfer = holder->TransferSyntax() < 0 ? EXS_Unknown
                                                         : static_cast<E_TransferSyntax>(holder->TransferSyntax());
    if (xfer == EXS_Unknown || DcmXfer(xfer).isEncapsulated()) xfer = EXS_LittleEndianExplicit;
    dataset->updateOriginalXfer();
    std::string bytes;
    const OFCondition written = WriteDicomFileBytes(copy, xfer, bytes);
    if (written.bad()) {
        DicomLog(std::string("CDcvImage::SerializeWithPixels: ") + written.text());
        return {};
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string CDcvImage::BuildUploadBody() const {
    const char* modality = dcmSOPClassUIDToModality(m_sopClassUid.c_str(), "SC");
    const std::string studyKey = m_group != nullptr ? m_group->GetStudyKey() : std::string();
    const std::vector<uint8_t> file = SerializeWithPixels();
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    std::string why;
    std::string body = BuildDicomUploadBody(studyKey, modality, m_sopInstanceUid,
                                            std::string(modality) + "." + m_sopInstanceUid + ".dcm", bytes, &why);
    if (body.empty()) DicomLog("CDcvImage::BuildUploadBody: " + why);
    return body;
}
