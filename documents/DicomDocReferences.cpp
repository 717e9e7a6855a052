// Document services over its listed studies: the cross-reference point, the
// warning about referenced images that never arrived, the study-open-info
// request, objects received for its studies and the queue of local copies.
#include <strings.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcelem.h>

#include <cstdint>
#include <set>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"

namespace {

// The listed studies (attached to their records), in the study list's order.
std::vector<CDcvStudy*> ListedStudies(CStudyListContainer& list) {
    // The result is a copy taken under the list's shared lock. Callers walk it with the lock
    // released, so what they do with each study, a message box included, never runs while the list
    // is held.
    std::vector<CDcvStudy*> studies;
    std::shared_lock lock(list.Lock());
    list.Enumerate([&](SStudyListStudyData& r) {
        if (r.study) studies.push_back(r.study);
    });
    return studies;
}

std::string FirstSeriesFrameOfReference(CDcvStudy& study) {
    // Only image 0 of the first group is asked. A study without groups, with a null first group or
    // without that image yields an empty string.
    const std::vector<CDcvGroup*> groups = study.Groups();
    if (groups.empty() || !groups.front()) return {};
    const CDcvImage* image = groups.front()->GetImage(0);
    return image ? image->GetFrameOfReferenceUid() : std::string();
}

}  // namespace

void CDicomDoc::SetCrossReferencePoint(const std::string& frameOfReference, const std::array<double, 3>& point) {
    for (CDcvStudy* study : ListedStudies(m_studyList))
        if (FirstSeriesFrameOfReference(*study) == frameOfReference) study->SetCrossReferencePoint(point);
}

int CDicomDoc::WarnMissingReferencedImages() {
    // Holds the references seen so far across all studies. One that is missing from two studies is
    // counted once and listed under the study that comes first in the list.
    std::set<std::string> seen;
    int count = 0;
    std::string details;
    for (CDcvStudy* study : ListedStudies(m_studyList)) {
        const auto missing = study->GetMissingReferences();
        if (missing.empty()) continue;
        std::string block = "Study: " + study->GetPatientName();
        for (const auto& [description, reference] : missing) {
            if (!seen.insert(reference).second) continue;
            ++count;
            block += "\n" + description + "\n" + reference;
        }
        // The blank line goes only between study blocks, so the text never starts with one.
        if (!details.empty()) details += "\n\n";
        details += block;
    }
    if (count < 1) return 0;
    IDocumentHost& host = m_manager.Host();
    const bool one = count == 1;
    const int answer = host.ShowMessageWithKey(
        one ? "A referenced image not found\nShow details?" : "Some referenced images not found\nShow details?",
        "Error", IDocumentHost::kYesNo, IDocumentHost::kError, "Frame/Warnings/ShowReferencedImages");
    // The answer decides only whether the details are shown. The count is returned either way, and
    // the wording of both messages follows whether it is exactly 1.
    if (answer == IDocumentHost::IDYES)
        host.ShowMessage(details, one ? "Missing referenced image" : "Missing referenced images", IDocumentHost::kOk,
                         IDocumentHost::kError);
    return count;
}

namespace {

// The object's Study Instance UID; empty when it cannot be read.
std::string ReceivedStudyUid(const std::string& bytes) {
    CDicomFileHolder holder;
    holder.InitFromBuffer(bytes.data(), bytes.size());
    holder.Read();
    // Unreadable bytes and a missing element both end as an empty UID, which the caller treats as
    // belonging to no study.
    if (holder.Status().bad()) return {};
    DcmElement* element = holder.FindDicomElement(0x0020000D);
    OFString uid;
    if (!element || element->getOFString(uid, 0).bad()) return {};
    return uid.c_str();
}

}  // namespace

bool CDicomDoc::AttachReceivedObjects(const std::vector<std::string>& objects) {
    // Turns false with the first object that cannot be filed, but the loop goes on, so one bad
    // object does not keep the later ones from being imported.
    bool all = true;
    for (const std::string& bytes : objects) {
        // The import takes a 32-bit size. An object above 4294967295 bytes is therefore given no
        // UID and skipped before the cast below could cut its length short.
        const std::string uid = bytes.size() <= UINT32_MAX ? ReceivedStudyUid(bytes) : std::string();
        std::shared_ptr<CDcvStudy> study;
        if (!uid.empty()) {
            // The lock covers the search only. The copied shared_ptr keeps the study alive during
            // the import, which runs without the lock.
            std::shared_lock lock(m_studyLock);
            for (const auto& s : m_studies)
                if (strcasecmp(s->studyInstanceUid.c_str(), uid.c_str()) == 0) {
                    study = s;
                    break;
                }
        }
        if (!study) {
            all = false;
            continue;
        }
        // Filed under the study's own key, whatever the case of the object's UID.
        auto* pump = new CDicomPump();
        pump->document = this;
        pump->studyInstanceUid = study->studyInstanceUid;
        // Raised only for the duration of the import. The outcome is kept in a local, so the
        // counter is lowered and the pump released on success and failure alike before the loop
        // can move on.
        ++workCounters[0];
        CDicomObjectImport import(pump, bytes.data(), uint32_t(bytes.size()), 0);
        import.objectName = "received";
        const bool taken = import.ImportDicomObject(1) == CDicomObjectImport::kOk;
        --workCounters[0];
        pump->Release();
        if (!taken) {
            all = false;
            continue;
        }
        // The list may have changed while the lock was released, so the study is searched again
        // instead of reusing an earlier position. Reordering needs the exclusive lock.
        std::unique_lock lock(m_studyLock);
        for (auto it = m_studies.begin(); it != m_studies.end(); ++it)
            if (*it == study) {
                // Moves the node itself to the end, without copying the shared_ptr. The study that
                // received an object last thus stands last in the list.
                m_studies.splice(m_studies.end(), m_studies, it);
                break;
            }
    }
    return all;
}

void CDicomDoc::RequestStudyOpenInfo(const std::string& list) { m_manager.Transfers().StartStudyOpenInfo(m_id, list); }

void CDicomDoc::QueueLocalCopy(const SDICOMDIRImages& record) {
    std::lock_guard lock(m_localCopyLock);
    m_localCopies.push_back(record);
}

size_t CDicomDoc::QueuedLocalCopies() {
    std::lock_guard lock(m_localCopyLock);
    return m_localCopies.size();
}

int CDicomDoc::CopyQueuedLocalImages() {
    std::list<SDICOMDIRImages> queue;
    {
        std::lock_guard lock(m_localCopyLock);
        // Takes the whole queue in one step, so the work below runs without the lock. Records
        // queued in the meantime wait for the next call and are not handled twice.
        queue.swap(m_localCopies);
    }
    int running = 0;
    for (const SDICOMDIRImages& record : queue) {
        std::vector<CDcvImage*> images;
        std::shared_ptr<CDcvStudy> study;
        {
            std::shared_lock lock(m_studyLock);
            for (const auto& s : m_studies)
                if (s->studyInstanceUid == record.studyKey) {
                    study = s;
                    break;
                }
        }
        // When the study is not loaded, the image list stays empty and the record is still handed
        // on.
        if (study) study->FindImagesByUID(record.sopInstanceUid, images);
        // The pump keeps its running number even when it finds nothing to copy.
        m_manager.Transfers().QueueLocalCopies(m_id, record, running++, images);
    }
    // Equals the number of records taken from the queue: three records get the numbers 0, 1 and 2,
    // and 3 is returned.
    return running;
}
