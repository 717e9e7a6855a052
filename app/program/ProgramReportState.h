#pragma once
// The application as the closing decision over the reports sees it: the
// studies' reports, the user's rights and proposed states, the upload and
// its wait, the message box.
#include <functional>
#include <string>

#include "reports/panels/ReportStateWindow.h"

class CQVAppReports;
class CQVApp;

class CProgramReportStateHost final : public IReportStateHost {
public:
    CProgramReportStateHost(CQVAppReports& reports, CQVApp& app, IMessageBox& box, std::function<void()> pump)
        : m_reports(reports), m_app(app), m_box(box), m_pump(std::move(pump)) {}
    CQVReport* ReportOf(CDcvStudy* study) override;
    uint32_t Rights() override;
    SProposedReportStates ProposedStates() override;
    int SendReportAndWait(CDcvStudy& study, int mode) override;
    IMessageBox& Box() override { return m_box; }
    std::string ApplicationTitle() override;
    bool IsSessionGuest() override;
    bool SessionClosesDocument() override { return sessionClosing && sessionClosing(); }
    // The session closes the current document for a peer.
    std::function<bool()> sessionClosing;
    IThumbnailSource* Thumbnails() override { return thumbnails; }
    // The thumbnail strips' pictures, which the states' previews show.
    IThumbnailSource* thumbnails = nullptr;

private:
    CQVAppReports& m_reports;
    CQVApp& m_app;
    IMessageBox& m_box;
    std::function<void()> m_pump;
};
