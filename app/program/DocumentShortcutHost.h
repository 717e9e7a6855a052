#pragma once
// The current document's small services answered over the documents and the
// archive connection: its studies and their names, the connected server, a
// reload of the current study through a refresh pump whose launch text goes
// to the launch-text sink, and a tile's calibration dialog. Reports and
// dictation do not exist yet: their questions get empty answers.

#include <functional>
#include <mutex>

#include "app/shell/DocumentShortcuts.h"
#include "server/LaunchTextSink.h"
#include "server/RefreshDocPump.h"

class CMultiDicomDocManager;
class CPumpList;
class CServerConnection;

class CProgramShortcutHost final : public IDocumentShortcutHost {
public:
    CProgramShortcutHost(CMultiDicomDocManager& documents, CServerConnection& connection, CPumpList& pumps,
                         CLaunchTextSink& launchTexts);

    std::vector<CDcvStudy*> CurrentDocumentStudies() override;
    std::u16string StudyName(CDcvStudy* study) override;
    std::string StudyUid(CDcvStudy* study) override;
    std::string ReportLockState(CDcvStudy* study) override { (void)study; return {}; }
    void SetReportLockOwnerText(CDcvStudy* study, const std::string& text) override { (void)study, (void)text; }
    SConnectedServer ConnectedServer() override;
    // A running dictation recording ends before the study or document changes.
    void StopRecording() override {
        if (stopRecording) stopRecording();
    }
    std::function<void()> stopRecording;
    int CreateDocument() override;
    void StartRefreshPump(int document, bool open, const SConnectedServer& server) override;
    void CloseCurrentDocument() override;
    void RunDdeCommand(const std::string& command) override;
    // The tile's image calibration dialog (view: the tile).
    int RunCalibrationDialog(void* view) override;
    void SetInteractionMode(int mode) override {
        if (interactionMode) interactionMode(mode);
    }
    void SetMouseToolMode(int mode) override {
        if (mouseToolMode) mouseToolMode(mode);
    }
    // The calibration mode (14: calibration rulers are drawn) and the
    // mouse tool, as the program keeps them.
    std::function<void(int)> interactionMode, mouseToolMode;

private:
    CMultiDicomDocManager& m_documents;
    CServerConnection& m_connection;
    CPumpList& m_pumps;
    CLaunchTextSink& m_launchTexts;
    CRefPtr<CRefreshDocPump> m_refresh;  // the kept document pump
};
