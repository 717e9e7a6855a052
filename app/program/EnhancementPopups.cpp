#include "app/program/EnhancementPopups.h"

#include "platform/Messages.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImageProcessingContainerWnd.h"
#include "viewport/TileImg.h"

struct CEnhancementPopups::SFramePopup {
    HWND frame = nullptr;
    std::unique_ptr<CImageProcessingContainerWnd> popup;
};

CEnhancementPopups::CEnhancementPopups(CImageEnhancementDlgManager& manager) : m_manager(manager) {}

CEnhancementPopups::~CEnhancementPopups() {
    m_shown = nullptr;
    m_frames.clear();
}

CEnhancementPopups::SFramePopup* CEnhancementPopups::FindFrame(HWND frame) {
    for (auto& each : m_frames)
        if (each->frame == frame) return each.get();
    return nullptr;
}

bool CEnhancementPopups::IsPopupShown() {
    const CImageProcessingContainerWnd* shown = ShownTool();
    return shown && shown->IsWindow() && IsWindowVisible(shown->GetSafeHwnd());
}

void CEnhancementPopups::HidePopup() {
    if (!m_shown) return;
    CImageProcessingContainerWnd* shown = m_shown;
    m_shown = nullptr;
    if (!shown->IsWindow()) return;
    shown->SetTileImage(nullptr);
    ShowWindow(shown->GetSafeHwnd(), SW_HIDE);
}

void CEnhancementPopups::BindPopupToTile(IImageProcessingManager* tile) {
    if (m_shown && m_shown->IsWindow()) m_shown->SetTileImage(tile);
}

void CEnhancementPopups::ShowPopupFor(IImageProcessingManager* tile) {
    auto* tileImg = dynamic_cast<CTileImg*>(tile);
    CImagePanel* panel = tileImg ? tileImg->GetPanel() : nullptr;
    const HWND anchor = panel ? panel->GetSafeHwnd() : nullptr;
    const HWND frame = anchor ? GetAncestor(anchor, GA_ROOT) : nullptr;
    if (!frame) return;
    POINT at{0, 32};
    ClientToScreen(anchor, &at);
    SFramePopup* slot = FindFrame(frame);
    // A frame whose window went took its tool window along.
    if (slot && slot->popup && !slot->popup->IsWindow()) {
        if (m_shown == slot->popup.get()) m_shown = nullptr;
        slot->popup.reset();
    }
    CImageProcessingContainerWnd* own = slot && slot->popup ? slot->popup.get() : nullptr;
    if (own != m_shown || !m_shown) {
        HidePopup();
        if (!own) {
            IToolbarMetrics* metrics = m_metricsOf ? m_metricsOf(frame) : nullptr;
            if (!metrics) return;
            auto popup = std::make_unique<CImageProcessingContainerWnd>(metrics, &m_manager.GetListChangedData(),
                                                                        [this] { m_manager.HideDialog(); });
            if (!popup->Create(frame, at, tile)) return;
            if (!slot) {
                m_frames.push_back(std::make_unique<SFramePopup>());
                slot = m_frames.back().get();
                slot->frame = frame;
            }
            slot->popup = std::move(popup);
            own = slot->popup.get();
        }
        m_shown = own;
    }
    m_shown->SetTileImage(tile);
    if (!IsWindowVisible(m_shown->GetSafeHwnd())) ShowWindow(m_shown->GetSafeHwnd(), SW_SHOWNOACTIVATE);
}
