#include "reports/panels/ReportFrame.h"

#include "platform/Window.h"
#include "widgets/ToolbarManager.h"
#include "widgets/ToolbarMetrics.h"

CReportFrame::CReportFrame(char letter, bool transcribe, CProfileAccess* profile, ICardFrameHost* host,
                           const IToolbarMetrics* metrics)
    : CCardFrame(letter, transcribe ? "transcribe" : "report", profile, host, !transcribe),
      m_transcribe(transcribe),
      m_metrics(metrics) {}

CReportFrame::~CReportFrame() {
    m_toolbars.reset();
    DestroyWindow();
}

bool CReportFrame::Create(const RECT& rect, HWND owner) {
    if (!CCardFrame::Create(rect, owner)) return false;
    if (m_transcribe || !m_metrics) return true;
    // A container that grows or shrinks lays the frame out again.
    HWND frame = GetSafeHwnd();
    m_toolbars = std::make_unique<CFrameToolbarManager>(const_cast<IToolbarMetrics*>(m_metrics), [frame] {
        RECT client{};
        ::GetClientRect(frame, &client);
        PostMessage(frame, WM_SIZE, 0, MAKELPARAM(WORD(client.right), WORD(client.bottom)));
    });
    if (!m_toolbars->Create(frame, CToolbarManager::kReportFrameIds)) m_toolbars.reset();
    return true;
}

RECT CReportFrame::PlaceBands(const RECT& area) {
    if (!m_toolbars || !m_toolbars->GetSafeHwnd()) return area;
    return m_toolbars->Layout(area);
}

std::unique_ptr<CCardFrame> MakeReportCardFrame(const SFrameRequest& request, CProfileAccess* profile,
                                                ICardFrameHost* host) {
    if (request.kind != EFrameKind::kReportFrame && request.kind != EFrameKind::kTranscribeFrame) return nullptr;
    auto frame = std::make_unique<CReportFrame>(request.letter, request.kind == EFrameKind::kTranscribeFrame, profile,
                                                host, request.metrics);
    if (!frame->Create(request.rect, nullptr)) return nullptr;
    return frame;
}
