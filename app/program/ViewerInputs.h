#pragma once
// The application's current tile (the active panel's first shown tile) and
// what follows it: the toolbar's "Window value" and "Level value" inputs
// with the list of window/level settings, and image enhancement with its
// preset list. The window/level commands and "SetImageEnhancement" act on
// the current tile. User-interface thread only.

#include <functional>
#include <memory>
#include <string>

#include "app/program/EnhancementPopups.h"
#include "imaging/ImageEnhancementDlgManager.h"
#include "settings/InputData.h"
#include "viewport/LightSettingsManager.h"

class CCommandManager;
class CDcvImage;
class CImagePanel;
class CTileImg;
class ITQCom;
class IIPGeneratorStore;
class IImageProcessingManager;

class CViewerInputs final : public ILightSettingsHost {
public:
    // The commands get their bodies here and lose them again when this goes.
    CViewerInputs(ITQCom& commands, CCommandManager* items, IIPGeneratorStore* store);
    ~CViewerInputs();
    CViewerInputs(const CViewerInputs&) = delete;
    CViewerInputs& operator=(const CViewerInputs&) = delete;

    // The tile whose values the inputs show (null: none). A tile that goes
    // away is forgotten first.
    void SetCurrentTile(CTileImg* tile);
    CTileImg* CurrentTile() const { return m_tile.Ref(); }
    void ForgetTile(const CTileImg* tile);
    // The current tile's window or level changed (by a drag, a preset, a
    // command): the inputs show it without running a command.
    void ShowWindow(double width) { m_lights.SetWindowValue(width); }
    void ShowLevel(double level) { m_lights.SetLevelValue(level); }

    CLightSettingsManager& Lights() { return m_lights; }
    CImageEnhancementDlgManager& Enhancement() { return m_enhancement; }
    CEnhancementPopups& Popups() { return m_popups; }

    // ILightSettingsHost
    SInputData<CTileImg*>* GetCurrentTileData() override { return &m_tile; }
    SNumericInputData* GetWindowValueData() override { return m_window; }
    SNumericInputData* GetLevelValueData() override { return m_level; }
    void RunCommand(const std::string& name, const std::string& argument) override;
    void RunCommand(const std::string& name, double argument) override;
    void UseLightSetting(CImagePanel& panel, const std::string& name) override;
    void SetUnifyWindowLevelState(int state) override;
    SInputData<int32_t>* GetToggleValueData() override;
    // The active plug-in cell's preset image (null: none is asked for).
    std::function<CDcvImage*()> presetImage;
    CDcvImage* GetPresetImage() override { return presetImage ? presetImage() : nullptr; }

    // The toolbar's preset lists show the managers' lists (off: let go);
    // again whenever the items are made anew.
    void BindPresetLists(bool on);

private:
    void InstallBodies(bool on);

    ITQCom& m_commands;
    CCommandManager* m_items;
    SNumericInputData* m_window = nullptr;
    SNumericInputData* m_level = nullptr;
    SInputData<CTileImg*> m_tile{CLightSettingsManager::kCurrentTileId, nullptr};
    CDcvImage* m_tileImage = nullptr;  // compared only
    SInputData<IImageProcessingManager*> m_processingTile{kActiveTileId, nullptr};
    CLightSettingsManager m_lights{*this};
    CImageEnhancementDlgManager m_enhancement;
    CEnhancementPopups m_popups{m_enhancement};
    SInputData<int32_t>* m_enhancementShown = nullptr;
};
