#pragma once
// The disc's patients and studies as the DICOMDIR lists them. Reading a
// DICOMDIR replaces what was read before; every study keeps the block of the
// study-information text that names its object files.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "disc/StudyInfoText.h"

class CPatientInformation;

// What the manager asks of the application.
class ICDStudyManagerHost {
public:
    virtual ~ICDStudyManagerHost() = default;
    // "ShowReport" is held (disabled) unless a study of the disc has a report file.
    virtual void SetShowReportHold(bool held) = 0;
    // One line for the log.
    virtual void Log(const std::string& line) = 0;
};

class CStudyInformation {
public:
    std::string date, time, accessionNumber, description, studyUid, modality;
    std::string reportFile;  // full path of the study's report file, or empty
    int imageCount = 0;
    std::string informationText;  // the study's block of the study-information text
    bool canOpen = false;
    bool open = false;
    CPatientInformation* patient = nullptr;
    bool hadDateOrTime = false;
};

class CPatientInformation {
public:
    std::string name, id;
    bool openAll = true;
    bool passOn = true;
    std::vector<std::unique_ptr<CStudyInformation>> studies;  // newest first
};

class CCDStudyManager {
public:
    // Records walked at most in one DICOMDIR; the rest is left out.
    static constexpr size_t kRecordCap = 1000000;

    explicit CCDStudyManager(ICDStudyManagerHost* host = nullptr) : host_(host) {}

    // Reads the DICOMDIR at `path`; an unreadable one leaves no patients.
    // Always true.
    bool OpenDicomDir(const std::string& path);
    void Reset();

    const std::vector<std::unique_ptr<CPatientInformation>>& Patients() const { return patients_; }
    size_t PatientCount() const { return patients_.size(); }
    // True when the last read found a report file for some study.
    bool ReportFound() const { return reportFound_; }
    // Records walked by the last read (capped).
    size_t RecordsWalked() const { return walked_; }

    // The blocks of the studies checked for opening, patient by patient.
    std::string JoinSelectedInformation() const;

private:
    void Log(const std::string& line) const;

    ICDStudyManagerHost* host_;
    std::vector<std::unique_ptr<CPatientInformation>> patients_;
    bool reportFound_ = false;
    size_t walked_ = 0;
};

// The modality summary of a study's series modalities in reading order: "SR",
// "OT", or the others joined by "\" in first-seen order; empty for none.
std::string ModalitySummary(const std::vector<std::string>& seriesModalities);

// True for a last file-ID component of the form S##O####.
bool IsSeriesObjectName(const std::string& component);
