#include "viewport/MouseDragArea.h"

#include <cstdlib>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "viewport/ImagePanelHost.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// A press waits this long, or for a move past the threshold, before a drag starts.
constexpr unsigned kDragDelayMs = 100;
// A right release this soon after its press is a click: the context menu.
constexpr unsigned kContextMenuMs = 500;

bool Held(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

int GetMouseButtonMask() {
    return (Held(VK_RBUTTON) ? 1 : 0) | (Held(VK_MBUTTON) ? 2 : 0) | (Held(VK_LBUTTON) ? 4 : 0);
}

int DragThresholdOf(const IToolbarMetrics* metrics) {
    return metrics != nullptr ? static_cast<int>(metrics->Scale(1.0f) * 0.25 + 0.5) : 0;
}

// ---- the action

void CMouseDragAction::Finish() {
    if (!m_active) return;
    m_active = false;
    End();
    if (m_pManager) m_pManager->OnActionFinished(*this);
    if (!m_bRevertTool || StaysChosen()) return;
    // With "Settings/KeepCursor" on Alt puts the tool away; with it off Alt
    // keeps it.
    IImagePanelHost& host = ImagePanelHostOrDefault();
    if (host.IsKeepCursor() == Held(VK_MENU)) host.SetMouseToolMode(0);
}

bool CMouseDragAction::OnMessage(int code, POINT point, int64_t extra) {
    // A right release handled here opens no menu of the frame.
    ImagePanelHostOrDefault().ClearPendingRightClick();
    if ((GetMouseButtonMask() & m_endMask) == 0) {
        Finish();
        return true;
    }
    if (code == kTrackKey) {
        if (Held(VK_ESCAPE)) {
            m_bCancelled = true;
            Cancel();
            return true;
        }
        return m_active && OnKey(extra);
    }
    if (code == kTrackCaptureEnded || code == kTrackLeave) {
        m_bCancelled = true;
        Cancel();
        return true;
    }
    if (m_active) {
        if (code == kTrackMove) Move(point);
        return false;
    }
    m_nBeginExtra = extra;
    m_bCancelled = false;
    m_active = !Begin(point);
    return !m_active;
}

// ---- the area

CMouseDragArea::~CMouseDragArea() = default;

void CMouseDragArea::ChooseCandidate() {
    m_candidate = nullptr;
    if (m_brokenOff) return;
    CMouseDragAction* action = Slot(GetMouseButtonMask());
    if (action && action->CanStart()) m_candidate = action;
}

int CMouseDragArea::GetCursor() {
    if (m_running) return m_running->GetCursor();
    if (m_candidate) return m_candidate->GetCursor();
    return 1;
}

bool CMouseDragArea::OnMessage(int code, POINT point, int64_t extra) {
    if (m_running) {
        if (!m_running->OnMessage(code, point, extra)) return false;
        // Broken off, the drag stays over while buttons are still held.
        m_brokenOff = m_running->WasCancelled();
        m_running = nullptr;
        if (m_brokenOff) m_candidate = nullptr;
        return true;
    }
    switch (code) {
        case kTrackRightUp:
            // A short click opens the menu; a longer press was a
            // window/level drag that did not move.
            if (!m_dragged && GetTickCount() - m_pressTick < kContextMenuMs) OnShortRightClick(point);
            m_candidate = nullptr;
            return true;
        case kTrackLeftDouble:
            OnLeftDoubleClick();
            m_candidate = nullptr;
            return true;
        case kTrackRightDouble:
        case kTrackMiddleDouble:
        case 16:
        case 17:
        case kTrackCaptureEnded:
        case kTrackLeave: m_candidate = nullptr; return true;
        case kTrackMove:
            if (!m_candidate) return true;
            if (m_dragThreshold == 0) UpdateBounds();
            if (GetTickCount() - m_pressTick <= kDragDelayMs && std::abs(point.x - m_press.x) <= m_dragThreshold &&
                std::abs(point.y - m_press.y) <= m_dragThreshold)
                return false;
            if (m_candidate->CanStart()) {
                m_running = m_candidate;
                m_running->SetPress(m_press);
                m_dragged = true;
            }
            m_candidate = nullptr;
            return false;
        case kTrackWheel: return OnWheel(extra);
        case kTrackKey:
            // A key leaves a pending press as it was.
            OnKeyPress(extra);
            return m_candidate == nullptr;
        case kTrackRightDown: OnRightPress(point, extra); [[fallthrough]];
        default:
            m_pressTick = GetTickCount();
            m_press = point;
            if (code == kTrackLeftDown || code == kTrackRightDown || code == kTrackMiddleDown)
                m_dragged = m_brokenOff = false;
            ChooseCandidate();
            return m_candidate == nullptr;
    }
}
