#pragma once
// CQVWnd: the one hidden top-level window of the viewer, the door through
// which worker threads, other processes and the tray icon reach the
// user-interface thread. Records arriving in message parameters are deleted
// here on every path, also when the subsystem that would use them is not
// there. Report results and partner commands that arrive while a modal loop
// runs or a message box shows are held back and run, in arrival order,
// after it ends.

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "app/shell/AppServices.h"
#include "app/window/TrayNotice.h"
#include "platform/TrayIcon.h"
#include "platform/Window.h"
#include "settings/AppMessageRecord.h"

struct SMessageBoxCall;
struct SModalDialogCall;
// A text a partner program sent, with the number of its connection.
struct SPartnerText {
    std::string text;
    int partner = 0;
};

class CReportMessageData;
class CPumpMessageData;
struct SReportPanelRequest;
struct SProcessingHolder;

// The record of message 41048: an execute string and, when its sender
// waits, the answer to it.
struct SDdeRequest {
    std::string command;
    DdeReply reply;
    // 0: the viewer's own commands; else the microphone driver's topic.
    uint32_t topic = 0;
};

// What the window needs of the application object. The defaults answer for
// an application without documents, frames or commands.
class IToolbarMetrics;

class IMessageWindowHost {
public:
    virtual ~IMessageWindowHost() = default;

    virtual bool IsStandby() { return false; }
    virtual bool IsExitRequested() { return false; }
    virtual void SetExitRequested() {}
    virtual bool IsClosing() { return false; }
    virtual bool IsPaintSuspended() { return false; }
    // A modal loop runs or a message box shows.
    virtual bool IsModalStateLasting() { return false; }
    virtual bool AreCommandsAllowed() { return true; }
    virtual bool IsExitBlocked() { return false; }
    virtual int InteractionMode() { return 0; }
    virtual int ModalDialogDepth() { return 0; }

    virtual void ShowAllFrames() {}
    // The system colours changed (after the window's own handling).
    virtual void ApplySystemColours() {}
    // The desktop's monitors or its settings changed.
    virtual void DisplayChanged() {}
    virtual bool ToggleStandby() { return false; }
    // The exit path of 41002, WM_CLOSE and the session end.
    virtual void ExitViewer() {}
    // Takes the record.
    virtual void OnReportRead(CReportMessageData* record);
    virtual void ProcessPartnerCommands(std::deque<SPartnerText> texts) { (void)texts; }
    virtual void RefreshCursor(intptr_t how) { (void)how; }
    virtual void OpenCommandLineFiles() {}
    // Message 40973: the server's launch text for a refresh (the copy is freed after).
    virtual void OnRefreshedLaunchText(bool open, const std::string& text) { (void)open, (void)text; }
    // `reply`, when set, is answered once with what became of the command.
    virtual void ExecuteDdeRequest(const std::string& command, const DdeReply& reply) {
        (void)command;
        if (reply) reply(false, "The viewer has no documents");
    }
    // An execute on the microphone driver's topics (`topic` not 0): the
    // payload as it came, answered once.
    virtual void ExecuteMicrophoneRequest(uint32_t topic, const std::string& payload, const DdeReply& reply) {
        (void)topic, (void)payload;
        if (reply) reply(false, "The viewer takes no microphone texts");
    }
    virtual void ApplySettingsChange(uint64_t bits) { (void)bits; }
    virtual void StatusTick(int argument) { (void)argument; }
    // Message 41023: the pending crash records go to the server.
    virtual void SendLogFiles() {}
    // Message 41053: the speech engine's oldest queued entry is handled.
    virtual void RunSpeechCommand() {}
    // Message 41022: the speech engines start again with the settings of now.
    virtual void StartSpeechEngines() {}
    // Message 41064: the report page's own speech follows the settings.
    virtual void ApplyGlobalSpeech() {}
    // Message 41032: a speech engine's set-up file could not be read.
    virtual void SpeechSetupFileFailed() {}
    // Timer 1004, every minute: the user-activity signal, then the status tick.
    virtual void OnActivityTimer() {}
    // Timer 1005: the prefetch cycle's tick. Message 41025: the cycle starts
    // again, its first tick after wParam seconds.
    virtual void OnPrefetchTimer() {}
    virtual void StartPrefetchTimer(unsigned seconds) { (void)seconds; }
    virtual void ReloadStudies() {}
    // The next (+1) or previous (-1) study of the study list opens.
    virtual void OpenListStudy(int direction) { (void)direction; }
    // Any other command id: the application's command map (false: not in it).
    virtual bool RunMappedCommand(UINT id) {
        (void)id;
        return false;
    }
    // Documents: whether one is open in states 3-5; creating a report panel.
    virtual bool IsDocumentLoaded(int documentId) { (void)documentId; return false; }
    virtual void CreateReportPanel(const SReportPanelRequest& request) { (void)request; }
    // Image records for the documents; the window deletes the record afterwards.
    virtual void OnImageProgress(int percent, CPumpMessageData& record) { (void)percent; (void)record; }
    virtual void OnImageComplete(CPumpMessageData& record) { (void)record; }
    virtual void OnImageUpdate(uint32_t flags, CPumpMessageData& record) { (void)flags; (void)record; }
    // The loading share of the current document's studies, 0-1; negative
    // when there is no document or no study.
    virtual double LoadShare() { return -1.0; }
    virtual void ShowLoadText(const std::string& text) { (void)text; }
    // Every fifth tick of the load progress: partner programs hear the percentage.
    virtual void TellLoadProgress(int percent) { (void)percent; }
    virtual void ShowTrayMenu(int x, int y, bool standby) { (void)x; (void)y; (void)standby; }
    virtual std::string TrayTooltip() { return {}; }
    virtual void ShowMessage(const std::string& caption, const std::string& text) { (void)caption; (void)text; }
    // The patient-folder window's shortcut table (5) and its keys.
    virtual void SetShortcutTableActive(int tableId, bool active) { (void)tableId; (void)active; }
    virtual bool HandleShortcutKey(uint32_t keyValue) { (void)keyValue; return false; }
    // A box or a modal dialog asked for by another thread, which waits for
    // the button or result (41027 with the call in WPARAM, 41063 in LPARAM).
    virtual LRESULT RunMessageBoxCall(const SMessageBoxCall& call) { (void)call; return 2; }
    virtual LRESULT RunModalDialogCall(const SModalDialogCall& call) { (void)call; return 2; }
    // Command 5422: queued notifications become panels.
    virtual void LayoutNotificationPanels() {}
    // What the tray balloon's notice is drawn with (null: no notice shows).
    virtual const IToolbarMetrics* NoticeMetrics() { return nullptr; }
};

class CQVWnd {
public:
    static constexpr const char* kTitle = "Corvane PACS Standby";
    static constexpr uint32_t kTrayIconId = 129;
    static constexpr int kTrayIconResource = 205;
    static constexpr const char* kTrayGuid = "6b1d2f0e-8c4a-4d7e-9a51-3f0c2e7b9d14";

    CQVWnd(IMessageWindowHost& host, ITrayIcon& tray);
    ~CQVWnd();
    CQVWnd(const CQVWnd&) = delete;
    CQVWnd& operator=(const CQVWnd&) = delete;

    // Creates the hidden window (title kTitle, WS_POPUP, empty rectangle).
    bool Create();
    void Destroy();
    HWND Handle() const { return m_hwnd; }

    // Load progress (timer 1001, at most 80 % while loading).
    void StartLoadProgress();
    void SetLoadProgress(int percent);
    void UpdateLoadProgress();
    void EndLoadProgress();
    void StopLoadProgress();
    bool IsLoadProgressActive() const { return m_progressActive; }
    int LastPercentage() const { return m_lastPercent; }
    int LoadingCount() const { return m_loading; }

    // The tray icon: NIM_ADD, retried after a delete, then without the GUID.
    bool AddTaskbarIcon();
    void RemoveTaskbarIcon();
    void SetTaskbarIcon(int iconResource);
    // Also as the notice at the screen's corner (this desktop has no tray of its own).
    void ShowTaskbarBalloon(const std::string& title, const std::string& text, uint32_t infoFlags);
    const CTrayNotice& Notice() const { return m_notice; }
    void RestartStatusTimer(UINT periodMs);
    LRESULT NotifyTaskbarIcon(WPARAM wParam, LPARAM lParam);
    // Command 32937 and the tray's Exit.
    void RequestExit();

    // A partner's text (WM_COPYDATA or the local channel), from any thread:
    // queued, then 41036 is posted. `partner`: the channel's number of the
    // connection it came on, so the answer goes back there.
    void QueuePartnerText(std::string text, int partner = 0);

    size_t PendingReportResults() const { return m_reportQueue.size(); }

    // Installs (or, with null, removes) the handler of one message; on the
    // user-interface thread, before the message can arrive. Without one the
    // message's record is freed unhandled.
    void SetMessageHandler(UINT msg, IAppMessageHandler* handler);

private:
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnReportResult(LPARAM lParam);
    void OnPartnerCommands();
    void OnReportPanelRequest(LPARAM lParam);
    void OnTimer(UINT_PTR id);
    bool CommandEnabled();

    IMessageWindowHost& m_host;
    ITrayIcon& m_tray;
    HWND m_hwnd = nullptr;

    bool m_progressActive = false;
    bool m_firstUpdate = false;
    int m_lastPercent = 0;
    int m_ticks = 0;
    int m_loading = 0;

    STrayIconData m_trayData;
    bool m_trayAdded = false;
    CTrayNotice m_notice;

    std::deque<CReportMessageData*> m_reportQueue;
    // Finished image work that arrived inside a lock's pump pass: its
    // delivery may tear down the tile (a plug-in's view taking the cell)
    // whose own work up the stack waits for the lock. Delivered in order
    // from the outer loop.
    std::deque<SProcessingHolder*> m_deferredProcessing;
    void DeliverDeferredProcessing();
    std::map<UINT, IAppMessageHandler*> m_handlers;
    std::list<SReportPanelRequest*> m_panelRequests;
    std::mutex m_partnerMutex;
    std::deque<SPartnerText> m_partnerTexts;
};
