#pragma once
// The light settings manager: the one application-wide object that ties the
// toolbar's window/level controls to the current tile. It keeps the list of
// window/level settings offered for the tile's image (the toolbar's setting
// list), selects the one in use, shows the tile's window and level in the
// "Window value" and "Level value" inputs, and turns a choice in the list or
// a typed value into the window/level commands.
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/HistogramWindowLevel.h"
#include "settings/InputData.h"
#include "settings/ListDataContainer.h"
#include "settings/NumericInputData.h"

class CDcvImage;
class CImagePanel;
class CLightSetting;
class CTileImg;
class ITQToolbar;

// One entry of the setting list: the setting's name, and the setting, owned
// when the entry holds a copy.
struct SLightSettingsListData final : public SSimpleStringListData {
    SLightSettingsListData(const std::string& name, const CLightSetting* setting, bool owns);
    ~SLightSettingsListData() override;
    const CLightSetting* m_pSetting;
    bool m_bOwns;
};

class ILightSettingsManager {
public:
    virtual ~ILightSettingsManager() = default;
    virtual void BindInputs() = 0;
    virtual void SelectSetting(const std::string& name) = 0;
    virtual void RebuildList(const std::string& name) = 0;
    virtual void SetWindowValue(double width) = 0;
    virtual void SetLevelValue(double level) = 0;
    virtual void ClearSelection() = 0;
    virtual CTQListDataContainer& GetListData() = 0;
};

// What the manager reaches above the viewport: the observable current tile,
// the values of the command items 20001 "Window value" and 20002 "Level
// value", running the window/level commands and the panel's use of a named
// setting, and the toggle of "UnifyWindowLevel" (-1: no state).
class ILightSettingsHost {
public:
    virtual SInputData<CTileImg*>* GetCurrentTileData() = 0;
    virtual SNumericInputData* GetWindowValueData() = 0;
    virtual SNumericInputData* GetLevelValueData() = 0;
    virtual void RunCommand(const std::string& name, const std::string& argument) = 0;
    virtual void RunCommand(const std::string& name, double argument) = 0;
    virtual void UseLightSetting(CImagePanel& panel, const std::string& name) = 0;
    virtual void SetUnifyWindowLevelState(int state) = 0;
    // The value of command item 999 "Show window/level window"; null: the
    // histogram pop-up is not offered.
    virtual SInputData<int32_t>* GetToggleValueData() { return nullptr; }
    // The image whose presets the list offers while no tile is current (a
    // plug-in cell's choice); null: the list stays empty then. Asked each
    // time the list is built.
    virtual CDcvImage* GetPresetImage() { return nullptr; }

protected:
    ~ILightSettingsHost() = default;
};

class CLightSettingsManager final : public ILightSettingsManager,
                                   public IInputDataHolderCallback,
                                   public IHistogramPopupOwner {
public:
    static constexpr uint32_t kCurrentTileId = 101, kListId = 200, kSelectionId = 201, kWindowId = 20001,
                              kLevelId = 20002, kToggleId = 999;

    explicit CLightSettingsManager(ILightSettingsHost& host);
    ~CLightSettingsManager() override;
    CLightSettingsManager(const CLightSettingsManager&) = delete;
    CLightSettingsManager& operator=(const CLightSettingsManager&) = delete;

    void BindInputs() override;
    void SelectSetting(const std::string& name) override;
    void RebuildList(const std::string& name) override;
    void SetWindowValue(double width) override;
    void SetLevelValue(double level) override;
    void ClearSelection() override;
    CTQListDataContainer& GetListData() override { return m_list; }

    void OnInputDataChanged(uint32_t id) override;
    void OnInputDataRemoved(uint32_t id) override;

    // The selected entry's name; empty when none.
    std::string GetSelectedName() const;
    // The setting of the listed entry of that name (the last one); null
    // when none is listed.
    const CLightSetting* FindListed(const std::string& name);
    // The host's preset image may have changed: without a current tile the
    // list is built again for it.
    void RefreshPresetImage();

    // The open histogram pop-up (null: none) and the toolbar it hangs under.
    CHistogramWindowLevel* GetPopup() const { return m_popup; }
    const ITQToolbar* GetAnchorToolbar() const { return m_anchor; }
    void OnHistogramPopupDestroyed(CHistogramWindowLevel* popup) override;

private:
    CTileImg* CurrentTile() const;
    // Appends the settings offered for the tile's image; returns the index of
    // the last entry named `select` (-1: none).
    int AppendSettings(CDcvImage* image, const std::string& select);
    void SelectIndex(int index);
    void OnTileChanged();
    void ShowRangesAndLight(const CTileImg& tile);
    void SetRanges(const CTileImg& tile);
    // "Show window/level window" was pressed: opens the pop-up under the
    // pressed button's toolbar, or closes the open one.
    void OnTogglePressed();
    void ClosePopup();
    // While the pop-up is open, a press anywhere but on the pop-up or on the
    // button that opened it (whose own press closes it) closes it: it never
    // takes the activation, so losing it cannot tell.
    void WatchClicks(bool on);

    ILightSettingsHost& m_host;
    SInputData<CTileImg*>* m_pTileData = nullptr;
    SNumericInputData* m_pWindow = nullptr;
    SNumericInputData* m_pLevel = nullptr;
    SInputData<int32_t>* m_pToggle = nullptr;
    CHistogramWindowLevel* m_popup = nullptr;
    // Compared only: the toolbar may go while the pop-up is open.
    const ITQToolbar* m_anchor = nullptr;
    HWND m_toggleButton = nullptr;  // compared only
    UINT_PTR m_clickHook = 0;
    CTQListDataContainer m_list{static_cast<int32_t>(kListId), static_cast<int32_t>(kSelectionId)};
    bool m_bBound = false;
};
