/*
 * Keeps a list of window/level presets, two number inputs and a histogram pop-up in step with the
 * current tile, and turns the user's changes into host commands. BindInputs connects the host's
 * inputs; from then on OnInputDataChanged sorts notifications by id, and a new tile makes
 * OnTileChanged refill everything. Refills put the inputs on hold, so listeners see the finished
 * result instead of each step. The pop-up lives from one toggle press until the next, a click
 * elsewhere or a change of tile, and a thread mouse hook lives along with it.
 */
#include "viewport/LightSettingsManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dicom/DcvImage.h"
#include "dicom/LightSetting.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "widgets/Button.h"
#include "widgets/Toolbar.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// Stands for "no number to show". Being not finite, it also passes through ShowValue without
// touching the input's range.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// An owning entry deletes its setting when the list drops it. A borrowed setting belongs to the
// image, so such an entry must not be used once the image's presets are gone.
SLightSettingsListData::SLightSettingsListData(const std::string& name, const CLightSetting* setting, bool owns)
    : SSimpleStringListData(name), m_pSetting(setting), m_bOwns(owns) {}

SLightSettingsListData::~SLightSettingsListData() {
    if (m_bOwns) delete m_pSetting;
}

// Only the manager's own list is watched from the start; the inputs that belong to the host wait
// for BindInputs.
CLightSettingsManager::CLightSettingsManager(ILightSettingsHost& host) : m_host(host) {
    m_list.Selection().AddHolder(this);
}

CLightSettingsManager::~CLightSettingsManager() {
    // The hook goes first, because its callback captures this object.
    WatchClicks(false);
    if (CHistogramWindowLevel* popup = m_popup) {
        // Forgotten and detached before the window is destroyed, so its destruction does not lead
        // back into a manager that is being torn down.
        m_popup = nullptr;
        popup->DetachOwner();
        popup->DestroyWindow();
    }
    if (m_pToggle != nullptr) m_pToggle->RemoveHolder(this);
    m_list.Selection().RemoveHolder(this);
    if (m_pTileData != nullptr) m_pTileData->RemoveHolder(this);
    if (m_pWindow != nullptr) m_pWindow->RemoveHolder(this);
    if (m_pLevel != nullptr) m_pLevel->RemoveHolder(this);
    // Emptied after the manager has stopped listening to the selection, so clearing the list
    // cannot issue a command.
    m_list.RemoveAll(false);
}

// Takes effect once: the host is asked for its inputs a single time, and a second call would
// otherwise register the manager twice. Any of the four may be null, and the rest of the code
// checks for that.
void CLightSettingsManager::BindInputs() {
    if (m_bBound) return;
    m_bBound = true;
    m_pTileData = m_host.GetCurrentTileData();
    m_pWindow = m_host.GetWindowValueData();
    m_pLevel = m_host.GetLevelValueData();
    m_pToggle = m_host.GetToggleValueData();
    if (m_pToggle != nullptr) m_pToggle->AddHolder(this);
    for (auto* data : {static_cast<SInputData<double>*>(m_pWindow), static_cast<SInputData<double>*>(m_pLevel)})
        if (data != nullptr) data->AddHolder(this);
    if (m_pTileData != nullptr) m_pTileData->AddHolder(this);
}

// Drops the pointer to an input that is going away, so neither later updates nor the destructor's
// RemoveHolder calls reach it.
void CLightSettingsManager::OnInputDataRemoved(uint32_t id) {
    if (m_pTileData != nullptr && id == m_pTileData->GetId()) m_pTileData = nullptr;
    if (m_pWindow != nullptr && id == m_pWindow->GetId()) m_pWindow = nullptr;
    if (m_pLevel != nullptr && id == m_pLevel->GetId()) m_pLevel = nullptr;
    if (m_pToggle != nullptr && id == m_pToggle->GetId()) m_pToggle = nullptr;
}

CTileImg* CLightSettingsManager::CurrentTile() const { return m_pTileData != nullptr ? m_pTileData->Ref() : nullptr; }

std::string CLightSettingsManager::GetSelectedName() const {
    const IListData* item = m_list.SelectionRef().IsValid() ? m_list.SelectionRef().Item() : nullptr;
    return item != nullptr ? item->GetName() : std::string();
}

// The last entry of that name wins, as in AppendSettings, whereas SelectSetting takes the first.
// The result points into the list or the image and is good only until the list is refilled.
const CLightSetting* CLightSettingsManager::FindListed(const std::string& name) {
    const CLightSetting* found = nullptr;
    m_list.ForEach([&](const IListData* item) {
        const auto* entry = dynamic_cast<const SLightSettingsListData*>(item);
        if (entry && entry->GetName() == name && entry->m_pSetting) found = entry->m_pSetting;
    });
    return found;
}

// With a tile the list comes from the tile's own image, so the host's preset image matters only
// without one.
void CLightSettingsManager::RefreshPresetImage() {
    if (CurrentTile() == nullptr) OnTileChanged();
}

// Returns the index of the last entry named as select, or -1. Indexes count from this call's first
// entry, so they fit the list only if it was emptied before.
int CLightSettingsManager::AppendSettings(CDcvImage* image, const std::string& select) {
    int index = 0, match = -1;
    auto add = [&](const std::string& name, const CLightSetting* setting, bool owns) {
        m_list.AddItem(new SLightSettingsListData(name, setting, owns));
        if (name == select) match = index;
        ++index;
    };
    ITileHost* host = GetTileHost();
    if (host != nullptr) {
        // The application's lists: Default, then the image's modality (code 0
        // is the Default list again).
        const int modality = image != nullptr ? image->GetModality() : 0;
        // For modality 0 the default list goes in twice: with three presets, one at index 1
        // appears again at index 4, and a match on its name returns 4. Each entry owns a copy, so
        // it does not depend on the host's list staying unchanged.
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

// A negative index clears the selection. Any other has to be below the list's length, since the
// steps are not checked against the end.
void CLightSettingsManager::SelectIndex(int index) {
    if (index < 0) {
        m_list.ClearSelection();
        return;
    }
    STQListItemPtr at(&m_list, STQListItemPtr::At::First);
    for (int i = 0; i < index; ++i) at.MoveNext(false);
    m_list.Select(at);
}

// Selects the first entry of that name and, when a tile with a panel is current, also applies the
// setting to that panel. An unknown name clears the selection and leaves the image as it is.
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
    if (tile == nullptr) {
        // The list of a plug-in cell's image: the choice shows as selected
        // (the selection's command reaches the plug-in).
        if (m_host.GetPresetImage() != nullptr) SelectIndex(found);
        return;
    }
    SelectIndex(found);
    if (CImagePanel* panel = tile->GetPanel()) m_host.UseLightSetting(*panel, name);
}

void CLightSettingsManager::RebuildList(const std::string& name) {
    CTileImg* tile = CurrentTile();
    if (tile == nullptr) return;
    SInputData<STQListItemPtr>& selection = m_list.Selection();
    // The hold spans emptying, refilling and selecting, so listeners are not shown a list without
    // its selection; the single Notify afterwards reports the outcome.
    selection.SetHold(true);
    m_list.RemoveAll(false);
    AppendSettings(tile->GetImage(), "");
    SelectSetting(name);
    selection.SetHold(false);
    selection.Notify(this);
}

namespace {

// The inputs clamp what they are given; the range follows the image's
// values, but a window wider than the image's values (a stored preset, a
// drag) is still the tile's window: the range grows to show it as it is.
void ShowValue(SNumericInputData* data, double value, IInputDataHolderCallback* writer) {
    if (data == nullptr) return;
    // The range is widened before the value is set, or the input would clamp it: with a range of 0
    // to 4095, a window of 5000 makes it 0 to 5000. NaN skips this step.
    if (std::isfinite(value) && (value < data->Minimum() || value > data->Maximum()))
        data->SetRange(std::min(value, data->Minimum()), std::max(value, data->Maximum()), writer);
    data->SetValue(value, writer);
}

}  // namespace

void CLightSettingsManager::SetWindowValue(double width) { ShowValue(m_pWindow, width, this); }

void CLightSettingsManager::SetLevelValue(double level) { ShowValue(m_pLevel, level, this); }

void CLightSettingsManager::ClearSelection() { m_list.ClearSelection(); }

// For image values from -1024 to 3071 the window gets 0 to 4095 and the level -1024 to 3071.
// Limits that are not finite or are reversed leave both ranges alone. This also undoes any
// widening by ShowValue.
void CLightSettingsManager::SetRanges(const CTileImg& tile) {
    const CDcvImage* image = tile.GetImage();
    if (image != nullptr && m_pWindow != nullptr && m_pLevel != nullptr) {
        const double low = image->GetModalityMinimum(), high = image->GetModalityMaximum();
        if (std::isfinite(low) && std::isfinite(high) && high >= low) {
            m_pWindow->SetRange(0.0, high - low, this);
            m_pLevel->SetRange(low, high, this);
        }
    }
}

void CLightSettingsManager::ShowRangesAndLight(const CTileImg& tile) {
    // Ranges come first, because the values set below may have to widen them again. A curve has no
    // single width and centre, so both inputs go blank.
    SetRanges(tile);
    const CLightSetting& light = tile.GetLight();
    const bool curve = light.GetCurve() != nullptr;
    SetWindowValue(curve ? kNoValue : light.width);
    SetLevelValue(curve ? kNoValue : light.centre);
}

void CLightSettingsManager::OnTileChanged() {
    // The pop-up shows the distribution of the tile it opened for: another
    // tile's values over it would be stale.
    if (m_popup != nullptr) ClosePopup();
    CTileImg* tile = CurrentTile();
    SInputData<STQListItemPtr>& selection = m_list.Selection();
    if (tile == nullptr) {
        ClearSelection();
        SetWindowValue(kNoValue);
        SetLevelValue(kNoValue);
        m_list.RemoveAll(true);
        // A plug-in cell may name the image whose presets the list offers;
        // none is selected, the plug-in keeps its own window.
        if (CDcvImage* image = m_host.GetPresetImage()) {
            selection.SetHold(true);
            AppendSettings(image, "");
            m_list.ClearSelection();
            selection.SetHold(false);
            selection.Notify(this);
        }
        // -1 tells the host that there is no tile to take the state from; a tile without a panel
        // gives 0 further down.
        m_host.SetUnifyWindowLevelState(-1);
        return;
    }
    // Range and value of both inputs change several times below; the hold lets them report once,
    // when all of it is consistent.
    for (SNumericInputData* data : {m_pWindow, m_pLevel})
        if (data != nullptr) data->SetHold(true);
    ShowRangesAndLight(*tile);
    m_list.RemoveAll(false);
    selection.SetHold(true);
    // A later entry of the same name takes the selection from an earlier one.
    const int match = AppendSettings(tile->GetImage(), tile->GetLight().name);
    SelectIndex(match);
    if (match >= 0) {
        const auto* entry = dynamic_cast<const SLightSettingsListData*>(m_list.SelectionRef().Item());
        // The listed setting chosen by name may carry a curve even where the tile's own light has
        // none, so the numbers are blanked here as well.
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
    // A change of the enabled state carries an extra bit in the id; without it the id matches the
    // same input.
    id &= ~kInputDataEnabledBit;
    if (m_pTileData != nullptr && id == m_pTileData->GetId()) {
        OnTileChanged();
    } else if (id == kSelectionId) {
        const std::string name = GetSelectedName();
        // Clearing the selection can arrive here too, and then there is no preset to apply, so no
        // command is sent.
        if (m_list.SelectionRef().IsValid() && m_list.SelectionRef().Item() != nullptr)
            m_host.RunCommand("SetWindowLevelToSelImage", name);
    } else if (m_pWindow != nullptr && id == m_pWindow->GetId()) {
        // A width typed by hand no longer matches the chosen preset, so the list stops showing
        // one. The same holds for the level.
        ClearSelection();
        m_host.RunCommand("SetWindowToSelImage", m_pWindow->Ref());
    } else if (m_pLevel != nullptr && id == m_pLevel->GetId()) {
        ClearSelection();
        m_host.RunCommand("SetLevelToSelImage", m_pLevel->Ref());
    } else if (m_pToggle != nullptr && id == m_pToggle->GetId()) {
        OnTogglePressed();
    }
}

void CLightSettingsManager::OnHistogramPopupDestroyed(CHistogramWindowLevel* popup) {
    // Closed by itself (right button, IDOK) or by the manager: either way
    // it is forgotten, so nothing touches it again.
    if (popup != m_popup) return;
    WatchClicks(false);
    m_popup = nullptr;
    m_anchor = nullptr;
}

void CLightSettingsManager::ClosePopup() {
    WatchClicks(false);
    // Close can come back through OnHistogramPopupDestroyed and clear m_popup, hence the local
    // copy; the assignments after it then merely repeat that.
    if (CHistogramWindowLevel* popup = m_popup) popup->Close();
    m_popup = nullptr;
    m_anchor = nullptr;
}

// At most one hook exists, and switching it off also forgets the button, so both calls can be
// repeated freely.
void CLightSettingsManager::WatchClicks(bool on) {
    if (!on) {
        if (m_clickHook) UnhookThreadMouse(m_clickHook);
        m_clickHook = 0;
        m_toggleButton = nullptr;
        return;
    }
    if (m_clickHook) return;
    m_clickHook = SetThreadMouseHook([this](UINT, HWND target, POINT) {
        const HWND popup = m_popup ? m_popup->GetSafeHwnd() : nullptr;
        if (!popup || target == popup || IsChild(popup, target)) return;
        // A click on the toggle button is left to the button's own command. If the hook closed the
        // pop-up first, that command would find none and open it again.
        if (target != nullptr && target == m_toggleButton) return;
        ClosePopup();
    });
}

void CLightSettingsManager::OnTogglePressed() {
    // The toolbar whose button issued the command; none from a shortcut or a menu.
    const auto* button = dynamic_cast<const CTQButton*>(LastClickedItem());
    ITQToolbar* candidate = button != nullptr ? button->GetToolbar() : nullptr;
    // A press on another toolbar's button closes the pop-up and goes on to open one there; a press
    // on the same toolbar only closes it. From a shortcut the candidate is null, so an open pop-up
    // closes and nothing opens.
    if (m_popup != nullptr && m_anchor != candidate) ClosePopup();
    if (m_popup != nullptr) {
        ClosePopup();
        return;
    }
    if (candidate == nullptr || candidate->GetWnd() == nullptr) return;
    RECT bar{};
    if (!GetWindowRect(candidate->GetWnd(), &bar)) return;
    auto* popup = new CHistogramWindowLevel(this);
    if (CTileImg* tile = CurrentTile()) {
        for (SNumericInputData* data : {m_pWindow, m_pLevel})
            if (data != nullptr) data->SetHold(true);
        SetRanges(*tile);
        if (const CDcvImage* image = tile->GetImage()) {
            const int count = std::min(image->GetBestWindowCount(), CDcvImage::kBestWindowCount);
            for (int i = 0; i < count; ++i) {
                const CLightSetting& best = image->GetBestWindow(i);
                if (!std::isfinite(best.width) || !std::isfinite(best.centre)) continue;
                // Converting a double outside the int32 range is undefined in C++, so the value is
                // clamped first; the cast then cuts the fraction, 350.7 becoming 350. The third
                // number falls with the rank, 1.0, 0.95, 0.9 and so on, and a skipped window still
                // uses up its rank.
                popup->AddHistory({static_cast<int32_t>(std::clamp(best.width, -2147483648.0, 2147483647.0)),
                                   static_cast<int32_t>(std::clamp(best.centre, -2147483648.0, 2147483647.0)),
                                   1.0f - 0.05f * static_cast<float>(i)});
            }
        }
        popup->MarkHistogramForRedraw();
        for (SNumericInputData* data : {m_pWindow, m_pLevel})
            if (data != nullptr) {
                data->SetHold(false);
                data->Notify(this);
            }
    }
    IToolbarMetrics* metrics = candidate->GetMetrics();
    ITQToolbarContainer* container = candidate->GetContainer();
    // The colour is asked for at the toolbar's lower edge, where the pop-up joins it; without a
    // container it is black.
    const gfx::Color fill = container != nullptr
                                ? container->GetBackgroundColor(gfx::Color(0xFF, 0, 0, 0), POINT{0, candidate->GetHeight()})
                                : gfx::Color(0xFF, 0, 0, 0);
    // Captures the metrics pointer itself, so the function must not be called after the metrics
    // are gone. Without metrics two fixed colours stand in.
    auto colours = [metrics](int entry) -> COLORREF {
        if (metrics == nullptr) return entry == kToolbarHotColor ? RGB(224, 43, 48) : RGB(216, 216, 216);
        const gfx::Color c = KitColor(*metrics, entry);
        return RGB(c.R(), c.G(), c.B());
    };
    // Set before Open, so that calls back into the manager while the window is being made already
    // find the pop-up. The button below cannot be null, since a toolbar was only obtained through
    // it.
    m_anchor = candidate;
    m_popup = popup;
    const HWND parent = button->GetSafeHwnd();
    if (!popup->Open(parent, POINT{bar.left, bar.bottom}, RGB(fill.R(), fill.G(), fill.B()), bar.right - bar.left,
                     m_pToggle, m_pWindow, m_pLevel, colours)) {
        // No window: nothing will destroy it but this.
        m_popup = nullptr;
        m_anchor = nullptr;
        // Detached before the delete, so the pop-up's end is not reported to the manager.
        popup->DetachOwner();
        delete popup;
        return;
    }
    // The hook is set only for a window that did open. WatchClicks(false) clears the button
    // together with the hook, so it is stored again for every opening.
    WatchClicks(true);
    m_toggleButton = parent;
}
