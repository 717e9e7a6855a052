/*
 * Ties the current image tile to the toolbar's window/level and enhancement controls. Construction
 * looks up the command items, connects the enhancement manager, then gives two built-in commands
 * their bodies and two drop lists their contents; destruction takes these back. SetCurrentTile is
 * the way in for tile changes, and the light and enhancement parts follow the tile data it sets.
 * Items or commands that are not found are skipped, so the object also works with a partial
 * command set.
 */
#include "app/program/ViewerInputs.h"

#include <cmath>
#include <functional>

#include "commands/BuiltInCommands.h"
#include "commands/CommandItems.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/ImageCommands.h"
#include "commands/SystemItem.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

// Item of the "ShowImageEnhancementWindow" state.
constexpr int32_t kEnhancementWindowItem = 1403;
// The Window/Level toolbar's preset lists: window/level settings and image
// enhancement presets.
constexpr int32_t kLightPresetList = 1249, kEnhancementPresetList = 1573;

SCommandDropListItem* DropList(CCommandManager* items, int32_t id) {
    return items ? dynamic_cast<SCommandDropListItem*>(items->FindItem(id)) : nullptr;
}

// The pointer leads into the item itself, so it is valid only as long as the item is. Null stands
// for a missing item or one of another type.
SNumericInputData* ValueOf(CCommandManager* items, int32_t id) {
    auto* item = items ? dynamic_cast<SCommandValueItem*>(items->FindItem(id)) : nullptr;
    return item ? &item->m_value : nullptr;
}

template <class T>
const T* Argument(Corvane::ICommandData* data) {
    // The type must match exactly: a number sent as a double is not found when an int32_t is asked
    // for, and counts as no argument.
    auto* typed = dynamic_cast<Corvane::CCD_Data<T>*>(data);
    return typed ? &typed->value : nullptr;
}

// A window/level step reaches every tile of the panel when the panel gives
// all its images one window, else the tile alone; each redraws.
void ForEachLightTarget(CTileImg& tile, const std::function<void(CTileImg&)>& apply) {
    // A tile without a panel is handled alone, as is one whose panel does not unify its windows.
    CImagePanel* panel = tile.GetPanel();
    if (!panel || !panel->m_bUnifyWindowLevel) {
        apply(tile);
        return;
    }
    for (CTileImg* each : panel->GetTiles()) apply(*each);
}

}  // namespace

CViewerInputs::CViewerInputs(ITQCom& commands, CCommandManager* items, IIPGeneratorStore* store)
    : m_commands(commands), m_items(items), m_window(ValueOf(items, CLightSettingsManager::kWindowId)),
      m_level(ValueOf(items, CLightSettingsManager::kLevelId)), m_enhancement(store) {
    m_lights.BindInputs();
    // The state has to be found before Connect, which receives it, and before the command bodies
    // that read it can run.
    CTQSystemItem* shown = items ? items->GetVariable(kEnhancementWindowItem) : nullptr;
    m_enhancementShown = shown ? shown->GetOwnData() : nullptr;
    m_enhancement.Connect(&m_processingTile, m_enhancementShown, &m_popups,
                          [this](const std::string& command, const std::string& text) { RunCommand(command, text); });
    m_enhancement.RefreshPresetList();
    InstallBodies(true);
    BindPresetLists(true);
}

// The command bodies capture this object and the drop lists point into it, so both are released
// before the members go. Clearing the tile comes last and lets go of it in both tile values.
CViewerInputs::~CViewerInputs() {
    BindPresetLists(false);
    InstallBodies(false);
    SetCurrentTile(nullptr);
}

void CViewerInputs::BindPresetLists(bool on) {
    const std::pair<int32_t, CTQListDataContainer*> lists[] = {{kLightPresetList, &m_lights.GetListData()},
                                                               {kEnhancementPresetList, &m_enhancement.GetListData()}};
    for (const auto& [id, list] : lists) {
        SCommandDropListItem* drop = DropList(m_items, id);
        if (!drop) continue;
        if (on) drop->m_list = list;
        else if (drop->m_list == list) drop->m_list = nullptr;
    }
}

void CViewerInputs::InstallBodies(bool on) {
    auto body = [this](const char* name, CBuiltInCommand::Body run) {
        // A command that is missing or is not a CBuiltInCommand is passed over, and its body is
        // simply dropped.
        if (auto* command = dynamic_cast<CBuiltInCommand*>(m_commands.BuiltIn(name)))
            command->SetBody(std::move(run));
    };
    if (!on) {
        body("SetImageEnhancement", nullptr);
        body("ShowImageEnhancementWindow", nullptr);
        return;
    }
    // 1 shows the tool window, 0 hides it, anything else toggles it.
    body("ShowImageEnhancementWindow", [this](Corvane::ICommandData* data) {
        const int32_t* asked = Argument<int32_t>(data);
        const int present = m_enhancementShown && m_enhancementShown->Get() == 1 ? 1 : 0;
        // With the window shown, present is 1: an argument of 7, or none at all, gives 1 - 1 = 0
        // and hides it, while an argument of 1 changes nothing.
        const int want = asked && (*asked == 0 || *asked == 1) ? *asked : 1 - present;
        if (want == present) return 0;
        const bool open = m_popups.IsPopupShown();
        if (want == 1 && !open)
            m_enhancement.ShowDialog();
        else if (want == 1 || open)
            m_enhancement.HideDialog();
        return 0;
    });
    body("SetImageEnhancement", [this](Corvane::ICommandData* data) {
        const std::string* text = Argument<std::string>(data);
        // Needs both a text and a current tile. The 1 returned below says the preset was passed
        // on, not that its name was known.
        if (!text || !CurrentTile()) return 0;
        m_enhancement.ApplyPresetByText(*text);
        return 1;
    });
}

void CViewerInputs::SetCurrentTile(CTileImg* tile) {
    // Paging keeps the tile but shows another image: the current tile's
    // followers hear of it as of a new tile.
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    // Has to be worked out before the members change. The same tile going from image A to image B
    // counts as paged and gets an extra Notify; a different tile relies on Set alone.
    const bool paged = tile && tile == m_tile.Ref() && image != m_tileImage;
    m_tileImage = image;
    m_tile.Set(tile);
    if (paged) m_tile.Notify();
    m_processingTile.Set(tile);
}

void CViewerInputs::ForgetTile(const CTileImg* tile) {
    // The tile is only compared, never used, and any tile but the current one is ignored.
    if (tile && tile == CurrentTile()) SetCurrentTile(nullptr);
}

void CViewerInputs::RunCommand(const std::string& name, const std::string& argument) {
    if (Corvane::ICommand* command = m_commands.BuiltIn(name)) command->Run(new Corvane::CCD_Data<std::string>(argument));
}

void CViewerInputs::RunCommand(const std::string& name, double argument) {
    // The argument travels as a double, so only a body that asks for a double finds it; the other
    // overload sends text.
    if (Corvane::ICommand* command = m_commands.BuiltIn(name)) command->Run(new Corvane::CCD_Data<double>(argument));
}

void CViewerInputs::UseLightSetting(CImagePanel& panel, const std::string& name) {
    // The current tile when it lies in the panel, else the panel's first shown one.
    CTileImg* tile = CurrentTile() && CurrentTile()->GetPanel() == &panel ? CurrentTile() : panel.GetFirstViewTile();
    if (!tile) return;
    ForEachLightTarget(*tile, [&](CTileImg& each) {
        int changed = 0;
        // Each tile passes its own invert and greyscale flags back in, so the preset does not
        // spread one tile's flags to the others. The changed count is required by the call but not
        // used here.
        each.SetLightPreset(name, each.m_bInvert, each.m_bGreyscale, changed, true);
    });
}

SInputData<int32_t>* CViewerInputs::GetToggleValueData() {
    // Null when there are no items or the toggle is missing or of another type, so callers must
    // check the result.
    auto* item = m_items ? dynamic_cast<SCommandItem*>(m_items->FindItem(static_cast<int32_t>(CLightSettingsManager::kToggleId))) : nullptr;
    return item ? item->m_value : nullptr;
}

void CViewerInputs::SetUnifyWindowLevelState(int state) {
    if (CTQSystemItem* unify = m_items ? m_items->GetVariable(kUnifyWindowLevelItem) : nullptr) unify->SetValue(state);
}
