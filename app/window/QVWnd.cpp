/*
 * Runs the viewer's message window: WindowProc finds the object behind the window and Handle
 * passes the work to the host. Many messages carry a heap record whose ownership travels with
 * them, so the receiving code frees it, hands it on or queues it. Work that must not run inside a
 * modal state or a lock's pump pass is put off with a timer, and OnTimer later runs or reposts it.
 * Further methods keep the load progress and the taskbar icon. Create has to succeed before timers
 * and posts can reach the window.
 */
#include "app/window/QVWnd.h"

#include <cstdio>
#include <cstdlib>

#include "app/shell/AppRecords.h"
#include "app/shell/AppServices.h"
#include "commands/SystemItem.h"
#include "imaging/ImageProcessingManager.h"
#include "platform/SessionEnd.h"
#include "platform/Display.h"
#include "platform/Sync.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"

namespace {

constexpr const char* kClassName = "QVMessageWnd";
// Retry period of the deferrals in this window, apart from the exit, which uses a zero period.
constexpr UINT kDeferPeriodMs = 10;
constexpr UINT WM_COMMAND_ = 0x0111;
constexpr UINT WM_QUERYENDSESSION_ = 0x0011;
constexpr UINT WM_SYSCOLORCHANGE_ = 0x0015;
constexpr UINT WM_WININICHANGE_ = 0x001A;
constexpr UINT WM_DISPLAYCHANGE_ = 0x007E;
constexpr UINT kEventContextMenu = 0x007B;

// The message carries no type, so T must be the type the sender allocated with new. A null LPARAM
// is fine, as deleting null does nothing.
template <class T>
void DeleteRecord(LPARAM lParam) {
    delete reinterpret_cast<T*>(lParam);
}

}  // namespace

// The record belongs to the host from this call on; an override must delete it or pass it on,
// because OnReportResult does not touch it afterwards.
void IMessageWindowHost::OnReportRead(CReportMessageData* record) { delete record; }

CQVWnd::CQVWnd(IMessageWindowHost& host, ITrayIcon& tray) : m_host(host), m_tray(tray) {}

// Destroy comes first: it frees the records still travelling in messages, and the loops then free
// those already moved into the lists. A record is in one place or the other, so none is deleted
// twice.
CQVWnd::~CQVWnd() {
    Destroy();
    for (CReportMessageData* record : m_reportQueue) delete record;
    for (SReportPanelRequest* request : m_panelRequests) delete request;
    for (SProcessingHolder* holder : m_deferredProcessing) delete holder;
}

bool CQVWnd::Create() {
    WNDCLASS wc;
    // The class is registered once; a later window finds it and goes straight to creation.
    if (!GetClassInfo(kClassName, &wc)) {
        wc.lpfnWndProc = &CQVWnd::WindowProc;
        wc.lpszClassName = kClassName;
        if (!RegisterClass(&wc)) return false;
    }
    // The last argument comes back as lpCreateParams in WM_NCCREATE, which is how WindowProc
    // learns the object.
    m_hwnd = CreateWindowEx(0, kClassName, kTitle, WS_POPUP, 0, 0, 0, 0, nullptr, 0, this);
    return m_hwnd != nullptr;
}

// Frees the record a queued message carries, without handling it.
static void FreeQueuedRecord(const MSG& m) {
    using namespace appmsg;
    // The type and the way of freeing must agree with what Handle does for the same message.
    // kImageProcessingDone and kCollabFrame carry their pointer in WPARAM, the other records here
    // come in LPARAM, and text blocks and frame bodies go to std::free, not delete.
    switch (m.message) {
        case kValueChanged: DropSystemValueMessage(m.wParam, m.lParam); break;
        case kRefreshDocument: std::free(reinterpret_cast<void*>(m.lParam)); break;
        case kPluginList: DeleteRecord<CPluginListMessageData>(m.lParam); break;
        case kPluginTool: DeleteRecord<CPluginToolMessageData>(m.lParam); break;
        case kDprConfig: DeleteRecord<CDprCfgMessageData>(m.lParam); break;
        // The download's record and the upload's outcome share the message.
        case kProfileData: DeleteRecord<CAppMessageRecord>(m.lParam); break;
        case kReportRead: DeleteRecord<CReportMessageData>(m.lParam); break;
        case kReportSent: DeleteRecord<CAppMessageRecord>(m.lParam); break;
        case kImageFileSent:
        case kStateSent: DeleteRecord<SSentObjectResult>(m.lParam); break;
        case kCollabUserList:
        case kCollabReport:
        case kRefreshImage: DeleteRecord<SStringHolder>(m.lParam); break;
        case kTaskbarBubble: DeleteRecord<CTaskbarBubbleData>(m.lParam); break;
        case kImageProgress:
        case kImageComplete:
        case kImageUpdate: DeleteRecord<CPumpMessageData>(m.lParam); break;
        case kTransferStatistics: DeleteRecord<CAppMessageRecord>(m.lParam); break;
        case kReportPanelRequest: DeleteRecord<SReportPanelRequest>(m.lParam); break;
        case kMessageBoxRequest: DeleteRecord<SMessageBoxRequest>(m.lParam); break;
        case kImageProcessingDone: delete reinterpret_cast<SProcessingHolder*>(m.wParam); break;
        // A link frame's body passes with the message; the link's up and down carry none.
        case kCollabFrame: std::free(reinterpret_cast<void*>(m.wParam)); break;
        case kStudyOpenInfo: DeleteRecord<CAppMessageRecord>(m.lParam); break;
        default: break;
    }
}

void CQVWnd::Destroy() {
    if (!m_hwnd) return;
    // Records still queued for the window go with it.
    MSG m;
    while (PeekMessage(&m, m_hwnd, WM_APP, 0xBFFF, PM_REMOVE)) FreeQueuedRecord(m);
    KillTimer(m_hwnd, appmsg::kTimerStatus);
    KillTimer(m_hwnd, appmsg::kTimerLoadProgress);
    // The icon is removed while its window is still there, because the tray data names that window
    // as the receiver of its callbacks.
    RemoveTaskbarIcon();
    HWND hwnd = m_hwnd;
    // Cleared before the window goes, so a nested Destroy returns at once and QueuePartnerText
    // posts nothing more.
    m_hwnd = nullptr;
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
}

LRESULT CQVWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The object is tied to the window here; until this has happened GWLP_USERDATA is null and
    // messages take the default path below.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<CQVWnd*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!self || msg == WM_NCCREATE || msg == WM_NCDESTROY) return DefWindowProc(hwnd, msg, wParam, lParam);
    return self->Handle(msg, wParam, lParam);
}

// Gates the standby and exit commands. Reloading and stepping through studies do not ask it: they
// wait for the modal state to end instead of being dropped.
bool CQVWnd::CommandEnabled() {
    return m_host.AreCommandsAllowed() && !m_host.IsExitBlocked() && !m_host.IsClosing() &&
           m_host.InteractionMode() != 14 && m_host.ModalDialogDepth() <= 0 && !m_host.IsModalStateLasting();
}

// The map holds a plain pointer and does not own the handler, so a handler must be taken out with
// null before it is destroyed. A second handler for the same message replaces the first.
void CQVWnd::SetMessageHandler(UINT msg, IAppMessageHandler* handler) {
    if (handler)
        m_handlers[msg] = handler;
    else
        m_handlers.erase(msg);
}

LRESULT CQVWnd::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    using namespace appmsg;
    // A registered handler replaces the built-in case entirely. It therefore also takes over the
    // duty to free whatever the message carries, as the switch is never reached.
    if (const auto it = m_handlers.find(msg); it != m_handlers.end())
        return it->second->HandleAppMessage(msg, wParam, lParam);
    switch (msg) {
        // A value changed on another thread reaches its item here; the item
        // takes the token off its pending list, and the token is freed.
        case kValueChanged: return HandleSystemValueMessage(wParam, lParam);
        case kTrayCallback: return NotifyTaskbarIcon(wParam, lParam);
        case kShowViewer:
            if (m_host.IsStandby() || m_host.IsExitRequested() || m_host.IsClosing() || m_host.IsPaintSuspended())
                return 0;
            m_host.ShowAllFrames();
            return 0;
        case WM_COMMAND_:
            // The low word of WPARAM is the command id; the high word is ignored, so the same
            // command from different sources runs the same way.
            switch (static_cast<uint32_t>(wParam & 0xFFFF)) {
                case kCmdStandby:
                case kCmdActivate:
                    // A command that is not allowed now is dropped, not kept for later.
                    if (CommandEnabled()) m_host.ToggleStandby();
                    return 0;
                case kCmdExit:
                    if (CommandEnabled()) RequestExit();
                    return 0;
                case kCmdLayoutNotifications: m_host.LayoutNotificationPanels(); return 0;
                case kCmdReloadStudies:
                    // Re-issued every 10 ms until the modal state ends, then
                    // runs (a timer, so the modal loop does not spin on it);
                    // so too inside a lock's pump pass, whose waiting code
                    // still uses the documents a reload closes.
                    if (m_host.IsModalStateLasting() || InLockPumpPass())
                        SetTimer(m_hwnd, kCmdReloadStudies, kDeferPeriodMs, nullptr);
                    else
                        m_host.ReloadStudies();
                    return 0;
                case kCmdPreviousStudy:
                case kCmdNextStudy: {
                    // Asked for while a nested loop or a message box ran: it
                    // opens once that has ended, never inside it.
                    const UINT id = static_cast<UINT>(wParam & 0xFFFF);
                    // The command id serves as the timer id, so OnTimer can repost the command
                    // without further state. Setting a running timer again only restarts it: three
                    // requests for the next study behind a dialog open one study, not three.
                    if (m_host.IsModalStateLasting() || InLockPumpPass())
                        SetTimer(m_hwnd, id, kDeferPeriodMs, nullptr);
                    else
                        m_host.OpenListStudy(id == kCmdNextStudy ? 1 : -1);
                    return 0;
                }
                default: m_host.RunMappedCommand(static_cast<UINT>(wParam & 0xFFFF)); return 0;
            }
        case WM_CLOSE:
        case kExitViewer:
            // A pass of a lock's pump runs inside code that still uses the
            // frames and the document (a refresh waiting on a study's lock):
            // the exit waits for the outer loop, which the timer reaches.
            if (InLockPumpPass()) {
                SetTimer(m_hwnd, kTimerDeferredExit, 0, nullptr);
                return 0;
            }
            // WM_CLOSE ends here without DefWindowProc, which would destroy the window by itself;
            // whether the viewer closes is left to ExitViewer.
            m_host.ExitViewer();
            return 0;
        // The first of the viewer's windows to hear the session's end acts on it.
        case WM_QUERYENDSESSION_:
            return CSessionEnd::Query([this]() -> LRESULT {
                m_host.ExitViewer();
                // A document that refused to close keeps the viewer running.
                return m_host.IsClosing() ? TRUE : FALSE;
            });
        case WM_SYSCOLORCHANGE_: m_host.ApplySystemColours(); return 0;
        case WM_WININICHANGE_:
        case WM_DISPLAYCHANGE_: m_host.DisplayChanged(); return 0;
        case WM_TIMER: OnTimer(wParam); return 0;
        case kNoAction:
        case kOpenDicomDir:
        case kDictationNoAction:
        case kDiscArrival: return 0;
        // Goes through the command so that the same deferral applies as for a reload the user
        // asked for.
        case kStudyChangedOnServer: return Handle(WM_COMMAND_, kCmdReloadStudies, 0);
        case kRefreshDocument:
            if (const char* text = reinterpret_cast<const char*>(lParam)) m_host.OnRefreshedLaunchText(wParam != 0, text);
            // The text is valid only during the host's call above; freeing a null pointer does
            // nothing.
            std::free(reinterpret_cast<void*>(lParam));
            return 0;
        case kPluginList: DeleteRecord<CPluginListMessageData>(lParam); return 0;
        case kPluginTool: DeleteRecord<CPluginToolMessageData>(lParam); return 0;
        case kDprConfig: DeleteRecord<CDprCfgMessageData>(lParam); return 0;
        case kProfileData: DeleteRecord<CAppMessageRecord>(lParam); return 0;
        case kReportRead: OnReportResult(lParam); return 0;
        case kImageFileSent:
        case kStateSent: DeleteRecord<SSentObjectResult>(lParam); return 0;
        case kCollabUserList:
        case kCollabReport:
        case kRefreshImage: DeleteRecord<SStringHolder>(lParam); return 0;
        // The collaboration connection takes the link's messages through its
        // handler; without one a frame's body is freed and the rest ignored.
        case kCollabFrame: std::free(reinterpret_cast<void*>(wParam)); return 0;
        case kCollabLinkUp:
        case kCollabLinkDown: return 0;
        case kTaskbarBubble: {
            auto* bubble = reinterpret_cast<CTaskbarBubbleData*>(lParam);
            if (bubble)
                ShowTaskbarBalloon(bubble->title, bubble->text, static_cast<uint32_t>(bubble->infoFlags));
            else
                ShowTaskbarBalloon("", "", 0);
            delete bubble;
            return 0;
        }
        case kTrayConnecting: SetTaskbarIcon(204); return 0;
        case kTrayIcon130: SetTaskbarIcon(130); return 0;
        case kTrayNormal: SetTaskbarIcon(kTrayIconResource); return 0;
        case kOpenCommandLine: m_host.OpenCommandLineFiles(); return 0;
        case kImageProgress:
        case kImageComplete:
        case kImageUpdate: {
            auto* record = reinterpret_cast<CPumpMessageData*>(lParam);
            if (!record) return 0;
            if (msg == kImageProgress)
                m_host.OnImageProgress(static_cast<int>(wParam), *record);
            else if (msg == kImageComplete)
                m_host.OnImageComplete(*record);
            else
                m_host.OnImageUpdate(static_cast<uint32_t>(wParam), *record);
            // The host got the record by reference and must copy what it wants to keep.
            delete record;
            return 0;
        }
        case kTransferStatistics: DeleteRecord<CAppMessageRecord>(lParam); return 0;
        case kApplySettingsChange: m_host.ApplySettingsChange(wParam); return 0;
        case kSendLogFiles: m_host.SendLogFiles(); return 0;
        case kSpeechCommand: m_host.RunSpeechCommand(); return 0;
        case kStartDragon: m_host.StartSpeechEngines(); return 0;
        case kSpeechMagic: m_host.ApplyGlobalSpeech(); return 0;
        case kSpeechXmlFailed: m_host.SpeechSetupFileFailed(); return 0;
        case kRestartAutoConnect: m_host.StartPrefetchTimer(static_cast<unsigned>(wParam)); return 0;
        case kReportPanelRequest: OnReportPanelRequest(lParam); return 0;
        case kBusyStateChanged: m_host.RefreshCursor(lParam); return 0;
        case kImageProcessingDone: {
            auto* holder = reinterpret_cast<SProcessingHolder*>(wParam);
            if (holder == nullptr) return 0;
            // Inside a lock's pump pass (or behind work deferred from one):
            // the outer loop delivers it.
            if (InLockPumpPass() || !m_deferredProcessing.empty()) {
                m_deferredProcessing.push_back(holder);
                SetTimer(m_hwnd, kImageProcessingDone, kDeferPeriodMs, nullptr);
                return 0;
            }
            // The holder keeps the completion alive during the delivery, so it may be deleted only
            // afterwards.
            DeliverImageProcessingDone(holder->completion.Get());
            delete holder;
            return 0;
        }
        case kPatientFolderActive: m_host.SetShortcutTableActive(5, wParam != 0); return 0;
        case kPatientFolderKey: {
            // The modifiers are added above the key's 16 bits, so one number names the whole
            // combination. They are read at the moment of handling, and the result tells the
            // sender whether the key was used.
            uint32_t key = static_cast<uint32_t>(wParam & 0xFFFF);
            if (GetKeyState(VK_SHIFT) & 0x8000) key += kShortcutShift;
            if (GetKeyState(VK_CONTROL) & 0x8000) key += kShortcutCtrl;
            if (GetKeyState(VK_MENU) & 0x8000) key += kShortcutAlt;
            return m_host.HandleShortcutKey(key) ? 1 : 0;
        }
        case kMessageBoxRequest: {
            // Sent: the caller's record in WPARAM, the button is the answer.
            if (wParam) return m_host.RunMessageBoxCall(*reinterpret_cast<const SMessageBoxCall*>(wParam));
            // The posted form owns its record and has nobody waiting for an answer, so the record
            // is deleted once the box has closed.
            auto* request = reinterpret_cast<SMessageBoxRequest*>(lParam);
            if (request) m_host.ShowMessage(request->caption, request->text);
            delete request;
            return 0;
        }
        case kModalDialogRequest:
            return lParam ? m_host.RunModalDialogCall(*reinterpret_cast<const SModalDialogCall*>(lParam)) : 2;
        case kPartnerCommands: OnPartnerCommands(); return 0;
        case kLaunchTextForAppend: return 0;  // the sender owns the text
        case kStudyOpenInfo: DeleteRecord<CAppMessageRecord>(lParam); return 0;
        case kDdeCommand: {
            // The unique_ptr frees the request on both routes: a non-zero topic goes to the
            // microphone handling, topic 0 to the ordinary DDE commands.
            std::unique_ptr<SDdeRequest> request(reinterpret_cast<SDdeRequest*>(lParam));
            // The request brings the frames forward when it is carried out:
            // one that waits behind a dialog leaves the dialog in front.
            if (request && request->topic != 0)
                m_host.ExecuteMicrophoneRequest(request->topic, request->command, request->reply);
            else if (request)
                m_host.ExecuteDdeRequest(request->command, request->reply);
            return 0;
        }
        case WM_COPYDATA: {
            // Only copied: the partner's buffer is valid during the call alone.
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            // The length is taken from cbData, so the text needs no terminating zero and any zero
            // bytes inside it are kept.
            if (data && data->lpData && data->cbData > 0)
                QueuePartnerText(std::string(static_cast<const char*>(data->lpData), data->cbData));
            return TRUE;
        }
        default: return DefWindowProc(m_hwnd, msg, wParam, lParam);
    }
}

void CQVWnd::OnReportResult(LPARAM lParam) {
    auto* record = reinterpret_cast<CReportMessageData*>(lParam);
    if (!record) return;
    // A report waits only if all three hold: painting is not suspended, the record may be
    // deferred, and a modal state lasts. Otherwise the host gets it at once, together with its
    // ownership.
    if (m_host.IsPaintSuspended() || !record->IsDeferrable() || !m_host.IsModalStateLasting()) {
        m_host.OnReportRead(record);
        return;
    }
    m_reportQueue.push_back(record);
    SetTimer(m_hwnd, appmsg::kReportRead, kDeferPeriodMs, nullptr);
}

// The text is stored under the lock and the post follows after it is released. Without a window
// the text just stays queued, and the next kPartnerCommands that gets through takes it along.
void CQVWnd::QueuePartnerText(std::string text, int partner) {
    {
        std::lock_guard lock(m_partnerMutex);
        m_partnerTexts.push_back({std::move(text), partner});
    }
    if (m_hwnd) PostMessage(m_hwnd, appmsg::kPartnerCommands, 0, 0);
}

void CQVWnd::OnPartnerCommands() {
    // The texts stay in the queue meanwhile, so those that arrive during the wait are handled in
    // the same batch, in order.
    if (m_host.IsModalStateLasting()) {
        SetTimer(m_hwnd, appmsg::kPartnerCommands, kDeferPeriodMs, nullptr);
        return;
    }
    std::deque<SPartnerText> texts;
    {
        std::lock_guard lock(m_partnerMutex);
        // Swapping empties the shared queue in one step, so the host works without the lock and
        // other threads can go on queueing. With two texts and two posts, the first message may
        // take both and the second then finds nothing.
        texts.swap(m_partnerTexts);
    }
    if (!texts.empty()) m_host.ProcessPartnerCommands(std::move(texts));
}

void CQVWnd::OnReportPanelRequest(LPARAM lParam) {
    auto* request = reinterpret_cast<SReportPanelRequest*>(lParam);
    if (!request) return;
    // A request whose document is gone is deleted here, not leaked.
    if (!m_host.IsDocumentLoaded(request->documentId)) {
        delete request;
        return;
    }
    m_panelRequests.push_back(request);
    // The head stays in the list while its panel is created, and this test relies on that. If
    // creating A runs a nested loop in which B arrives, the size is 2 and the inner call returns;
    // the outer loop then removes A and creates B. Removing A first would let B start inside A's
    // creation.
    if (m_panelRequests.size() > 1) return;  // an outer run works through the list
    while (!m_panelRequests.empty()) {
        SReportPanelRequest* head = m_panelRequests.front();
        // Asked again because the document may have been closed while the request waited behind
        // another; the request is then only deleted.
        if (m_host.IsDocumentLoaded(head->documentId)) {
            LogPerfEvent("CreateReportPanel begin");
            m_host.CreateReportPanel(*head);
            LogPerfEvent("CreateReportPanel end");
        }
        m_panelRequests.pop_front();
        delete head;
    }
}

void CQVWnd::DeliverDeferredProcessing() {
    // A delivery may run a nested loop; what arrives meanwhile queues behind.
    while (!m_deferredProcessing.empty()) {
        // Checked before each delivery, as the state can change between two of them; what is left
        // stays in the list for the timer.
        if (InLockPumpPass()) {
            SetTimer(m_hwnd, appmsg::kImageProcessingDone, kDeferPeriodMs, nullptr);
            return;
        }
        SProcessingHolder* holder = m_deferredProcessing.front();
        // Taken off before the delivery, so a nested run of this method goes on with the next
        // holder and cannot deliver this one twice.
        m_deferredProcessing.pop_front();
        DeliverImageProcessingDone(holder->completion.Get());
        delete holder;
    }
}

// Timers repeat until killed. The one-shot cases therefore kill theirs before they act, since the
// work may run a nested message loop in which the timer would fire again.
void CQVWnd::OnTimer(UINT_PTR id) {
    switch (id) {
        case appmsg::kTimerLoadProgress: UpdateLoadProgress(); return;
        case appmsg::kTimerActivity: m_host.OnActivityTimer(); return;
        case appmsg::kTimerPrefetch: m_host.OnPrefetchTimer(); return;
        case appmsg::kTimerDeferredExit:
            KillTimer(m_hwnd, appmsg::kTimerDeferredExit);
            m_host.ExitViewer();
            return;
        case appmsg::kImageProcessingDone:
            if (InLockPumpPass()) return;  // the timer comes again
            KillTimer(m_hwnd, appmsg::kImageProcessingDone);
            DeliverDeferredProcessing();
            return;
        case appmsg::kTimerStatus:
            KillTimer(m_hwnd, appmsg::kTimerStatus);
            m_host.StatusTick(0);
            return;
        // One record is released per tick, and its ownership goes back into a message. It passes
        // through OnReportResult again, which puts it back in the queue if the modal state still
        // lasts.
        case appmsg::kReportRead: {
            if (m_reportQueue.empty()) {
                KillTimer(m_hwnd, appmsg::kReportRead);
                return;
            }
            CReportMessageData* record = m_reportQueue.front();
            m_reportQueue.pop_front();
            if (m_reportQueue.empty()) KillTimer(m_hwnd, appmsg::kReportRead);
            PostMessage(m_hwnd, appmsg::kReportRead, 0, reinterpret_cast<LPARAM>(record));
            return;
        }
        case appmsg::kCmdReloadStudies:
        case appmsg::kCmdPreviousStudy:
        case appmsg::kCmdNextStudy:
            KillTimer(m_hwnd, id);
            // Posted instead of run here, so Handle repeats its checks and sets the timer again if
            // the command still has to wait.
            PostMessage(m_hwnd, WM_COMMAND_, id, 0);
            return;
        case appmsg::kPartnerCommands:
            KillTimer(m_hwnd, appmsg::kPartnerCommands);
            PostMessage(m_hwnd, appmsg::kPartnerCommands, 0, 0);
            return;
        default: return;
    }
}

void CQVWnd::StartLoadProgress() {
    // A second start during a running display changes nothing, so m_loading goes up once for each
    // display that starts.
    if (m_progressActive) return;
    ++m_loading;
    m_progressActive = true;
    m_firstUpdate = true;
    m_lastPercent = 0;
    m_ticks = 0;
    SetLoadProgress(0);
    SetTimer(m_hwnd, appmsg::kTimerLoadProgress, 200, nullptr);
    m_tray.SetProgressState(m_hwnd, kProgressNormal);
    m_tray.SetProgressValue(m_hwnd, 0, 100);
}

void CQVWnd::SetLoadProgress(int percent) {
    if (!m_progressActive) return;
    // The value is stored unchecked, and UpdateLoadProgress relies on it: once a caller sets more
    // than 80, the download's share is no longer shown.
    m_lastPercent = percent;
    char text[48];
    std::snprintf(text, sizeof text, "Loaded %d %%", percent);
    m_host.ShowLoadText(text);
    m_tray.SetProgressValue(m_hwnd, percent, 100);
}

void CQVWnd::UpdateLoadProgress() {
    if (!m_progressActive) return;
    const double share = m_host.LoadShare();
    // Above 80 % the finishing of the loaded document gives the figures; the
    // download's share no longer moves them back.
    if (share >= 0.0 && m_lastPercent <= 80) {
        const double capped = share > 1.0 ? 1.0 : share;
        // Loading shows at most 80 %; finalising shows 100 %.
        const int percent = static_cast<int>(capped * 80.0 + 0.5);
        if (percent != m_lastPercent) {
            SetLoadProgress(percent);
            m_firstUpdate = false;
        }
    }
    // With the 200 ms timer, five ticks make this report about once a second, whether or not the
    // figure moved.
    if (++m_ticks >= 5) {
        m_ticks = 0;
        m_host.TellLoadProgress(m_lastPercent);
    }
}

void CQVWnd::EndLoadProgress() {
    if (!m_progressActive) return;
    KillTimer(m_hwnd, appmsg::kTimerLoadProgress);
    // This is where a finished load is counted off; StopLoadProgress takes the display down but
    // leaves m_loading as it is.
    if (m_loading > 0) --m_loading;
    m_progressActive = false;
    m_tray.SetProgressState(m_hwnd, kProgressNone);
}

void CQVWnd::StopLoadProgress() {
    if (!m_progressActive) return;
    KillTimer(m_hwnd, appmsg::kTimerLoadProgress);
    m_progressActive = false;
    m_tray.SetProgressState(m_hwnd, kProgressNone);
}

bool CQVWnd::AddTaskbarIcon() {
    m_trayData = STrayIconData{};
    m_trayData.hwnd = m_hwnd;
    m_trayData.id = kTrayIconId;
    m_trayData.flags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_GUID | NIF_SHOWTIP;
    m_trayData.callbackMessage = appmsg::kTrayCallback;
    m_trayData.icon = kTrayIconResource;
    m_trayData.tip = m_host.TrayTooltip();
    m_trayData.guid = kTrayGuid;
    bool added = m_tray.Add(m_trayData);
    if (!added) {
        // An icon left registered under the same identity can make the first attempt fail, so it
        // is deleted and the add is tried once more.
        m_tray.Delete(m_trayData);
        added = m_tray.Add(m_trayData);
    }
    if (!added) {
        // The last attempt identifies the icon by window and id alone. The flag is cleared in
        // m_trayData itself because SetTaskbarIcon reads it there to address the icon the same
        // way.
        m_trayData.flags &= ~NIF_GUID;
        m_trayData.guid.clear();
        added = m_tray.Add(m_trayData);
    }
    m_trayAdded = added;
    // The result is that of SetVersion; whether an icon is there is kept in m_trayAdded, which the
    // other icon methods test. Version 4 sets the message layout that NotifyTaskbarIcon unpacks.
    return m_tray.SetVersion(m_trayData, 4);
}

void CQVWnd::RemoveTaskbarIcon() {
    if (!m_trayAdded) return;
    m_tray.Delete(m_trayData);
    m_trayAdded = false;
}

void CQVWnd::SetTaskbarIcon(int iconResource) {
    if (!m_trayAdded) return;
    // Works on a copy, so m_trayData keeps the description the icon was added with.
    STrayIconData data = m_trayData;
    data.flags = NIF_ICON | NIF_SHOWTIP | (m_trayData.flags & NIF_GUID);
    data.icon = iconResource;
    m_tray.Modify(data);
}

void CQVWnd::ShowTaskbarBalloon(const std::string& title, const std::string& text, uint32_t infoFlags) {
    if (!m_trayAdded) return;
    STrayIconData data = m_trayData;
    data.flags = NIF_INFO;
    data.infoFlags = 0;
    m_tray.Modify(data);  // clear a balloon that shows
    m_notice.Clear();
    if (title.empty() && text.empty()) return;
    data.infoTitle = title;
    data.info = text;
    data.infoFlags = infoFlags | NIIF_USER | NIIF_LARGE_ICON;
    m_tray.Modify(data);
    if (const IToolbarMetrics* metrics = m_host.NoticeMetrics())
        if (!m_notice.Show(*metrics, m_hwnd, title, text, infoFlags)) LogPerfEvent("tray notice not shown");
}

void CQVWnd::RestartStatusTimer(UINT periodMs) {
    // OnTimer kills this timer when it fires, so one call gives one status tick, a full period
    // after the latest restart.
    KillTimer(m_hwnd, appmsg::kTimerStatus);
    SetTimer(m_hwnd, appmsg::kTimerStatus, periodMs, nullptr);
}

LRESULT CQVWnd::NotifyTaskbarIcon(WPARAM wParam, LPARAM lParam) {
    const uint32_t iconId = static_cast<uint32_t>((lParam >> 16) & 0xFFFF);
    const UINT event = static_cast<UINT>(lParam & 0xFFFF);
    if (iconId != kTrayIconId || m_host.IsExitRequested()) return 0;
    // The coordinates are signed, as a screen left of or above the main one has negative
    // positions: a low word of 0xFFF6 means x = -10, not 65526.
    const int x = static_cast<int16_t>(wParam & 0xFFFF);
    const int y = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
    switch (event) {
        case kEventContextMenu: m_host.ShowTrayMenu(x, y, m_host.IsStandby()); return 0;
        case WM_LBUTTONDOWN: return 0;
        case WM_LBUTTONDBLCLK:
            if (m_host.InteractionMode() != 14) m_host.ToggleStandby();
            return 0;
        default: return 1;
    }
}

void CQVWnd::RequestExit() {
    if (m_host.InteractionMode() == 14 || m_host.IsExitBlocked()) return;
    // Set before the exit is posted, so tray events and kShowViewer are already ignored while the
    // message is on its way.
    m_host.SetExitRequested();
    if (!m_hwnd) {
        PostQuitMessage(0);
        return;
    }
    // Posted, not called, so the exit runs from the message loop and passes the pump check at
    // kExitViewer.
    if (!m_host.IsClosing()) PostMessage(m_hwnd, appmsg::kExitViewer, 0, 0);
}
