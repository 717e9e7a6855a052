#pragma once
// The package process: the image process the import runs on every object
// whose pixels or document are kept apart from its header. Frames and
// documents go to the package memory (a store the pump supplies); each frame
// also leaves a small preview there.
#include <string>

#include "dicom/ImageProcess.h"

class CKestoloProcess : public CImageProcess {
public:
    static constexpr int kPreviewSize = 128;

    CKestoloProcess(DcmDataset* dataset, const std::string& objectName, IExtractedDataStore& store);

    // 0 on success; 1 without a dataset or when preparing fails; otherwise
    // the number of failed extractions, or 1 when finishing fails.
    int32_t Process();

    CRawImage* NewRawImage() override;
    CExtractedData* NewEncapsulatedDocument(bool isPdf, uint32_t length) override;
    bool StoreExtractedData(CExtractedData& item) override;
    bool Prepare() override;

    const std::string& ObjectName() const { return m_objectName; }
    // The object's name (a file's, for files opened from a folder) before its UID.
    std::string NameForMessages() const override;

private:
    void StorePreview(const CRawImage& image);

    std::string m_objectName;
};

// A 128 x 128 nearest-neighbour rendering of a finished raw image, with the
// raw image's bytes per pixel (16-bit samples are kept whole).
void RenderPreview(const CRawImage& image, uint16_t rows, uint16_t columns, uint8_t* out);
