#include "layout/VirtualHP.h"

#include <algorithm>

#include "layout/GridCollection.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/PageLinks.h"

CVirtualHP::CVirtualHP(CGridCollection* collection, int index, std::string name)
    : m_collection(collection), m_index(index), m_name(std::move(name)) {}

CVirtualHP::~CVirtualHP() {
    // The links go first: deleting one detaches its panels, which still exist.
    m_links.reset();
    m_macro.clear();
    m_clearing = true;
    m_activeCell = nullptr;
    // Pages go one by one; each leaves the array on its way out.
    while (!m_pages.empty()) {
        std::unique_ptr<CGridPage> page = std::move(m_pages.back());
        m_pages.pop_back();
        page->SetVirtualHP(nullptr);
        page.reset();
    }
}

CGridPage* CVirtualHP::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)].get() : nullptr;
}

int CVirtualHP::GetPageIndex(const CGridPage* page) const {
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].get() == page) return static_cast<int>(i);
    return -1;
}

void CVirtualHP::Renumber() {
    for (size_t i = 0; i < m_pages.size(); ++i) m_pages[i]->SetIndex(static_cast<int>(i));
}

CGridPage* CVirtualHP::AddPage(std::unique_ptr<CGridPage> page) {
    if (!page || m_pages.size() >= kMaxPages) return nullptr;
    if (m_pages.empty()) m_firstShownPage = 0;
    page->SetIndex(GetPageCount());
    page->SetVirtualHP(this);
    m_pages.push_back(std::move(page));
    return m_pages.back().get();
}

bool CVirtualHP::AddNewPage(int columns, int rows) {
    if (!m_collection || m_collection->GetViewCount() == 0) return false;
    if (m_pages.size() >= kMaxPages) return false;  // nothing is made for a full protocol
    auto page = std::make_unique<CGridPage>();
    if (!page->Create(m_collection->GetViewRecord(0), m_collection, this, -1, true)) return false;
    CGridPage* added = AddPage(std::move(page));
    if (!added) return false;
    added->SetGrid(columns, rows);
    return true;
}

std::unique_ptr<CGridPage> CVirtualHP::RemovePage(int index, bool keepWindow) {
    if (index < 0 || index >= GetPageCount()) return nullptr;
    std::unique_ptr<CGridPage> page = std::move(m_pages[static_cast<size_t>(index)]);
    m_pages.erase(m_pages.begin() + index);
    Renumber();
    if (index < m_firstShownPage) --m_firstShownPage;
    // The first shown page always names a page while there are any.
    SetFirstShownPage(m_firstShownPage);
    page->SetVirtualHP(nullptr);
    if (m_activeCell && m_activeCell->GetPage() == page.get()) m_activeCell = nullptr;
    if (keepWindow) return page;
    page->AttachToView(nullptr);
    page.reset();
    if (m_collection) m_collection->ShowActivePages(nullptr);
    return nullptr;
}

void CVirtualHP::OnPageDeleted(CGridPage* page) {
    if (m_clearing) return;
    const int index = GetPageIndex(page);
    if (index < 0) return;
    (void)m_pages[static_cast<size_t>(index)].release();  // already being destroyed
    m_pages.erase(m_pages.begin() + index);
    Renumber();
    if (index < m_firstShownPage) --m_firstShownPage;
    SetFirstShownPage(m_firstShownPage);
    if (m_activeCell && m_activeCell->GetPage() == page) m_activeCell = nullptr;
}

void CVirtualHP::RemoveAllPages() {
    m_clearing = true;
    m_activeCell = nullptr;
    while (!m_pages.empty()) {
        std::unique_ptr<CGridPage> page = std::move(m_pages.back());
        m_pages.pop_back();
        page->SetVirtualHP(nullptr);
        page.reset();
    }
    m_clearing = false;
    m_firstShownPage = 0;
    if (!(m_collection && m_collection->GetLayoutHoldCount() > 0)) {
        if (IGridHost* host = GetGridHost()) host->ForgetCurrentLayout();
    }
    m_macro.clear();
    m_macroArmed = 0;
}

void CVirtualHP::SetFirstShownPage(int index) {
    if (m_pages.empty()) {
        m_firstShownPage = m_firstShownPage < 0 ? -1 : 0;
        return;
    }
    m_firstShownPage = std::clamp(index, 0, GetPageCount() - 1);
}

void CVirtualHP::SetActiveCell(CGridCell* cell) {
    if (cell == m_activeCell) return;
    CGridCell* old = m_activeCell;
    if (old && old->IsActive()) {
        if (ICellPanel* content = old->GetContent()) content->OnCellDeactivated(cell);
        old->SetActiveMark(false);
    }
    m_activeCell = cell;
    if (cell) cell->Activate(false);
    for (CGridCell* c : {old, cell}) {
        if (c && c->NeedsLayout()) {
            c->Layout();
            c->InvalidateFrame();
        }
    }
}

void CVirtualHP::ForgetActiveCell(CGridCell* cell) {
    if (m_activeCell == cell) m_activeCell = nullptr;
}

void CVirtualHP::SetShown(bool shown) {
    if (shown == m_shown) return;
    IGridHost* host = GetGridHost();
    if (shown) {
        ICellPanel* content = m_activeCell ? m_activeCell->GetContent() : nullptr;
        if (host && content && content->IsImagePanel()) host->SetActiveImagePanel(content);
        if (host && (m_showAllLocalizer != -1 || m_showAllHashmark != -1))
            host->ApplyShowAllModes(m_showAllLocalizer, m_showAllHashmark);
    } else if (host) {
        host->SetActiveImagePanel(nullptr);
    }
    m_shown = shown;
}

void CVirtualHP::RunLayoutMacro(int value) {
    if (m_macro.empty() || value != m_macroArmed) return;
    if (IGridHost* host = GetGridHost()) host->RunScript(m_macro);
}

void CVirtualHP::ClearLayoutMacro() {
    m_macro.clear();
    m_macroArmed = 0;
}

void CVirtualHP::ApplySmartLinkText() {
    IPageLinks* links = GetLinks();
    if (links == nullptr) return;
    IGridHost* host = GetGridHost();
    if (!m_smartLinkText.empty())
        links->ReadLayoutText(m_smartLinkText);
    else if (host != nullptr && host->IsAutoLinkOnLoad())
        links->RebuildAll();
}

IPageLinks* CVirtualHP::GetLinks() {
    if (!m_linksAsked && !m_clearing) {
        m_linksAsked = true;
        if (IGridHost* host = GetGridHost()) m_links = host->CreatePageLinks(*this);
    }
    return m_links.get();
}

void CVirtualHP::ForEachPage(const std::function<void(CGridPage&)>& fn) {
    for (size_t i = 0; i < m_pages.size(); ++i) fn(*m_pages[i]);
}

void CVirtualHP::ForEachShownPage(const std::function<void(CGridPage&)>& fn) {
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i]->GetView()) fn(*m_pages[i]);
}

void CVirtualHP::ForEachCell(const std::function<void(CGridCell&)>& fn) {
    ForEachPage([&](CGridPage& page) { page.ForEachCell(fn); });
}

void CVirtualHP::ForEachShownCell(const std::function<void(CGridCell&)>& fn) {
    ForEachShownPage([&](CGridPage& page) { page.ForEachCell(fn); });
}

void* CVirtualHP::FindPage(const std::function<void*(CGridPage&)>& fn) {
    for (auto& page : m_pages)
        if (void* r = fn(*page)) return r;
    return nullptr;
}

void* CVirtualHP::FindShownPage(const std::function<void*(CGridPage&)>& fn) {
    for (auto& page : m_pages)
        if (page->GetView())
            if (void* r = fn(*page)) return r;
    return nullptr;
}

void* CVirtualHP::FindCell(const std::function<void*(CGridCell&)>& fn) {
    for (auto& page : m_pages)
        if (void* r = page->FindInCells(fn)) return r;
    return nullptr;
}

void CVirtualHP::ClearAllContent() {
    ForEachCell([](CGridCell& cell) { cell.ClearContent(); });
}
