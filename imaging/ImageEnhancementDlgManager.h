#pragma once
// CImageEnhancementDlgManager ties image enhancement to the active tile: it
// keeps the list of presets offered for the active image (the drop-down list
// of the "SetImageEnhancement" command), keeps the list's selection in step
// with the preset of the active tile's filter set, applies a picked preset to
// the tile's processed copy, and shows, moves or hides the enhancement popup
// beside the active tile. User-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/GeneratorStore.h"
#include "imaging/ImageProcessingManager.h"
#include "settings/InputData.h"
#include "settings/ListDataContainer.h"

struct SPresetImageProcessingData;

// Data ids of the manager's observable values.
enum : uint32_t {
    kActiveTileId = 101,
    kEnhancementSelectionId = 1201,
    kEnhancementListChangedId = 1203,
    kEnhancementListDataId = 1204,
    kEnhancementListSelectionId = 1205,
    kShowEnhancementWindowStateId = 1403,
};

// The popup windows of the main frames, as the manager drives them.
class IEnhancementPopupHost {
public:
    virtual bool IsPopupShown() = 0;
    // Shows (or moves) the popup of the tile's main frame beside the tile,
    // hiding the one of another frame, and binds it to the tile.
    virtual void ShowPopupFor(IImageProcessingManager* tile) = 0;
    virtual void BindPopupToTile(IImageProcessingManager* tile) = 0;
    // Unbinds and hides the shown popup.
    virtual void HidePopup() = 0;

protected:
    ~IEnhancementPopupHost() = default;
};

struct SPresetListData {
    const SPresetImageProcessingData* preset = nullptr;  // none for the first entry
    std::string text;
};

class CImageEnhancementDlgManager final : public IInputDataCallback, public IPresetListListener {
public:
    // Runs a command by name with its argument, as the command registry does.
    using CommandRunner = std::function<void(const std::string& command, const std::string& argument)>;

    explicit CImageEnhancementDlgManager(IIPGeneratorStore* store = nullptr);
    ~CImageEnhancementDlgManager();
    CImageEnhancementDlgManager(const CImageEnhancementDlgManager&) = delete;
    CImageEnhancementDlgManager& operator=(const CImageEnhancementDlgManager&) = delete;

    // Binds the application's active-tile value and the state value of the
    // "ShowImageEnhancementWindow" command item. Without a runner a pick goes
    // straight to ApplyPresetByText.
    void Connect(SInputData<IImageProcessingManager*>* activeTile, SInputData<int32_t>* showState,
                 IEnhancementPopupHost* popups, CommandRunner runCommand = {});

    void OnInputDataChanged(uint32_t id) override;
    void RefreshPresetList() override;
    void RebuildList(int32_t modality, bool force);
    void ApplyPresetByText(const std::string& text);
    const SPresetImageProcessingData* FindPresetByText(const std::string& text) const;
    void SelectPreset(const SPresetImageProcessingData* preset);
    void SelectNoEnhancement();
    void ClearSelection();
    void ShowDialog();
    // Unbinds and hides the shown popup; the show-state value becomes 0.
    void HideDialog();

    struct SItem {
        std::string text;
        const SPresetImageProcessingData* preset;
    };
    const std::vector<SItem>& GetItems() const { return m_items; }
    const std::vector<std::unique_ptr<SPresetListData>>& GetEntries() const { return m_entries; }
    // Selected item index, -1 for none. The drop-down list sets it through a
    // holder of its own, which tells the manager of the user's pick.
    SInputData<int32_t>& GetSelectionData() { return m_selection; }
    // The same items as the rows the toolbar's preset list (1573) shows; its
    // selected row and the selected index follow each other, and a row the
    // user picks there is a pick as through the selection value.
    CTQListDataContainer& GetListData() { return m_list; }
    SInputData<int32_t>& GetListChangedData() { return m_listChanged; }
    int32_t GetListModality() const { return m_listModality; }

private:
    IIPGeneratorStore* Store() const;
    IImageProcessingManager* ActiveTile() const;
    void RemoveAllItems(bool tell);
    void BindToCopy(IImageProcessingManager* tile);

    // The list's side of the items and of the selection.
    struct SListMirror final : IInputDataCallback {
        explicit SListMirror(CImageEnhancementDlgManager& manager) : owner(manager) {}
        void OnInputDataChanged(uint32_t id) override;
        CImageEnhancementDlgManager& owner;
    };
    void FillList();
    void ShowSelectionInList();
    void TakeListPick();

    SInputData<int32_t> m_listChanged{kEnhancementListChangedId, 0};
    SInputData<int32_t> m_selection{kEnhancementSelectionId, -1};
    CTQListDataContainer m_list{static_cast<int32_t>(kEnhancementListDataId),
                                static_cast<int32_t>(kEnhancementListSelectionId)};
    SListMirror m_mirror{*this};
    SDataInputHolderReader<int32_t> m_selectionMirror{&m_mirror};
    SDataInputHolderReader<STQListItemPtr> m_listPick{&m_mirror};
    bool m_mirroring = false;
    std::vector<SItem> m_items;
    SDataInputHolder<int32_t> m_selectionHolder{this};
    std::vector<std::unique_ptr<SPresetListData>> m_entries;
    SDataInputHolder<int32_t> m_counterHolder{this};
    SDataInputHolder<int32_t> m_showStateHolder{this};
    SDataInputHolder<const SPresetImageProcessingData*> m_presetHolder{this};
    SDataInputHolder<IImageProcessingManager*> m_activeTileHolder{this};
    SDataInputHolder<const void*> m_copyPositionHolder{this};
    IEnhancementPopupHost* m_popups = nullptr;
    int32_t m_listModality = -1;
    IIPGeneratorStore* m_store;
    CommandRunner m_runCommand;
};

inline constexpr const char* kNoEnhancementText = "No Enhancement";  // string 42509
