#include "app/program/ProgramLayoutCommands.h"

#include <memory>
#include <optional>
#include <vector>

#include "app/frames/FrameClient.h"
#include "app/frames/MainFrame.h"
#include "app/program/GridOperation.h"
#include "app/program/ShellFrames.h"
#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/VirtualHP.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "widgets/LayoutPicker.h"

namespace {

CGridPage* ShownPageOf(HWND frame) {
    CQVMainFrm* main = frame ? CQVMainFrm::FromWindow(frame) : nullptr;
    CQVClient* client = main ? main->Client() : nullptr;
    return client ? client->GetShownPage() : nullptr;
}

// The picker columns and rows the toolbar's pickers open with.
constexpr SIZE kPickerSize{6, 4};
// Top-left corner at the point (the floating toolbars' alignment 5).
constexpr int kPickerAtPoint = 5;

}  // namespace

CGridPage* CProgramLayoutCommands::ActivePage() {
    CGridPage* page = nullptr;
    m_frames.Collection().ForEachShownCell([&](CGridCell& cell) {
        if (!page && cell.IsActive()) page = cell.GetPage();
    });
    if (!page) page = ShownPageOf(m_frames.ActiveFrameWindow());
    if (!page) page = ShownPageOf(m_frames.MasterFrameWindow());
    return page;
}

void CProgramLayoutCommands::StackSeries(int mode) {
    if (!stackSeries) return;
    CGridCell* target = nullptr;
    m_frames.Collection().ForEachShownCell([&](CGridCell& cell) {
        if (!target && cell.IsActive()) target = &cell;
    });
    if (!target)
        if (CGridPage* page = ActivePage(); page && !page->Cells().empty()) target = page->Cells().front().get();
    stackSeries(target, mode);
    if (imagesShownChanged) imagesShownChanged();
}

void CProgramLayoutCommands::SetGridMode(int columns, int rows, int fill) {
    // One rebuild, nested ones included: the old tiles' buffers not served
    // yet go, the frames redraw once and the pages show at the end.
    std::optional<CGridOperation::CScope> operation;
    if (gridOperation) operation.emplace(*gridOperation);
    CVirtualHP* protocol = m_frames.Collection().GetActiveVirtualHPObject();
    std::vector<CGridPage*> pages;
    if (protocol) protocol->ForEachPage([&](CGridPage& page) { pages.push_back(&page); });
    if (pages.empty())
        if (CGridPage* page = ActivePage()) pages.push_back(page);
    if (pages.empty()) return;
    // Without an active study the active study's series are every study's.
    int kind = fill;
    if (kind == kGridFillCurrentStudy && !(hasActiveStudy && hasActiveStudy())) kind = kGridFillAllStudies;
    IGridHost* host = GetGridHost();
    // Without the bracket, the redraw batch alone.
    const bool batch = host && !gridOperation;
    if (batch) host->BeginBatchUpdate();
    // Every fill but "empty cells" starts from the old pages' panels, in
    // page and cell order; those the new grids have no cell for go with the
    // old grids. The series fills start from empty cells.
    const bool series = (kind == kGridFillCurrentStudy || kind == kGridFillAllStudies) && fillSeries;
    std::vector<std::unique_ptr<ICellPanel>> kept;
    if (kind != kGridFillEmpty)
        for (CGridPage* page : pages)
            page->ForEachCell([&](CGridCell& cell) {
                if (cell.GetContent()) kept.push_back(cell.SetPanel(nullptr));
            });
    if (series) kept.clear();
    size_t next = 0;
    int placed = 0;
    bool changed = false;
    for (CGridPage* page : pages) {
        if (!page->SetGrid(columns, rows)) continue;
        changed = true;
        page->ForEachCell([&](CGridCell& cell) {
            if (next < kept.size()) cell.SetPanel(std::move(kept[next++]));
        });
        if (series) placed += fillSeries(*page, kind == kGridFillCurrentStudy, placed);
        page->LayoutAll();
        page->UpdateNow();
    }
    // What the pages had no cell for goes onto pages added of the same grid,
    // as long as the virtual page takes more; panels left over go with the
    // old grids.
    const int wanted = series && seriesCount ? seriesCount(kind == kGridFillCurrentStudy) : 0;
    while (changed && protocol && (next < kept.size() || placed < wanted)) {
        if (!protocol->AddNewPage(columns, rows)) break;
        CGridPage* page = protocol->GetPage(protocol->GetPageCount() - 1);
        if (!page) break;
        int added = 0;
        page->ForEachCell([&](CGridCell& cell) {
            if (next < kept.size()) {
                cell.SetPanel(std::move(kept[next++]));
                ++added;
            }
        });
        if (series) {
            const int filled = fillSeries(*page, kind == kGridFillCurrentStudy, placed);
            added += filled;
            placed += filled;
        }
        page->LayoutAll();
        // A page that took nothing would stay empty.
        if (added == 0) {
            protocol->RemovePage(protocol->GetPageCount() - 1, false);
            break;
        }
    }
    kept.clear();
    // An added page is made on the first monitor's view, over the page it
    // shows: every monitor shows its own page of the protocol again (the
    // bracket's end does so too).
    if (changed && protocol && !gridOperation) m_frames.Collection().ShowActivePages(protocol);
    if (changed && protocol) protocol->SetLayoutMacro(GridModeCommandText(columns, rows, kind));
    // A grid cut by hand no longer shows the named layout.
    if (host) host->LeaveLayoutForPageGrid();
    if (batch) host->EndBatchUpdate();
    operation.reset();
    if (imagesShownChanged) imagesShownChanged();
}

void CProgramLayoutCommands::SetEditMode(bool on) { m_frames.Collection().SetEditMode(on); }

bool CProgramLayoutCommands::IsEditMode() { return m_frames.Collection().IsEditMode(); }

void CProgramLayoutCommands::ResetLayout() { m_frames.Collection().Reset(); }

void CProgramLayoutCommands::ResetLayoutPage() {
    CGridCollection& collection = m_frames.Collection();
    const int active = collection.GetActiveVirtualHP();
    collection.BuildPages(active < 0 ? nullptr : collection.GetVirtualHP(active), true);
    if (imagesShownChanged) imagesShownChanged();
}

void CProgramLayoutCommands::ShowLayoutPicker(bool tiles) {
    POINT cursor{};
    GetCursorPos(&cursor);
    // The main frame on the cursor's monitor, else the master frame.
    HWND frame = nullptr;
    const HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
    for (HWND each : m_frames.MainFrameWindows()) {
        RECT r{};
        GetWindowRect(each, &r);
        if (MonitorFromPoint({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, MONITOR_DEFAULTTONEAREST) == monitor) {
            frame = each;
            break;
        }
    }
    if (!frame) frame = m_frames.MasterFrameWindow();
    const IToolbarMetrics* metrics = frame ? m_frames.MetricsFor(frame) : nullptr;
    if (!metrics) return;
    // The picker deletes itself when it closes or a cell is picked.
    CTQTileLayoutToolbar* picker = tiles ? static_cast<CTQTileLayoutToolbar*>(new CTQTileLayout(const_cast<IToolbarMetrics*>(metrics)))
                                         : new CTQGridLayout(const_cast<IToolbarMetrics*>(metrics));
    if (!picker->Create(frame, kPickerSize, cursor, kPickerAtPoint, true)) {
        delete picker;
        return;
    }
    ShowWindow(picker->GetSafeHwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(picker->GetSafeHwnd());
}
