/*
 * Keeps the list of virtual protocols and the grid views they are shown in, and turns the whole
 * layout into hanging-protocol text and back. One protocol is active, and its pages from the first
 * shown page onward fill the views in order; ShowActivePages does that and then refreshes the page
 * count, first shown page and serial. Code that changes the list renumbers the protocols or builds
 * them in order, so that a protocol's stored index equals its place in the list. Applying a layout
 * discards all protocols and builds new ones from the parsed screens, with an item map rebuilt
 * beforehand if one is given.
 */
#include "layout/GridCollection.h"

#include <algorithm>

#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/PageLinks.h"
#include "layout/VirtualHP.h"
#include "settings/TextHelpers.h"

CGridCollection::CGridCollection() {
    m_views.reserve(32);
    m_protocols.reserve(32);
    m_pageCountHolder.Bind(&m_pageCount);
    m_firstShownHolder.Bind(&m_firstShownPage);
    m_activeHolder.Bind(&m_activeVirtualHP);
    m_serialHolder.Bind(&m_layoutSerial);
}

// The protocols go first, while the holders are still bound and the other members still exist,
// because their pages were created with a pointer to this collection.
CGridCollection::~CGridCollection() {
    m_protocols.clear();
    m_current.Clear();
    m_pageCountHolder.Unbind();
    m_firstShownHolder.Unbind();
    m_activeHolder.Unbind();
    m_serialHolder.Unbind();
}

// ---- grid views

void CGridCollection::AddGridView(int monitorIndex, IGridView* view, const RECT& client, ICellPanelFactory* factory) {
    SGridViewRecord record;
    record.monitorIndex = monitorIndex;
    record.view = view;
    record.client = client;
    record.factory = factory;
    // Views stay sorted by monitor index, which need not equal their place in the list: with
    // monitors 0 and 2 present, monitor 1 goes in at place 1. A view with an equal index goes
    // before the one already there.
    auto it = std::find_if(m_views.begin(), m_views.end(),
                           [monitorIndex](const SGridViewRecord& r) { return r.monitorIndex >= monitorIndex; });
    m_views.insert(it, record);
}

void CGridCollection::RemoveGridView(IGridView* view) {
    auto it = std::find_if(m_views.begin(), m_views.end(), [view](const SGridViewRecord& r) { return r.view == view; });
    if (it == m_views.end()) return;
    // The window handle and shown page are read before the record goes, since both are needed
    // afterwards to detach the page and find the windows left behind.
    HWND removed = view->GetHwnd();
    CGridPage* shown = view->GetShownPage();
    m_views.erase(it);
    if (shown) shown->AttachToView(nullptr);
    if (m_views.empty()) return;
    HWND first = m_views.front().view->GetHwnd();
    for (auto& protocol : m_protocols)
        protocol->ForEachPage([&](CGridPage& page) {
            // Windows destroys child windows along with their parent, so page windows still under
            // the removed view move to the first remaining one. Pages of all protocols are
            // checked, not just the shown ones. With no view left there is nowhere to move them,
            // and the method has already returned.
            if (page.GetSafeHwnd() && GetParent(page.GetSafeHwnd()) == removed) SetParent(page.GetSafeHwnd(), first);
        });
}

// ---- observables

void CGridCollection::RaiseSerial() { m_serialHolder.Set(m_layoutSerial.GetValue() + 1); }

// Sets the observable and its plain copy together. RunVirtualHPScripts later moves only the copy,
// so the two differ while scripts run.
void CGridCollection::SetActiveValue(int value) {
    m_activeHolder.Set(value);
    m_cachedActive = value;
}

void CGridCollection::OnInputDataChanged(uint32_t id) {
    if (id & kInputDataEnabledBit) return;
    switch (id & 0x7FFFFFFFu) {
    // The new count is not read: each such notification adds one page to the active protocol.
    case kPageCountId: AddPageFromCount(); break;
    case kFirstShownPageId:
        if (CVirtualHP* active = GetActiveVirtualHPObject()) {
            // The protocol keeps its own first shown page, so it must take the value before
            // ShowActivePages, which reads it from there and writes it back to the observable.
            active->SetFirstShownPage(m_firstShownPage.GetValue());
            ShowActivePages(active);
        }
        break;
    default: break;
    }
}

void CGridCollection::ForgetLayout() {
    if (IGridHost* host = GetGridHost()) host->ForgetCurrentLayout();
}

// ---- virtual protocols

CVirtualHP* CGridCollection::GetVirtualHP(int index) const {
    return index >= 0 && index < GetVirtualHPCount() ? m_protocols[static_cast<size_t>(index)].get() : nullptr;
}

CVirtualHP* CGridCollection::GetActiveVirtualHPObject() const { return GetVirtualHP(m_activeVirtualHP.GetValue()); }

// The view argument is a place in the view list, not a monitor index. The page is not yet part of
// the protocol: the caller must hand it to AddPage, and a null result means a bad view or a failed
// creation.
std::unique_ptr<CGridPage> CGridCollection::MakePage(int view, int index, bool show, CVirtualHP* protocol) {
    if (view < 0 || view >= GetViewCount()) return nullptr;
    auto page = std::make_unique<CGridPage>();
    if (!page->Create(m_views[static_cast<size_t>(view)], this, protocol, index, show)) return nullptr;
    return page;
}

void CGridCollection::Reset() {
    if (m_document) m_document->ClearCurrentProtocolName();
    m_activeVirtualHP.SetHold(true);
    SetActiveValue(0);
    // The old protocols are moved aside so that the list is empty and the new one gets index 0,
    // yet they are destroyed only once their replacement exists.
    std::vector<std::unique_ptr<CVirtualHP>> old = std::move(m_protocols);
    m_protocols.clear();
    // The name "1" is taken here, so the next unnamed protocol raises the counter to 2 and is
    // called "2".
    m_namingCounter = 1;
    AddVirtualHP("1");
    old.clear();
    m_activeVirtualHP.SetHold(false);
    if (CVirtualHP* active = GetActiveVirtualHPObject()) active->SetShown(true);
}

void CGridCollection::RemoveAllVirtualHPs() {
    if (m_document) m_document->ClearCurrentProtocolName();
    m_activeVirtualHP.SetHold(true);
    // With -1 GetActiveVirtualHPObject returns null, which matches the empty list.
    SetActiveValue(-1);
    std::vector<std::unique_ptr<CVirtualHP>> old = std::move(m_protocols);
    m_protocols.clear();
    m_namingCounter = 1;
    old.clear();
    m_activeVirtualHP.SetHold(false);
}

void CGridCollection::BuildPages(CVirtualHP* protocol, bool notify) {
    if (!protocol) return;
    protocol->RemoveAllPages();
    for (int i = 0; i < GetViewCount(); ++i) {
        std::unique_ptr<CGridPage> page = MakePage(i, i, true, protocol);
        // A page that cannot be made is skipped and the remaining views still get theirs, so the
        // protocol may end up with fewer pages than views.
        if (!page) continue;
        if (CGridPage* added = protocol->AddPage(std::move(page))) added->SetGrid(1, 1);
    }
    if (notify) {
        RaiseSerial();
        ShowActivePages(protocol);
    }
}

void CGridCollection::AddVirtualHP(std::string name) {
    if (name.empty()) name = std::to_string(++m_namingCounter);
    const int index = GetVirtualHPCount();
    m_protocols.push_back(std::make_unique<CVirtualHP>(this, index, std::move(name)));
    // The protocol must already be in the list here, since ShowActivePages compares it with the
    // active entry and does nothing if they differ. SetActiveVirtualHP then brings it into view.
    BuildPages(m_protocols.back().get(), true);
    SetActiveVirtualHP(index);
}

void CGridCollection::MoveVirtualHP(CVirtualHP* protocol, int newIndex) {
    const int n = GetVirtualHPCount();
    if (!protocol || n == 0) return;
    const int a = protocol->GetIndex();
    // Guards against a protocol whose index does not lead back to it, such as one belonging to
    // another collection.
    if (a < 0 || a >= n || m_protocols[static_cast<size_t>(a)].get() != protocol) return;
    newIndex = std::clamp(newIndex, 0, n - 1);
    std::unique_ptr<CVirtualHP> moving = std::move(m_protocols[static_cast<size_t>(a)]);
    m_protocols.erase(m_protocols.begin() + a);
    // The entry was erased first, so newIndex is its final place in the list.
    m_protocols.insert(m_protocols.begin() + newIndex, std::move(moving));
    for (int i = 0; i < n; ++i) m_protocols[static_cast<size_t>(i)]->SetIndex(i);
    int active = GetActiveVirtualHP();
    // The same protocol stays active, only its number changes. Moving 0 to 2 with 1 active shifts
    // the active one down to 0; moving 3 to 1 with 2 active shifts it up to 3.
    if (active == a)
        active = newIndex;
    else if (a < active && active <= newIndex)
        --active;
    else if (newIndex <= active && active < a)
        ++active;
    m_activeVirtualHP.SetHold(true);
    SetActiveValue(active);
    m_activeVirtualHP.SetHold(false);
    RaiseSerial();
}

void CGridCollection::RemoveVirtualHP(int index) {
    const int n = GetVirtualHPCount();
    if (index < 0 || index >= n) return;
    // Taken out of the list and the rest renumbered before it is destroyed, so code that runs
    // during its destruction finds a consistent list without it.
    std::unique_ptr<CVirtualHP> doomed = std::move(m_protocols[static_cast<size_t>(index)]);
    m_protocols.erase(m_protocols.begin() + index);
    for (int i = 0; i < GetVirtualHPCount(); ++i) m_protocols[static_cast<size_t>(i)]->SetIndex(i);
    doomed.reset();  // its pages leave their views
    int active = GetActiveVirtualHP();
    // With 2 active, removing 0 gives 1, and removing 2 also gives 1, the one before. Removing an
    // active 0 keeps 0, which is now the protocol that followed; if none is left, the next line
    // makes it -1.
    if (index < active || (index == active && active > 0)) --active;
    if (m_protocols.empty()) active = -1;
    m_activeVirtualHP.SetHold(true);
    SetActiveValue(active);
    RaiseSerial();
    m_activeVirtualHP.SetHold(false);
    m_activeVirtualHP.Notify(&m_activeHolder);
    // While RunVirtualHPScripts holds the count above zero, a removal made by a script does not
    // make the host forget its current layout.
    if (m_layoutHold.load() < 1) ForgetLayout();
    if (CVirtualHP* now = GetActiveVirtualHPObject()) {
        // BuildHangingProtocol in mode 0 writes no pages for a protocol that has a script, so
        // without this a saved layout would carry the script instead of the pages now shown.
        now->ClearLayoutMacro();
        // The views show the new active protocol rather than nothing.
        now->SetShown(true);
        ShowActivePages(now);
    }
}

void CGridCollection::SetActiveVirtualHP(int index) {
    // Only an active protocol that is also shown ends the call here; one that is active but hidden
    // still goes on to be shown.
    if (index == GetActiveVirtualHP() && GetActiveVirtualHPObject() && GetActiveVirtualHPObject()->IsShown()) return;
    const int n = GetVirtualHPCount();
    if (n == 0) return;
    if (index < 0) {
        // Indices wrap round in both directions, so callers can step past either end: of 3
        // protocols, -1 gives 2, -3 gives 0 and 3 gives 0. The widening to 64 bits keeps the
        // negation of the smallest int from overflowing.
        const int r = static_cast<int>((-static_cast<int64_t>(index)) % n);
        index = r == 0 ? 0 : n - r;
    } else if (index >= n) {
        index %= n;
    }
    // The old protocol is hidden before the value changes, because afterwards the lookup would
    // return the new one.
    if (CVirtualHP* old = GetActiveVirtualHPObject(); old && old->IsShown()) old->SetShown(false);
    SetActiveValue(index);
    if (CVirtualHP* now = GetActiveVirtualHPObject()) now->SetShown(true);
    ShowActivePages(nullptr);
}

CGridPage* CGridCollection::GetPage(int monitor) const {
    CVirtualHP* active = GetActiveVirtualHPObject();
    // The monitor number counts from the first shown page: with first shown page 2, monitor 1
    // gives page 3.
    return active ? active->GetPage(monitor + active->GetFirstShownPage()) : nullptr;
}

CGridCell* CGridCollection::FindEmptyCell(bool shownOnly) {
    // A search that is not limited to shown pages uses the cached index, so during
    // RunVirtualHPScripts it looks in the protocol whose script is running rather than the active
    // one.
    CVirtualHP* protocol = shownOnly ? GetActiveVirtualHPObject() : GetVirtualHP(m_cachedActive);
    if (!protocol) return nullptr;
    auto search = [](CGridPage& page) -> void* { return page.TopLine()->FindEmptyCell(true); };
    return static_cast<CGridCell*>(shownOnly ? protocol->FindShownPage(search) : protocol->FindPage(search));
}

void CGridCollection::ShowActivePages(CVirtualHP* only) {
    CVirtualHP* active = GetActiveVirtualHPObject();
    // Null means the active protocol whichever it is; a protocol that is not active changes
    // nothing on screen. The return comes before the batch begins, so begin and end stay paired.
    if (!active || (only && only != active)) return;
    IGridHost* host = GetGridHost();
    if (host) host->BeginBatchUpdate();
    for (int i = 0; i < GetViewCount(); ++i) {
        IGridView* view = m_views[static_cast<size_t>(i)].view;
        CGridPage* page = active->GetPage(i + active->GetFirstShownPage());
        // The page may be null when the protocol has fewer pages than there are views; the view is
        // told so too, rather than being left with its earlier page.
        view->ShowPage(page);
        if (page)
            page->ForEachCell([](CGridCell& cell) {
                if (cell.GetContent() && cell.GetContent()->IsImagePanel()) cell.GetContent()->OnPageShown();
            });
    }
    m_pageCountHolder.Set(active->GetPageCount());
    m_firstShownHolder.Set(active->GetFirstShownPage());
    RaiseSerial();
    if (m_document) m_document->InvalidateThumbnails();
    if (host) host->EndBatchUpdate();
}

void CGridCollection::SetEditMode(bool on) {
    if (m_editMode == on) return;
    // The flag changes before the pages are called, so code they reach sees the new mode.
    m_editMode = on;
    ForEachShownPage([on](CGridPage& page) {
        if (on)
            page.BeginEditMode(true);
        else
            page.EndEditMode(true);
    });
    IGridHost* host = GetGridHost();
    if (host) host->BeginBatchUpdate();
    ForEachShownCell([](CGridCell& cell) {
        if (ICellPanel* panel = cell.GetShownPanel(); panel && panel->GetHwnd())
            InvalidateRect(panel->GetHwnd(), nullptr, FALSE);
    });
    if (host) host->EndBatchUpdate();
}

void CGridCollection::AddPageFromCount() {
    CVirtualHP* active = GetActiveVirtualHPObject();
    if (!active || GetViewCount() == 0) return;
    // Index -1 is passed instead of a place in the protocol, and the page is made for the first
    // view.
    std::unique_ptr<CGridPage> page = MakePage(0, -1, true, active);
    CGridPage* added = page ? active->AddPage(std::move(page)) : nullptr;
    if (!added) {
        // Refused: the count shows the pages there are again.
        m_pageCountHolder.Set(active->GetPageCount());
        m_pageCount.Notify(&m_pageCountHolder);
        ShowActivePages(active);
        return;
    }
    if (active->GetPageCount() > 1) {
        // The new page takes over the layout of the page before it: after the third page is added
        // the count is 3, so page 1 is copied. A first page has no predecessor and gets a single
        // cell.
        added->CopyFrom(active->GetPage(active->GetPageCount() - 2));
        added->LayoutAll();
    } else {
        added->SetGrid(1, 1);
    }
}

void CGridCollection::RunVirtualHPScripts() {
    ++m_layoutHold;
    for (auto& protocol : m_protocols) {
        // Only the cached index follows the loop, so FindEmptyCell can reach each protocol in turn
        // without changing the active one on screen. It is set back after the last script.
        m_cachedActive = protocol->GetIndex();
        protocol->RunLayoutMacro(1);
    }
    --m_layoutHold;
    m_cachedActive = GetActiveVirtualHP();
}

// ---- hanging protocols and layout text

void CGridCollection::BuildHangingProtocol(hpElements::CHangingProtocol& out, int mode) {
    out.Clear();
    out.level = 5;
    for (int j = 0; j < GetVirtualHPCount(); ++j) {
        CVirtualHP& protocol = *m_protocols[static_cast<size_t>(j)];
        hpElements::CVirtualHPData& screen = out.ScreenAt(j);
        screen.ShowAllLocalizer = protocol.GetShowAllLocalizer();
        screen.ShowAllHasmark = protocol.GetShowAllHashmark();
        screen.Script = protocol.GetLayoutMacro();
        screen.Name = protocol.GetName();
        screen.ActiveMonID = mode == 1 ? protocol.GetFirstShownPage() : 0;
        // Outside mode 1 a script stands for the pages, since ApplyProtocol runs it when the
        // layout is not detailed. In mode 1 the pages are written as well, because there the
        // script is not run on loading.
        if (!screen.Script.empty() && mode != 1) continue;
        if (IPageLinks* links = protocol.GetLinks()) {
            // The panels get their numbers before the link text is written, and before the pages
            // below write theirs.
            links->RenumberPanels();
            protocol.SetSmartLinkText(links->WriteLayoutText());
        }
        screen.SmartLink = protocol.GetSmartLinkText();
        std::string links;
        for (int k = 0; k < protocol.GetPageCount(); ++k) {
            CGridPage* page = protocol.GetPage(k);
            std::string text;
            page->WriteText(text, mode);
            out.AddMonitorData(j, k, text);
            links += page->GetLinkText();
        }
        screen.ScreenLink = links;
    }
    out.ActiveHP = GetActiveVirtualHP();
    out.Detailed = mode == 1 ? 1 : 0;
}

void CGridCollection::GetLayoutText(std::string& out, int mode) {
    if (mode == 1) {
        // The detailed form is built in a local object, so m_current, which HangCurrentProtocol
        // applies, stays as it was. The other modes overwrite m_current.
        hpElements::CHangingProtocol detailed;
        BuildHangingProtocol(detailed, 1);
        out = detailed.ToXmlText();
        return;
    }
    BuildHangingProtocol(m_current, 0);
    out = m_current.ToXmlText();
}

void CGridCollection::SetCurrentProtocol(std::string_view name, std::string_view layout) {
    m_current.Clear();
    m_current.LoadFromText(name, layout);
}

int CGridCollection::ApplyLayoutText(std::string_view layout, LayoutItemMap* map) {
    SetCurrentProtocol("", layout);
    // Without a map the collection's own is used and given the modality filter; a map from the
    // caller keeps the filter it came with.
    if (!map) {
        map = m_itemMap.get();
        SetLayoutModalityFilter(*map);
    }
    return ApplyProtocol(m_current, map);
}

void CGridCollection::SetLayoutModalityFilter(LayoutItemMap& map) {
    std::vector<std::string> modalities;
    if (m_document) {
        modalities = m_document->GetSelectedLayoutModalities();
        // The document's modalities are used only when the selection yields none. Without a
        // document the list is empty, yet the filter is still switched on.
        if (modalities.empty()) modalities = m_document->GetDocumentModalities();
    }
    map.modalityFilter = modalities;
    map.filterOn = true;
}

void CGridCollection::HangCurrentProtocol() {
    SetLayoutModalityFilter(*m_itemMap);
    ApplyProtocolWithNewPlacement(m_current, m_itemMap.get());
}

void CGridCollection::ApplyProtocolWithNewPlacement(hpElements::CHangingProtocol& protocol, LayoutItemMap* map) {
    m_itemMap->applied = false;
    ApplyProtocol(protocol, map);
}

void CGridCollection::RebuildLayoutItemMap(const hpElements::CHangingProtocol& protocol, LayoutItemMap& map) {
    map.applied = false;
    map.Clear();
    CSeriesDescriptorMatcher* matcher = m_document ? m_document->GetMatcher() : nullptr;
    protocol.ParseMonitorData(map, -1, matcher);
    // The entries are parsed even without a document, but are resolved only against one that is
    // loaded.
    if (m_document && m_document->HasDocument()) map.Resolve(*m_document, matcher);
}

std::unique_ptr<LayoutItemMap> CGridCollection::ExchangeItemMap(std::unique_ptr<LayoutItemMap> map) {
    // Other methods use m_itemMap without a null check, so null is replaced by an empty map. The
    // caller receives the previous map and owns it.
    if (!map) map = std::make_unique<LayoutItemMap>();
    std::swap(map, m_itemMap);
    return map;
}

int CGridCollection::ApplyProtocol(hpElements::CHangingProtocol& protocol, LayoutItemMap* map) {
    m_applying = true;
    if (map) RebuildLayoutItemMap(protocol, *map);
    IGridHost* host = GetGridHost();
    // The active image panel may belong to one of the protocols about to be destroyed, so the host
    // lets go of it first.
    if (host) host->SetActiveImagePanel(nullptr);
    m_activeVirtualHP.SetHold(true);
    m_protocols.clear();
    const bool detailed = protocol.Detailed == 1;
    const int views = GetViewCount();
    const int screens = static_cast<int>(protocol.screens.size());
    for (int k = 0; k < screens; ++k) {
        const hpElements::CVirtualHPData* screen = protocol.GetScreen(k);
        m_protocols.push_back(std::make_unique<CVirtualHP>(this, k, screen ? screen->Name : std::to_string(k + 1)));
        CVirtualHP* vhp = m_protocols.back().get();
        // Each protocol is made active while it is built, so that the script and any code asking
        // for the active protocol reach this one. The final choice is made after the loops.
        SetActiveValue(k);
        if (!screen) continue;
        vhp->SetLayoutMacro(screen->Script);
        if (!screen->Script.empty() && !detailed && host) host->RunScript(screen->Script);
        vhp->SetShowAllModes(screen->ShowAllLocalizer, screen->ShowAllHasmark);
        for (size_t i = 0; i < screen->monitors.size() && views > 0; ++i) {
            // Read again on each pass, so new pages go after those the protocol already has. Pages
            // beyond the last view are made for that view: with 2 views, pages 0 to 3 use views 0,
            // 1, 1 and 1.
            const int count = vhp->GetPageCount();
            std::unique_ptr<CGridPage> page = MakePage(std::min(count, views - 1), count, false, vhp);
            if (!page) break;
            page->SetDeferContent(k > 0);
            CGridPage* added = vhp->AddPage(std::move(page));
            if (!added) break;
            const auto& monitor = screen->monitors[i];
            if (!added->ApplyText(monitor ? std::string_view(monitor->layout) : std::string_view())) {
                // A page whose text is refused is taken out and destroyed, and the screen's
                // remaining monitors are skipped; the loop further down fills up any missing
                // pages.
                vhp->RemovePage(vhp->GetPageIndex(added), true).reset();
                break;
            }
            // Links name cells by ID, and a cell may refer to one that comes later in the text, so
            // they are resolved only when the whole page has been read.
            added->ForEachCell([](CGridCell& cell) { cell.ResolveLink(); });
        }
        vhp->SetSmartLinkText(screen->SmartLink);
        vhp->SetFirstShownPage(screen->ActiveMonID);
    }
    m_namingCounter = static_cast<uint32_t>(screens);
    if (screens == 0)
        m_protocols.push_back(std::make_unique<CVirtualHP>(this, 0, std::to_string(++m_namingCounter)));
    for (auto& vhp : m_protocols) {
        // Each protocol gets at least one page per view: with 3 views and 1 page, pages 1 and 2
        // are added with a single cell each. A failure ends the loop, since the count would
        // otherwise never grow.
        for (int j = vhp->GetPageCount(); j < views; j = vhp->GetPageCount()) {
            std::unique_ptr<CGridPage> page = MakePage(std::min(j, views - 1), j, false, vhp.get());
            if (!page) break;
            CGridPage* added = vhp->AddPage(std::move(page));
            if (!added) break;
            added->SetGrid(1, 1);
        }
        if (vhp->GetFirstShownPage() < 0) vhp->SetFirstShownPage(0);
    }
    int active = detailed ? protocol.ActiveHP : 0;
    // The list holds at least one protocol by now, so the upper bound is never below zero.
    active = std::clamp(active, 0, GetVirtualHPCount() - 1);
    SetActiveValue(active);
    if (CVirtualHP* now = GetActiveVirtualHPObject()) now->SetShown(true);
    m_activeVirtualHP.SetHold(false);
    RaiseSerial();
    ShowActivePages(nullptr);
    m_pending = false;
    m_applying = false;
    return 1;
}

// ---- cell addresses

void CGridCollection::GetCellAddress(std::string& out, ICellPanel* panel) const {
    CGridCell* cell = panel ? panel->GetGridCell() : nullptr;
    CGridPage* page = cell ? cell->GetPage() : nullptr;
    // Page index first, then cell ID, the order FindPanelByCellAddress reads them in; -1 stands
    // for a missing page or cell.
    WriteIntField(out, page ? page->GetIndex() : -1);
    WriteIntField(out, cell ? cell->GetId() : -1);
}

ICellPanel* CGridCollection::FindPanelByCellAddress(std::string_view address) const {
    int32_t pageIndex = 0, cellId = 0;
    if (!ParseDecimalInt(address, pageIndex) || !ParseDecimalInt(address, cellId)) return nullptr;
    // The writer names the page by its place in its protocol, so does the reader.
    CVirtualHP* active = GetActiveVirtualHPObject();
    CGridPage* page = active ? active->GetPage(pageIndex) : nullptr;
    CGridCell* cell = page ? page->FindCellById(cellId) : nullptr;
    // An empty cell gives null here, not its default panel.
    return cell ? cell->GetContent() : nullptr;
}

// ---- iteration

void CGridCollection::ForEachVirtualHP(const std::function<void(CVirtualHP&)>& fn) {
    for (auto& protocol : m_protocols) fn(*protocol);
}

void CGridCollection::ForEachCell(const std::function<void(CGridCell&)>& fn) {
    for (auto& protocol : m_protocols) protocol->ForEachCell(fn);
}

void CGridCollection::ForEachShownCell(const std::function<void(CGridCell&)>& fn) {
    if (CVirtualHP* active = GetActiveVirtualHPObject()) active->ForEachShownCell(fn);
}

void CGridCollection::ForEachShownPage(const std::function<void(CGridPage&)>& fn) {
    if (CVirtualHP* active = GetActiveVirtualHPObject()) active->ForEachShownPage(fn);
}

void* CGridCollection::FindInAllPages(const std::function<void*(CGridPage&)>& fn) {
    // Goes through hidden protocols too and stops at the first result that is not null, so the
    // callback is not run for later pages.
    for (auto& protocol : m_protocols)
        if (void* r = protocol->FindPage(fn)) return r;
    return nullptr;
}

void* CGridCollection::FindInShownPages(const std::function<void*(CGridPage&)>& fn) {
    CVirtualHP* active = GetActiveVirtualHPObject();
    return active ? active->FindShownPage(fn) : nullptr;
}
