#pragma once
// A DICOM object of a study that is not an image (structured report, key
// object selection, presentation state ...): its name, SOP instance UID and
// the study-level texts it brought, laid out for display.

#include <cstdint>
#include <string>

class CDcvStudy;
struct DicomObjectInfo;

class CDcvObject {
public:
    CDcvObject(int32_t objectIndex, std::string objectName)
        : m_objectIndex(objectIndex), m_objectName(std::move(objectName)) {}

    // Fills the record from the parsed object and hands its patient name,
    // study date and time to the study, which keeps the distinct ones.
    void Init(CDcvStudy* study, const DicomObjectInfo& record);

    CDcvStudy* GetStudy() const { return m_study; }
    int32_t GetObjectIndex() const { return m_objectIndex; }
    const std::string& GetObjectName() const { return m_objectName; }
    const std::string& GetSopInstanceUid() const { return m_sopInstanceUid; }
    const std::string& GetPatientName() const { return m_patientName; }
    const std::string& GetStudyDate() const { return m_studyDate; }
    const std::string& GetStudyTime() const { return m_studyTime; }

private:
    CDcvStudy* m_study = nullptr;
    int32_t m_objectIndex = 0;
    std::string m_objectName;
    std::string m_sopInstanceUid;
    std::string m_patientName;
    std::string m_studyDate;
    std::string m_studyTime;
};
