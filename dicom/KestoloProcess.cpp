/*
 * Runs the extraction for one object and adds a preview to each raw image that is stored. Process
 * goes through Prepare, ParseImageObject and Finish in that order, and a failure in one keeps the
 * later ones from running. StoreExtractedData extends the base version: once an image is stored,
 * StorePreview borrows a second buffer from the store, fills it and hands it back.
 */
#include "dicom/KestoloProcess.h"

#include <cstring>

#include "dicom/DicomCodecs.h"
#include "dicom/ExtractedData.h"
#include "dicom/ExtractedDataStore.h"

CKestoloProcess::CKestoloProcess(DcmDataset* dataset, const std::string& objectName, IExtractedDataStore& store)
    : CImageProcess(dataset, &store), m_objectName(objectName) {
    SetKeepPrivate(true);
}

int32_t CKestoloProcess::Process() {
    if (m_dataset == nullptr) {
        NoteProblem(EImageProcessError::kNoDataset, "no dataset to process");
        return 1;
    }
    if (!Prepare()) {
        NoteProblem(EImageProcessError::kPrepareFailed, "the private block could not be prepared");
        return 1;
    }
    m_planarGiven = false;
    const int32_t failures = ParseImageObject();
    if (failures != 0) return failures;
    return Finish() ? 0 : 1;
}

CRawImage* CKestoloProcess::NewRawImage() {
    return new CKestoloRawImage(this, m_framesExtracted);
}

CExtractedData* CKestoloProcess::NewEncapsulatedDocument(bool isPdf, uint32_t length) {
    return new CKestoloEncapsulatedDocument(this, isPdf, length);
}

bool CKestoloProcess::Prepare() {
    if (!CImageProcess::Prepare()) return false;
    // Registered once for the program and never removed here: other imports
    // may be decoding on other workers.
    RegisterDicomCodecs();
    return true;
}

// The result is that of the base class alone: a preview that can't be made doesn't turn a stored
// frame into a failure. Items that aren't raw images, such as documents, get no preview.
bool CKestoloProcess::StoreExtractedData(CExtractedData& item) {
    const bool stored = CImageProcess::StoreExtractedData(item);
    if (stored)
        if (const auto* image = dynamic_cast<const CRawImage*>(&item)) StorePreview(*image);
    return stored;
}

void CKestoloProcess::StorePreview(const CRawImage& image) {
    const uint32_t size = static_cast<uint32_t>(kPreviewSize * kPreviewSize * image.BytesPerPixel());
    uint8_t* preview = m_store->SecondBuffer(size, image.Number());
    if (preview == nullptr) return;
    // Images reporting a full range get an all-zero preview instead of a rendering; the buffer is
    // still filled completely before it is handed over.
    if (image.FullRange())
        std::memset(preview, 0, size);
    else
        RenderPreview(image, m_rows, m_columns, preview);
    m_store->StoreSecondBuffer(preview, size, image.Number());
}

// `out` must hold 128 * 128 samples of the image's width. Samples that lie beyond the end of the
// image's buffer come out as zero.
void RenderPreview(const CRawImage& image, uint16_t rows, uint16_t columns, uint8_t* out) {
    const size_t bpp = static_cast<size_t>(image.BytesPerPixel());
    constexpr size_t n = CKestoloProcess::kPreviewSize;
    const size_t rowBytes = static_cast<size_t>(columns) * bpp;
    const uint8_t* in = image.Buffer();
    const size_t available = image.Size();
    // The source column of each preview column, once.
    size_t from[n];
    // The division comes before the multiplication by bpp, so offsets fall on whole samples. With
    // 512 columns of 16-bit samples, x = 1 gives column 4 and offset 8; with 64 columns,
    // neighbouring x share a column.
    for (size_t x = 0; x < n; ++x) from[x] = x * columns / n * bpp;
    for (size_t y = 0; y < n; ++y) {
        const size_t rowStart = y * rows / n * rowBytes;
        uint8_t* to = out + y * n * bpp;
        // The whole row lies in the buffer when its last sample does.
        if (rowStart + from[n - 1] + bpp <= available) {
            const uint8_t* row = in + rowStart;
            switch (bpp) {
                case 1:
                    for (size_t x = 0; x < n; ++x) to[x] = row[from[x]];
                    break;
                case 2:
                    for (size_t x = 0; x < n; ++x) std::memcpy(to + 2 * x, row + from[x], 2);
                    break;
                default:
                    for (size_t x = 0; x < n; ++x) std::memcpy(to + x * bpp, row + from[x], bpp);
                    break;
            }
            continue;
        }
        // Reached when the buffer ends inside or before this row, so each sample is checked on its
        // own.
        for (size_t x = 0; x < n; ++x) {
            const size_t at = rowStart + from[x];
            if (at + bpp <= available)
                std::memcpy(to + x * bpp, in + at, bpp);
            else
                std::memset(to + x * bpp, 0, bpp);
        }
    }
}

std::string CKestoloProcess::NameForMessages() const {
    const std::string uid = SopInstanceUid();
    if (m_objectName.empty()) return uid;
    return uid.empty() ? m_objectName : m_objectName + " (" + uid + ")";
}
