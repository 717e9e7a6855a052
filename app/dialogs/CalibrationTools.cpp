/*
 * Shows a window over a monitor with a second panel of the source image, on which the reader
 * zooms, moves and calibrates. OnInitDialog creates the container and, inside it, the panel; the
 * buttons and the zoom list then act on the panel's first tile, and UpdateButtons reads the state
 * back from that tile and the host. While the panel exists, the overlays of the source's smart
 * link are hidden. DropPanel undoes this and takes the windows down, whether the dialog ends, is
 * destroyed or loses its source tile.
 */
#include "app/dialogs/CalibrationTools.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "settings/AppMessages.h"
#include "viewport/ImagePanel.h"
#include "viewport/SmartLink.h"
#include "viewport/TileCalibration.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The zoom modes with an explicit factor (the fitted image has neither bit).
constexpr int kExplicitZoomMask = 0x1001;
constexpr int kCalibrationMode = 14;

// The rows have to follow the order of the item ids, with the fitted image first, because
// OnListChoice gets the id by adding the row to kFitToWindow.
std::vector<std::string> ZoomRows() {
    std::vector<std::string> rows{"Fit to window"};
    for (int id = CCalibrationTools::kFirstRatio; id <= CCalibrationTools::kLastRatio; ++id) {
        const double ratio = CCalibrationTools::ItemRatio(id);
        // Adding 0.5 rounds to the nearest whole number: the inverse of 1/3 may come out just
        // below 3, and plain truncation would then show "1 : 2".
        rows.push_back(ratio >= 1.0 ? std::to_string(static_cast<int>(ratio)) + " : 1"
                                    : "1 : " + std::to_string(static_cast<int>(1.0 / ratio + 0.5)));
    }
    return rows;
}

}  // namespace

// ------------------------------------------------------------------ container

bool CCalibContainer::Create(HWND parent, const RECT& rect) {
    if (!EnsureClass(kClassName)) return false;
    return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent, 0);
}

void CCalibContainer::SetPanel(CImagePanel* panel) {
    m_panel = panel;
    FitPanel();
}

void CCalibContainer::FitPanel() {
    if (m_panel == nullptr || !m_panel->GetSafeHwnd() || !GetSafeHwnd()) return;
    const RECT client = GetClientRect();
    // An empty client area leaves the panel at its last size instead of shrinking it to nothing.
    if (client.Width() <= 0 || client.Height() <= 0) return;
    MoveWindow(m_panel->GetSafeHwnd(), 0, 0, client.Width(), client.Height(), TRUE);
    ShowWindow(m_panel->GetSafeHwnd(), SW_SHOWNA);
}

LRESULT CCalibContainer::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // A click on the image does not take the activation from the window.
    if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    if (msg == WM_MOVE) FitPanel();
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

void CCalibContainer::OnSize(UINT type, int cx, int cy) {
    if (type == SIZE_MINIMIZED || cx <= 0 || cy <= 0) return;
    // A minimised frame can still send sizes to its children; the panel keeps its placement until
    // the frame is restored.
    if (HWND frame = GetAncestor(GetSafeHwnd(), GA_ROOT); frame != nullptr && IsIconic(frame)) return;
    FitPanel();
}

// ------------------------------------------------------------------ the window

CCalibrationTools::CCalibrationTools(CTileImg& tile, const RECT& monitor, int monitorIndex, SHost host,
                                     IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplate, metrics, parent), m_monitor(monitor), m_monitorIndex(monitorIndex),
      m_host(std::move(host)) {
    m_source.Set(&tile);
    SetListItems(kZoomList, ZoomRows());
}

CCalibrationTools::~CCalibrationTools() { DropPanel(); }

// Ratios count outwards from kOneToOne: the id just below it gives 1/2 and the next one down 1/3,
// while the id just above gives 2. An id outside the range gives 0, which callers take as no
// ratio.
double CCalibrationTools::ItemRatio(int id) {
    if (id >= kFirstRatio && id < kOneToOne) return 1.0 / (kOneToOne + 1 - id);
    if (id == kOneToOne) return 1.0;
    if (id > kOneToOne && id <= kLastRatio) return id - kOneToOne + 1;
    return 0.0;
}

// The comparison is exact, which works for factors that came from ItemRatio itself. An explicit
// zoom of 1.3 matches no item and gives 0, so the list shows no choice.
int CCalibrationTools::ItemForZoom(int zoomFlags, double zoomX) {
    if ((zoomFlags & kExplicitZoomMask) == 0) return kFitToWindow;
    for (int id = kFirstRatio; id <= kLastRatio; ++id)
        if (ItemRatio(id) == zoomX) return id;
    return 0;
}

CTileImg* CCalibrationTools::ShownTile() const { return m_panel ? m_panel->GetFirstViewTile() : nullptr; }

int CCalibrationTools::CalcWidth() { return std::max(CQVDialog::CalcWidth(), m_monitor.right - m_monitor.left); }

int CCalibrationTools::CalcHeight() { return std::max(CQVDialog::CalcHeight(), m_monitor.bottom - m_monitor.top); }

void CCalibrationTools::CalcWindowRect(HWND parent, RECT* out) {
    // The window covers its monitor.
    if (m_monitor.right > m_monitor.left && m_monitor.bottom > m_monitor.top) {
        *out = RECT{m_monitor.left, m_monitor.top, m_monitor.left + CalcWidth(), m_monitor.top + CalcHeight()};
        return;
    }
    CQVDialog::CalcWindowRect(parent, out);
}

RECT CCalibrationTools::ContainerRect() const {
    const RECT client = GetClientRect();
    int top = 0;
    // Below the tallest of the tool buttons.
    for (int id : {kEvaluate, kMoveImage, kSetZoom, kZoomList}) {
        HWND control = ControlWindow(id);
        if (control == nullptr) continue;
        RECT r{};
        GetWindowRect(control, &r);
        // Window rectangles are in screen coordinates, so the bottom edge is converted before it
        // is compared with client positions.
        POINT bottom{r.left, r.bottom};
        ScreenToClient(GetSafeHwnd(), &bottom);
        top = std::max(top, int(bottom.y));
    }
    const int margin = m_metrics ? m_metrics->Scale(GetMargin()) : 4;
    RECT r{client.left + margin, top + margin, client.right - margin, client.bottom - margin};
    // A very small window can turn the edges round: with a client width of 6 and a margin of 4,
    // left is 4 and right is 2. Swapping them keeps the width positive.
    if (r.right < r.left) std::swap(r.left, r.right);
    if (r.bottom < r.top) std::swap(r.top, r.bottom);
    return r;
}

void CCalibrationTools::OnInitDialog() {
    CreateContainer();
    UpdateButtons();
}

void CCalibrationTools::CreateContainer() {
    CTileImg* source = m_source.Get();
    if (source == nullptr) return;
    auto container = std::make_unique<CCalibContainer>(m_monitorIndex);
    const RECT area = ContainerRect();
    if (!container->Create(GetSafeHwnd(), area)) return;
    m_panel = CImagePanel::CreateForTile(container->GetSafeHwnd(), RECT{0, 0, area.Width(), area.Height()}, *source);
    // The member takes the container even if no panel was made, so DropPanel can still destroy its
    // window.
    m_container = std::move(container);
    if (!m_panel) return;
    // The calibration panel draws no overlays, nor do its smart link's others.
    m_panel->SetContainer(m_container.get());
    m_panel->SetOverlaysAllowed(false, false);
    // The source may have no panel, or a panel without a smart link; then there are no other
    // overlays to hide. DropPanel makes the matching call that shows them again.
    if (ISmartLink* link = source->GetPanel() ? source->GetPanel()->GetSmartLink() : nullptr)
        link->MirrorOverlaysVisible(*source->GetPanel(), false, false, true);
    m_panel->m_bLayoutBusy = false;
    // The container is the panel's cell: zooms lay its tile out again and
    // the tile keeps its back picture (a tile outside a cell keeps the old
    // placement, so a press would map through a stale factor).
    m_panel->m_bHasGridCell = true;
    // Handing over the panel also fits and shows it, so this comes after the overlay and cell
    // flags are set.
    m_container->SetPanel(m_panel.get());
}

void CCalibrationTools::OnSize(UINT type, int cx, int cy) {
    CQVDialog::OnSize(type, cx, cy);
    if (m_container && m_container->GetSafeHwnd()) {
        const RECT r = ContainerRect();
        MoveWindow(m_container->GetSafeHwnd(), r.left, r.top, r.Width(), r.Height(), TRUE);
    }
}

void CCalibrationTools::UpdateButtons() {
    // Setting checks and list rows from code may call the click and choice handlers; they return
    // at once while this flag is set, so a refresh is not taken for a command.
    m_updating = true;
    const bool calibrating = m_host.interactionMode && m_host.interactionMode() == kCalibrationMode;
    const int sub = calibrating && m_host.subState ? m_host.subState() : 0;
    ShowCheck(kMoveImage, sub == 1 ? 1 : 0);
    ShowCheck(kSetZoom, sub == 2 ? 1 : 0);
    const CTileImg* tile = ShownTile();
    // A fitted image has nothing to move, so the button needs an explicit zoom; it also stays
    // enabled while there is no tile.
    EnableControl(kMoveImage, tile == nullptr || (tile->m_nZoomFlags & kExplicitZoomMask) != 0);
    EnableControl(kZoomList, tile != nullptr);
    if (tile != nullptr) {
        const int item = ItemForZoom(tile->m_nZoomFlags, tile->m_dZoomX);
        m_checkedZoom = item;
        // Item 0 means no matching ratio and clears the choice with -1; otherwise the distance
        // from kFitToWindow is the row.
        ChooseListRow(kZoomList, item == 0 ? -1 : item - kFitToWindow);
    }
    m_updating = false;
}

// Pressing the active tool again switches it off: from sub-state 2, state 2 gives 0, while state 1
// gives 1. When the dialog is not running, or the current state cannot be read, the sub-state is
// reset to 0.
void CCalibrationTools::ToggleSubState(int state) {
    if (m_host.setSubState && m_host.subState && IsRunning())
        m_host.setSubState(m_host.subState() == state ? 0 : state);
    else if (m_host.setSubState)
        m_host.setSubState(0);
    UpdateButtons();
    if (m_host.refreshCursor) m_host.refreshCursor();
}

void CCalibrationTools::OnZoomCommand(int id) {
    CTileImg* tile = ShownTile();
    if (!m_panel || tile == nullptr) return;
    // The calibrated bit is carried over, so changing the zoom does not drop that mode. Fitting
    // passes no explicit bit, which is how ItemForZoom recognises it later.
    const int calibrated = tile->m_nZoomFlags & CTileImg::kZoomCalibrated;
    if (id == kFitToWindow) m_panel->SetImgZoomFactor(calibrated, 1.0, 1.0);
    else if (const double ratio = ItemRatio(id); ratio > 0.0)
        m_panel->SetImgZoomFactor(calibrated | CTileImg::kZoomExplicit, ratio, ratio);
    else return;
    UpdateButtons();
}

void CCalibrationTools::OnEvaluate() {
    CTileImg* tile = ShownTile();
    if (tile == nullptr) {
        EndModalLoop(2);
        return;
    }
    CTileImg* source = m_source.Get();
    if (source == nullptr) {
        EndModalLoop(2);
        return;
    }
    // The calibration dialog runs on the tile shown here, but the scope names the panel of the
    // source image.
    SCalibrationScope scope;
    scope.panel = source->GetPanel();
    const int result = tile->ShowCalibrationDialog(&scope);
    // More rulers to draw, or the rulers cleared: the tools stay.
    if (result == 3643 || result == 3644) {
        UpdateButtons();
        return;
    }
    EndModalLoop(2);
}

void CCalibrationTools::OnCommand(int id) {
    if (id == kEvaluate) OnEvaluate();
}

void CCalibrationTools::OnCheckClicked(int id) {
    if (m_updating) return;
    if (id == kMoveImage) OnMoveImage();
    else if (id == kSetZoom) OnSetZoom();
}

void CCalibrationTools::OnListChoice(int id) {
    if (m_updating || id != kZoomList) return;
    const int row = CurrentListChoice(kZoomList);
    // A negative row means that nothing is chosen, and the zoom stays as it is.
    if (row >= 0) OnZoomCommand(kFitToWindow + row);
}

void CCalibrationTools::EndModalLoop(int result) {
    // The panel goes before the loop ends, so the other panels' overlays are already back when the
    // caller continues.
    DropPanel();
    CQVDialog::EndModalLoop(result);
}

void CCalibrationTools::DropPanel() {
    // The smart link's other panels show their overlays again.
    if (CTileImg* tile = m_panel ? m_source.Get() : nullptr)
        if (CImagePanel* source = tile->GetPanel(); source != nullptr && source->GetSmartLink() != nullptr)
            source->GetSmartLink()->MirrorOverlaysVisible(*source, true, false, true);
    // The container forgets the panel first, so a late move or size message cannot reach a panel
    // that is being destroyed. The panel's window then goes before its parent's. Pointers are
    // cleared on the way, so a second call, such as the destructor's after EndModalLoop, does
    // nothing.
    if (m_container) m_container->SetPanel(nullptr);
    if (m_panel) {
        m_panel->DestroyWindow();
        m_panel.reset();
    }
    if (m_container) {
        m_container->DestroyWindow();
        m_container.reset();
    }
}

void CCalibrationTools::OnSmartReleased(ISmartReleaser*) {
    // The panel over the image goes at once (the image may go right after
    // its tile); the window closes from its own loop.
    DropPanel();
    if (GetSafeHwnd() != nullptr) PostMessage(GetSafeHwnd(), appmsg::kCancelModalDialog, 0, 0);
}
