/*
 * Answers the dictation's questions about studies by translating between study objects and string
 * keys, the key being the study instance UID. Keys go out with the listed studies, the report's
 * study and the active image's study. A key that comes back is looked up again in whichever
 * document is current by then, so no study pointer is kept between calls.
 */
#include "app/program/ProgramRecordList.h"

#include "dicom/DcvStudy.h"
#include "dicom/QVReport.h"
#include "documents/DicomDoc.h"

namespace {
std::string KeyOf(CDcvStudy* study) { return study ? study->studyInstanceUid : std::string(); }
}  // namespace

bool CProgramRecordList::HasDocument() { return currentDocument && currentDocument() != nullptr; }

std::vector<SRecordingStudy> CProgramRecordList::Studies() {
    std::vector<SRecordingStudy> studies;
    CDicomDoc* document = currentDocument ? currentDocument() : nullptr;
    if (!document) return studies;
    for (CDcvStudy* study : document->Studies()) {
        if (!study) continue;
        SRecordingStudy entry;
        entry.key = KeyOf(study);
        entry.patientName = study->GetPatientName();
        entry.studyDate = study->GetStudyDate();
        // The modalities as a list for the reader, not as the field's backslashes.
        for (char c : study->GetModalitiesText()) {
            // A field of "CT\MR" is listed as "CT; MR".
            if (c == '\\') entry.modalities += "; ";
            else entry.modalities += c;
        }
        entry.label = entry.studyDate + " " + entry.modalities;
        CQVReport* report = reportOf ? reportOf(study) : nullptr;
        // A study without a report, or an unset reportOf, is listed as not locked.
        entry.locked = report && report->LockState() == "locked";
        studies.push_back(std::move(entry));
    }
    return studies;
}

CDcvStudy* CProgramRecordList::Find(const std::string& key) {
    CDicomDoc* document = currentDocument ? currentDocument() : nullptr;
    // KeyOf gives an empty key for no study, so an empty key must not match a study whose UID is
    // empty.
    if (!document || key.empty()) return nullptr;
    for (CDcvStudy* study : document->Studies())
        if (study && study->studyInstanceUid == key) return study;
    return nullptr;
}

std::string CProgramRecordList::CurrentReportStudy() { return KeyOf(reportStudy ? reportStudy() : nullptr); }

void CProgramRecordList::MakeReportStudyCurrent(const std::string& key) {
    if (CDcvStudy* study = Find(key); study && makeCurrent) makeCurrent(study);
}

bool CProgramRecordList::SelectStudyToDictate(const std::string& key) {
    CDcvStudy* study = Find(key);
    // An unset selectToDictate counts as consent; a key that finds no study is refused before it
    // is asked.
    return study && (!selectToDictate || selectToDictate(study));
}

std::string CProgramRecordList::ActiveImageStudy() { return KeyOf(activeStudy ? activeStudy() : nullptr); }
