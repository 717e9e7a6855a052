#include "viewport/LightSettingsManager.h"

#include <cmath>
#include <limits>

#include "dicom/DcvImage.h"
#include "dicom/LightSetting.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

}  // namespace

SLightSettingsListData::SLightSettingsListData(const std::string& name, const CLightSetting* setting, bool owns)
    : SSimpleStringListData(name), m_pSetting(setting), m_bOwns(owns) {}

SLightSettingsListData::~SLightSettingsListData() {
    if (m_bOwns) delete m_pSetting;
}

CLightSettingsManager::CLightSettingsManager(ILightSettingsHost& host) : m_host(host) {
    m_list.Selection().AddHolder(this);
}

CLightSettingsManager::~CLightSettingsManager() {
    m_list.Selection().RemoveHolder(this);
    if (m_pTileData != nullptr) m_pTileData->RemoveHolder(this);
    if (m_pWindow != nullptr) m_pWindow->RemoveHolder(this);
    if (m_pLevel != nullptr) m_pLevel->RemoveHolder(this);
    m_list.RemoveAll(false);
}

void CLightSettingsManager::BindInputs() {
    if (m_bBound) return;
    m_bBound = true;
    m_pTileData = m_host.GetCurrentTileData();
    m_pWindow = m_host.GetWindowValueData();
    m_pLevel = m_host.GetLevelValueData();
    for (auto* data : {static_cast<SInputData<double>*>(m_pWindow), static_cast<SInputData<double>*>(m_pLevel)})
        if (data != nullptr) data->AddHolder(this);
    if (m_pTileData != nullptr) m_pTileData->AddHolder(this);
}

void CLightSettingsManager::OnInputDataRemoved(uint32_t id) {
    if (m_pTileData != nullptr && id == m_pTileData->GetId()) m_pTileData = nullptr;
    if (m_pWindow != nullptr && id == m_pWindow->GetId()) m_pWindow = nullptr;
    if (m_pLevel != nullptr && id == m_pLevel->GetId()) m_pLevel = nullptr;
}

CTileImg* CLightSettingsManager::CurrentTile() const { return m_pTileData != nullptr ? m_pTileData->Ref() : nullptr; }

std::string CLightSettingsManager::GetSelectedName() const {
    const IListData* item = m_list.SelectionRef().IsValid() ? m_list.SelectionRef().Item() : nullptr;
    return item != nullptr ? item->GetName() : std::string();
}

int CLightSettingsManager::AppendSettings(const CTileImg& tile, const std::string& select) {
    int index = 0, match = -1;
    auto add = [&](const std::string& name, const CLightSetting* setting, bool owns) {
        m_list.AddItem(new SLightSettingsListData(name, setting, owns));
        if (name == select) match = index;
        ++index;
    };
    ITileHost* host = GetTileHost();
    CDcvImage* image = tile.GetImage();
    if (host != nullptr) {
        // The application's lists: Default, then the image's modality (code 0
        // is the Default list again).
        const int modality = image != nullptr ? image->GetModality() : 0;
        for (int list : {ITileHost::kDefaultPresets, modality == 0 ? ITileHost::kDefaultPresets : modality})
            for (const STilePreset& preset : host->GetPresets(list))
                add(preset.setting.name, new CLightSetting(preset.setting), true);
    }
    if (image != nullptr) {
        for (const auto& preset : image->GetPresets())
            if (preset) add(preset->name, preset.get(), false);
        for (const char* name : {"Actual Range", "Auto Range", "Initial"})
            if (const CLightSetting* setting = image->FindLightSetting(name)) add(name, setting, false);
    }
    return match;
}

void CLightSettingsManager::SelectIndex(int index) {
    if (index < 0) {
        m_list.ClearSelection();
        return;
    }
    STQListItemPtr at(&m_list, STQListItemPtr::At::First);
    for (int i = 0; i < index; ++i) at.MoveNext(false);
    m_list.Select(at);
}

void CLightSettingsManager::SelectSetting(const std::string& name) {
    int index = 0, found = -1;
    m_list.ForEach([&](const IListData* item) {
        if (found < 0 && item->GetName() == name) found = index;
        ++index;
    });
    if (found < 0) {
        ClearSelection();
        return;
    }
    CTileImg* tile = CurrentTile();
    if (tile == nullptr) return;
    SelectIndex(found);
    if (CImagePanel* panel = tile->GetPanel()) m_host.UseLightSetting(*panel, name);
}

void CLightSettingsManager::RebuildList(const std::string& name) {
    CTileImg* tile = CurrentTile();
    if (tile == nullptr) return;
    SInputData<STQListItemPtr>& selection = m_list.Selection();
    selection.SetHold(true);
    m_list.RemoveAll(false);
    AppendSettings(*tile, "");
    SelectSetting(name);
    selection.SetHold(false);
    selection.Notify(this);
}

void CLightSettingsManager::SetWindowValue(double width) {
    if (m_pWindow != nullptr) m_pWindow->SetValue(width, this);
}

void CLightSettingsManager::SetLevelValue(double level) {
    if (m_pLevel != nullptr) m_pLevel->SetValue(level, this);
}

void CLightSettingsManager::ClearSelection() { m_list.ClearSelection(); }

void CLightSettingsManager::ShowRangesAndLight(const CTileImg& tile) {
    const CDcvImage* image = tile.GetImage();
    if (image != nullptr && m_pWindow != nullptr && m_pLevel != nullptr) {
        const double low = image->GetModalityMinimum(), high = image->GetModalityMaximum();
        if (std::isfinite(low) && std::isfinite(high) && high >= low) {
            m_pWindow->SetRange(0.0, high - low, this);
            m_pLevel->SetRange(low, high, this);
        }
    }
    const CLightSetting& light = tile.GetLight();
    const bool curve = light.GetCurve() != nullptr;
    if (m_pWindow != nullptr) m_pWindow->SetValue(curve ? kNoValue : light.width, this);
    if (m_pLevel != nullptr) m_pLevel->SetValue(curve ? kNoValue : light.centre, this);
}

void CLightSettingsManager::OnTileChanged() {
    CTileImg* tile = CurrentTile();
    SInputData<STQListItemPtr>& selection = m_list.Selection();
    if (tile == nullptr) {
        ClearSelection();
        SetWindowValue(kNoValue);
        SetLevelValue(kNoValue);
        m_list.RemoveAll(true);
        m_host.SetUnifyWindowLevelState(-1);
        return;
    }
    for (SNumericInputData* data : {m_pWindow, m_pLevel})
        if (data != nullptr) data->SetHold(true);
    ShowRangesAndLight(*tile);
    m_list.RemoveAll(false);
    selection.SetHold(true);
    // A later entry of the same name takes the selection from an earlier one.
    const int match = AppendSettings(*tile, tile->GetLight().name);
    SelectIndex(match);
    if (match >= 0) {
        const auto* entry = dynamic_cast<const SLightSettingsListData*>(m_list.SelectionRef().Item());
        if (entry != nullptr && entry->m_pSetting != nullptr && entry->m_pSetting->GetCurve() != nullptr) {
            SetWindowValue(kNoValue);
            SetLevelValue(kNoValue);
        }
    }
    selection.SetHold(false);
    selection.Notify(this);
    for (SNumericInputData* data : {m_pWindow, m_pLevel})
        if (data != nullptr) {
            data->SetHold(false);
            data->Notify(this);
        }
    CImagePanel* panel = tile->GetPanel();
    m_host.SetUnifyWindowLevelState(panel != nullptr ? panel->m_bUnifyWindowLevel : 0);
}

void CLightSettingsManager::OnInputDataChanged(uint32_t id) {
    id &= ~kInputDataEnabledBit;
    if (m_pTileData != nullptr && id == m_pTileData->GetId()) {
        OnTileChanged();
    } else if (id == kSelectionId) {
        const std::string name = GetSelectedName();
        if (m_list.SelectionRef().IsValid() && m_list.SelectionRef().Item() != nullptr)
            m_host.RunCommand("SetWindowLevelToSelImage", name);
    } else if (m_pWindow != nullptr && id == m_pWindow->GetId()) {
        ClearSelection();
        m_host.RunCommand("SetWindowToSelImage", m_pWindow->Ref());
    } else if (m_pLevel != nullptr && id == m_pLevel->GetId()) {
        ClearSelection();
        m_host.RunCommand("SetLevelToSelImage", m_pLevel->Ref());
    }
}
