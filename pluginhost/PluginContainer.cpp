/*
 * Hosts a plug-in's window as the content of a grid cell. Creation and restoring both build a
 * container with its toolbar manager, ask the plug-in for a window under that manager and attach
 * it; then the container is placed in the cell, or returned for the page to place. From then on
 * messages go to the hosted window first and to the plug-in's global window when the answer is 0.
 * A list of live containers and one active pointer are shared by the whole process without a lock,
 * so calls must stay on the user-interface thread.
 */
#include "pluginhost/PluginContainer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/PanelFullscreenHost.h"
#include "layout/ImageCellPanel.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/LayoutItemMap.h"
#include "pluginhost/PluginApiLookup.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/PluginStateText.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "widgets/ToolbarManager.h"

namespace {

// The registered containers (created, not yet destroyed), in creation order.
std::vector<CPluginContainer*>& Registered() {
    // Holds plain pointers and owns nothing: a container must leave the list before it is freed,
    // which both OnDestroy and the destructor see to. Being a function-local static, the list
    // exists from its first use, whatever the order of static initialisation.
    static std::vector<CPluginContainer*> list;
    return list;
}
CPluginContainer* g_active = nullptr;
std::function<void(CPluginContainer*)> g_activeChanged;

// The active plug-in cell changes (or, `again`, is activated once more);
// its listener hears the new one.
void SetActive(CPluginContainer* container, bool again = false) {
    if (g_active == container && !again) return;
    // Set before the listener runs, so a listener that calls Active() already gets the new
    // container.
    g_active = container;
    if (g_activeChanged) g_activeChanged(container);
}

// An image ID a plug-in names: at most this much is read of it.
constexpr size_t kMaxImageIdText = 4096;

// A plug-in's own text: at most this much is taken of it.
constexpr size_t kMaxPluginText = size_t{16} << 20;

// The bound matters because the text comes from a plug-in and may lack its terminator: strnlen
// stops after 16 MiB, and a longer text is cut there. Null gives an empty string.
std::string TakeText(const char* text) { return text ? std::string(text, strnlen(text, kMaxPluginText)) : std::string(); }

// The display description of series n of study m of the open document.
std::string SeriesKeyOfStudy(int32_t study, int32_t series) {
    CPluginList* list = CPluginList::Current();
    CDicomDoc* document = list && list->document ? list->document() : nullptr;
    if (!document || study < 0 || study >= document->StudyCount() || series < 0) return {};
    CDcvStudy* found = document->GetStudyAt(study);
    if (!found) return {};
    const std::vector<CDcvGroup*> groups = found->Groups();
    // Virtual groups do not count towards the limit, though the index goes into the full list.
    // With two ordinary groups and one virtual one, counted is 2, so series 2 yields an empty key
    // even though the list has three entries.
    const auto counted = std::count_if(groups.begin(), groups.end(), [](CDcvGroup* g) { return g && !g->IsVirtual(); });
    if (series >= counted || static_cast<size_t>(series) >= groups.size() || !groups[static_cast<size_t>(series)]) return {};
    return groups[static_cast<size_t>(series)]->GetDescriptionText();
}

}  // namespace

CPluginContainer::CPluginContainer() = default;

CPluginContainer::~CPluginContainer() {
    // The window goes first, while this class still answers its messages.
    DestroyWindow();
    // Clears the pointer so that Active() does not return a freed container; the listener hears
    // null.
    if (g_active == this) SetActive(nullptr);
    auto& list = Registered();
    // Finds nothing when OnDestroy has already removed the entry; erasing an empty range is
    // harmless.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// The window is created without WS_VISIBLE. On false the container is only half built, and the
// callers drop it, which destroys whatever window was made.
bool CPluginContainer::Build(HWND parent, const RECT& rect, const std::string& pluginId) {
    EnsureClass(kClassName);
    if (!CreateEx(0, kClassName, "", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent, kControlId))
        return false;
    // No toolbars of its own: the manager hosts the plug-in's window alone.
    m_manager = std::make_unique<CToolbarManager>(nullptr);
    if (!m_manager->Create(GetSafeHwnd(), -1, -1, -1, -1)) return false;
    m_pluginId = pluginId;
    return true;
}

CPluginDll* CPluginContainer::Plugin() const {
    CPluginList* list = CPluginList::Current();
    // Looked up afresh on each call instead of keeping a pointer, so a plug-in that has left the
    // list gives null here and not a dangling pointer.
    return list ? list->FindById(m_pluginId) : nullptr;
}

// Text a plug-in allocated has to go back through its own exported function, since its allocator
// need not be the viewer's. Copy the text before calling this.
void CPluginContainer::FreeText(void* text) const {
    if (CPluginDll* plugin = Plugin())
        if (auto free = plugin->Entry<QVPluginFreeFn>(kEntryFree)) free(text);
}

HWND CPluginContainer::PluginWindow() const {
    HWND hosted = m_manager ? m_manager->GetHostedWindow() : nullptr;
    // The plug-in can destroy its window on its own, so the handle is tested each time and a stale
    // one is reported as null.
    return hosted && ::IsWindow(hosted) ? hosted : nullptr;
}

// Takes ownership of the container and passes it to the cell. The order is deliberate: the window
// is attached before the cell changes, so a failed creation leaves the cell as it was, and the
// replaced panel lives until its state is saved and its images are handed over.
CPluginContainer* CPluginContainer::Place(CGridCell& cell, std::unique_ptr<CPluginContainer> container, HWND window,
                                          bool handOver) {
    if (!window || !::IsWindow(window)) return nullptr;  // the container goes with its window
    container->m_manager->AttachWindow(window);
    // Kept because the unique_ptr is empty once it has been moved into the cell.
    CPluginContainer* placed = container.get();
    if (cell.GetContent() != placed) {
        std::unique_ptr<ICellPanel> replaced = cell.SetPanel(std::move(container));
        if (replaced && replaced->IsImagePanel()) {
            placed->m_replacedKind = replaced->GetKindName();
            // A partly written state is thrown away. Close takes an empty state as the sign to
            // fall back to the cell's default panel.
            if (!replaced->WriteState(placed->m_replacedState, 0)) placed->m_replacedState.clear();
        }
        if (handOver && replaced)
            if (auto* image = dynamic_cast<CImageCellPanel*>(replaced.get())) HandOverPanel(placed, &image->Panel());
        replaced.reset();
    } else {
        (void)container.release();  // the cell's own content already
    }
    // A container from MakeForPage is registered already; the flag keeps it from being listed
    // twice.
    if (!placed->m_registered) {
        Registered().push_back(placed);
        placed->m_registered = true;
    }
    placed->Activate();
    return placed;
}

CPluginContainer* CPluginContainer::CreateInCell(CGridCell* cell, const std::string& pluginId, int command) {
    CPluginList* list = CPluginList::Current();
    if (!cell || !list || !cell->GetPage() || !cell->GetPage()->GetSafeHwnd()) return nullptr;
    auto container = std::make_unique<CPluginContainer>();
    if (!container->Build(cell->GetPage()->GetSafeHwnd(), cell->GetPanelRect(), pluginId)) return nullptr;
    CPluginDll* plugin = list->FindById(pluginId);
    HWND window = nullptr;
    // A plug-in that is not loaded leaves the window null, and Place then refuses and destroys the
    // container.
    if (plugin)
        if (auto create = plugin->Entry<QVPluginCreatePluginWindowFn>(kEntryCreatePluginWindow))
            window = create(command, container->m_manager->GetSafeHwnd());
    return Place(*cell, std::move(container), window, true);
}

namespace {

// The stored extended state as handed to the plug-in: the series the
// layout's assignment moved (empty when none did).
std::string HandedExtendedState(CGridPage* page, std::string_view stored) {
    CGridCollection* collection = page ? page->GetCollection() : nullptr;
    if (!collection) return {};
    // The lambda turns each saved key and series number into the series that the collection's item
    // map matched to it, so a state saved for one study can point at the series now shown.
    return WriteGridExtendedState(stored, [collection](int32_t key, int32_t series) {
        return collection->GetItemMap().GetMatchedSeries(key, series);
    });
}

// The plug-in's window from a state text (the extended form when it can take one).
HWND CreateFromState(CPluginDll& plugin, const std::string& state, const std::string& extended, HWND parent) {
    // The extended entry is optional for a plug-in. When it is exported its answer is final: a
    // null window from it does not lead to a second try with the plain entry, which would lose the
    // extended state.
    if (auto createEx = plugin.Entry<QVPluginCreatePluginWindowStateExFn>(kEntryCreatePluginWindowStateEx))
        return createEx(state.c_str(), extended.c_str(), parent);
    if (auto create = plugin.Entry<QVPluginCreatePluginWindowStateFn>(kEntryCreatePluginWindowState))
        return create(state.c_str(), parent);
    return nullptr;
}

}  // namespace

// Expects the plug-in part of the saved text and an extended state already converted for
// hand-over; MakeForPage does that splitting and converting itself.
CPluginContainer* CPluginContainer::RestoreInCell(CGridCell* cell, std::string_view saved, const std::string& extended,
                                                  bool handOver) {
    CPluginList* list = CPluginList::Current();
    std::string pluginId, state;
    if (!ReadPluginCellState(saved, pluginId, state) || !cell || !list || !cell->GetPage() ||
        !cell->GetPage()->GetSafeHwnd())
        return nullptr;
    auto container = std::make_unique<CPluginContainer>();
    if (!container->Build(cell->GetPage()->GetSafeHwnd(), cell->GetPanelRect(), pluginId)) return nullptr;
    CPluginDll* plugin = list->FindById(pluginId);
    HWND window = plugin ? CreateFromState(*plugin, state, extended, container->m_manager->GetSafeHwnd()) : nullptr;
    return Place(*cell, std::move(container), window, handOver);
}

std::unique_ptr<ICellPanel> CPluginContainer::MakeForPage(CGridPage& page, std::string_view saved) {
    CPluginList* list = CPluginList::Current();
    if (!list || !page.GetSafeHwnd()) return nullptr;
    const SPluginCellState split = SplitPluginCellState(saved);
    std::string pluginId, state;
    if (!ReadPluginCellState(split.pluginPart, pluginId, state)) return nullptr;
    const std::string handed = HandedExtendedState(&page, split.extended);
    CPluginDll* plugin = list->FindById(pluginId);
    if (!plugin) return nullptr;
    auto container = std::make_unique<CPluginContainer>();
    // No cell is known yet, so the whole client area of the page serves as a provisional size.
    if (!container->Build(page.GetSafeHwnd(), page.GetClientRect(), pluginId)) return nullptr;
    HWND window = CreateFromState(*plugin, state, handed, container->m_manager->GetSafeHwnd());
    if (!window || !::IsWindow(window)) return nullptr;
    container->m_manager->AttachWindow(window);
    // Place is not used on this path, so registration happens here. The container is not activated
    // and has no replaced panel to return to on closing.
    Registered().push_back(container.get());
    container->m_registered = true;
    return container;
}

bool CPluginContainer::RequestInCell(CGridCell& cell, std::string_view saved) {
    CPluginList* list = CPluginList::Current();
    auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
    CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
    if (!list || !tile || !tile->ProcessesInThisPanel()) return false;
    const SPluginCellState split = SplitPluginCellState(saved);
    std::string pluginId, state;
    if (!ReadPluginCellState(split.pluginPart, pluginId, state) || !list->FindById(pluginId)) return false;
    // A failure shows on the tile's icon 5; the cell keeps its panel.
    tile->RequestPluginProcessing(pluginId, state, HandedExtendedState(cell.GetPage(), split.extended));
    return true;
}

void CPluginContainer::Activate() {
    // Each activation is heard: what the plug-in names (its presets' image)
    // may have changed since the last.
    SetActive(this, true);
    if (m_gridCell && !m_gridCell->IsActive()) m_gridCell->Activate(true);
}

void CPluginContainer::OnActivated() { SetActive(this); }

void CPluginContainer::OnCellDeactivated(CGridCell* newActive) {
    // When the cell that becomes active is this container's own, the container stays active.
    if (g_active == this && newActive != m_gridCell) SetActive(nullptr);
}

void CPluginContainer::SetGridCell(CGridCell* cell, CGridPage* page) {
    m_gridCell = cell;
    m_page = page;
    // A container taken out of its cell can no longer be the active plug-in cell.
    if (!cell && g_active == this) SetActive(nullptr);
}

void CPluginContainer::OnResized() {
    if (m_manager && m_manager->GetSafeHwnd()) {
        const RECT r = GetClientRect();
        MoveWindow(m_manager->GetSafeHwnd(), 0, 0, r.right - r.left, r.bottom - r.top, TRUE);
    }
}

void CPluginContainer::Maximize(bool, CTileView*) {
    // Only a cell's content goes full screen, and only through the host.
    IPanelFullscreenHost* fullscreen = GetPanelFullscreenHost();
    if (IsPanelMaximized() || !fullscreen || !m_gridCell || m_gridCell->GetContent() != this || !m_page ||
        !m_page->GetSafeHwnd() || !GetSafeHwnd())
        return;
    // The flags change only after the host has accepted the window, so a refusal leaves the
    // container in its cell as before.
    m_carried = fullscreen->CarryPanel(GetSafeHwnd(), m_page->GetSafeHwnd());
    if (!m_carried) return;
    m_bPanelMaximized = true;
    m_bMaximizedInPage = false;
    OnResized();
}

void CPluginContainer::Restore() {
    if (!IsPanelMaximized()) return;
    if (m_carried)
        if (IPanelFullscreenHost* fullscreen = GetPanelFullscreenHost()) fullscreen->ReleasePanel(GetSafeHwnd());
    m_carried = false;
    m_bPanelMaximized = false;
    m_bMaximizedInPage = false;
    if (m_gridCell && GetSafeHwnd()) {
        // Asked of the cell now instead of remembered from Maximize, because the layout may have
        // changed in the meantime.
        const RECT target = m_gridCell->GetPanelRect();
        SetWindowPos(GetSafeHwnd(), nullptr, target.left, target.top, target.Width(), target.Height(),
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    OnResized();
}

void CPluginContainer::OnSize(UINT, int, int) {
    OnResized();
    if (m_manager && m_manager->GetSafeHwnd()) InvalidateRect(m_manager->GetSafeHwnd(), nullptr, FALSE);
}

void CPluginContainer::OnDestroy() {
    auto& list = Registered();
    // Unregistered before the hosted window is destroyed, so anything the plug-in calls during its
    // teardown no longer finds this container through Live or Find.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    m_registered = false;
    if (HWND hosted = PluginWindow()) ::DestroyWindow(hosted);
    Default();
}

LRESULT CPluginContainer::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kContainerMsgActivate) {
        Activate();
        return 0;
    }
    if (msg == kContainerMsgClose) {
        Close();  // may delete this
        return 0;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

void CPluginContainer::Close() {
    if (IsPanelMaximized()) Restore();
    if (m_gridCell && m_gridCell->GetContent() == this) {
        // The cell shows again the images it showed before this container
        // (made from their state), else its default panel; either way this
        // one goes with the change.
        CGridCell* cell = m_gridCell;
        // Copies, as are the cell pointer and the kind: replacing the content destroys this
        // container, and its members with it, while the cell is still reading the strings. Nothing
        // after the change may touch a member.
        const std::string kind = m_replacedKind, state = m_replacedState;
        if (!state.empty() && cell->CreateContent(kind, state, false)) return;
        cell->SetPanel(nullptr).reset();
        return;
    }
    DestroyWindow();
}

LRESULT CPluginContainer::ForwardMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Fetched before any message is sent. The plug-in may close the cell while it answers, which
    // frees this container, so the steps after SendMessage use local variables only.
    CPluginDll* plugin = Plugin();
    if (!plugin) return 0;
    // A notification is also this cell's tool state for the peers of a
    // session (sent first: the plug-in may close the cell as it answers);
    // the tile layout's record has no size to copy it by.
    if (message == kPluginMsgNotify && wParam != kPluginNotifyTileLayout && lParam != 0 &&
        *reinterpret_cast<const int32_t*>(lParam) >= 4) {
        CPluginList* list = CPluginList::Current();
        IPluginCollaborationPeers* peers = list && list->collaborationPeers ? list->collaborationPeers() : nullptr;
        // The record's first 32-bit number must be at least 4 before the peers get it; a null
        // record is not sent to them but still reaches the plug-in.
        if (peers) peers->SendToolState(*this, static_cast<int>(wParam), reinterpret_cast<const void*>(lParam));
    }
    LRESULT answer = 0;
    if (HWND window = PluginWindow()) answer = SendMessage(window, message, wParam, lParam);
    if (answer != 0) return answer;
    HWND global = plugin->GlobalMessageWindow();
    return global && ::IsWindow(global) ? SendMessage(global, message, wParam, lParam) : 0;
}

CDcvImage* CPluginContainer::PresetImage() const {
    CPluginDll* plugin = Plugin();
    auto named = plugin ? plugin->Entry<QVPluginWLPresetsFromImageFn>(kEntryWLPresetsFromImage) : nullptr;
    if (!named) return nullptr;
    // The text stays the plug-in's; it is read up to the longest image ID.
    const char* id = named();
    return id ? PluginApiFindImage(std::string(id, strnlen(id, kMaxImageIdText)).c_str()) : nullptr;
}

LRESULT CPluginContainer::QueryHandOver(CPluginContainer* container, CImagePanel* imagePanel) {
    HWND window = container ? container->PluginWindow() : nullptr;
    if (!window || !imagePanel) return 0;
    // The last argument tells the two uses of the message apart: 1 only asks, 0 in HandOverPanel
    // really hands the panel over. Any nonzero answer becomes all bits set.
    return SendMessage(window, kPluginMsgHandOver, reinterpret_cast<WPARAM>(imagePanel), 1) != 0 ? ~LRESULT{0} : 0;
}

void CPluginContainer::HandOverPanel(CPluginContainer* container, CImagePanel* imagePanel) {
    HWND window = container ? container->PluginWindow() : nullptr;
    if (!window || !imagePanel) return;
    HWND shownWindow = imagePanel->GetSafeHwnd();
    const bool shown = shownWindow && IsWindowVisible(shownWindow);
    if (shown) ShowWindow(shownWindow, SW_HIDE);
    SendMessage(window, kPluginMsgHandOver, reinterpret_cast<WPARAM>(imagePanel), 0);
    // Shown again only if it was visible before and its window survived the hand-over; a panel
    // that was hidden stays hidden.
    if (shown && ::IsWindow(shownWindow)) ShowWindow(shownWindow, SW_SHOW);
}

bool CPluginContainer::AcceptsImagePanel(CImagePanel& panel) { return QueryHandOver(this, &panel) != 0; }

void CPluginContainer::TakeImagePanel(CImagePanel& panel) {
    HandOverPanel(this, &panel);
    // The active cell's plug-in may name another image of presets now.
    if (g_active == this) SetActive(this, true);
}

CPluginContainer* CPluginContainer::Find(HWND handle) {
    const std::vector<CPluginContainer*> live = Live();
    if (!handle || !::IsWindow(handle)) return nullptr;
    // Climbs from the parent upwards, so the first match is the innermost container. For a
    // plug-in's window, the walk passes the manager and then reaches the container.
    for (HWND up = GetParent(handle); up; up = GetParent(up))
        for (CPluginContainer* container : live)
            if (container->GetSafeHwnd() == up) return container;
    return nullptr;
}

LRESULT CPluginContainer::SendTo(HWND handle, UINT message) {
    CPluginContainer* container = Find(handle);
    return container ? SendMessage(container->GetSafeHwnd(), message, 0, 0) : 0;
}

CPluginContainer* CPluginContainer::Active() { return g_active; }

void CPluginContainer::SetActiveListener(std::function<void(CPluginContainer*)> listener) {
    g_activeChanged = std::move(listener);
}

std::vector<CPluginContainer*> CPluginContainer::Live() { return Registered(); }

void CPluginContainer::CloseAll() {
    // Walks a copy, because closing changes the registered list. One close may also take other
    // containers with it, so each pointer is looked up in the current list before it is used.
    for (CPluginContainer* container : Live())
        if (std::find(Registered().begin(), Registered().end(), container) != Registered().end())
            SendMessage(container->GetSafeHwnd(), kContainerMsgClose, 0, 0);
}

std::string CPluginContainer::ExtendedStateText() {
    HWND window = PluginWindow();
    if (!window) return {};
    char* text = nullptr;
    SendMessage(window, kPluginMsgStateEx, 0, reinterpret_cast<LPARAM>(&text));
    std::string stored;
    const std::string given = TakeText(text);
    // The plug-in names series by study and series number, which hold only for the open document;
    // the conversion stores descriptions through SeriesKeyOfStudy instead. HandedExtendedState
    // does the mapping back on restore.
    if (m_gridCell && !given.empty()) stored = ConvertPluginExtendedState(given, SeriesKeyOfStudy);
    FreeText(text);
    return stored;
}

std::string CPluginContainer::StateText(int mode) {
    HWND window = PluginWindow();
    if (!window) return {};
    char* text = nullptr;
    // Only mode 1 is passed on as 1; any other mode, such as 0 or 2, asks for the plain form.
    SendMessage(window, kPluginMsgState, mode == 1 ? 1 : 0, reinterpret_cast<LPARAM>(&text));
    const std::string own = TakeText(text);
    const std::string extended = ExtendedStateText();
    FreeText(text);
    return WritePluginCellState(m_pluginId, own, extended);
}

bool CPluginContainer::WriteState(std::string& out, int mode) {
    // The text is appended to what the caller already has, and an empty state leaves that
    // untouched.
    const std::string state = StateText(mode);
    if (state.empty()) return false;
    out += state;
    return true;
}

namespace {
// How deep the viewer is in handing a 3D cursor point to the plug-in cells.
int g_handingOut = 0;
}  // namespace

void ForwardPointToPluginCells(const std::string& imageId, const std::array<double, 3>& point) {
    // A plug-in that answers with a point of its own is heard, but the
    // point it sets is not handed back to the plug-in cells again.
    if (g_handingOut > 0) return;
    ++g_handingOut;
    for (CPluginContainer* container : CPluginContainer::Live()) {
        // A container made for a page but not yet placed in a cell is passed over.
        if (!container->GetGridCell()) continue;
        SPluginPointRecord record;
        // Points into the caller's string without copying it, which is enough because SendMessage
        // returns only after the plug-in has handled the record. A new record per container keeps
        // one plug-in's changes from reaching the next.
        record.imageId = imageId.c_str();
        record.x = point[0];
        record.y = point[1];
        record.z = point[2];
        container->ForwardMessage(kPluginMsgNotify, kPluginNotifyPoint, reinterpret_cast<LPARAM>(&record));
    }
    // Must match the increment above; a count left over zero would stop every later point from
    // being handed out.
    --g_handingOut;
}

bool PluginPointsHandedOut() { return g_handingOut > 0; }
