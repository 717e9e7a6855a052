#pragma once
// The studies of one viewing session keyed by study instance UID: the
// document the import files records into when no larger document exists
// (tools, the plug-in file functions' own imports, tests and benchmarks).
#include <memory>
#include <string>
#include <vector>

#include "dicom/DicomPump.h"
#include "platform/Sync.h"

class CStudySet : public IDicomDocument {
public:
    ~CStudySet() override;
    CDcvStudy* InsertStudy(const DicomObjectInfo& record) override;
    CDcvStudy* FindOpenStudy(const std::string& key) override;
    void AddRegistrations(const DicomObjectInfo& record) override;

    std::vector<CDcvStudy*> Studies() const;
    int32_t RegistrationCount() const;
    // Releases every study (their groups wait for held images).
    void Clear();

private:
    mutable CCriticalSection m_lock{4096};
    std::vector<std::shared_ptr<CDcvStudy>> m_studies;
    int32_t m_registrations = 0;
};
