#pragma once
// The application's side of the report exchange: every study of an open
// document gets its report record, which is read with its lock from the
// archive (LoadReport), saved back (SendReport) and written to the local
// files when it cannot be sent. The pumps' results arrive here on the
// user-interface thread (40978 sent, 40979 and 40980 posted). It is also the
// study's report host (IStudyReportHost): messages, the command states.
//
// The report panels (their pages, the dictation) come later: until then the
// report of a study counts as shown once it is read, and the report commands
// work on the report frame's current study.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/window/QVWnd.h"
#include "dicom/QVReport.h"
#include "dicom/StudyReport.h"
#include "server/ReportPumps.h"
#include "settings/NotificationMessage.h"

class CDcvStudy;
class CDicomDoc;
class CMultiDicomDocManager;
class CPumpList;
class CQVCacheManager;
class CServerConnection;
class IMessageBox;

// The read state bits of a study's report.
enum : unsigned { kReportReading = 1, kReportBusy = 2, kReportUsable = 4, kReportNoPanel = 8, kReportNoServer = 12 };

class CQVAppReports final : public IReportPumpHost, public IStudyReportHost, public IAppMessageHandler {
public:
    CQVAppReports(CQVWnd& window, IMessageBox& box, CServerConnection& connection, CPumpList& pumps,
                  CMultiDicomDocManager& documents, std::function<CQVCacheManager*()> cache);
    ~CQVAppReports() override;

    // The studies of a loaded document get their reports (once each), and
    // each report is read with the lock name "Lock".
    void OnDocumentLoaded(CDicomDoc& document);
    // Before the document's studies go: their reports let go of them.
    void ForgetDocument(CDicomDoc& document);
    // One study closes: its report is detached, and replies still coming
    // for it find nothing to touch.
    void ForgetStudy(CDcvStudy* study);
    void ForgetAll();

    CQVReport* ReportOf(CDcvStudy* study);
    unsigned ReadState(CDcvStudy* study) const;
    void SetReadState(CDcvStudy* study, unsigned state);

    void LoadReport(CDcvStudy* study, const std::string& lockName, int32_t requestValue, bool force);
    // A session peer's record went into the study's report: it counts as
    // read, as after a read from the archive.
    void TakeReportFromPeer(CDcvStudy* study);
    // kind -1: the report chooses (status only when only its status changed).
    void SendReport(CDcvStudy* study, bool interactive, int32_t kind);
    // How many upload results were taken in on this thread (a waiter knows
    // its upload's result has been applied once this moved on).
    uint64_t SentResultsTaken() const { return m_sentResultsTaken; }
    // 0 editable ... 5 as the lock says; 0 while the report is not read.
    int IsReportReadOnly(CDcvStudy* study);
    // A tile attaches to the report of a study whose report was read only
    // while the report's lock is held here.
    bool MayAttachToReport(CDcvStudy* study);
    void ShowReportLockMessage(int code);
    // The study's locally saved report and its recordings taken back into
    // its report (the approvals kept in the file take effect again); false
    // when there is none or it cannot be read.
    bool RestoreLocalReport(CDcvStudy* study);
    // The notifications that offer a locally saved report: the notification
    // id and whether its offer still stands, for each one posted.
    std::vector<std::pair<uint32_t, bool>> LocalReportOffers() const;
    // The report commands (upload, download, save and restore) of the report
    // frame's current study.
    std::function<CDcvStudy*()> currentStudy;
    // The speech engine's short key the report requests carry.
    std::function<std::string()> speechEngineKind;
    // Told whenever what the report commands may do changed.
    std::function<void()> updateCommandStates;
    // Whether the reader wants the archive's note of a report nobody wrote
    // yet shown when the report is read ("Show report note"); none: shown.
    std::function<bool()> reportNoteShown;
    // Told when a study's report became usable (it was read).
    std::function<void(CDcvStudy* study)> reportUsable;
    // The application's title, for the messages of the local files.
    std::string title = "Corvane PACS Viewer";

    // IAppMessageHandler: 40978, 40979, 40980.
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // IReportPumpHost (pump threads)
    void ReportSet(SReportSetData data) override;
    void ReportRead(SReportReadData data) override;
    void ReportSent(SReportSentData data) override;
    bool AskReport(const std::string& text, const std::string& caption, EBox box) override;
    std::string ReportPageContent(CQVReport& report) override;
    bool IsDictationMode() override;
    std::string ViewSessionId() override;
    bool MultipartReports() override;
    void DescribeLockHolder(const std::string& state, int32_t age, std::string& user, std::string& ageText) override;

    // IStudyReportHost (user-interface thread)
    void ShowMessage(const std::string& text, const std::string& caption) override;
    std::string ApplicationTitle() override { return title; }
    void CopyPanelFields(CDcvStudy&) override {}
    void RefreshPanel(CDcvStudy&) override {}
    void StopPlayer(CDcvStudy&, int32_t) override {}
    void ReportChanged(CDcvStudy&) override {}
    void UpdateReportCommandStates() override;
    bool AskLoadOtherStudy() override;
    void ShowObsoleteLocalReport() override;
    // The signed-in user's rights (server/UserRights.h): the
    // rights word (0x100 R, 0x200 T) and the extra word (digit 1: bit 0).
    void Rights(uint32_t& first, uint32_t& second) const;

private:
    struct SStudyReport {
        CRefPtr<CQVReport> report;
        unsigned readState = 0;
        bool offeredLocal = false;
    };
    // The notification of a study's locally saved report: a click asks
    // whether it replaces the report read from the archive. Kept until the
    // end, as its panel may still be clicked after the offer ended.
    class CLocalReportOffer final : public INotificationCallback {
    public:
        CLocalReportOffer(CQVAppReports& owner, CRefPtr<CQVReport> report)
            : m_owner(owner), report(std::move(report)) {}
        void OnAction() override { m_owner.OnLocalReportOfferClicked(*this); }

    private:
        CQVAppReports& m_owner;

    public:
        CRefPtr<CQVReport> report;
        bool busy = false;    // its question is open
        bool ended = false;   // answered Yes or No, or the report went
        uint32_t notificationId = 0;
    };
    void OfferLocalReport(SStudyReport& entry, CDcvStudy& study);
    uint64_t m_sentResultsTaken = 0;
    // The study's report note as a notification of the document.
    void PostReportNote(CDcvStudy& study, const CQVReport& report);
    void OnLocalReportOfferClicked(CLocalReportOffer& offer);
    SStudyReport* Find(CQVReport* report);
    void OnReportSet(SReportSetData& data);
    void OnReportRead(const SReportReadData& data);
    void OnReportSent(const SReportSentData& data);
    bool Ask(const std::string& text, const std::string& caption);

    CQVWnd& m_window;
    IMessageBox& m_box;
    CServerConnection& m_connection;
    CPumpList& m_pumps;
    CMultiDicomDocManager& m_documents;
    std::function<CQVCacheManager*()> m_cache;
    std::map<CDcvStudy*, SStudyReport> m_reports;
    std::vector<std::unique_ptr<CLocalReportOffer>> m_offers;
};
