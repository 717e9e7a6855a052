/*
 * Builds and runs the top-level frames for reports and transcriptions, from the factory
 * MakeReportCardFrame through default placement, toolbars and zoom to closing. The metrics pointer
 * decides how a frame behaves: with one, Create adds a toolbar manager that PlaceBands lays out
 * and WindowProc keeps matched to the current monitor. Without one, as in the transcription frame,
 * m_toolbars stays null and those steps are skipped. The transcription frame also routes its close
 * requests through CloseTranscription, so that the host can refuse them.
 */
#include "reports/panels/ReportFrame.h"

#include "app/frames/ContextToolbar.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "reports/panels/ReportPanel.h"
#include "widgets/ToolbarManager.h"
#include "widgets/ToolbarMetrics.h"

CReportFrame::CReportFrame(char letter, CProfileAccess* profile, ICardFrameHost* host, const IToolbarMetrics* metrics)
    : CReportFrame(letter, "report", true, profile, host, metrics) {}

CReportFrame::CReportFrame(char letter, const char* section, bool collaborative, CProfileAccess* profile,
                           ICardFrameHost* host, const IToolbarMetrics* metrics)
    : CTabFrame(letter, section, profile, host, collaborative), m_metrics(metrics) {}

// The transcription frame sizes nothing by metrics of its own: it has no toolbars.
CTranscribeFrame::CTranscribeFrame(char letter, CProfileAccess* profile, ICardFrameHost* host)
    : CReportFrame(letter, "transcribe", false, profile, host, nullptr) {}

// The toolbars go while the frame window they were created on still exists. The window is
// destroyed here rather than left to a base class, so virtual calls made meanwhile still find this
// class's overrides and members; with m_toolbars already null, those take their path without
// toolbars.
CReportFrame::~CReportFrame() {
    m_toolbars.reset();
    DestroyWindow();
}

bool CReportFrame::Create(const RECT& rect, HWND owner) {
    if (!CCardFrame::Create(rect, owner)) return false;
    if (!m_metrics) return true;
    // A container that grows or shrinks lays the frame out again.
    HWND frame = GetSafeHwnd();
    // The callback captures the window handle, not the object. It posts WM_SIZE with the current
    // client size, so the new layout runs from the message queue after the callback has returned.
    m_toolbars = std::make_unique<CFrameToolbarManager>(const_cast<IToolbarMetrics*>(m_metrics), [frame] {
        RECT client{};
        ::GetClientRect(frame, &client);
        PostMessage(frame, WM_SIZE, 0, MAKELPARAM(WORD(client.right), WORD(client.bottom)));
    });
    // A failure here costs the toolbars only: the frame still opens, and PlaceBands then gives the
    // whole area back.
    if (!m_toolbars->Create(frame, CToolbarManager::kReportFrameIds)) m_toolbars.reset();
    return true;
}

bool CReportFrame::ShowViewContextMenu(HWND view) {
    if (!m_toolbars || !view || !m_host) return false;
    return m_host->ShowContextToolbar(view, m_metrics, kReportContextDefinition, kReportContextPopupDefinition);
}

// Insets the monitor by 100 and 130, a report frame by a further 80 and 50, then enforces at least
// 720 x 500. On 1920 x 1080 a report frame gets (180, 180) to (1740, 900). Without a monitor the
// transcription rectangle shrinks to 520 x 240 and is widened to (100, 130) to (820, 630); the top
// left corner stays put.
RECT ReportFrameDefaultRect(const RECT* primary, bool transcribe) {
    RECT r = primary ? *primary : RECT{0, 0, 720, 500};
    r = RECT{r.left + 100, r.top + 130, r.right - 100, r.bottom - 130};
    if (!transcribe) r = RECT{r.left + 80, r.top + 50, r.right - 80, r.bottom - 50};
    if (r.right - r.left < 720) r.right = r.left + 720;
    if (r.bottom - r.top < 500) r.bottom = r.top + 500;
    return r;
}

namespace {

RECT DefaultOnPrimary(bool transcribe) {
    for (const SMonitorInfo& monitor : GetMonitors())
        if (monitor.primary) return ReportFrameDefaultRect(&monitor.rcMonitor, transcribe);
    return ReportFrameDefaultRect(nullptr, transcribe);
}

}  // namespace

RECT CReportFrame::DefaultPlacement(const RECT& requested) const {
    (void)requested;
    return DefaultOnPrimary(false);
}

RECT CTranscribeFrame::DefaultPlacement(const RECT& requested) const {
    (void)requested;
    return DefaultOnPrimary(true);
}

// Shared by the close command and the system close. Control of the collaboration is checked first,
// so a refusal there leaves the document untouched as well.
void CTranscribeFrame::CloseTranscription() {
    if (!m_host->CheckCollaborationControl()) return;
    // The typist's work ends with the frame: a document that refuses to
    // close keeps both.
    if (m_host->EnterStandby()) CloseCard();
}

void CTranscribeFrame::OnCommand(UINT id) {
    if (id == kCmdCloseCard) {
        CloseTranscription();
        return;
    }
    CReportFrame::OnCommand(id);
}

LRESULT CTranscribeFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Windows uses the low four bits of wParam internally for WM_SYSCOMMAND, so they are masked
    // off before the comparison. Returning 0 keeps the default handling from closing the window
    // past the host's checks.
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
        CloseTranscription();
        return 0;
    }
    return CReportFrame::WindowProc(msg, wParam, lParam);
}

LRESULT CReportFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The base class handles the message first and its result is returned unchanged; the steps
    // below only add to it.
    const LRESULT result = CTabFrame::WindowProc(msg, wParam, lParam);
    // The low word holds the activation state; the high word tells whether the window is minimized
    // and must be left out of the comparison.
    if (msg == WM_ACTIVATE)
        m_host->SetShortcutTableActive(kShortcutTable, LOWORD(static_cast<uintptr_t>(wParam)) != WA_INACTIVE);
    // Moved onto a monitor of other metrics, the frame takes them.
    if (msg == WM_MOVE && m_toolbars)
        if (const IToolbarMetrics* now = m_host->MetricsFor(GetSafeHwnd()); now && now != m_metrics) {
            // Metrics are compared by address, so moves within one monitor do no work. The member
            // is updated before the toolbars and panels, so code they call back into sees the new
            // metrics.
            m_metrics = now;
            m_toolbars->SetMetrics(*now);
            ApplyUIZoom();
        }
    return result;
}

void CReportFrame::ApplyUIZoom() {
    // EnumChildWindows also visits nested descendants, so panels deeper in the frame are reached.
    // Windows without a CReportPanel object fail the cast and are passed over; TRUE continues the
    // walk.
    EnumChildWindows(GetSafeHwnd(), [](HWND child) {
        if (auto* panel = dynamic_cast<CReportPanel*>(CWindowObject::FromHandle(child))) panel->ApplyFrameZoom();
        return TRUE;
    });
}

RECT CReportFrame::PlaceBands(const RECT& area) {
    if (!m_toolbars || !m_toolbars->GetSafeHwnd()) return area;
    return m_toolbars->Layout(area);
}

// Answers null for other frame kinds and when the window cannot be created, in which case the
// frame object is destroyed on return. Otherwise the caller owns the frame.
std::unique_ptr<CCardFrame> MakeReportCardFrame(const SFrameRequest& request, CProfileAccess* profile,
                                                ICardFrameHost* host) {
    if (request.kind != EFrameKind::kReportFrame && request.kind != EFrameKind::kTranscribeFrame) return nullptr;
    std::unique_ptr<CReportFrame> frame;
    if (request.kind == EFrameKind::kTranscribeFrame)
        frame = std::make_unique<CTranscribeFrame>(request.letter, profile, host);
    else
        frame = std::make_unique<CReportFrame>(request.letter, profile, host, request.metrics);
    if (!frame->Create(request.rect, nullptr)) return nullptr;
    return frame;
}
