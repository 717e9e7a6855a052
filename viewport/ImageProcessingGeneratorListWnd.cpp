/*
 * Turns the generator store into a flat list of rows and turns presses on that list into preset
 * changes. FillTree gives each row the container and preset it stands for, and the other methods
 * get them back by casting the selected or indexed item to STreeRow. Selection and preset-list
 * changes arrive in OnInputDataChanged, while presses on the tree arrive in WindowProc as
 * WM_PARENTNOTIFY and are posted on as private messages. Removing a preset leaves the tree alone:
 * the list-changed notice that follows makes FillTree build it anew, so a row pointer must not be
 * kept across such a change.
 */
#include "viewport/ImageProcessingGeneratorListWnd.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/GeneratorStore.h"
#include "imaging/ImageProcessingManager.h"
#include "imaging/PresetContainer.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "settings/ListData.h"
#include "viewport/ImageProcessingUnits.h"
#include "widgets/ChoiceMenu.h"
#include "widgets/ListWnd.h"

namespace {

// Marks a row as a child of the container above it. Trimmed strips exactly this prefix, so rows
// must be built with the same constant.
constexpr const char* kIndent = "    ";
constexpr UINT kApplyMessage = 0x8000 + 0x171;  // WM_APP + …: apply the selected row

constexpr UINT kMenuMessage = 0x8000 + 0x172;   // WM_APP + …: the context menu of a row (wParam)

// A row of the tree: a container (no preset), a preset, or a container's "New".
struct STreeRow final : SSimpleStringListData {
    // isNew is tested first because a "New" row also carries a preset, the container's default,
    // which could otherwise turn it bold.
    STreeRow(std::string text, IPresetContainer* container, const SPresetImageProcessingData* preset, bool isNew)
        : SSimpleStringListData(std::move(text)), container(container), preset(preset), isNew(isNew) {
        // Factory presets stand out in bold, "New" in italics.
        if (isNew) m_flags |= kItalic;
        else if (preset && preset->factoryState != kUserPreset) m_flags |= kBold;
    }
    // Both pointers are borrowed; the row frees neither.
    IPresetContainer* container;
    const SPresetImageProcessingData* preset;
    bool isNew;
};

// The index counts container and preset rows alike, from the top: index 2 moves twice and gives
// the third row. Past the end the result is null.
const STreeRow* RowAtIndex(CTQListDataContainer& tree, size_t index) {
    STQListItemPtr at(&tree, STQListItemPtr::At::First);
    for (size_t i = 0; i < index && at.IsValid(); ++i) at.MoveNext(false);
    return at.IsValid() ? dynamic_cast<const STreeRow*>(at.Item()) : nullptr;
}

// The position of a preset in its owner container (null: not there).
PresetPosition PositionOf(const SPresetImageProcessingData* preset) {
    // Without an owner the loop starts at null, so the answer is null as well.
    IPresetContainer* owner = preset ? preset->owner : nullptr;
    for (PresetPosition p = owner ? owner->GetPresetPosition(0) : nullptr; p; p = owner->GetNextPosition(p))
        if (owner->GetPresetAt(p) == preset) return p;
    return nullptr;
}

// Counts hidden presets of every modality, not just the tile's, since restoring brings all of them
// back.
int HiddenCount(const IPresetContainer& container) {
    int hidden = 0;
    for (PresetPosition p = container.GetPresetPosition(0); p; p = container.GetNextPosition(p))
        if (const SPresetImageProcessingData* preset = container.GetPresetAt(p);
            preset && preset->factoryState == kFactoryPresetHidden)
            ++hidden;
    return hidden;
}

// A user preset is deleted, a factory preset hidden; its container tells
// the preset list, whose change rebuilds the tree.
void RemovePresetOf(const STreeRow& row) {
    // Container rows stop here. A preset its owner does not list has no position, and then nothing
    // is removed.
    if (!row.preset || !row.preset->owner) return;
    if (PresetPosition p = PositionOf(row.preset)) row.preset->owner->RemovePreset(p);
}

const STreeRow* SelectedRow(CTQListDataContainer& tree) {
    return tree.SelectionRef().IsValid() ? dynamic_cast<const STreeRow*>(tree.SelectionRef().Item()) : nullptr;
}

std::string Trimmed(std::string text) {
    // Only a leading indent is cut, then all trailing blanks: "    Edge  " becomes "Edge", and a
    // container's name keeps its start.
    if (text.rfind(kIndent, 0) == 0) text.erase(0, std::string(kIndent).size());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

CImageProcessingGeneratorListWnd::CImageProcessingGeneratorListWnd(IToolbarMetrics* metrics, IManageIPContainer* owner,
                                                                   SInputData<int32_t>* listChanged)
    : CTQContainerPage(metrics), m_owner(owner) {
    // Both holders report to OnInputDataChanged, which tells them apart by the id of their source.
    m_listChanged.Bind(listChanged);
    m_selection.Bind(&m_tree.Selection());
}

// The shared flag is cleared first, so a ShowContextMenu still waiting in its menu learns that the
// page is gone. The holders unbind before the tree is emptied, so no notice about that can reach a
// page being destroyed.
CImageProcessingGeneratorListWnd::~CImageProcessingGeneratorListWnd() {
    *m_alive = false;
    m_listChanged.Unbind();
    m_selection.Unbind();
    m_tree.RemoveAll(false);
}

// The controls are declared first, then the window is created and laid out, and only then is the
// tree's widget looked up for its key listener. Returns false without metrics or when the window
// cannot be created.
bool CImageProcessingGeneratorListWnd::CreatePage(HWND container, POINT position, int width,
                                                  IBackgroundDrawer* background) {
    IToolbarMetrics* metrics = GetMetrics();
    if (!metrics) return false;
    const float a = ip_units::ToKit(*metrics, width);
    // The description ends at 4 + 250 + 15 + 60 = 329 of these 344 units, which leaves 15 beneath
    // it.
    m_pageHeight = ip_units::Pixels(*metrics, 344);
    FillTree();
    AddListAt(&m_tree, ip_units::Drawn(5), ip_units::Drawn(4), a - ip_units::Drawn(10), ip_units::Drawn(250));
    SLabelStyle text;
    text.wrap = true;
    text.verticalAlign = 3;
    AddDynamicTextAt(&m_description, text, ip_units::Drawn(10), ip_units::Drawn(4 + 250 + 15),
                     std::min(ip_units::Drawn(290), a - ip_units::Drawn(20)), ip_units::Drawn(60));
    if (!Create(container, position, SIZE{width, m_pageHeight}, background)) return false;
    Layout();
    if (CTQListWnd* tree = TreeWidget())
        tree->SetKeyListener([this](UINT key) {
            if (key != VK_DELETE) return false;
            // No confirmation: a factory preset comes back by "Restore Factory Filters".
            DeleteSelected();
            return true;
        });
    ShowWindow(GetSafeHwnd(), SW_HIDE);
    return true;
}

// Finds the widget by the list it shows, not by position, so adding controls does not disturb it.
// Callers must expect null.
CTQListWnd* CImageProcessingGeneratorListWnd::TreeWidget() const {
    for (const auto& control : Controls())
        if (control->kind == EUIControlKind::List && control->list == &m_tree)
            return dynamic_cast<CTQListWnd*>(control->widget);
    return nullptr;
}

int32_t CImageProcessingGeneratorListWnd::RowFlags(const std::string& text) {
    // -1 doubles as "not found yet": once a row matches, its masked flags are 0 or more and later
    // rows of the same text are ignored.
    int32_t flags = -1;
    m_tree.ForEach([&](const IListData* item) {
        if (flags < 0 && Trimmed(item->GetName()) == text) flags = item->m_flags & (IListData::kBold | IListData::kItalic);
    });
    return flags;
}

// The text offered must agree with what RunMenuCommandForRow does for the same row: a preset row
// removes, a container row restores.
std::string CImageProcessingGeneratorListWnd::MenuTextForRow(size_t index) {
    const STreeRow* row = RowAtIndex(m_tree, index);
    if (!row) return {};
    if (row->preset) return row->preset->factoryState == kUserPreset ? "Delete Filter" : "Hide Factory Filter";
    if (row->container && HiddenCount(*row->container) > 0) return "Restore Factory Filters";
    return {};
}

void CImageProcessingGeneratorListWnd::RunMenuCommandForRow(size_t index) {
    const STreeRow* row = RowAtIndex(m_tree, index);
    if (!row) return;
    if (row->preset) {
        // The removal may rebuild the tree and free this row, so the method returns without
        // reading it again.
        RemovePresetOf(*row);
        return;
    }
    IPresetContainer* container = row->container;
    IPresetSaver* saver = container ? container->GetPresetSaver() : nullptr;
    if (!saver) return;
    bool restored = false;
    for (PresetPosition p = container->GetPresetPosition(0); p; p = container->GetNextPosition(p))
        if (const SPresetImageProcessingData* preset = container->GetPresetAt(p);
            preset && preset->factoryState == kFactoryPresetHidden) {
            // The walk continues from p afterwards, so RestorePreset must leave the position
            // usable.
            saver->RestorePreset(p);
            restored = true;
        }
    // One notice after the loop rebuilds the tree once, however many presets came back, and none
    // goes out when nothing was hidden.
    if (restored) NotifyPresetListChanged();
}

void CImageProcessingGeneratorListWnd::DeleteSelected() {
    if (const STreeRow* row = SelectedRow(m_tree)) RemovePresetOf(*row);
}

int CImageProcessingGeneratorListWnd::RowAtTreePoint(POINT p) const {
    CTQListWnd* tree = TreeWidget();
    if (!tree || tree->RowHeight() <= 0) return -1;
    // Turns the point into a height within the whole list. With a border of 1, a scroll offset of
    // 40 and rows of 20, y = 25 gives 25 - 2 + 40 = 63, which is row 3.
    const int y = p.y - 2 * tree->Border() + tree->Scroll().offset;
    // Negative heights must go before the division, which rounds toward zero: -5 / 20 would name
    // row 0.
    if (y < 0 || p.x < 0) return -1;
    const size_t row = static_cast<size_t>(y / tree->RowHeight());
    return row < m_tree.Count() ? static_cast<int>(row) : -1;
}

void CImageProcessingGeneratorListWnd::ShowContextMenu(size_t row, POINT screen) {
    const std::string text = MenuTextForRow(row);
    // A click outside any item, or a container with nothing hidden: no menu.
    if (text.empty() || m_menu) return;
    // The menu lives here, not in the page: the page may go with its tile
    // while the menu is open.
    CTQChoiceMenu menu(GetMetrics());
    m_menu = &menu;
    // This copy keeps the flag itself in existence after the page is destroyed, so it can still be
    // read when Run returns.
    const std::shared_ptr<bool> alive = m_alive;
    const int32_t chosen = menu.Run(GetAncestor(GetSafeHwnd(), GA_ROOT), screen, {{kMenuCommand, text}});
    // Must come before any member is touched, m_menu included, because the page may no longer
    // exist.
    if (!*alive) return;
    m_menu = nullptr;
    if (chosen == kMenuCommand) RunMenuCommandForRow(row);
}

void CImageProcessingGeneratorListWnd::FillTree() {
    m_tree.RemoveAll(false);
    IIPGeneratorStore* store = TheGeneratorStore();
    IImageProcessingManager* tile = m_owner ? m_owner->GetTileImage() : nullptr;
    // With no tile bound the modality is 0, so presets limited to other codes are left out.
    const int32_t modality = tile ? tile->GetImageModality() : 0;
    if (store) {
        for (StorePosition c = store->GetContainerPosition(0); c; c = store->GetNextContainerPosition(c)) {
            IPresetContainer* container = store->GetContainerAt(c);
            if (!container) continue;
            // The container's row is added even if no preset follows, which keeps its description
            // and restore menu within reach.
            m_tree.AddItem(new STreeRow(container->GetName(), container, nullptr, false));
            int shown = 0;
            for (PresetPosition p = container->GetPresetPosition(0); p; p = container->GetNextPosition(p)) {
                const SPresetImageProcessingData* preset = container->GetPresetAt(p);
                if (!preset || preset->factoryState == kFactoryPresetHidden) continue;
                const auto& codes = preset->modalities;
                // An empty code list means the preset suits every modality. With codes {1, 2} and
                // a tile of modality 3 it is skipped.
                if (!codes.empty() && std::find(codes.begin(), codes.end(), modality) == codes.end()) continue;
                // Factory presets carry two trailing blanks, as they are listed.
                m_tree.AddItem(new STreeRow(kIndent + preset->name + (preset->factoryState != kUserPreset ? "  " : ""),
                                            container, preset, false));
                ++shown;
            }
            // Hidden presets and those of other modalities do not count as shown, so a container
            // holding only such presets also gets "New", provided it has a default preset.
            if (shown == 0 && container->GetDefaultPreset())
                m_tree.AddItem(new STreeRow(std::string(kIndent) + "New", container, container->GetDefaultPreset(), true));
        }
    }
    m_tree.NotifyChanged();
    // Called directly, so the text is right whether or not the refill reports a change of
    // selection.
    ShowDescription();
}

std::vector<std::string> CImageProcessingGeneratorListWnd::RowTexts() {
    std::vector<std::string> texts;
    m_tree.ForEach([&](const IListData* item) { texts.push_back(item->GetName()); });
    return texts;
}

// Compares trimmed texts from the top, so a container wins over a preset of the same name listed
// beneath it.
bool CImageProcessingGeneratorListWnd::SelectRow(const std::string& text) {
    STQListItemPtr at(&m_tree, STQListItemPtr::At::First);
    for (size_t i = 0; i < m_tree.Count(); ++i, at.MoveNext(false))
        if (at.Item() && Trimmed(at.Item()->GetName()) == text) {
            m_tree.Select(at);
            return true;
        }
    return false;
}

void CImageProcessingGeneratorListWnd::ShowDescription() {
    // Preset rows carry a container too, so the preset is asked first. With no selection the text
    // is emptied.
    const STreeRow* row = SelectedRow(m_tree);
    if (!row) m_description.Set(std::string());
    else if (row->preset) m_description.Set(row->preset->description);
    else if (row->container) m_description.Set(row->container->GetDescription());
}

void CImageProcessingGeneratorListWnd::ApplySelected() {
    // Nothing may follow ApplyPreset here, since it can rebuild the pages and with them this one.
    const STreeRow* row = SelectedRow(m_tree);
    // A container row applies nothing.
    if (row && row->preset && m_owner) m_owner->ApplyPreset(row->preset);
}

void CImageProcessingGeneratorListWnd::OnInputDataChanged(uint32_t rawId) {
    // The enabled bit is masked off so that the id compares equal to its source's.
    const uint32_t id = rawId & ~kInputDataEnabledBit;
    if (m_listChanged.GetSource() && id == m_listChanged.GetSource()->GetId()) FillTree();
    else if (id == static_cast<uint32_t>(m_tree.SelectionId())) ShowDescription();
}

LRESULT CImageProcessingGeneratorListWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The tree's presses reach the page first: the second of two quick
    // presses at one place applies the row the first one selected.
    if (msg == WM_PARENTNOTIFY && LOWORD(wParam) == WM_LBUTTONDOWN) {
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const DWORD now = GetTickCount();
        // Presses 300 ms apart at (40, 60) and (41, 61) make a pair; at (43, 60) the second starts
        // afresh. The unsigned subtraction stays right when the tick count wraps to zero.
        const bool second = m_havePress && now - m_lastPress <= kDoubleClickMs && std::abs(at.x - m_lastPoint.x) <= 2 &&
                            std::abs(at.y - m_lastPoint.y) <= 2;
        // A completed pair clears the flag, so a third quick press starts a new pair and does not
        // apply the preset again.
        m_havePress = !second;
        m_lastPress = now;
        m_lastPoint = at;
        // What the preset does may rebuild the pages: it runs after the press.
        if (second) PostMessage(GetSafeHwnd(), kApplyMessage, 0, 0);
    }
    if (msg == WM_PARENTNOTIFY && LOWORD(wParam) == WM_RBUTTONDOWN) {
        // A right press on the tree opens its row's menu once the press is over.
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CTQListWnd* tree = TreeWidget();
        POINT screen = at;
        ClientToScreen(GetSafeHwnd(), &screen);
        // The press is given in the page's coordinates, so it passes through screen coordinates to
        // reach the tree's.
        POINT inTree = screen;
        if (tree) ScreenToClient(tree->GetSafeHwnd(), &inTree);
        RECT treeRect{};
        if (tree) ::GetClientRect(tree->GetSafeHwnd(), &treeRect);
        const bool inside = inTree.x >= treeRect.left && inTree.x < treeRect.right && inTree.y >= treeRect.top &&
                            inTree.y < treeRect.bottom;
        const int row = tree && inside ? RowAtTreePoint(inTree) : -1;
        // The screen point travels with the message, so the menu opens where the press was even if
        // the mouse has moved on. The signed GET_X_LPARAM and GET_Y_LPARAM keep negative
        // coordinates of monitors left of or above the main one.
        if (row >= 0) PostMessage(GetSafeHwnd(), kMenuMessage, static_cast<WPARAM>(row), MAKEPOINTLPARAM(screen.x, screen.y));
    }
    if (msg == kMenuMessage) {
        ShowContextMenu(static_cast<size_t>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    }
    if (msg == kApplyMessage) {
        ApplySelected();
        return 0;
    }
    return CTQContainerPage::WindowProc(msg, wParam, lParam);
}
