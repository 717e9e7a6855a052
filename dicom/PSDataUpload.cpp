// A presentation state's DICOM file as bytes, and the multipart body that
// uploads it to the archive server (the same form as a created image's).
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileBytes.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomLog.h"
#include "dicom/ModalityTable.h"
#include "dicom/MultipartBody.h"
#include "dicom/PSData.h"
#include "settings/SectionHold.h"

CDicomFileHolder* CPSData::GetDicomFile(bool) {
    std::lock_guard hold(m_lock);
    return m_holder;
}

std::string CPSData::GetSOPInstanceUID() {
    std::lock_guard hold(m_lock);
    if (sopInstanceUid.empty())
        if (CDicomFileHolder* file = GetDicomFile(false))
            if (DcmDataset* dataset = file->Dataset()) {
                OFString text;
                if (dataset->findAndGetOFString(DCM_SOPInstanceUID, text).good() && !text.empty()) {
                    // The study's look-ups read the UID under the study's lock.
                    if (study) {
                        CSectionHold studyHold(study->Lock());
                        sopInstanceUid = text.c_str();
                    } else {
                        sopInstanceUid = text.c_str();
                    }
                }
            }
    return sopInstanceUid;
}

std::string CPSData::ReadFileBytes() {
    // Built before the lock is taken: a build waits for the study.
    GetDicomFile(true);
    std::lock_guard hold(m_lock);
    CDicomFileHolder* file = GetDicomFile(false);
    if (!file || !file->File()) return {};
    // Writing brings the meta header and group lengths up to date: a copy
    // leaves the held file as the readers know it.
    DcmFileFormat copy(*file->File());
    const E_TransferSyntax xfer =
        file->TransferSyntax() < 0 ? EXS_Unknown : static_cast<E_TransferSyntax>(file->TransferSyntax());
    std::string bytes;
    const OFCondition written = WriteDicomFileBytes(copy, xfer, bytes);
    if (written.bad()) {
        DicomLog(std::string("CPSData::ReadFileBytes: ") + written.text());
        return {};
    }
    return bytes;
}

std::string CPSData::BuildUploadBody() {
    std::string sopClass = kDefaultSopClassUid;
    std::string bytes;
    // A state made here gets its file (and so its UID) from the bytes' build.
    bytes = ReadFileBytes();
    {
        std::lock_guard hold(m_lock);
        if (CDicomFileHolder* file = GetDicomFile(false))
            if (DcmDataset* dataset = file->Dataset()) {
                OFString text;
                if (dataset->findAndGetOFString(DCM_SOPClassUID, text).good() && !text.empty())
                    sopClass = text.c_str();
            }
    }
    // Without a file there is nothing to store: the pump must report a
    // failure, not upload three fields and mark the state sent.
    if (bytes.empty()) {
        DicomLog("CPSData::BuildUploadBody: the presentation state has no file");
        return {};
    }
    const std::string uid = GetSOPInstanceUID();
    // The toolkit's short names of the presentation state classes ("PSg",
    // "PSc", ...) are file-name tags; the archive files every presentation
    // state under its DICOM modality, PR.
    std::string modality;
    if (const char* known = dcmSOPClassUIDToModality(sopClass.c_str(), nullptr))
        modality = std::string(known).rfind("PS", 0) == 0 ? "PR" : known;
    else if (study)
        modality = GetModalityName(study->GetModalityIndex());
    std::string studyKey;
    if (study) {
        CSectionHold hold(study->Lock());
        studyKey = study->cacheKey;
    }
    std::string why;
    std::string body = BuildDicomUploadBody(studyKey, modality, uid, modality + "." + uid + ".psg", bytes, &why);
    if (body.empty()) DicomLog("CPSData::BuildUploadBody: " + why);
    return body;
}

void CPSData::MarkSent() {
    GetDicomFile(true);
    std::lock_guard hold(m_lock);
    if (CDicomFileHolder* file = GetDicomFile(false))
        if (file->GetKind() == CDicomFileHolder::kStored) file->SetKind(CDicomFileHolder::kReadFromStream);
    // Sent: no longer what a peer is handed as a complete state.
    m_complete = false;
    if (kind != kMadeHere && kind != kMaxKind) return;
    // The group that shows the state carries its mark.
    if (study)
        study->FindGroupIf([&](CDcvGroup* group) -> CDcvGroup* {
            if (group->presentationKind != kind) return nullptr;
            group->presentationKind = kImported;
            return group;
        });
    kind = kImported;
}
