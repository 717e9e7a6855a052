#pragma once
// The report outlets' view of the program: the current document's studies
// and their reports, the report and transcription frames with their panels,
// the archive's address and session, and the hidden message window.

#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"
#include "collaboration/ReportOutlet.h"
#include "server/ServerConnection.h"

class CProgramReportWindowHost;

class CProgramReportOutletHost final : public IReportOutletHost {
public:
    CProgramReportOutletHost(CQVApp& app, CQVAppReports& reports, CProgramReportWindowHost& window,
                             CServerConnection& server)
        : m_app(app), m_reports(reports), m_window(window), m_server(server) {}

    CDcvStudy* FindStudy(const std::string& key) override;
    std::vector<CDcvStudy*> Studies() override;
    CQVReport* ReportOf(CDcvStudy* study) override { return m_reports.ReportOf(study); }
    bool ReportArrived(CDcvStudy* study) override;
    void ReloadReport(CDcvStudy* study) override;
    CDcvStudy* CurrentStudy() override;
    IReportPanel* FindPanel(int frame, CDcvStudy* study) override;
    bool FrameVisible(int frame) override;
    void ShowFrame(int frame, bool show) override;
    int SelectedTab(int frame) override;
    void SelectTab(int frame, int tab) override;
    std::string ServerBase() override;
    std::string SessionId() override { return m_server.SessionId(); }
    std::string SpeechEngineKind() override { return m_app.GetSpeechEngineKind(); }
    void CompleteReportRead(CDcvStudy* study, CQVReport& report) override;
    // The dictation player is not moved by a peer yet: the position goes
    // into the interpretation.
    bool MovePlayer(CQVReport&, int32_t, int32_t) override { return false; }
    void RefreshPanel(CDcvStudy* study) override;
    HWND MessageWindow() override;

private:
    HWND Frame(int frame);
    CQVApp& m_app;
    CQVAppReports& m_reports;
    CProgramReportWindowHost& m_window;
    CServerConnection& m_server;
};
