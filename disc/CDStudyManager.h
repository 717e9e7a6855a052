#pragma once
// The disc's patients and studies as the DICOMDIR lists them. Reading a
// DICOMDIR replaces what was read before; every study keeps the block of the
// study-information text that names its object files.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "disc/StudyInfoText.h"
#include "settings/InputData.h"

class CCDStudyManager;
class CPatientInformation;

// What the manager asks of the application.
class ICDStudyManagerHost {
public:
    virtual ~ICDStudyManagerHost() = default;
    // "ShowReport" is held (disabled) unless a study of the disc has a report file.
    virtual void SetShowReportHold(bool held) = 0;
    // One line for the log.
    virtual void Log(const std::string& line) = 0;
    // The application's message box: OK only, or Yes/No (true for Yes).
    virtual void Tell(const std::string& text, const std::string& caption) = 0;
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // The file chooser for another DICOMDIR; empty when the user cancelled.
    virtual std::string ChooseDicomDir() = 0;
    // The application's DICOMDIR path (the one read last).
    virtual std::string DicomDirPath() = 0;
    virtual void SetDicomDirPath(const std::string& path) = 0;
    // Command 32934: the application quits.
    virtual void Quit() = 0;
    // The studies' window in open mode (1) or reports mode (2); its result:
    // 1 done, 2 cancelled, 3 open the checked studies, 4 another DICOMDIR was read.
    virtual int RunManagerWindow(int mode) = 0;
    // Closes the current document and opens a new one from the text; false
    // when the current document refused to close.
    virtual bool OpenDocumentFromText(const std::string& text) = 0;
    // Opens a report file with the desktop's viewer; false with the reason.
    virtual bool OpenWithDesktop(const std::string& path, std::string& error) = 0;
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
    CCDStudyManager* manager = nullptr;  // the one that read it
    bool hadDateOrTime = false;
    // Bound to the value of the study's check button while a window shows it.
    SDataInputHolder<int32_t> holder;

    // The study's check button changed to `value` (0 or 1): a study that
    // can be opened follows it, and its patient's "Select all" follows the
    // studies.
    void FlipOpen(int32_t value);
    // The study's Open in the reports window: its report file, checked
    // first, with the desktop's viewer.
    void OpenReport();
};

class CPatientInformation {
public:
    std::string name, id;
    bool openAll = true;
    // Clear for exactly one change of openAll that came from a study, so
    // that it is not handed back to the studies.
    bool passOn = true;
    std::vector<std::unique_ptr<CStudyInformation>> studies;  // newest first
    // Bound to the value of the patient's "Select all" button while shown.
    SDataInputHolder<int32_t> holder;

    // A study was checked (true) or unchecked: "Select all" clears when one
    // study is unchecked, and sets again once every study is checked.
    void UpdateOpenAll(bool checked);
    // The patient's "Select all" button changed to `value`: every study
    // that can be opened follows, unless the change came from a study.
    void SetOpenAllStudies(int32_t value);
};

class CCDStudyManager {
public:
    // Records walked at most in one DICOMDIR; the rest is left out.
    static constexpr size_t kRecordCap = 1000000;

    explicit CCDStudyManager(ICDStudyManagerHost* host = nullptr) : host_(host) {}
    // Tests only: a smaller cap than kRecordCap.
    void SetRecordCapForTest(size_t cap) { cap_ = cap; }

    // Reads the DICOMDIR at `path`; an unreadable one leaves no patients.
    // Always true.
    bool OpenDicomDir(const std::string& path);
    void Reset();

    const std::vector<std::unique_ptr<CPatientInformation>>& Patients() const { return patients_; }
    size_t PatientCount() const { return patients_.size(); }
    // True when the last read found a report file for some study.
    bool ReportFound() const { return reportFound_; }

    // The blocks of the studies checked for opening, patient by patient.
    std::string JoinSelectedInformation() const;

    // Lets the user pick another DICOMDIR; true when one was picked that is
    // not the one read last.
    bool BrowseDicomDir(std::string& path);
    // The application's DICOMDIR path becomes `path`, which is read.
    void ReadChosenDicomDir(const std::string& path);
    // The application's message box with OK.
    void Tell(const std::string& text);
    // The manager loop: the question when the disc lists no study, the
    // window, and what its result asks for.
    void ShowManager();
    // Opens the checked studies as one new document.
    void OpenSelected();
    // "ShowReport": the report files of the checked studies.
    void OpenReports();
    // Opens the checked studies' report files after checking each; a failure
    // is told once. The number opened.
    int OpenReportFiles(const std::vector<const CStudyInformation*>& studies);
    // The checked studies with a report file, patient by patient.
    std::vector<const CStudyInformation*> CheckedReportStudies() const;

private:
    void Log(const std::string& line) const;

    ICDStudyManagerHost* host_;
    std::string folder_;  // the DICOMDIR folder of the last read
    std::vector<std::unique_ptr<CPatientInformation>> patients_;
    bool reportFound_ = false;
    size_t walked_ = 0;
    size_t cap_ = kRecordCap;
};

// The modality summary of a study's series modalities in reading order: "SR",
// "OT", or the others joined by "\" in first-seen order; empty for none.
std::string ModalitySummary(const std::vector<std::string>& seriesModalities);

// True when `path` may be opened as a study's report file: a regular file
// (not a link) inside `discFolder` whose name ends in "_REPORT.pdf".
bool IsDiscReportFile(const std::string& discFolder, const std::string& path);

// True for a last file-ID component of the form S##O####.
bool IsSeriesObjectName(const std::string& component);
