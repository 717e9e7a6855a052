#pragma once
// The report outlets of a shared reading session: the reading of a study's
// report mirrored between the members. The report frame's outlet (id 11),
// the transcription frame's (19) and the template outlet (20, no frame)
// share one receiver. The member holding a report's lock edits it: the
// commands that change a report go out only from there (the lock rule),
// except while a recording captures the session.
//
// A peer's report record reaches the study's report panel in two steps:
// the panel's page is opened with this viewer's session and the
// connection's queue is held; the page's "loaded", or 15 seconds, lets the
// record go into the report and the report read complete, and the queue
// runs on. Nothing waits inside a command.
//
// The print panel (13) and dictation panel (16) outlets only take their
// words: no print settings or dictation panel state travel.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"
#include "settings/AppMessageRecord.h"
#include "stream/CollabOutlet.h"

class CCollabSession;
class CDcvStudy;
class CQVReport;
class IReportPanel;

// Change bits as flag lists: a field holding one name field per set bit
// (1 "txt", 2 "imp", 4 "note", 8 "img", 16 "snd", 32 "sts"); unknown names
// count nothing.
std::string WriteChangeFlagList(uint32_t bits);
uint32_t ReadChangeFlagList(std::string_view text);

// The report page's address path for a peer's record: the study key and the
// session id go in URL-encoded. The second form masks the session id, for
// the log.
std::string ReportPagePath(const std::string& studyKey, const std::string& sessionId, const std::string& engine);
std::string MaskedReportPagePath(const std::string& studyKey, const std::string& engine);

// What the report outlets need of the program (implemented in app/program).
// `frame` is the outlet's id: 11 the report frame, 19 the transcription
// frame, 20 none.
class IReportOutletHost {
public:
    virtual ~IReportOutletHost() = default;
    // The study of the open document with this key; null without a
    // document, for an empty key or a key that names no study of it.
    virtual CDcvStudy* FindStudy(const std::string& key) = 0;
    // The open document's studies in order; none without a document.
    virtual std::vector<CDcvStudy*> Studies() = 0;
    virtual CQVReport* ReportOf(CDcvStudy* study) = 0;
    // The study's report was read from the archive or a peer.
    virtual bool ReportArrived(CDcvStudy* study) = 0;
    // Reads the study's report again, without taking its lock.
    virtual void ReloadReport(CDcvStudy* study) = 0;
    // The study the frames show as current (null: none).
    virtual CDcvStudy* CurrentStudy() = 0;
    // The frame's panel of the study; null without.
    virtual IReportPanel* FindPanel(int frame, CDcvStudy* study) = 0;
    virtual bool FrameVisible(int frame) = 0;
    virtual void ShowFrame(int frame, bool show) = 0;
    // The frame's selected study tab; -1 without a frame or tabs.
    virtual int SelectedTab(int frame) = 0;
    virtual void SelectTab(int frame, int tab) = 0;
    // "scheme://host:port/" of the archive; empty without one.
    virtual std::string ServerBase() = 0;
    virtual std::string SessionId() = 0;
    virtual std::string SpeechEngineKind() = 0;
    // The report read ends as after a read from the archive.
    virtual void CompleteReportRead(CDcvStudy* study, CQVReport& report) = 0;
    // The dictation player moves to `position` when it is on interpretation
    // `number` of the report; false when it is not.
    virtual bool MovePlayer(CQVReport& report, int32_t number, int32_t position) = 0;
    // The report panel of the current study shows its report again.
    virtual void RefreshPanel(CDcvStudy* study) = 0;
    // The window the update texts are posted to (null: none).
    virtual HWND MessageWindow() = 0;
};

class CReportPanelOutlet final : public CCollabOutlet, public IAppMessageHandler {
public:
    static constexpr uint8_t kReportFrame = 11, kTranscribeFrame = 19, kTemplate = 20;
    static constexpr unsigned kPageWaitMs = 15000;
    // The report page's fields a sent record takes from the page.
    static constexpr uint32_t kSentPageFields = 2559;

    CReportPanelOutlet(CCollabConnection& connection, CCollabSession& session, uint8_t id);
    ~CReportPanelOutlet() override;
    uint8_t GetOutletId() const override { return m_id; }
    void OnReceive(const uint8_t* body, uint32_t length, int sender) override;
    void SetHost(IReportOutletHost* host) { m_host = host; }

    // ---- senders
    void SendShow();
    void SendReload(CQVReport& report);
    void SendReportData(CQVReport* report);
    void SendLockedState(CQVReport& report);
    void SendSentChangedStatus(CQVReport* report);
    void SendSavedChangedStatus(CQVReport* report);
    void SendAudioPosition(CQVReport& report);
    void SendSelectTabPage(int index);
    void SendSelectSubPage(CDcvStudy* study, int subPage);
    // An upload reply of the report for the peers, from any thread: it goes
    // to the message window (41015), whose handler sends it on the
    // user-interface thread.
    void PostUpdateData(CQVReport& report, std::string_view reply);
    // The posted text (two fields: the study key and the reply).
    void SendUpdateData(const std::string& text);
    // 41015: the posted text is sent and freed.
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The report part of a newcomer's initial state.
    void SendReportsState();
    void SendFullState();

    // Whether the lock rule lets the report commands go now.
    bool LockAllows();
    // A peer's record waits for the report page (the connection holds).
    bool WaitingForPage() const { return m_pending != nullptr; }

private:
    struct SPending;
    class CWaitWindow;
    IReportPanel* PanelOf(CDcvStudy* study);
    CQVReport* CurrentReport();
    CQVReport* ReportByKey(std::string_view& text, CDcvStudy** study = nullptr);
    void OnShow(std::string_view text);
    void OnReload(std::string_view text);
    void OnReportData(std::string_view text);
    void OnSelectTabPage(std::string_view text);
    void OnSelectSubPage(std::string_view text);
    void OnLockedState(std::string_view text);
    void OnChangedStatus(std::string_view text, bool sent);
    void OnAudioPosition(std::string_view text);
    void OnUpdateData(std::string_view text);
    // The second step of a peer's record: with the page (`loaded`) or after
    // the wait ran out.
    void ContinueReportData(bool loaded);
    void StartWaitTimer();
    void StopWaitTimer();

    CCollabSession& m_session;
    uint8_t m_id;
    IReportOutletHost* m_host = nullptr;
    // Inside a peer's command: what it changes is not sent back.
    int m_applying = 0;
    std::shared_ptr<SPending> m_pending;
    std::unique_ptr<CWaitWindow> m_window;
};

// The print (13) and dictation (16) panel outlets: their words are taken
// and change nothing.
class CPanelWordsOutlet final : public CCollabOutlet {
public:
    static constexpr uint8_t kPrint = 13, kDictation = 16;
    CPanelWordsOutlet(CCollabConnection& connection, uint8_t id) : CCollabOutlet(connection), m_id(id) {}
    uint8_t GetOutletId() const override { return m_id; }
    void OnReceive(const uint8_t* body, uint32_t length, int sender) override;
    // Words taken, and of those the outlet's own.
    int taken = 0, known = 0;

private:
    uint8_t m_id;
};
