#pragma once
// The patient folder: a top-level window with one tab per patient of the
// open document, each showing the archive's patient folder page (the
// patient's timeline) in a web view. It runs on a user-interface thread of
// its own (CPatientFolderThread), so that its pages never hold up the main
// window. Every window of the folder is made, changed and destroyed on that
// thread; the main thread reaches it only through the frame's thread-safe
// calls, which post or send the frame's messages with heap records that the
// folder thread deletes.
//
// The panel list is shared: the main thread adds panels and looks them up,
// the folder thread lays them out and removes them. Every change and look-up
// holds the list's lock, and a panel's own state (its selection, its page)
// is changed only on the folder thread.
#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Graphics.h"
#include "platform/WindowObject.h"
#include "platform/web/HtmlView.h"
#include "widgets/TabControl.h"

class CToolbarManager;
class IToolbarMetrics;

namespace folder {

// Messages of the frame.
enum : UINT {
    kMsgRemoveAllPanels = 40960,
    kMsgLayout = 40961,       // WPARAM 1: redraw and show the current panel again
    kMsgEndThread = 40962,
    kMsgRemovePanel = 40963,  // LPARAM: the panel
    kMsgCallPage = 40964,     // WPARAM: the call record
    kMsgMetricsChanged = 40965,
    kMsgColoursChanged = 40966,
    kMsgDestroyFrame = 40967,
};
// Messages of a panel.
enum : UINT { kMsgLoadOrUpdate = 40960, kMsgRefreshTimeline = 40961 };
// The frame's own: a study selected on the main thread, a panel given
// another key (WPARAM: the record).
constexpr UINT kMsgSelectStudy = WM_APP + 0x2010;
constexpr UINT kMsgRenamePanel = WM_APP + 0x2011;
// The frame's toolbars do the work of EToolbarWork (WPARAM), sent by the
// main thread, which waits meanwhile.
constexpr UINT kMsgToolbarWork = WM_APP + 0x2012;

// The toolbar containers of the folder's frame: top, right, left, bottom.
inline constexpr int kToolbarIds[4] = {103000, 103002, 103003, 103001};

// What the main thread asks of the frame's toolbars: the stored toolbar
// layout is about to go (every toolbar goes before the items it shows), or
// came (the toolbars are built again), or the items changed their pictures
// and states, or the colours changed.
enum class EToolbarWork { kUnload, kReload, kRefresh, kRedraw };

inline constexpr const char* kTitle = "Patient folder";
inline constexpr const char* kWindowClass = "CorvanePatientFolderWindowClass";
// Texts a page hands back are capped.
inline constexpr size_t kMaxPageText = 1u << 20;

// The archive a page comes from.
struct SFolderServer {
    std::string scheme = "https", host;
    int port = 443;
    long version = 0;
    std::string session;      // the server session (below version 8000000)
    std::string viewSession;  // "ViewSessionID="
};
// "%s://%s:%d/".
std::string ServerBase(const SFolderServer& server);
// "cases/patientFolder.jsp?cStudy=<key>&cIntegrated=true[&sessionid=…]".
std::string FolderPagePath(const std::string& key, const SFolderServer& server);

// The frame's first rectangle: the monitor's rectangle less 180 pixels on
// every side, at least 720 wide and 500 high (0, 0, 720, 500 stands for an
// unknown monitor).
RECT FolderFrameRect(const RECT* monitor);

// The profile section of the folder's frame, the version its stored layout
// is written with, and the frame's rectangle when it was last left: the
// normal rectangle of a "WindowPos" text (whole and sane) whose top 32
// pixels lie, at least 32 wide, on one of the work areas (else the reader
// could not reach the caption); none otherwise.
inline constexpr const char* kProfileSection = "PatientFolder";
inline constexpr const char* kFrameVersion = "710000";
std::optional<RECT> StoredFolderRect(std::string_view windowPos, const std::vector<RECT>& workAreas);

// The title while busy: "Patient folder ." then, per tick of the counter
// (0-2), a dot or a blank for counter ≥ 1 and for counter ≥ 2.
std::string BusyTitle(int counter);

// The tab strip's eight colours (CTabControl::EColor order) from the
// scheme's colours 1 and 50-53.
std::array<gfx::Color, 8> TabColours(const std::function<gfx::Color(int id)>& colour);

// What a panel calls on its page (the real one: the bridge over the web
// view; tests put a page of their own).
class IFolderPage {
public:
    virtual ~IFolderPage() = default;
    virtual bool Exists() const = 0;
    virtual void Navigate(const std::string& base, const std::string& relative) = 0;
    // name(text): true when made.
    virtual bool CallWithText(const std::string& name, const std::string& text) = 0;
    // name(): true when made; a text answer into out.
    virtual bool Call(const std::string& name, std::string& out) = 0;
    // name(text): true with an answer.
    virtual bool CallForValue(const std::string& name, const std::string& text, std::string& out) = 0;
    virtual void SetZoom(float scale) { (void)scale; }
    virtual void ShowIn(HWND panel) { (void)panel; }
    virtual void MarkContentApplied() {}
};

class CPatientFolderFrame;

// What the folder needs of the program. Called on the folder thread.
class IPatientFolderHost {
public:
    virtual ~IPatientFolderHost() = default;
    // The tab's label of a study key (empty: the key is shown).
    virtual std::string StudyLabel(const std::string& key) { (void)key; return {}; }
    // A page completed: the document gives its study lists (false: no
    // document is open).
    virtual bool UpdatePatientFolder(void* panel) { (void)panel; return false; }
    // window.external.appendStudy(study): the append-study command runs on
    // the main thread.
    virtual void AppendStudy(const std::string& study) { (void)study; }
    virtual std::string ViewerVersion() { return {}; }
    // The frame was activated (true) or deactivated.
    virtual void FolderActivated(bool active) { (void)active; }
    // The close box hid the folder.
    virtual void FolderHidden() {}
    // The frame's window moved (it may stand on a monitor of other toolbar
    // metrics now: the program answers with `UseMetrics`).
    virtual void FolderMoved() {}
};

using FFolderPageMaker = std::function<std::unique_ptr<IFolderPage>(class CPatientFolderPanel& panel)>;

class CPatientFolderPanel final : public CWindowObject, public web::IOnDocumentCompleteCallback {
public:
    static constexpr const char* kClassName = "QvPatientFolderPanel";
    CPatientFolderPanel(CPatientFolderFrame& frame, IPatientFolderHost& host);
    ~CPatientFolderPanel() override;

    bool Build(HWND parent, const RECT& rect, const FFolderPageMaker& makePage);
    // Key, server base and page path; a new key clears navigated and loads
    // when shown. The same key again changes nothing.
    void SetPatient(const std::string& key, const SFolderServer& server);
    void SetShown(bool shown);
    // The study to mark on the page; posts a load-or-update when it changed
    // and the panel is shown.
    void SetSelection(const std::string& selection);
    void CallPage(const std::string& function, const std::string& argument);

    const std::string& Key() const { return m_key; }
    const std::string& Selected() const { return m_selected; }
    const std::string& SentSelection() const { return m_sent; }
    bool Shown() const { return m_shown; }
    bool Navigated() const { return m_navigated; }
    bool StatePending() const { return m_statePending; }
    IFolderPage* Page() const { return m_page.get(); }

    // The page loaded (from the view's listener).
    void OnDocumentComplete(const std::string& url, bool success) override;
    // Messages 40960 and 40961 as handled.
    void LoadOrUpdate();
    void RefreshTimeline();

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void PostToSelf(UINT msg);

    CPatientFolderFrame& m_frame;
    IPatientFolderHost& m_host;
    std::string m_key, m_base, m_path, m_selected, m_sent, m_saved;
    SFolderServer m_server;
    bool m_shown = false, m_navigated = false, m_statePending = false;
    std::unique_ptr<IFolderPage> m_page;
};

class CPatientFolderFrame final : public CWindowObject, public ITabCallback {
public:
    CPatientFolderFrame(IPatientFolderHost& host, IToolbarMetrics* metrics, FFolderPageMaker makePage = {});
    ~CPatientFolderFrame() override;

    // On the folder thread: the hidden top-level window, its toolbar
    // manager with the four containers and, in the middle, the client window
    // that holds the tab strip and the panels; on `placed` when given (the
    // rectangle the reader left it on), else on the first rectangle of the
    // primary monitor. The containers are filled from the stored toolbar
    // layout, which the caller keeps still meanwhile (the main thread waits
    // for the frame).
    bool Create(const RECT* placed = nullptr);
    // The toolbars' work, done on the folder thread; from another thread
    // the caller waits for it, so the command layer stays still while the
    // toolbars read it.
    void ToolbarWork(EToolbarWork work);
    CToolbarManager* Toolbars() const { return m_toolbars.get(); }
    // The window below the toolbars that holds the tab strip and the panels.
    HWND ClientWindow() const;
    DWORD ThreadId() const { return m_threadId; }
    bool OnFolderThread() const;

    // ---- any thread
    // The panel of a folder key, or a new one appended (its window and tab
    // come with the next layout). `created` says which.
    CPatientFolderPanel* FindOrAddPanel(const std::string& key, const SFolderServer& server, bool* created = nullptr);
    bool HasPanel(const void* panel) const;
    size_t PanelCount() const;
    // The key of a listed panel (empty for none).
    std::string PanelKey(const void* panel) const;
    // The document's page call for one panel (null: every panel); runs in
    // the order posted, once, and is dropped for a panel no longer listed.
    void CallPageFunction(void* panel, const std::string& function, const std::string& argument);
    // The study's patient's page marks it, every other page marks none.
    void SelectStudy(void* panelOfStudy, const std::string& studyKey);
    // A timeline refresh for the panel of a key.
    void RefreshPatient(const std::string& key);
    // The panel's group has another head: the panel shows that study's
    // folder (posted; a panel no longer listed is left alone).
    void RenamePanel(void* panel, const std::string& key, const SFolderServer& server);
    void RequestLayout(bool redraw);
    // The frame takes these toolbar metrics (those of the monitor it now
    // stands on): its toolbars are made again by them and it lays itself
    // out as after a change of the metrics themselves (null or the same:
    // nothing). From the main thread, which waits (sent), as for
    // `ToolbarWork`.
    void UseMetrics(IToolbarMetrics* metrics);
    // Sent: waits for the folder thread.
    void RemovePanel(void* panel);
    void RemoveAllPanels();

    // ---- folder thread
    void SetBusy(bool on);
    bool Busy() const { return m_busy; }
    // One tick of the busy dots (the 500 ms timer's work).
    void BusyTick();
    // The caption asks for the reader's attention 8 times, 100 ms on and
    // 100 ms off (a timeline the page refreshed). FlashTick is the timer's
    // work; FlashStepsLeft counts the changes still to come.
    void FlashCaption();
    void FlashTick();
    int FlashStepsLeft() const { return m_flashSteps; }
    void Layout(bool redraw);
    void ApplyColours();
    CPatientFolderPanel* CurrentPanel() const { return m_current; }
    CTabControl* Tabs() { return m_tabs.get(); }
    IToolbarMetrics* Metrics() const { return m_metrics; }
    // The tab strip's height: 0.875 of the metrics unit, rounded.
    int TabHeight() const;

    // ITabCallback
    bool OnTabSelect(int id, TabPosition tab) override;
    void OnTabDeselect(int, TabPosition) override {}
    void OnTabRemoved(int, TabPosition) override {}
    void OnTabMoved(int, TabPosition, int) override {}

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    struct SPageCall {
        void* panel;
        std::string function, argument;
    };
    struct SSelection {
        void* panel;
        std::string key;
    };
    struct SRename {
        void* panel;
        std::string key;
        SFolderServer server;
    };
    void RemovePanelNow(void* panel);
    // Every panel goes, queued records are freed, the loop ends.
    void EndOnThisThread();
    void RemoveAllNow();
    void RunPageCall(const SPageCall& call);
    void ApplySelection(const SSelection& selection);

    class CClientWindow;
    void DoToolbarWork(EToolbarWork work);
    // The client window's rectangle below the tab strip, in its coordinates.
    RECT PanelRect() const;

    IPatientFolderHost& m_host;
    IToolbarMetrics* m_metrics;
    FFolderPageMaker m_makePage;
    std::unique_ptr<CToolbarManager> m_toolbars;
    std::unique_ptr<CClientWindow> m_client;
    DWORD m_threadId = 0;
    mutable std::mutex m_panelsLock;
    std::vector<std::unique_ptr<CPatientFolderPanel>> m_panels;  // tab index = list position
    CPatientFolderPanel* m_current = nullptr;
    std::unique_ptr<CTabControl> m_tabs;
    int m_tabbed = 0;  // panels that have their window and tab
    bool m_busy = false;
    int m_busyCounter = 0;
    int m_flashSteps = 0;
};

// The folder's thread: makes the frame, signals that it exists (or could
// not be made), runs the thread's message loop until the frame ends.
class CPatientFolderThread {
public:
    using FMakeFrame = std::function<std::unique_ptr<CPatientFolderFrame>()>;
    explicit CPatientFolderThread(FMakeFrame make) : m_make(std::move(make)) {}
    ~CPatientFolderThread();
    // Starts the thread and waits for its frame; null when it failed.
    CPatientFolderFrame* Start();
    CPatientFolderFrame* Frame() const { return m_frame; }
    // Destroys the frame on its thread (sent) and waits up to 10 s for the
    // thread to end; true when the frame answered.
    bool Stop();

private:
    FMakeFrame m_make;
    std::thread m_thread;
    CPatientFolderFrame* m_frame = nullptr;
    std::future<void> m_endedSignal;
};

}  // namespace folder
