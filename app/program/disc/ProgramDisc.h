#pragma once
// The disc edition qvdisc: what it adds to the program's start. It reads the
// DICOMDIR beside the program (application message 41018, posted once the
// start is done), runs the disc study manager, opens the chosen studies
// through the disc branch of the launch evaluation, keeps "ShowPatientFolder"
// disabled and gives "ShowReport" the disc's report files.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program/Program.h"
#include "disc/CDStudyManager.h"
#include "dicom/DatasetReportSink.h"
#include "disc/DicomReport.h"
#include "disc/DiscLaunchEvaluation.h"
#include "settings/AppMessageRecord.h"

class CDisableGUIItem;

class CProgramDiscEdition final : public IProgramEdition,
                                  public IAppMessageHandler,
                                  public ICDStudyManagerHost,
                                  public IDiscObjectLoads,
                                  public IDatasetReportSink {
public:
    CProgramDiscEdition();
    ~CProgramDiscEdition() override;

    void Started(CProgram& program, const std::vector<std::string>& args) override;
    void Stopping(CProgram& program) override;
    // The reports belong to the document that went.
    void DocumentClosed(CProgram& program) override;
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // ICDStudyManagerHost
    void SetShowReportHold(bool held) override;
    void Log(const std::string& line) override;
    void Tell(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    std::string ChooseDicomDir() override;
    std::string DicomDirPath() override { return m_dicomDirPath; }
    void SetDicomDirPath(const std::string& path) override { m_dicomDirPath = path; }
    void Quit() override;
    int RunManagerWindow(int mode) override;
    bool OpenDocumentFromText(const std::string& text) override;
    bool OpenWithDesktop(const std::string& path, std::string& error) override;

    // IDiscObjectLoads: a task per file and one for the plan on the image
    // scheduler; the last to end ends the document's loading on the
    // user-interface thread.
    bool LoadFiles(CDicomDoc& document, std::vector<std::string> files, SDiscCachePlan plan) override;

    // Hands a checked report file to the desktop's viewer; the platform's
    // opener unless replaced (a test records what it would open instead).
    std::function<bool(const std::string& path, std::string& error)> desktopOpener;

    // IDatasetReportSink: the SR and QvD datasets the import parses become
    // the report documents of their study.
    void DatasetParsed(const DcmDataset& dataset) override;

    CCDStudyManager& Manager() { return m_manager; }
    // The application's report list (emptied whenever a document closes).
    CDicomReportList& Reports() { return m_reports; }
    CDiscLaunchEvaluation* Branch() { return m_branch.get(); }

private:
    HWND Owner() const;

    CProgram* m_program = nullptr;
    std::string m_programPath;
    std::string m_dicomDirPath;
    CCDStudyManager m_manager{this};
    CDicomReportList m_reports;
    std::unique_ptr<CDiscLaunchEvaluation> m_branch;
    std::unique_ptr<CDisableGUIItem> m_patientFolderHold;
    std::unique_ptr<CDisableGUIItem> m_reportHold;
};
