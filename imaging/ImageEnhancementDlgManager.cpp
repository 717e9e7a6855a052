/*
 * Turns the generator store's presets into a filtered item list and keeps three things in step:
 * the selected index, the mirrored list rows and the preset of the active tile's copy. Store
 * presets become entries, RebuildList narrows these to items for one modality, and FillList copies
 * the items into rows. A user's pick travels from row or index to text, then through the command
 * runner or straight to ApplyPresetByText. Changes on the tile's side come back through
 * OnInputDataChanged and only move the index. Items must be rebuilt before a preset is selected,
 * because selecting searches them.
 */
#include "imaging/ImageEnhancementDlgManager.h"

#include <algorithm>

#include "imaging/PresetContainer.h"
#include "imaging/ProcessedImage.h"

// Two holders watch the same selection value: m_selectionHolder reports to the manager, which
// applies a pick, and m_selectionMirror reports to m_mirror, which moves the selected row.
CImageEnhancementDlgManager::CImageEnhancementDlgManager(IIPGeneratorStore* store) : m_store(store) {
    m_selectionHolder.Bind(&m_selection);
    m_counterHolder.Bind(&m_listChanged);
    m_selectionMirror.Bind(&m_selection);
    m_listPick.Bind(&m_list.Selection());
    SetPresetListListener(this);
}

CImageEnhancementDlgManager::~CImageEnhancementDlgManager() {
    // The listener slot is shared, so it is emptied only while it still points here; another
    // listener set since then stays registered.
    if (GetPresetListListener() == this) SetPresetListListener(nullptr);
    m_runCommand = {};
    RemoveAllItems(true);
    m_entries.clear();
    m_listPick.Unbind();
    m_selectionMirror.Unbind();
    m_list.RemoveAll(false);
    m_selectionHolder.Unbind();
    m_counterHolder.Unbind();
    m_showStateHolder.Unbind();
    m_presetHolder.Unbind();
    m_activeTileHolder.Unbind();
    m_copyPositionHolder.Unbind();
}

void CImageEnhancementDlgManager::Connect(SInputData<IImageProcessingManager*>* activeTile,
                                          SInputData<int32_t>* showState, IEnhancementPopupHost* popups,
                                          CommandRunner runCommand) {
    m_activeTileHolder.Bind(activeTile);
    m_showStateHolder.Bind(showState);
    m_popups = popups;
    m_runCommand = std::move(runCommand);
}

// The fallback is looked up at each call, so no pointer to the shared store is kept.
IIPGeneratorStore* CImageEnhancementDlgManager::Store() const { return m_store ? m_store : TheGeneratorStore(); }

IImageProcessingManager* CImageEnhancementDlgManager::ActiveTile() const { return m_activeTileHolder.Get(); }

void CImageEnhancementDlgManager::SListMirror::OnInputDataChanged(uint32_t rawId) {
    const uint32_t id = rawId & ~kInputDataEnabledBit;
    if (id == kEnhancementSelectionId) owner.ShowSelectionInList();
    else if (id == kEnhancementListSelectionId) owner.TakeListPick();
}

// Rows are added in item order, so a row's index is also its index in m_items; TakeListPick relies
// on that. The flag makes TakeListPick ignore selection changes caused by the refill.
// ShowSelectionInList raises and lowers the same plain flag itself, so it runs after the refill is
// finished.
void CImageEnhancementDlgManager::FillList() {
    m_mirroring = true;
    m_list.RemoveAll(true);
    for (const SItem& item : m_items) m_list.AddItem(new SSimpleStringListData(item.text));
    m_list.NotifyChanged();
    m_mirroring = false;
    ShowSelectionInList();
}

// Reaches the row by stepping from the first one: index 2 takes two steps. With -1, or when the
// rows run out first, the row selection is cleared instead.
void CImageEnhancementDlgManager::ShowSelectionInList() {
    const int32_t selected = m_selection.Get();
    STQListItemPtr row(&m_list, STQListItemPtr::At::First);
    for (int32_t i = 0; i < selected && row.IsValid(); ++i) row.MoveNext(false);
    m_mirroring = true;
    if (selected >= 0 && row.IsValid()) m_list.Select(row);
    else m_list.ClearSelection();
    m_mirroring = false;
}

void CImageEnhancementDlgManager::TakeListPick() {
    if (m_mirroring) return;
    const STQListItemPtr& picked = m_list.SelectionRef();
    // No picked row becomes -1, which the range check below drops, so losing the row selection
    // never changes the selected index.
    const int32_t index = picked.IsValid() && picked.Item() ? picked.InnermostIndex() : -1;
    // Told to the manager's own holder as a pick of the drop-down list's.
    if (index >= 0 && static_cast<size_t>(index) < m_items.size()) m_selection.Set(index, nullptr);
}

void CImageEnhancementDlgManager::RemoveAllItems(bool tell) {
    m_items.clear();
    FillList();
    // Other holders of the selection may be told; the manager itself never
    // takes its own clearing of the list for a user's pick.
    if (tell)
        m_selection.Set(-1, &m_selectionHolder);
    else
        m_selectionHolder.Set(-1);
}

// Hidden factory presets are left out, and a container "Chest" with a preset "Sharp" gives the
// text "Chest : Sharp". The rebuild is forced because the entries changed although the modality
// did not. While that modality is -1 the items stay empty and the entries wait for the next tile.
void CImageEnhancementDlgManager::RefreshPresetList() {
    m_entries.clear();
    m_entries.push_back(std::make_unique<SPresetListData>(SPresetListData{nullptr, kNoEnhancementText}));
    if (IIPGeneratorStore* store = Store()) {
        for (StorePosition c = store->GetContainerPosition(0); c; c = store->GetNextContainerPosition(c)) {
            IPresetContainer* container = store->GetContainerAt(c);
            for (PresetPosition p = container->GetPresetPosition(0); p; p = container->GetNextPosition(p)) {
                const SPresetImageProcessingData* preset = container->GetPresetAt(p);
                if (preset->factoryState == kFactoryPresetHidden) continue;
                m_entries.push_back(std::make_unique<SPresetListData>(
                    SPresetListData{preset, container->GetName() + " : " + preset->name}));
            }
        }
    }
    RebuildList(m_listModality, true);
}

void CImageEnhancementDlgManager::RebuildList(int32_t modality, bool force) {
    if (modality == m_listModality && !m_items.empty() && !force) return;
    m_listModality = modality;
    if (modality == -1) {
        RemoveAllItems(true);
        return;
    }
    // The preset is remembered by pointer, since its index may shift under the new filter. Index 0
    // and -1 both leave it null.
    const int32_t selected = m_selection.Get();
    const SPresetImageProcessingData* remembered =
        selected > 0 && static_cast<size_t>(selected) < m_items.size() ? m_items[static_cast<size_t>(selected)].preset
                                                                       : nullptr;
    RemoveAllItems(false);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const SPresetListData& entry = *m_entries[i];
        // The first entry has no preset to read codes from, so it is taken before the filter and
        // is offered for every modality except -1.
        if (i == 0) {
            m_items.push_back({entry.text, nullptr});
            continue;
        }
        const auto& codes = entry.preset->modalities;
        // Modality 0 accepts every preset, and a preset without codes fits every modality. With
        // modality 3, codes {3, 5} pass and {5} does not.
        if (modality == 0 || codes.empty() || std::find(codes.begin(), codes.end(), modality) != codes.end())
            m_items.push_back({entry.text, entry.preset});
    }
    m_counterHolder.Set(m_listChanged.Get() + 1);
    FillList();
    // A null pointer matches the first item and selects index 0; a preset the filter dropped
    // matches nothing and gives -1.
    SelectPreset(remembered);
}

// When two items share a text, the first one wins. Null means either an unknown text or the first
// item, and ApplyPresetByText treats both as a request to remove the enhancement.
const SPresetImageProcessingData* CImageEnhancementDlgManager::FindPresetByText(const std::string& text) const {
    for (const SItem& item : m_items)
        if (item.text == text) return item.preset;  // the first item has none
    return nullptr;
}

// Compares addresses only and never reads the preset. The index is set through the manager's own
// holder, whereas a list pick is set with no holder.
void CImageEnhancementDlgManager::SelectPreset(const SPresetImageProcessingData* preset) {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].preset == preset) {
            m_selectionHolder.Set(static_cast<int32_t>(i));
            return;
        }
    m_selectionHolder.Set(-1);
}

// Index 0 stands for an image without enhancement, while -1 stands for filters that match no
// listed preset.
void CImageEnhancementDlgManager::SelectNoEnhancement() { m_selectionHolder.Set(m_items.empty() ? -1 : 0); }

void CImageEnhancementDlgManager::ClearSelection() { m_selectionHolder.Set(-1); }

void CImageEnhancementDlgManager::BindToCopy(IImageProcessingManager* tile) {
    CProcessedDicomImageData* copy = tile ? tile->GetProcessedCopy() : nullptr;
    if (!copy) {
        m_presetHolder.Unbind();
        SelectNoEnhancement();
        return;
    }
    copy->BindPresetHolder(m_presetHolder);
    if (const SPresetImageProcessingData* preset = m_presetHolder.Get())
        SelectPreset(preset);
    else
        ClearSelection();
}

void CImageEnhancementDlgManager::OnInputDataChanged(uint32_t rawId) {
    const uint32_t id = rawId & 0x7FFFFFFFu;
    IImageProcessingManager* tile = ActiveTile();
    switch (id) {
        case kActiveTileId:
            if ((m_popups && m_popups->IsPopupShown()) || m_showStateHolder.Get() != 0) ShowDialog();
            if (tile) {
                tile->BindCopyPositionHolder(m_copyPositionHolder);
                // The items must fit the new tile's modality before BindToCopy looks for its
                // preset among them.
                RebuildList(tile->GetImageModality(), false);
                BindToCopy(tile);
            } else {
                m_copyPositionHolder.Unbind();
                m_presetHolder.Unbind();
                m_listModality = -1;
                RemoveAllItems(true);
                SelectNoEnhancement();
            }
            break;
        case kFilterSetPresetId:
            if (const SPresetImageProcessingData* preset = m_presetHolder.Get()) {
                SelectPreset(preset);
            } else {
                CProcessedDicomImageData* copy = tile ? tile->GetProcessedCopy() : nullptr;
                // Without a preset the filter count decides: remaining filters give -1, while an
                // empty set or a missing copy gives index 0.
                if (copy && copy->GetFilterCount() > 0)
                    ClearSelection();
                else
                    SelectNoEnhancement();
            }
            break;
        case kTileCopyPositionId:
            if (!m_copyPositionHolder.Get())
                SelectNoEnhancement();
            else
                BindToCopy(tile);
            break;
        case kEnhancementSelectionId: {
            const int32_t selected = m_selection.Get();
            const std::string text = selected >= 0 && static_cast<size_t>(selected) < m_items.size()
                                         ? m_items[static_cast<size_t>(selected)].text
                                         : std::string();
            if (m_runCommand)
                m_runCommand("SetImageEnhancement", text);
            else
                ApplyPresetByText(text);
            break;
        }
        default:
            break;
    }
}

// An existing copy is cleared and refilled inside one notification batch, and each path that opens
// a batch also ends it. With neither a preset nor a copy, no processing is touched.
void CImageEnhancementDlgManager::ApplyPresetByText(const std::string& text) {
    IImageProcessingManager* tile = ActiveTile();
    if (!tile) return;
    CProcessedDicomImageData* copy = tile->GetProcessedCopy();
    if (copy) {
        copy->BeginNotificationBatch();
        copy->ClearFilters();
    }
    const SPresetImageProcessingData* preset = FindPresetByText(text);
    if (preset) {
        bool created = false;
        if (!copy) {
            copy = tile->GetOrCreateProcessedCopy();
            created = true;
            // The batch opened above covered only an existing copy, so a new one needs its own to
            // pair with the end below.
            if (copy) copy->BeginNotificationBatch();
        }
        if (copy) {
            copy->AddPresetFilters(preset);
            copy->EndNotificationBatch();
        }
        if (created) tile->PushFilterSetToPanel();
    } else if (copy) {
        // The batch is closed while the copy is still in hand, before the tile is told to remove
        // its processing.
        copy->EndNotificationBatch();
        tile->RemoveProcessing(0);
        tile->PushFilterSetToPanel();
    }
    if (m_popups && m_popups->IsPopupShown()) m_popups->BindPopupToTile(tile);
}

void CImageEnhancementDlgManager::ShowDialog() {
    if (!m_popups) return;
    IImageProcessingManager* tile = ActiveTile();
    if (!tile) {
        // The show state is left alone here, so if it is nonzero, the next tile to become active
        // brings the popup back.
        if (m_popups->IsPopupShown()) m_popups->HidePopup();
        return;
    }
    m_popups->ShowPopupFor(tile);
    m_showStateHolder.Set(1);
}

void CImageEnhancementDlgManager::HideDialog() {
    if (m_popups) m_popups->HidePopup();
    m_showStateHolder.Set(0);
}
