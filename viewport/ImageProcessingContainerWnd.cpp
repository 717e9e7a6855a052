/*
 * A tool window that edits the filter chain of one tile's processed image copy through a strip of
 * tabs. Each filter tab's id is the index of its page in m_pages, so the tab callbacks find their
 * page by that number. SetTileImage rebuilds tabs and pages from the copy, ApplyPreset adds to
 * them, and OnTabRemoved and OnTabMoved carry strip changes back into the copy. m_copyPosition
 * tells the window when the copy disappears. Create must come first, since without the strip
 * SetTileImage only records and binds the tile.
 */
#include "viewport/ImageProcessingContainerWnd.h"

#include <string>

#include "imaging/FilterSet.h"
#include "imaging/GenericCurve.h"
#include "imaging/ImageProcessingManager.h"
#include "imaging/PresetContainer.h"
#include "imaging/ProcessedImage.h"
#include "platform/Display.h"
#include "platform/Graphics.h"
#include "platform/Messages.h"
#include "platform/SysColors.h"
#include "settings/LogWriter.h"
#include "viewport/ImageProcessingGeneratorListWnd.h"
#include "viewport/ImageProcessingManagerWnd.h"
#include "viewport/ImageProcessingSaveWnd.h"
#include "viewport/ImageProcessingUnits.h"

namespace {

// Sizes before scaling by ip_units::Pixels. The height only serves until the first page is shown,
// because OnTabSelect then fits the window to that page.
constexpr float kWidth = 310, kHeight = 400, kTabHeight = 22;

gfx::Color Background(const IToolbarMetrics* metrics) {
    return metrics ? KitColor(*metrics, kToolbarBackgroundDarkColor) : gfx::Color(0xFF, 0x30, 0x30, 0x30);
}

}  // namespace

CImageProcessingContainerWnd::CImageProcessingContainerWnd(IToolbarMetrics* metrics, SInputData<int32_t>* listChanged,
                                                           std::function<void()> onClose)
    : m_metrics(metrics), m_listChanged(listChanged), m_onClose(std::move(onClose)) {
    m_metrics = metrics;
    IBackgroundDrawer::SetMetrics(metrics);
}

// The holder is unbound first, so no change of the copy is reported while the pages are torn down.
CImageProcessingContainerWnd::~CImageProcessingContainerWnd() {
    m_copyPosition.Unbind();
    DestroyPages();
    m_tabs.reset();
}

int CImageProcessingContainerWnd::TabHeight() const {
    return m_metrics ? ip_units::Pixels(*m_metrics, kTabHeight) : 22;
}

POINT CImageProcessingContainerWnd::PageOrigin() const { return POINT{0, TabHeight()}; }

// Refuses a second window and a call without metrics, which the pixel sizes depend on.
bool CImageProcessingContainerWnd::Create(HWND frame, POINT position, IImageProcessingManager* tile) {
    if (!m_metrics || IsWindow()) return false;
    if (!EnsureClass(kClassName, CS_OWNDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    const RECT r{position.x, position.y, position.x + ip_units::Pixels(*m_metrics, kWidth),
                 position.y + ip_units::Pixels(*m_metrics, kHeight)};
    if (!CreateEx(WS_EX_COMPOSITED | WS_EX_TOOLWINDOW, kClassName, kCaption,
                  WS_POPUP | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU, r, frame))
        return false;
    const RECT client = GetClientRect();
    // The page width is fixed here from the client area. Pages are created with it, and
    // OnTabSelect adds the frame to it again, so the window keeps its width when pages change.
    m_pageWidth = client.right - client.left;
    m_tabs = std::make_unique<CTabControl>();
    if (!m_tabs->Create(RECT{0, 0, m_pageWidth, TabHeight()}, GetSafeHwnd())) return false;
    m_tabs->SetOwner(this);
    const gfx::Color face = gfx::Color::FromCOLORREF(GetSysColor(COLOR_BTNFACE));
    const gfx::Color text = gfx::Color::FromCOLORREF(GetSysColor(COLOR_WINDOWTEXT));
    m_tabs->SetColor(CTabControl::kBackground, face);
    m_tabs->SetColor(CTabControl::kSelectedFill, face);
    m_tabs->SetColor(CTabControl::kText, text);
    m_tabs->SetColor(CTabControl::kSelectedText, text);
    m_tabs->SetColor(CTabControl::kFill, gfx::Color(0xFF, 0xD0, 0xD0, 0xD0));
    // Must follow the creation of the strip: with m_tabs still null, no tab or page would be made.
    SetTileImage(tile);
    ShowWindow(GetSafeHwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(GetSafeHwnd());
    return true;
}

// Gives null for -1, for an index past the end and for the emptied slot of a removed filter page,
// so callers must check.
CTQContainerPage* CImageProcessingContainerWnd::PageAt(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_pages.size() ? m_pages[static_cast<size_t>(index)].get()
                                                                     : nullptr;
}

std::vector<std::string> CImageProcessingContainerWnd::TabTexts() const {
    std::vector<std::string> texts;
    if (!m_tabs) return texts;
    for (TabPosition t = m_tabs->GetFirstTab(); t; t = m_tabs->GetNextTab(t)) texts.push_back(t->text);
    return texts;
}

// Windows are destroyed before the objects that own them are freed. The three stored indices point
// into m_pages, so they return to -1 along with it. Slots emptied by OnTabRemoved are skipped.
void CImageProcessingContainerWnd::DestroyPages() {
    m_currentPage = -1;
    for (auto& page : m_pages)
        if (page && page->GetSafeHwnd()) page->DestroyWindow();
    m_pages.clear();
    m_generatorPage = m_savePage = -1;
}

// The returned index becomes the tab id. Pages are only appended, or cleared all together, so an
// id stays valid while other filters come and go.
int CImageProcessingContainerWnd::AddPage(std::unique_ptr<CTQContainerPage> page) {
    m_pages.push_back(std::move(page));
    return static_cast<int>(m_pages.size()) - 1;
}

// Returns -1 when the page window cannot be created; the page object is then freed and no slot is
// used.
int CImageProcessingContainerWnd::MakeFilterPage(int32_t filterId) {
    auto page = std::make_unique<CImageProcessingManagerWnd>(m_metrics, m_tile, filterId, m_listChanged);
    if (!page->CreatePage(GetSafeHwnd(), PageOrigin(), m_pageWidth, this)) return -1;
    return AddPage(std::move(page));
}

int CImageProcessingContainerWnd::MakeSavePage() {
    auto page = std::make_unique<CImageProcessingSaveWnd>(m_metrics, m_tile);
    if (!page->CreatePage(GetSafeHwnd(), PageOrigin(), m_pageWidth, this)) return -1;
    return AddPage(std::move(page));
}

// Also called with the tile already set, to rebuild the tabs after its copy has gone. Null empties
// the tool but keeps its window.
void CImageProcessingContainerWnd::SetTileImage(IImageProcessingManager* tile) {
    // The copy of the tile being left no longer needs to keep its spares; a rebuild for the same
    // tile leaves the setting alone.
    if (m_tile && m_tile != tile)
        if (CProcessedDicomImageData* copy = m_tile->GetProcessedCopy()) copy->SetKeepSpares(false);
    m_tile = tile;
    if (tile)
        tile->BindCopyPositionHolder(m_copyPosition);
    else
        m_copyPosition.Unbind();
    if (!m_tabs) return;
    m_tabs->BeginUpdate();
    m_tabs->RemoveAllTabs();
    DestroyPages();
    if (!tile) {
        m_tabs->EndUpdate();
        SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    // While this is set, OnTabSelect accepts a selection without resizing the window or showing a
    // page, so a half-built strip causes no flicker or wrong size.
    m_rebuilding = true;
    int filters = 0;
    TabPosition lastFilter = nullptr;
    if (CProcessedDicomImageData* copy = tile->GetProcessedCopy()) {
        copy->SetKeepSpares(true);
        for (int32_t i = 0; i < copy->GetFilterCount(); ++i) {
            CRefPtr<SIPFilterData> filter = copy->GetFilter(i);
            if (!filter || !filter->generator) continue;
            const int index = MakeFilterPage(filter->id);
            if (index < 0) continue;
            lastFilter = m_tabs->AddTab(-1, index, filter->generator->GetName(), this, true, true);
            ++filters;
        }
    }
    if (filters > 0) {
        if (m_savePage < 0) m_savePage = MakeSavePage();
        if (m_savePage >= 0) m_tabs->AddTab(-1, m_savePage, "Save", this, false, false);
    }
    auto list = std::make_unique<CImageProcessingGeneratorListWnd>(m_metrics, this, m_listChanged);
    const bool made = list->CreatePage(GetSafeHwnd(), PageOrigin(), m_pageWidth, this);
    TabPosition plus = nullptr;
    if (made) {
        m_generatorPage = AddPage(std::move(list));
        // Puts "+" just before "Save". With two filters the strip already holds three tabs, so the
        // place is 3 - 1 = 2; with no filters it is 0.
        plus = m_tabs->AddTab(m_tabs->GetTabCount() - (filters > 0 && m_savePage >= 0 ? 1 : 0), m_generatorPage, "+",
                              this, false, false);
    }
    m_rebuilding = false;
    // The last filter is shown first, or the generator list when there are no filter tabs.
    TabPosition shown = lastFilter ? lastFilter : plus;
    if (shown) {
        m_tabs->SelectTab(shown);
        // Called directly so that the page is shown and the window fitted now that m_rebuilding is
        // off.
        OnTabSelect(shown->id, shown);
    }
    m_tabs->EndUpdate();
}

bool CImageProcessingContainerWnd::OnTabSelect(int id, TabPosition) {
    if (m_rebuilding) return true;
    CTQContainerPage* page = PageAt(id);
    if (!page) {
        // A tab whose page is gone: refused, and noted.
        LogPerfEvent("Image enhancement tool: no page for tab", static_cast<uint64_t>(static_cast<uint32_t>(id)));
        return false;
    }
    int pageHeight = 0;
    // The height comes from the concrete page class, so a new kind of page needs its own branch
    // here or it gets height 0.
    if (auto* filter = dynamic_cast<CImageProcessingManagerWnd*>(page)) pageHeight = filter->PageHeight();
    else if (auto* list = dynamic_cast<CImageProcessingGeneratorListWnd*>(page)) pageHeight = list->PageHeight();
    else if (auto* save = dynamic_cast<CImageProcessingSaveWnd*>(page)) pageHeight = save->PageHeight();
    RECT window{}, client{};
    ::GetWindowRect(GetSafeHwnd(), &window);
    ::GetClientRect(GetSafeHwnd(), &client);
    // Caption and borders, measured from the live window. If the window is 430 high and its client
    // area 400, the frame is 30; a 300 page under a 22 strip then needs 352.
    const int frame = (window.bottom - window.top) - (client.bottom - client.top);
    const int frameWidth = (window.right - window.left) - (client.right - client.left);
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, m_pageWidth + frameWidth, TabHeight() + pageHeight + frame,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (CTQContainerPage* current = ShownPage()) ShowWindow(current->GetSafeHwnd(), SW_HIDE);
    ShowWindow(page->GetSafeHwnd(), SW_SHOW);
    m_currentPage = id;
    UpdateWindow(GetSafeHwnd());
    return true;
}

void CImageProcessingContainerWnd::ApplyPreset(const SPresetImageProcessingData* preset) {
    if (!preset || !m_tile || !m_tabs) return;
    CProcessedDicomImageData* copy = m_tile->GetProcessedCopy();
    bool created = false;
    if (!copy) {
        copy = m_tile->GetOrCreateProcessedCopy();
        created = copy != nullptr;
    }
    if (!copy) return;
    // Added filters are those from this index on: with 2 before and 5 after, pages are made for 2,
    // 3 and 4.
    const int32_t before = copy->GetFilterCount();
    if (!copy->AddPresetFilters(preset)) return;
    // Only a copy made by this call has its filter set pushed to the panel here.
    if (created) m_tile->PushFilterSetToPanel();
    m_tabs->BeginUpdate();
    m_rebuilding = true;
    // A single tab means only "+" is there, so "Save" has to come back. Its page may still exist
    // from before the last filter was removed, and is then reused.
    if (m_tabs->GetTabCount() == 1) {
        if (m_savePage < 0) m_savePage = MakeSavePage();
        if (m_savePage >= 0) m_tabs->AddTab(-1, m_savePage, "Save", this, false, false);
    }
    int firstPage = -1;
    TabPosition firstTab = nullptr;
    for (int32_t i = before; i < copy->GetFilterCount(); ++i) {
        CRefPtr<SIPFilterData> filter = copy->GetFilter(i);
        if (!filter || !filter->generator) continue;
        const int index = MakeFilterPage(filter->id);
        if (index < 0) continue;
        // Before "+" and "Save".
        TabPosition tab = m_tabs->AddTab(m_tabs->GetTabCount() - 2, index, filter->generator->GetName(), this, true, true);
        // The first of the added filters is shown at the end, unlike SetTileImage, which shows the
        // last.
        if (!firstTab) {
            firstTab = tab;
            firstPage = index;
        }
    }
    m_rebuilding = false;
    if (firstTab) {
        m_tabs->SelectTab(firstTab);
        OnTabSelect(firstPage, firstTab);
    }
    m_tabs->EndUpdate();
}

// Closing a filter tab removes its filter. "+" and "Save" have no filter and are left out.
void CImageProcessingContainerWnd::OnTabRemoved(int id, TabPosition) {
    CProcessedDicomImageData* copy = m_tile ? m_tile->GetProcessedCopy() : nullptr;
    if (!copy || id == m_savePage || id == m_generatorPage) return;
    auto* page = dynamic_cast<CImageProcessingManagerWnd*>(PageAt(id));
    if (!page) return;
    // Moving the page out leaves a null slot instead of erasing it, which would shift the ids of
    // later tabs. It also keeps the page alive until its window is destroyed at the end.
    std::unique_ptr<CTQContainerPage> taken = std::move(m_pages[static_cast<size_t>(id)]);
    if (m_currentPage == id) m_currentPage = -1;
    copy->CancelProcessing();
    copy->BeginNotificationBatch();
    copy->RemoveFilter(page->GetFilterId());
    if (copy->GetFilterCount() != 0) {
        copy->EndNotificationBatch();
    } else {
        // The last filter gone: the tile shows its own pixels again.
        m_copyPosition.Unbind();
        // The batch must end before RemoveProcessing, after which the copy is not touched again.
        copy->EndNotificationBatch();
        m_tile->RemoveProcessing(0);
        m_tile->PushFilterSetToPanel();
        if (m_savePage >= 0 && m_tabs) {
            for (TabPosition t = m_tabs->GetFirstTab(); t; t = m_tabs->GetNextTab(t))
                if (t->id == m_savePage) {
                    // The loop must stop here, since the removed tab cannot lead to the next one.
                    // The page itself stays in m_pages for ApplyPreset to use again.
                    m_tabs->RemoveTab(t, true);
                    break;
                }
            if (CTQContainerPage* save = PageAt(m_savePage)) ShowWindow(save->GetSafeHwnd(), SW_HIDE);
        }
        // Bound again so that a copy made later is followed too.
        m_tile->BindCopyPositionHolder(m_copyPosition);
    }
    if (taken->GetSafeHwnd()) taken->DestroyWindow();
}

void CImageProcessingContainerWnd::OnTabMoved(int id, TabPosition, int newIndex) {
    CProcessedDicomImageData* copy = m_tile ? m_tile->GetProcessedCopy() : nullptr;
    auto* page = dynamic_cast<CImageProcessingManagerWnd*>(PageAt(id));
    if (!copy || !page) return;
    copy->CancelProcessing();
    // Filter tabs stand first, so a tab's place is its filter's place.
    copy->MoveFilter(page->GetFilterId(), newIndex);
}

void CImageProcessingContainerWnd::OnInputDataChanged(uint32_t rawId) {
    // The id arrives with an enabled flag in one bit, which has to be masked off before comparing.
    const uint32_t id = rawId & ~kInputDataEnabledBit;
    // The tile lost its copy (another command removed it): the tabs follow.
    if (id == kTileCopyPositionId && IsWindow() && !m_copyPosition.Get()) {
        IImageProcessingManager* tile = m_tile;
        // The rebuild is handed to the window's thread. By the time it runs, the tool may show
        // another tile or the copy may be back, so both are checked again.
        RunOnWindowThread([this, tile] {
            if (m_tile == tile && !m_copyPosition.Get()) SetTileImage(tile);
        });
    }
}

void CImageProcessingContainerWnd::DrawBackground(const SBackgroundPaint& p) {
    if (p.graphics)
        p.graphics->FillRectangle(Background(m_metrics), {static_cast<float>(p.x), static_cast<float>(p.y),
                                                          static_cast<float>(p.width), static_cast<float>(p.height)});
}

gfx::Color CImageProcessingContainerWnd::GetBackgroundColor(gfx::Color, POINT) { return Background(m_metrics); }

void CImageProcessingContainerWnd::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    const RECT r = GetClientRect();
    g.FillRectangle(Background(m_metrics), {0, 0, static_cast<float>(r.right), static_cast<float>(r.bottom)});
}

LRESULT CImageProcessingContainerWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        // Closing hides the tool through its manager; the window stays.
        if (m_onClose) m_onClose();
        return 0;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

void CImageProcessingContainerWnd::OnDestroy() {
    m_copyPosition.Unbind();
    Default();
}

// Starts moving the window from a press on the empty strip or the client area. Capture keeps the
// mouse messages coming when the pointer leaves the window.
void CImageProcessingContainerWnd::BeginDrag(POINT screen) {
    // The button is up again already (a press and release handled as one):
    // nothing is dragged.
    if (m_dragging || !(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;
    m_dragging = true;
    m_dragPoint = screen;
    SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
    SetCapture(GetSafeHwnd());
}

void CImageProcessingContainerWnd::EndDrag() {
    if (!m_dragging) return;
    // Cleared before the release, because ReleaseCapture sends WM_CAPTURECHANGED and so enters
    // OnCaptureChanged.
    m_dragging = false;
    if (GetCapture() == GetSafeHwnd()) ReleaseCapture();
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

void CImageProcessingContainerWnd::OnTabStripBackgroundPress(UINT, POINT screen) { BeginDrag(screen); }

void CImageProcessingContainerWnd::OnLButtonDown(WPARAM, POINT p) {
    ClientToScreen(GetSafeHwnd(), &p);
    BeginDrag(p);
    Default();
}

void CImageProcessingContainerWnd::OnMouseMove(WPARAM, POINT) {
    if (m_dragging) {
        // The window moves under the pointer: the screen point is what counts.
        POINT now{};
        GetCursorPos(&now);
        if (now.x != m_dragPoint.x || now.y != m_dragPoint.y) {
            RECT r{};
            ::GetWindowRect(GetSafeHwnd(), &r);
            // Shifts the window by the pointer's step: from (500, 300) to (512, 295), a window at
            // (100, 80) goes to (112, 75). The drag point then moves along, so the next step is
            // not counted twice.
            SetWindowPos(GetSafeHwnd(), nullptr, r.left + now.x - m_dragPoint.x, r.top + now.y - m_dragPoint.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            m_dragPoint = now;
        }
    }
    Default();
}

void CImageProcessingContainerWnd::OnLButtonUp(WPARAM, POINT) {
    EndDrag();
    Default();
}

// Losing the capture to another window, or to none, ends the drag even when no button release
// arrives here.
void CImageProcessingContainerWnd::OnCaptureChanged(HWND gaining) {
    if (gaining != GetSafeHwnd()) m_dragging = false;
    Default();
}
