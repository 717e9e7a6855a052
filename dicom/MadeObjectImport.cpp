/*
 * Passes an object through memory: it is serialized, handed to the import, and then looked up in
 * the study by its UID, because the import answers only with a status. A failure in any of these
 * steps sets the error text and gives null.
 */
#include "dicom/MadeObjectImport.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdint>
#include <vector>

#include "dicom/DcvStudy.h"
#include "dicom/DicomFileBytes.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"

CDcvImage* ImportMadeObject(IDicomDocument& document, CDcvStudy& study, const DcmFileFormat& file,
                            const std::string& objectName, const std::string& sopUid, std::string& error) {
    std::string bytes;
    DcmFileFormat copy(file);
    // The import takes a 32-bit length, so a larger object is refused before the cast below could
    // cut its size.
    if (WriteDicomFileBytes(copy, EXS_LittleEndianExplicit, bytes).bad() || bytes.size() > UINT32_MAX) {
        error = "the object could not be written";
        return nullptr;
    }
    auto* pump = new CDicomPump();
    pump->document = &document;
    pump->studyInstanceUid = study.studyInstanceUid;
    CDcvImage* made = nullptr;
    {
        // The inner scope ends the import before the pump it was given is released.
        CDicomObjectImport import(pump, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
        import.objectName = objectName;
        const int32_t result = import.ImportDicomObject(1);
        if (result == CDicomObjectImport::kOk) {
            std::vector<CDcvImage*> images;
            study.FindImagesByUID(sopUid, images);
            if (!images.empty()) made = images.front();
            else error = "the new image is not in the study";
        } else {
            error = "the import refused the object (" + std::to_string(result) + ")";
        }
    }
    pump->Release();
    return made;
}
