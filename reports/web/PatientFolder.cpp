/*
 * Runs the patient folder: a frame window on its own thread, with a tab strip and one panel with a
 * web page per patient. Callers on other threads reach the frame by messages: posted ones carry
 * heap records that the receiver deletes, and sent ones make the caller wait until the work is
 * done. The panel list is shared between threads and read or changed under m_panelsLock, while
 * windows, tabs and pages are worked on the folder thread. A new panel joins the list first;
 * Layout then builds its window and tab, and its page is loaded when the panel is first shown.
 */
#include "reports/web/PatientFolder.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "app/frames/WindowPlacement.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowAttention.h"
#include "platform/web/PageBridge.h"
#include "reports/web/ReportLink.h"
#include "widgets/ToolbarManager.h"
#include "widgets/ToolbarMetrics.h"

namespace folder {
namespace {

constexpr UINT_PTR kBusyTimer = 0;
constexpr UINT kBusyMs = 500;
constexpr UINT_PTR kFlashTimer = 1;
constexpr UINT kFlashMs = 100;
constexpr int kFlashCount = 8;
constexpr const char* kNoSelection = "noselectedstudy";

// An oversized text is dropped whole, not cut short, so the page gets an empty text rather than a
// piece of a state or an argument.
std::string Capped(std::string text) {
    if (text.size() > kMaxPageText) text.clear();
    return text;
}

// The page over the bridge of the panel's own web view.
class CBridgeFolderPage final : public IFolderPage, public web::IJavaPanelHolder {
public:
    // The script methods are added before the first navigation. Their lambdas keep a reference to
    // the host, so the host must outlive the view. When the view cannot be made, the constructor
    // stops early and Exists() answers false from then on.
    CBridgeFolderPage(CPatientFolderPanel& panel, const SFolderServer& server, IPatientFolderHost& host)
        : m_panel(panel), m_bridge(this) {
        web::CMyHtmlView::SSetup setup;
        setup.origin = server.scheme + "://" + server.host + ":" + std::to_string(server.port);
        m_view = std::make_unique<web::CMyHtmlView>(setup);
        if (!m_view->Exists()) return;
        m_bridge.SetView(m_view.get());
        m_view->AddDocumentCompleteCallback(&panel);
        // What every folder page may call.
        m_view->Script().AddMethod("getViewerVersion",
                                   [&host](const std::vector<web::SPageValue>&, std::optional<std::string>* result) {
                                       if (result) *result = host.ViewerVersion();
                                   });
        m_view->Script().AddMethod("appendStudy", [&host](const std::vector<web::SPageValue>& arguments,
                                                          std::optional<std::string>*) {
            // The arguments come from page script, so their number and kind are checked before the
            // first is read; an empty key or one above 1024 bytes is ignored.
            if (arguments.empty() || arguments[0].kind != web::SPageValue::EKind::Text) return;
            const std::string study = arguments[0].text;
            if (!study.empty() && study.size() <= 1024) host.AppendStudy(study);
        });
        // The blank page's completion reaches OnDocumentComplete as "about:blank", which puts the
        // view into the panel's window.
        m_view->NavigateBlank();
    }
    ~CBridgeFolderPage() override {
        // The view is declared after the bridge and so is destroyed before it; the bridge lets go
        // of its pointer first.
        m_bridge.SetView(nullptr);
        if (m_view) m_view->Hide();
    }
    bool Exists() const override { return m_view && m_view->Exists(); }
    void Navigate(const std::string& base, const std::string& relative) override {
        if (Exists()) m_view->NavigateTo(base, relative, "");
    }
    bool CallWithText(const std::string& name, const std::string& text) override {
        return m_bridge.CallScriptWithText(name, text);
    }
    bool Call(const std::string& name, std::string& out) override { return m_bridge.CallScript(name, out); }
    bool CallForValue(const std::string& name, const std::string& text, std::string& out) override {
        return m_bridge.CallScriptForValue(name, text, out);
    }
    void SetZoom(float scale) override {
        if (Exists()) m_view->SetZoom(scale);
    }
    void ShowIn(HWND panel) override {
        if (Exists()) m_view->ShowIn(panel);
    }
    void MarkContentApplied() override {
        if (Exists()) m_view->SetContentApplied();
    }

    // IJavaPanelHolder
    bool IsReportPanel() const override { return false; }
    const void* ShownStudy() const override { return nullptr; }
    void MarkReportPageLoading() override {}
    std::string ViewSessionId() const override { return {}; }
    HWND PanelWindow() const override { return m_panel.GetSafeHwnd(); }
    int FieldNumber(const std::string&) const override { return -1; }

private:
    CPatientFolderPanel& m_panel;
    web::CJavaPanel m_bridge;
    std::unique_ptr<web::CMyHtmlView> m_view;
};

}  // namespace

std::string ServerBase(const SFolderServer& server) {
    return server.scheme + "://" + server.host + ":" + std::to_string(server.port) + "/";
}

// Builds the page's path relative to ServerBase, which already ends in a slash. The view session
// is not part of it: LoadOrUpdate appends that at each load.
std::string FolderPagePath(const std::string& key, const SFolderServer& server) {
    std::string path = "cases/patientFolder.jsp?cStudy=" + EncodeUrlValue(key) + "&cIntegrated=true";
    // Only servers below version 8000000 get the session in the address, and only when there is
    // one.
    if (server.version < 8000000 && !server.session.empty()) path += "&sessionid=" + EncodeUrlValue(server.session);
    return path;
}

// Insets the monitor by 180 on each side, then widens to at least 720 by 500 from the top left
// corner. A 1920 by 1080 monitor gives 180, 180, 1740, 900. Without a monitor the 720 by 500 area
// shrinks to 360 by 140 and is widened again, which gives 180, 180, 900, 680.
RECT FolderFrameRect(const RECT* monitor) {
    const RECT area = monitor ? *monitor : RECT{0, 0, 720, 500};
    RECT r{area.left + 180, area.top + 180, area.right - 180, area.bottom - 180};
    if (r.right - r.left < 720) r.right = r.left + 720;
    if (r.bottom - r.top < 500) r.bottom = r.top + 500;
    return r;
}

// Takes a stored placement only when the user could still grab the window: some work area must
// show at least 32 pixels of width of its top 32 rows. Unreadable text, an empty rectangle or an
// empty list of work areas gives nullopt.
std::optional<RECT> StoredFolderRect(std::string_view windowPos, const std::vector<RECT>& workAreas) {
    WINDOWPLACEMENT placement;
    if (!ParseWindowPlacement(windowPos, placement)) return std::nullopt;
    const RECT& r = placement.rcNormalPosition;
    if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return std::nullopt;
    constexpr int kBand = 32;
    for (const RECT& work : workAreas) {
        const long left = std::max(r.left, work.left), right = std::min(r.right, work.right);
        // Only the top band counts, as the caption is what moves the window. With a work area
        // ending at 1920, a window whose left edge is at 1900 shows 20 columns and is refused; at
        // 1880 it shows 40 and is taken.
        const long top = std::max(r.top, work.top), bottom = std::min(r.top + kBand, work.bottom);
        if (right - left >= kBand && bottom > top) return r;
    }
    return std::nullopt;
}

// Blanks stand in for the missing dots, so the text keeps its length: 0 gives one dot and two
// blanks, 1 two dots and a blank, 2 or more three dots.
std::string BusyTitle(int counter) {
    std::string title = std::string(kTitle) + " .";
    title += counter >= 1 ? '.' : ' ';
    title += counter >= 2 ? '.' : ' ';
    return title;
}

// The place of each colour in the array is its CTabControl::EColor value, as ApplyColours copies
// them by index; a change of order here recolours other parts of the strip.
std::array<gfx::Color, 8> TabColours(const std::function<gfx::Color(int id)>& colour) {
    const gfx::Color a = colour(50), b = colour(51);
    // A weighted mean cut to a whole number; the weights must add up to d for the result to stay
    // within a byte. For 200 and 100 the border gets (38 * 200 + 218 * 100) / 256 = 114 and the
    // selected tab 150.
    const auto mix = [](BYTE x, BYTE y, int wx, int wy, int d) { return static_cast<BYTE>((wx * x + wy * y) / d); };
    const gfx::Color border(255, mix(a.R(), b.R(), 38, 218, 256), mix(a.G(), b.G(), 38, 218, 256),
                            mix(a.B(), b.B(), 38, 218, 256));
    const gfx::Color selected(255, mix(a.R(), b.R(), 1, 1, 2), mix(a.G(), b.G(), 1, 1, 2), mix(a.B(), b.B(), 1, 1, 2));
    const auto opaque = [](gfx::Color c) { return gfx::Color(255, c.R(), c.G(), c.B()); };
    return {border, selected, opaque(colour(1)), opaque(colour(52)), opaque(b), opaque(a), opaque(a), opaque(colour(53))};
}

// ------------------------------------------------------------------ panel

CPatientFolderPanel::CPatientFolderPanel(CPatientFolderFrame& frame, IPatientFolderHost& host)
    : m_frame(frame), m_host(host) {}

CPatientFolderPanel::~CPatientFolderPanel() {
    // The page goes while the panel's window still exists, since its view was shown in that
    // window.
    m_page.reset();
    DestroyWindow();
}

// Runs from Layout on the folder thread, so that the window belongs to the thread whose loop
// serves it. A given makePage replaces the bridge page; the panel's server must be set before,
// because the bridge page takes its origin from it.
bool CPatientFolderPanel::Build(HWND parent, const RECT& rect, const FFolderPageMaker& makePage) {
    EnsureClass(kClassName);
    if (!CreateEx(0, kClassName, "", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent, 0)) return false;
    m_page = makePage ? makePage(*this) : std::make_unique<CBridgeFolderPage>(*this, m_server, m_host);
    return true;
}

// Does nothing before the window is built; SetShown posts the load again once the panel is shown.
void CPatientFolderPanel::PostToSelf(UINT msg) {
    if (GetSafeHwnd()) PostMessage(GetSafeHwnd(), msg, 0, 0);
}

// Stores the new address and marks the page as not loaded; the loading itself waits for the posted
// message, or for SetShown when the panel is hidden. The key alone decides: with an unchanged key
// the stored server stays too.
void CPatientFolderPanel::SetPatient(const std::string& key, const SFolderServer& server) {
    if (key == m_key) return;
    m_key = key;
    m_server = server;
    m_base = ServerBase(server);
    m_path = FolderPagePath(key, server);
    m_navigated = false;
    if (m_shown) PostToSelf(kMsgLoadOrUpdate);
}

// The wish is stored even without a window. Showing posts a load-or-update, so a hidden panel
// catches up on a patient, selection or reload that came meanwhile.
void CPatientFolderPanel::SetShown(bool shown) {
    m_shown = shown;
    if (!GetSafeHwnd()) return;
    if (shown) {
        EnableWindow(GetSafeHwnd(), TRUE);
        ShowWindow(GetSafeHwnd(), SW_SHOW);
        if (m_page) m_page->ShowIn(GetSafeHwnd());
        PostToSelf(kMsgLoadOrUpdate);
    } else {
        ShowWindow(GetSafeHwnd(), SW_HIDE);
        EnableWindow(GetSafeHwnd(), FALSE);
    }
}

// A hidden panel only remembers the selection. Several changes before the posted message is
// handled end in one call with the last value.
void CPatientFolderPanel::SetSelection(const std::string& selection) {
    if (selection == m_selected) return;
    m_selected = selection;
    if (m_shown) PostToSelf(kMsgLoadOrUpdate);
}

void CPatientFolderPanel::CallPage(const std::string& function, const std::string& argument) {
    std::string answer;
    if (m_page) m_page->CallForValue(function, argument, answer);
}

// Does one of two things: a page already navigated to gets the selection if it differs from the
// one last sent, otherwise the page is loaded. Without a page, a view or a patient key nothing
// happens and m_navigated stays false, so a later message tries again.
void CPatientFolderPanel::LoadOrUpdate() {
    if (m_navigated) {
        // The selection counts as sent only when the page took it; after a failed call m_sent
        // keeps its old value and the next update sends it again.
        if (m_selected != m_sent && m_page && m_page->CallWithText("setSelectedStudies", m_selected))
            m_sent = m_selected;
        return;
    }
    if (!m_page || !m_page->Exists() || m_key.empty()) return;
    std::string relative = m_path + "&ViewSessionID=" + EncodeUrlValue(m_server.viewSession);
    m_page->Navigate(m_base, relative);
    m_navigated = true;
}

// Asks the page to refresh itself first, and flashes the caption when it did. If the call fails,
// the page's state is fetched, the page is loaded again and OnDocumentComplete hands the state
// back.
void CPatientFolderPanel::RefreshTimeline() {
    if (!m_navigated || !m_page) return;
    std::string answer;
    if (m_page->Call("refreshTimeline", answer)) {
        m_frame.FlashCaption();
        return;
    }
    // The page cannot refresh itself: it is loaded again with its state.
    if (m_statePending) return;
    // Fetched while the old page is still there. During a reload m_statePending keeps a second
    // refresh from overwriting m_saved with the state of a page that has not got its own back yet.
    std::string state;
    m_page->Call("getPFState", state);
    m_saved = Capped(std::move(state));
    m_navigated = false;
    m_statePending = true;
    if (m_shown) PostToSelf(kMsgLoadOrUpdate);
}

// Completes a load: zoom, selection and saved state are set anew, because the new document knows
// none of them. The blank start page only brings the view into the panel.
void CPatientFolderPanel::OnDocumentComplete(const std::string& url, bool) {
    if (url == "about:blank") {
        if (m_page) m_page->ShowIn(GetSafeHwnd());
        return;
    }
    if (m_page) {
        if (IToolbarMetrics* metrics = m_frame.Metrics()) m_page->SetZoom(metrics->GetUIScale());
        m_page->MarkContentApplied();
    }
    // The next load-or-update sends the selection whatever was sent before.
    m_sent = kNoSelection;
    // When the host does not take over the update, the frame lays itself out, which also gives the
    // tab its label if the patient's name is known by now.
    if (!m_host.UpdatePatientFolder(this)) m_frame.RequestLayout(false);
    PostToSelf(kMsgLoadOrUpdate);
    if (m_statePending) {
        if (m_page) m_page->CallWithText("setPFState", m_saved);
        m_statePending = false;
    }
}

LRESULT CPatientFolderPanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case kMsgLoadOrUpdate: LoadOrUpdate(); return 0;
        case kMsgRefreshTimeline: RefreshTimeline(); return 0;
        case WM_SIZE:
            if (m_page && m_shown) m_page->ShowIn(GetSafeHwnd());
            break;
        default: break;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

// ------------------------------------------------------------------ frame

// The window the toolbar manager hosts between its containers: the tab
// strip and the panels, over colour 52; a size change lays the folder out.
class CPatientFolderFrame::CClientWindow final : public CWindowObject {
public:
    static constexpr const char* kClassName = "TQSimpleWnd";
    explicit CClientWindow(CPatientFolderFrame& frame) : m_frame(frame) {}
    ~CClientWindow() override { DestroyWindow(); }
    bool Create(HWND parent, const RECT& rect) {
        EnsureClass(kClassName, CS_OWNDC);
        return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent, 0);
    }

protected:
    // Reports the background as erased, so that the area is filled once, in OnPaint, instead of
    // twice with a flicker.
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override {
        if (!m_frame.m_metrics) return;
        HBRUSH brush = CreateSolidBrush(KitColorRef(*m_frame.m_metrics, 52));
        FillRect(hdc, &ps.rcPaint, brush);
        DeleteObject(brush);
    }
    // Also comes while the frame is still being created, before the tabs exist; Layout therefore
    // checks each window it moves.
    void OnSize(UINT, int, int) override { m_frame.Layout(false); }

private:
    CPatientFolderFrame& m_frame;
};

CPatientFolderFrame::CPatientFolderFrame(IPatientFolderHost& host, IToolbarMetrics* metrics, FFolderPageMaker makePage)
    : m_host(host), m_metrics(metrics), m_makePage(std::move(makePage)) {}

// Takes the windows down from the inside out: panels and tabs are children of the client window,
// which lies within the frame. It has to run on the folder thread, as a window can be destroyed
// only by the thread that made it.
CPatientFolderFrame::~CPatientFolderFrame() {
    RemoveAllNow();
    m_tabs.reset();
    m_toolbars.reset();
    m_client.reset();
    DestroyWindow();
}

HWND CPatientFolderFrame::ClientWindow() const { return m_client ? m_client->GetSafeHwnd() : GetSafeHwnd(); }

RECT CPatientFolderFrame::PanelRect() const {
    RECT client{};
    ::GetClientRect(ClientWindow(), &client);
    const int strip = TabHeight();
    // In a window lower than the strip the bottom is raised to the strip's edge, so the height
    // becomes zero and never negative.
    return RECT{0, strip, client.right, std::max<int>(strip, client.bottom)};
}

// Sent, not posted: a caller on another thread gets control back only after the toolbars have done
// the work, and may then change what they were using.
void CPatientFolderFrame::ToolbarWork(EToolbarWork work) {
    if (OnFolderThread()) return DoToolbarWork(work);
    if (GetSafeHwnd()) SendMessage(GetSafeHwnd(), kMsgToolbarWork, static_cast<WPARAM>(work), 0);
}

void CPatientFolderFrame::DoToolbarWork(EToolbarWork work) {
    if (!m_toolbars || !m_toolbars->GetSafeHwnd()) return;
    switch (work) {
        case EToolbarWork::kUnload: m_toolbars->ReleaseToolbars(); break;
        case EToolbarWork::kReload: m_toolbars->RebuildToolbars(); break;
        case EToolbarWork::kRefresh: m_toolbars->RefreshToolbars(); break;
        case EToolbarWork::kRedraw: m_toolbars->RedrawToolbars(); break;
    }
}

bool CPatientFolderFrame::OnFolderThread() const { return m_threadId == GetCurrentThreadId(); }

// The strip is 0.875 of a 32 unit, rounded to the nearest pixel: 28 at scale 1, 35 at 1.25 and 42
// at 1.5.
int CPatientFolderFrame::TabHeight() const {
    const float unit = m_metrics ? 32.0f * m_metrics->GetUIScale() : 32.0f;
    return static_cast<int>(0.875f * unit + 0.5f);
}

// Must run on the thread that will run the message loop, because the windows made here belong to
// it. After a false return some windows may exist already; the destructor removes them.
bool CPatientFolderFrame::Create(const RECT* placed) {
    // Set before the first window is made, since messages that arrive during creation may already
    // ask OnFolderThread.
    m_threadId = GetCurrentThreadId();
    EnsureClass(kWindowClass, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
    SMonitorInfo primary{};
    const bool known = GetMonitorInfo(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary) != 0;
    const RECT rect = placed ? *placed : FolderFrameRect(known ? &primary.rcMonitor : nullptr);
    if (!CreateEx(0, kWindowClass, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS, rect, nullptr)) return false;
    RECT client{};
    ::GetClientRect(GetSafeHwnd(), &client);
    // The toolbars around the client window; without them the client
    // window fills the frame.
    m_client = std::make_unique<CClientWindow>(*this);
    if (!m_client->Create(GetSafeHwnd(), client)) return false;
    m_toolbars = std::make_unique<CToolbarManager>(m_metrics);
    if (m_toolbars->Create(GetSafeHwnd(), kToolbarIds[0], kToolbarIds[1], kToolbarIds[2], kToolbarIds[3]))
        m_toolbars->AttachWindow(m_client->GetSafeHwnd());
    else
        m_toolbars.reset();
    ::GetClientRect(ClientWindow(), &client);
    // The client rectangle was read again just before, as the toolbars may have taken room from
    // the client window.
    m_tabs = std::make_unique<CTabControl>();
    if (!m_tabs->Create(RECT{0, 0, client.right, TabHeight()}, ClientWindow())) return false;
    ApplyColours();
    Layout(false);
    return true;
}

void CPatientFolderFrame::ApplyColours() {
    if (!m_tabs || !m_metrics) return;
    const auto colours = TabColours([this](int id) { return KitColor(*m_metrics, id); });
    for (int i = 0; i < CTabControl::kColorCount; ++i)
        m_tabs->SetColor(static_cast<CTabControl::EColor>(i), colours[static_cast<size_t>(i)]);
}

// Callable from any thread. The look-up and the insertion happen under one lock, so two callers
// with the same key get the same panel. The posted layout then builds the window and the tab on
// the folder thread. The returned pointer survives growth of the list, but not the panel's
// removal.
CPatientFolderPanel* CPatientFolderFrame::FindOrAddPanel(const std::string& key, const SFolderServer& server,
                                                        bool* created) {
    std::lock_guard lock(m_panelsLock);
    for (const auto& panel : m_panels)
        if (panel->Key() == key) {
            if (created) *created = false;
            return panel.get();
        }
    // The panel is whole before it joins the list: the folder thread may
    // lay it out at once.
    auto panel = std::make_unique<CPatientFolderPanel>(*this, m_host);
    // The panel is neither shown nor has a window yet, so this only stores the patient and posts
    // nothing.
    panel->SetPatient(key, server);
    m_panels.push_back(std::move(panel));
    if (created) *created = true;
    if (GetSafeHwnd()) PostMessage(GetSafeHwnd(), kMsgLayout, 0, 0);
    // The local pointer is empty after the move, so the panel is read back from the list.
    return m_panels.back().get();
}

// The pointer is only compared, never followed, so it may belong to a panel that has already gone.
// PanelKey works the same way.
bool CPatientFolderFrame::HasPanel(const void* panel) const {
    std::lock_guard lock(m_panelsLock);
    return std::any_of(m_panels.begin(), m_panels.end(), [panel](const auto& p) { return p.get() == panel; });
}

size_t CPatientFolderFrame::PanelCount() const {
    std::lock_guard lock(m_panelsLock);
    return m_panels.size();
}

std::string CPatientFolderFrame::PanelKey(const void* panel) const {
    std::lock_guard lock(m_panelsLock);
    for (const auto& p : m_panels)
        if (p.get() == panel) return p->Key();
    return {};
}

void CPatientFolderFrame::CallPageFunction(void* panel, const std::string& function, const std::string& argument) {
    if (OnFolderThread()) return RunPageCall({panel, function, Capped(argument)});
    // Ownership goes with the message: WindowProc deletes the record after the call,
    // EndOnThisThread deletes those still queued, and a failed post deletes it here.
    auto* call = new SPageCall{panel, function, Capped(argument)};
    if (!GetSafeHwnd() || !PostMessage(GetSafeHwnd(), kMsgCallPage, reinterpret_cast<WPARAM>(call), 0)) delete call;
}

// Runs on the folder thread; a null panel in the call stands for every panel. The targets are
// collected under the lock and called after it is released, so a page that calls back into the
// program does not meet a held lock.
void CPatientFolderFrame::RunPageCall(const SPageCall& call) {
    // A call for a panel that left the list is dropped.
    std::vector<CPatientFolderPanel*> targets;
    {
        std::lock_guard lock(m_panelsLock);
        for (const auto& p : m_panels)
            if (!call.panel || p.get() == call.panel) targets.push_back(p.get());
    }
    for (CPatientFolderPanel* panel : targets) panel->CallPage(call.function, call.argument);
}

// Passes its record on as CallPageFunction does; on the folder thread no record is needed and the
// selection is applied at once.
void CPatientFolderFrame::SelectStudy(void* panelOfStudy, const std::string& studyKey) {
    SSelection selection{panelOfStudy, studyKey};
    if (OnFolderThread()) return ApplySelection(selection);
    auto* record = new SSelection(std::move(selection));
    if (!GetSafeHwnd() || !PostMessage(GetSafeHwnd(), kMsgSelectStudy, reinterpret_cast<WPARAM>(record), 0))
        delete record;
}

void CPatientFolderFrame::ApplySelection(const SSelection& selection) {
    std::vector<CPatientFolderPanel*> panels;
    {
        std::lock_guard lock(m_panelsLock);
        for (const auto& p : m_panels) panels.push_back(p.get());
    }
    // The other panels get an empty selection, so at most one panel keeps a selected study; a null
    // panel clears them all.
    for (CPatientFolderPanel* panel : panels) panel->SetSelection(panel == selection.panel ? selection.key : "");
}

// The refresh is posted to the panel's own window, so the page calls run later and without the
// lock. A panel without a window is passed over: it has loaded nothing that could be out of date.
void CPatientFolderFrame::RefreshPatient(const std::string& key) {
    std::lock_guard lock(m_panelsLock);
    for (const auto& p : m_panels)
        if (p->Key() == key && p->GetSafeHwnd()) PostMessage(p->GetSafeHwnd(), kMsgRefreshTimeline, 0, 0);
}

// Posted even from the folder thread, unlike the calls above. The handler finds the panel by its
// pointer in the list, so a rename for a panel removed meanwhile has no effect.
void CPatientFolderFrame::RenamePanel(void* panel, const std::string& key, const SFolderServer& server) {
    auto* record = new SRename{panel, key, server};
    if (!GetSafeHwnd() || !PostMessage(GetSafeHwnd(), kMsgRenamePanel, reinterpret_cast<WPARAM>(record), 0))
        delete record;
}

void CPatientFolderFrame::RequestLayout(bool redraw) {
    if (OnFolderThread()) return Layout(redraw);
    if (GetSafeHwnd()) PostMessage(GetSafeHwnd(), kMsgLayout, redraw ? 1 : 0, 0);
}

// Sent, so the old metrics are no longer the frame's when this returns; the new ones must live as
// long as the frame uses them. Null is ignored.
void CPatientFolderFrame::UseMetrics(IToolbarMetrics* metrics) {
    if (metrics && GetSafeHwnd()) SendMessage(GetSafeHwnd(), kMsgMetricsChanged, 0, reinterpret_cast<LPARAM>(metrics));
}

// When the sent message returns, the panel and its page are destroyed, so the caller can let go of
// what they used.
void CPatientFolderFrame::RemovePanel(void* panel) {
    if (OnFolderThread()) return RemovePanelNow(panel);
    if (GetSafeHwnd()) SendMessage(GetSafeHwnd(), kMsgRemovePanel, 0, reinterpret_cast<LPARAM>(panel));
}

void CPatientFolderFrame::RemoveAllPanels() {
    if (OnFolderThread()) return RemoveAllNow();
    if (GetSafeHwnd()) SendMessage(GetSafeHwnd(), kMsgRemoveAllPanels, 0, 0);
}

// Takes the panel out of the list under the lock but destroys it after the lock is released, since
// destroying its window and page sends messages. An unknown pointer changes nothing.
void CPatientFolderFrame::RemovePanelNow(void* panel) {
    std::unique_ptr<CPatientFolderPanel> removed;
    {
        std::lock_guard lock(m_panelsLock);
        const auto found =
            std::find_if(m_panels.begin(), m_panels.end(), [panel](const auto& p) { return p.get() == panel; });
        if (found == m_panels.end()) return;
        removed = std::move(*found);
        m_panels.erase(found);
    }
    // Cleared before the panel is destroyed, so that a message arriving meanwhile does not reach
    // it through m_current.
    if (m_current == removed.get()) m_current = nullptr;
    // The tabs are made again for the panels that stay: a tab's id is its
    // panel's place in the list.
    if (m_tabs) m_tabs->RemoveAllTabs();
    // With no panel counted as tabbed, Layout makes every tab anew. Of the panels 0, 1 and 2 with
    // 1 removed, the last gets id 1, and the first remaining one is selected.
    m_tabbed = 0;
    removed.reset();
    Layout(true);
}

// The list is emptied by a swap, so other threads see no panels at once, while the panels
// themselves are destroyed outside the lock.
void CPatientFolderFrame::RemoveAllNow() {
    SetBusy(false);
    if (m_tabs) m_tabs->RemoveAllTabs();
    std::vector<std::unique_ptr<CPatientFolderPanel>> removed;
    {
        std::lock_guard lock(m_panelsLock);
        removed.swap(m_panels);
    }
    m_current = nullptr;
    m_tabbed = 0;
    removed.clear();
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
}

// Repeating the present state does nothing, so a second start does not set the dots back.
// Switching off restores the plain title whatever the counter was.
void CPatientFolderFrame::SetBusy(bool on) {
    if (on == m_busy) return;
    m_busy = on;
    if (on) {
        m_busyCounter = 0;
        if (GetSafeHwnd()) {
            SetWindowText(GetSafeHwnd(), (std::string(kTitle) + " .").c_str());
            SetTimer(GetSafeHwnd(), kBusyTimer, kBusyMs, nullptr);
        }
    } else if (GetSafeHwnd()) {
        KillTimer(GetSafeHwnd(), kBusyTimer);
        SetWindowText(GetSafeHwnd(), kTitle);
    }
}

void CPatientFolderFrame::BusyTick() {
    if (!m_busy) return;
    // Counts 0, 1, 2 and round again, so with a tick every 500 ms the dots repeat after 1.5
    // seconds.
    m_busyCounter = (m_busyCounter + 1) % 3;
    if (GetSafeHwnd()) SetWindowText(GetSafeHwnd(), BusyTitle(m_busyCounter).c_str());
}

void CPatientFolderFrame::FlashCaption() {
    if (!GetSafeHwnd()) return;
    // A flash still running starts over from its first change.
    FlashWindow(GetSafeHwnd(), FALSE);
    // Each flash is two changes of the caption, so 16 steps make 8 flashes. The first step is
    // taken at once and the other 15 by the timer, about 1.5 seconds in all.
    m_flashSteps = 2 * kFlashCount;
    FlashTick();
    SetTimer(GetSafeHwnd(), kFlashTimer, kFlashMs, nullptr);
}

void CPatientFolderFrame::FlashTick() {
    if (m_flashSteps <= 0) return;
    --m_flashSteps;
    if (GetSafeHwnd()) FlashWindow(GetSafeHwnd(), TRUE);
    if (m_flashSteps == 0 && GetSafeHwnd()) {
        KillTimer(GetSafeHwnd(), kFlashTimer);
        // The timer is gone by now; this last call puts the caption back to the window's real
        // active or inactive look.
        FlashWindow(GetSafeHwnd(), FALSE);
    }
}

// Brings windows and tabs in line with the panel list and may be repeated at will: it builds
// missing panel windows, renews labels, adds missing tabs and sizes the current panel. Only the
// current panel is moved here; the others get their size in OnTabSelect.
void CPatientFolderFrame::Layout(bool redraw) {
    if (!GetSafeHwnd()) return;
    const RECT below = PanelRect();
    if (m_tabs && m_tabs->GetSafeHwnd()) MoveWindow(m_tabs->GetSafeHwnd(), 0, 0, below.right, below.top, TRUE);
    std::vector<CPatientFolderPanel*> fresh;
    std::vector<std::string> keys;  // of the panels that have their tab
    {
        std::lock_guard lock(m_panelsLock);
        for (size_t i = 0; i < m_panels.size(); ++i) {
            CPatientFolderPanel& panel = *m_panels[i];
            if (!panel.GetSafeHwnd()) panel.Build(ClientWindow(), below, m_makePage);
            // Panels are appended at the end, so the first m_tabbed of them have tabs and the rest
            // do not. With m_tabbed 2 and three panels, the panel at index 2 is fresh and gets the
            // tab id 2.
            if (static_cast<int>(i) >= m_tabbed) fresh.push_back(&panel);
            else keys.push_back(panel.Key());
        }
    }
    // The host is asked after the lock is released. An unknown patient shows the key until a later
    // layout finds the name.
    const auto labelOf = [this](const std::string& key) {
        std::string label = m_host.StudyLabel(key);
        return label.empty() ? key : label;
    };
    // A tab made before its patient's name was known takes it now.
    bool relabelled = false;
    for (size_t i = 0; m_tabs && i < keys.size(); ++i)
        if (STabData* tab = m_tabs->GetTabAt(static_cast<int>(i)); tab && tab->text != labelOf(keys[i])) {
            m_tabs->SetTabText(tab, labelOf(keys[i]));
            relabelled = true;
        }
    for (CPatientFolderPanel* panel : fresh) {
        const int id = m_tabbed++;
        if (m_tabs) m_tabs->AddTab(-1, id, labelOf(panel->Key()), this, false, false);
        // The first tab of an empty strip is selected without asking.
        if (id == 0) OnTabSelect(0, nullptr);
    }
    if (m_tabs && (!fresh.empty() || relabelled)) InvalidateRect(m_tabs->GetSafeHwnd(), nullptr, FALSE);
    if (m_current && m_current->GetSafeHwnd()) {
        MoveWindow(m_current->GetSafeHwnd(), below.left, below.top, below.right - below.left, below.bottom - below.top,
                   TRUE);
        if (redraw) {
            InvalidateRect(ClientWindow(), nullptr, FALSE);
            // A full layout also shows the current panel again, or hides it when the frame itself
            // is hidden.
            m_current->SetShown(IsWindowVisible(GetSafeHwnd()) != 0);
        }
    }
}

// The tab's id is the panel's place in the list; an id out of range changes nothing. The panels to
// hide are collected under the lock, but shown and hidden after it.
bool CPatientFolderFrame::OnTabSelect(int id, TabPosition) {
    CPatientFolderPanel* chosen = nullptr;
    std::vector<CPatientFolderPanel*> others;
    {
        std::lock_guard lock(m_panelsLock);
        if (id < 0 || static_cast<size_t>(id) >= m_panels.size()) return true;
        chosen = m_panels[static_cast<size_t>(id)].get();
        for (const auto& p : m_panels)
            if (p.get() != chosen && p->Shown()) others.push_back(p.get());
    }
    m_current = chosen;
    // The chosen panel is sized before it is shown, because layouts made while another panel was
    // current left it at its old size.
    const RECT below = PanelRect();
    if (chosen->GetSafeHwnd())
        MoveWindow(chosen->GetSafeHwnd(), below.left, below.top, below.right - below.left, below.bottom - below.top,
                   TRUE);
    // A panel shows only in a visible frame; it is the current one all the same.
    chosen->SetShown(IsWindowVisible(GetSafeHwnd()) != 0);
    // Hidden only after the chosen panel is up, so the empty client area does not show in between.
    for (CPatientFolderPanel* other : others) other->SetShown(false);
    return true;
}

// Ends the frame from within its own window procedure. The order matters: panels and toolbars go
// while the window still exists, the queue is emptied while its handle is still valid, and the
// window is destroyed last.
void CPatientFolderFrame::EndOnThisThread() {
    RemoveAllNow();
    // The toolbars' buttons leave their items' values while the main
    // thread waits for this message.
    m_toolbars.reset();
    // Records still queued for the frame are deleted with their messages.
    MSG msg;
    while (PeekMessage(&msg, GetSafeHwnd(), kMsgCallPage, kMsgCallPage, PM_REMOVE))
        delete reinterpret_cast<SPageCall*>(msg.wParam);
    while (PeekMessage(&msg, GetSafeHwnd(), kMsgSelectStudy, kMsgSelectStudy, PM_REMOVE))
        delete reinterpret_cast<SSelection*>(msg.wParam);
    while (PeekMessage(&msg, GetSafeHwnd(), kMsgRenamePanel, kMsgRenamePanel, PM_REMOVE))
        delete reinterpret_cast<SRename*>(msg.wParam);
    // Posted only after the queue is emptied: in Win32 WM_QUIT passes every message filter, so a
    // loop above would take it and treat its wParam of 1 as a record.
    PostQuitMessage(1);
    DestroyWindow();
}

LRESULT CPatientFolderFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case kMsgRemoveAllPanels: RemoveAllNow(); return 0;
        // FindOrAddPanel posts 0 here, a plain layout; RequestLayout passes 1 when the current
        // panel is to be shown again as well.
        case kMsgLayout: Layout(wParam == 1); return 0;
        case kMsgEndThread:
            EndOnThisThread();
            return 0;
        case kMsgRemovePanel: RemovePanelNow(reinterpret_cast<void*>(lParam)); return 0;
        case kMsgCallPage: {
            // Takes over the record, which is thus deleted on every way out.
            std::unique_ptr<SPageCall> call(reinterpret_cast<SPageCall*>(wParam));
            if (call) RunPageCall(*call);
            return 0;
        }
        case kMsgSelectStudy: {
            std::unique_ptr<SSelection> selection(reinterpret_cast<SSelection*>(wParam));
            if (selection) ApplySelection(*selection);
            return 0;
        }
        case kMsgRenamePanel: {
            std::unique_ptr<SRename> rename(reinterpret_cast<SRename*>(wParam));
            bool listed = false;
            if (rename) {
                // The key is read by the main thread's look-ups: changed under the list's lock.
                std::lock_guard lock(m_panelsLock);
                for (const auto& p : m_panels)
                    if (p.get() == rename->panel) {
                        // SetPatient only stores values and posts a message, so it can run while
                        // the lock is held.
                        p->SetPatient(rename->key, rename->server);
                        listed = true;
                    }
            }
            // The layout renews the tab's text from the new key, after the lock is released, as
            // Layout takes it itself.
            if (listed) Layout(false);
            return 0;
        }
        case kMsgMetricsChanged:
            // With metrics of another monitor: the manager and its toolbars take them first.
            // Their widgets are sized as they are made, so the toolbars are
            // made again: the message is sent, and its sender (the main
            // thread, whose command items they are made from) waits.
            if (auto* metrics = reinterpret_cast<IToolbarMetrics*>(lParam)) {
                // The same metrics again need no work; this spares rebuilding the toolbars.
                if (metrics == m_metrics) return 0;
                m_metrics = metrics;
                if (m_toolbars && m_toolbars->GetSafeHwnd()) {
                    m_toolbars->SetMetrics(metrics);
                    m_toolbars->RebuildToolbars();
                }
            }
            ApplyColours();
            if (m_toolbars && m_toolbars->GetSafeHwnd()) m_toolbars->Relayout();
            Layout(true);
            {
                std::lock_guard lock(m_panelsLock);
                for (const auto& p : m_panels)
                    if (p->Page() && m_metrics) p->Page()->SetZoom(m_metrics->GetUIScale());
            }
            return 0;
        case kMsgColoursChanged:
            ApplyColours();
            DoToolbarWork(EToolbarWork::kRedraw);
            return 0;
        case kMsgToolbarWork: DoToolbarWork(static_cast<EToolbarWork>(wParam)); return 0;
        case kMsgDestroyFrame:
            EndOnThisThread();
            // Stop reads this non-zero result as the frame's answer. The window no longer exists
            // here, so the message must not go on to the base class.
            return 1;
        case WM_TIMER:
            if (wParam == kBusyTimer) {
                BusyTick();
                return 0;
            }
            if (wParam == kFlashTimer) {
                FlashTick();
                return 0;
            }
            break;
        case WM_SIZE:
            if (m_toolbars && m_toolbars->GetSafeHwnd()) {
                // The manager places its containers and the client window,
                // whose size change lays the folder out.
                RECT client{};
                ::GetClientRect(GetSafeHwnd(), &client);
                MoveWindow(m_toolbars->GetSafeHwnd(), 0, 0, client.right, client.bottom, TRUE);
            } else if (m_client && m_client->GetSafeHwnd()) {
                RECT client{};
                ::GetClientRect(GetSafeHwnd(), &client);
                MoveWindow(m_client->GetSafeHwnd(), 0, 0, client.right, client.bottom, TRUE);
            }
            Layout(false);
            break;
        case WM_MOVE: m_host.FolderMoved(); break;
        case WM_SHOWWINDOW:
            // Shown: the current panel comes up with its page.
            if (m_current) m_current->SetShown(wParam != 0);
            break;
        case WM_ACTIVATE: m_host.FolderActivated(LOWORD(wParam) != WA_INACTIVE); break;
        case WM_SYSCOMMAND:
            // The close box hides the folder; its pages stay loaded.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                ShowWindow(GetSafeHwnd(), SW_HIDE);
                m_host.FolderHidden();
                return 0;
            }
            break;
        // A close message from elsewhere is handled like the close box: returning 0 keeps the
        // default handling from destroying the window. Only EndOnThisThread ends the frame.
        case WM_CLOSE:
            ShowWindow(GetSafeHwnd(), SW_HIDE);
            m_host.FolderHidden();
            return 0;
        default: break;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

// ------------------------------------------------------------------ thread

CPatientFolderThread::~CPatientFolderThread() { Stop(); }

// Blocks until the frame is created or has failed, so a returned pointer has its window. A second
// call while the thread is there gives the same frame; after a failure the thread is joined and a
// later call can try again.
CPatientFolderFrame* CPatientFolderThread::Start() {
    if (m_thread.joinable()) return m_frame;
    auto made = std::make_shared<std::promise<CPatientFolderFrame*>>();
    std::future<CPatientFolderFrame*> ready = made->get_future();
    // Shared with the thread, because Stop may detach it: the thread can then still report its end
    // after this object has gone.
    auto ended = std::make_shared<std::promise<void>>();
    m_endedSignal = ended->get_future();
    m_thread = std::thread([this, made, ended] {
        // The frame is made, run and destroyed on this thread, since its windows are bound to it.
        std::unique_ptr<CPatientFolderFrame> frame = m_make ? m_make() : nullptr;
        if (!frame || !frame->Create()) {
            frame.reset();
            made->set_value(nullptr);
            ended->set_value();
            return;
        }
        made->set_value(frame.get());
        MSG msg;
        // Ends with the WM_QUIT that EndOnThisThread posts, for which GetMessage returns 0; an
        // error, reported as -1, ends it as well.
        while (GetMessage(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        frame.reset();
        // Signalled after the frame is destroyed, so a join that follows has next to nothing left
        // to wait for.
        ended->set_value();
    });
    m_frame = ready.get();
    if (!m_frame && m_thread.joinable()) m_thread.join();
    return m_frame;
}

// Must be called from another thread than the folder's, as it waits for that thread's loop to end.
// The result tells whether the frame answered the request, not whether the thread ended in time;
// without a running thread it is false.
bool CPatientFolderThread::Stop() {
    if (!m_thread.joinable()) return false;
    bool answered = false;
    // The send returns once the frame has removed its panels, toolbars and window; the wait after
    // it covers only the end of the loop and the frame's destructor.
    if (m_frame && m_frame->GetSafeHwnd()) answered = SendMessage(m_frame->GetSafeHwnd(), kMsgDestroyFrame, 0, 0) != 0;
    // The thread is given ten seconds to end; one that does not is left
    // (detached) rather than holding the caller.
    if (m_endedSignal.valid() && m_endedSignal.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        m_thread.join();
    else
        m_thread.detach();
    m_frame = nullptr;
    return answered;
}

}  // namespace folder
