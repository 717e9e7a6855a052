/*
 * Keeps one slot per root window and finds, makes, shows and hides the enhancement tool window
 * belonging to it. A tool's lifetime may lie with the main frame, so the raw pointer in a slot is
 * checked through Live before it is used. ShowPopupFor is the only place that makes tools and sets
 * the shown slot; the other calls act on that slot and do nothing when its tool is gone.
 */
#include "app/program/EnhancementPopups.h"

#include "app/frames/MainFrame.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImageProcessingContainerWnd.h"
#include "viewport/TileImg.h"

// A main frame owns its tool window (its attached window) and destroys it
// with itself; a tool over any other root window is kept here.
struct CEnhancementPopups::SFramePopup {
    HWND frame = nullptr;
    // Not an owner: it points at the tool held either by the frame or by `own` below, and may
    // dangle once the frame has dropped it.
    CImageProcessingContainerWnd* popup = nullptr;
    // Set only when the root window is no main frame; a filled `own` is also how Live and the
    // destructor tell the two cases apart.
    std::unique_ptr<CImageProcessingContainerWnd> own;
};

namespace {
// The handle may belong to a window already destroyed, hence the IsWindow test before the lookup.
CQVMainFrm* MainFrameOf(HWND frame) { return frame && IsWindow(frame) ? CQVMainFrm::FromWindow(frame) : nullptr; }
}  // namespace

CEnhancementPopups::CEnhancementPopups(CImageEnhancementDlgManager& manager) : m_manager(manager) {}

CEnhancementPopups::~CEnhancementPopups() {
    // Cleared first, so that nothing called while the tools go down finds a shown one.
    m_shown = nullptr;
    // The tools read the manager's lists: those the frames still hold go now.
    for (auto& slot : m_frames)
        if (!slot->own && Live(slot.get()))
            if (CQVMainFrm* owner = MainFrameOf(slot->frame)) owner->SetAttachedWindow(nullptr);
    m_frames.clear();
}

CEnhancementPopups::SFramePopup* CEnhancementPopups::FindFrame(HWND frame) {
    for (auto& each : m_frames)
        if (each->frame == frame) return each.get();
    return nullptr;
}

// For a tool owned by a frame the pointer is only compared with the frame's attached window, never
// followed, so a stale one does no harm here.
CImageProcessingContainerWnd* CEnhancementPopups::Live(const SFramePopup* slot) const {
    if (!slot || !slot->popup) return nullptr;
    if (slot->own) return slot->popup;
    // The frame went, or took another attached window: its tool went with it.
    CQVMainFrm* owner = MainFrameOf(slot->frame);
    return owner && owner->AttachedWindow() == slot->popup ? slot->popup : nullptr;
}

CImageProcessingContainerWnd* CEnhancementPopups::ShownTool() const { return Live(m_shown); }

bool CEnhancementPopups::IsPopupShown() {
    const CImageProcessingContainerWnd* shown = ShownTool();
    return shown && shown->IsWindow() && IsWindowVisible(shown->GetSafeHwnd());
}

void CEnhancementPopups::HidePopup() {
    CImageProcessingContainerWnd* shown = ShownTool();
    // The shown slot is forgotten even when its window is already gone.
    m_shown = nullptr;
    if (!shown || !shown->IsWindow()) return;
    // The tool is unbound from its tile before hiding, so a hidden tool holds on to no tile.
    shown->SetTileImage(nullptr);
    ShowWindow(shown->GetSafeHwnd(), SW_HIDE);
}

void CEnhancementPopups::BindPopupToTile(IImageProcessingManager* tile) {
    CImageProcessingContainerWnd* shown = ShownTool();
    if (shown && shown->IsWindow()) shown->SetTileImage(tile);
}

void CEnhancementPopups::ShowPopupFor(IImageProcessingManager* tile) {
    auto* tileImg = dynamic_cast<CTileImg*>(tile);
    CImagePanel* panel = tileImg ? tileImg->GetPanel() : nullptr;
    const HWND anchor = panel ? panel->GetSafeHwnd() : nullptr;
    const HWND frame = anchor ? GetAncestor(anchor, GA_ROOT) : nullptr;
    if (!frame) return;
    // The tool is placed at the panel's left edge, 32 pixels below the top of its client area,
    // converted to screen coordinates.
    POINT at{0, 32};
    ClientToScreen(anchor, &at);
    SFramePopup* slot = FindFrame(frame);
    // A frame whose window went took its tool window along.
    if (slot && (!Live(slot) || !Live(slot)->IsWindow())) {
        if (m_shown == slot) m_shown = nullptr;
        // The slot itself stays and is filled again below, so a frame never gets a second entry.
        slot->own.reset();
        slot->popup = nullptr;
    }
    CImageProcessingContainerWnd* own = Live(slot);
    // Skipped when this frame's tool is already the shown one: then only the tile is bound anew.
    // Otherwise the other frame's tool is hidden first, which keeps a single tool visible.
    if (slot != m_shown || !own) {
        HidePopup();
        if (!own) {
            IToolbarMetrics* metrics = m_metricsOf ? m_metricsOf(frame) : nullptr;
            if (!metrics) return;
            // The tool gets a pointer to the manager's list data and a callback into the manager,
            // so it must not outlive either; the destructor sees to that.
            auto popup = std::make_unique<CImageProcessingContainerWnd>(metrics, &m_manager.GetListChangedData(),
                                                                        [this] { m_manager.HideDialog(); });
            // A failed creation leaves the slot list as it was, and no tool is shown, since the
            // former one was hidden above.
            if (!popup->Create(frame, at, tile)) return;
            if (!slot) {
                m_frames.push_back(std::make_unique<SFramePopup>());
                slot = m_frames.back().get();
                slot->frame = frame;
            }
            // Stored before the move below empties `popup`.
            slot->popup = popup.get();
            if (CQVMainFrm* owner = MainFrameOf(frame)) owner->SetAttachedWindow(std::move(popup));
            else slot->own = std::move(popup);
            own = slot->popup;
        }
        m_shown = slot;
    }
    own->SetTileImage(tile);
    // Shown without activation, so the keyboard focus stays where the user has it.
    if (!IsWindowVisible(own->GetSafeHwnd())) ShowWindow(own->GetSafeHwnd(), SW_SHOWNOACTIVATE);
}
