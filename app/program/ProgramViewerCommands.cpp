#include "app/program/ProgramViewerCommands.h"

#include "app/shell/AppShell.h"
#include "app/program/ViewportHosts.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "dicom/DcvImage.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/api/QVPluginApi.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

// The right the archive grants with the letter U: the tags of an image.
constexpr char kTagsRight = 'U';

CImagePanel* CProgramViewerCommands::Active() const { return m_panels.GetActivePanel(); }

void CProgramViewerCommands::StepImage(int32_t step) {
    // Paging keys page the panel under the pointer, as they do when a view
    // takes them itself; elsewhere the active panel.
    POINT cursor{};
    CImagePanel* panel = GetCursorPos(&cursor) ? m_panels.PanelAtScreenPoint(cursor) : nullptr;
    if (!panel) panel = Active();
    if (!panel) return;
    panel->BeginScrollingMode();
    panel->ScrollRelative(step);
}

bool CProgramViewerCommands::GetStackPosition(int& index, int& count) {
    CImagePanel* panel = Active();
    if (!panel) return false;
    index = panel->m_nStackIndex;
    count = panel->GetTileCount();
    return true;
}

void CProgramViewerCommands::ShowStackIndex(int index) {
    if (CImagePanel* panel = Active()) panel->ScrollToImage(index, true, 0, false);
}

void CProgramViewerCommands::StartCine() {
    if (CImagePanel* panel = Active()) panel->StartCine();
}

void CProgramViewerCommands::StopCine() {
    if (CImagePanel* panel = Active()) panel->StopCine();
}

void CProgramViewerCommands::SetTileMode(int columns, int rows) {
    CImagePanel* panel = Active();
    // The active cell shows a plug-in's view: the layout is the plug-in's to apply.
    CPluginContainer* plugin = CPluginContainer::Active();
    CGridCell* cell = plugin ? plugin->GetGridCell() : nullptr;
    if (cell && (!panel || cell->IsActive())) {
        SPluginTileLayout layout;
        layout.rows = rows;
        layout.columns = columns;
        plugin->ForwardMessage(kPluginMsgNotify, kPluginNotifyTileLayout, reinterpret_cast<LPARAM>(&layout));
        return;
    }
    // A grid panel cut into other tiles: the grid no longer shows its named layout.
    if (panel && panel->ComputeHostKind() == 3 && leaveLayout) leaveLayout();
    // The new views show the images from the present stack index on.
    if (panel && panel->SetTileMode(columns, rows, 0, true, true)) panel->InvalidatePanel();
}

bool CProgramViewerCommands::GetZoomState(int& flags, double& scaleX, double& scaleY) {
    const CImagePanel* panel = Active();
    const CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
    if (!tile) return false;
    flags = tile->m_nZoomFlags;
    scaleX = tile->m_dDisplayFactorX;
    scaleY = tile->m_dDisplayFactorY;
    return true;
}

void CProgramViewerCommands::SetZoom(int flags, double zoomX, double zoomY) {
    if (CImagePanel* panel = Active()) panel->SetImgZoomFactor(flags, zoomX, zoomY);
}

void CProgramViewerCommands::ResetZoom() {
    if (CImagePanel* panel = Active()) panel->ResetImgZoomFactor();
}

bool CProgramViewerCommands::UsePreset(const std::string& name) {
    // The active plug-in cell takes it when it names an image of presets.
    if (pluginPreset && pluginPreset(name)) return true;
    CImagePanel* panel = Active();
    return panel && panel->UseSelectedLightSetting(name);
}

bool CProgramViewerCommands::UsePresetAt(int position) {
    if (position < 1) return false;
    // The active plug-in cell that names an image takes the key: the
    // presets of the image it names now, applied in its view.
    CPluginContainer* cell = pluginPresetCell ? pluginPresetCell() : nullptr;
    CDcvImage* pluginImage = cell ? cell->PresetImage() : nullptr;
    CImagePanel* panel = pluginImage ? nullptr : Active();
    const CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
    const CDcvImage* image = pluginImage ? pluginImage : tile ? tile->GetImage() : nullptr;
    if (!image) return false;
    std::vector<STilePreset> presets = m_tiles.GetPresets(image->GetDisplayModality());
    if (presets.empty()) presets = m_tiles.GetPresets(ITileHost::kDefaultPresets);
    const size_t index = size_t(position - 1);
    if (index >= presets.size()) return false;
    if (pluginImage) return cell->ApplyPreset(*pluginImage, presets[index].setting);
    return panel->UseSelectedLightSetting(presets[index].setting.name);
}

bool CProgramViewerCommands::GetWindowLevel(double& window, double& level) {
    const CImagePanel* panel = Active();
    const CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
    if (!tile) return false;
    window = tile->GetLight().width;
    level = tile->GetLight().centre;
    return true;
}

void CProgramViewerCommands::SetWindowLevel(double window, double level) {
    // A user step: recorded, so that linked cells and peers follow.
    if (CImagePanel* panel = Active()) panel->UseLightWindowLevel(window, level, true, true, true);
}

bool CProgramViewerCommands::GetMaximized(bool& inPage) {
    const CImagePanel* panel = Active();
    if (!panel) return false;
    inPage = panel->IsMaximizedInPage();
    return panel->IsPanelMaximized();
}

void CProgramViewerCommands::Maximize(bool inPage) {
    if (CImagePanel* panel = Active()) panel->Maximize(inPage, nullptr);
}

void CProgramViewerCommands::Restore() {
    if (CImagePanel* panel = Active()) panel->Restore();
}

void CProgramViewerCommands::RollPriors(int mode) { m_collection.RollPriors(mode, m_panels.IsCyclicStack()); }

void CProgramViewerCommands::SetMouseToolMode(int mode) { m_panels.SetMouseToolMode(mode); }

bool CProgramViewerCommands::ShowReportFrame(bool show) {
    CAppShell* frames = shell ? shell() : nullptr;
    if (!frames) return false;
    CPanelFrames& panels = frames->Panels();
    // The frame that holds the current study's report panel; the report
    // frame itself before any study has one.
    const bool shown =
        show && panels.ReportPanels().ShowCardFrameOfPanel(panels.ReportPanels().FindCurrentReportPanel(), true);
    if (!shown) {
        if (!panels.Report().hwnd) return false;
        panels.ShowFrame(panels.Report(), show);
    }
    if (show && showReportWindow) showReportWindow();
    if (!show && reportFrameHidden) reportFrameHidden();
    return true;
}

bool CProgramViewerCommands::MayListTags() const { return rights && rights().find(kTagsRight) != std::string::npos; }

void CProgramViewerCommands::RefreshHiddenInfoPanel(CAppShell& frames) {
    const HWND info = frames.Panels().Info().hwnd;
    if (info && !IsWindowVisible(info) && refreshInfoPanel) refreshInfoPanel();
}

void CProgramViewerCommands::TellNoTagsRight() const {
    // Without this the command would do nothing at all, which reads as a
    // broken menu item.
    if (tell)
        tell("DICOM info lists an image's DICOM tags, which needs the right to view them (U). "
             "Your account on the archive does not have it; ask your administrator.",
             "DICOM info");
}

void CProgramViewerCommands::ShowInfoFrame() {
    CAppShell* frames = shell ? shell() : nullptr;
    if (!frames) return;
    const bool allowed = MayListTags();
    if (allowed) RefreshHiddenInfoPanel(*frames);
    frames->Panels().ShowFrame(frames->Panels().Info(), allowed);
    if (!allowed) TellNoTagsRight();
}

void CProgramViewerCommands::ToggleInfoFrame() {
    CAppShell* frames = shell ? shell() : nullptr;
    if (!frames) return;
    CPanelFrames& panels = frames->Panels();
    if (!MayListTags()) {
        panels.ShowFrame(panels.Info(), false);
        TellNoTagsRight();
        return;
    }
    RefreshHiddenInfoPanel(*frames);
    panels.ToggleInfoFrame();
}
