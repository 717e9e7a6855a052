/*
 * Fills an object's record from parsed DICOM values: texts are formatted for display, kept here
 * and passed on to the study when one is given. The study gets dates and times in stored and shown
 * form.
 */
#include "dicom/DcvObject.h"

#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/StudyModelServices.h"
#include "settings/DisplayFormats.h"

void CDcvObject::Init(CDcvStudy* study, const DicomObjectInfo& record) {
    m_study = study;
    const CDisplayFormats& formats = StudyModelServices().DisplayFormats();
    if (record.patientName) {
        // A name that cannot be formatted or comes out empty is not kept, nor does it enter the
        // study's list.
        if (auto name = formats.FormatPersonName(*record.patientName); name && !name->empty()) {
            m_patientName = *name;
            if (study) study->AddPatientName(*name);
        }
    }
    if (record.studyDate) {
        if (auto date = formats.FormatDicomDate(*record.studyDate)) {
            m_studyDate = *date;
            if (study) study->AddStudyDate(*record.studyDate, *date);
        }
    }
    if (record.studyTime) {
        if (auto time = formats.FormatDicomTime(*record.studyTime)) {
            m_studyTime = *time;
            if (study) study->AddStudyTime(*record.studyTime, *time);
        }
    }
    m_sopInstanceUid = record.sopInstanceUid.value_or(std::string());
}
