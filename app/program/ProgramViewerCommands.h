#pragma once
// The program's side of the viewer commands: the active image panel of the
// panel host, the frames' grid collection for rolling priors, and the card
// frames of the shell for the report and information commands.

#include <functional>
#include <string>

#include "commands/ViewerCommands.h"

class CAppShell;
class CPluginContainer;
class CGridCollection;
class CImagePanel;
class CProgramPanelHost;
class ITileHost;

class CProgramViewerCommands final : public IViewerCommandServices {
public:
    CProgramViewerCommands(CProgramPanelHost& panels, const ITileHost& tiles, CGridCollection& collection)
        : m_panels(panels), m_tiles(tiles), m_collection(collection) {}

    // The shell whose card frames the report and information commands show
    // (null before the frames exist).
    std::function<CAppShell*()> shell;
    // The signed-in user's rights letters.
    std::function<std::string()> rights;
    // The application's refresh of the information panel.
    std::function<void()> refreshInfoPanel;
    // Tells the reader a text (a box over the active frame).
    std::function<void(const std::string& text, const std::string& caption)> tell;
    // The grid was changed by hand: it names no layout any more.
    std::function<void()> leaveLayout;
    // Command 33013: with the tags right the information frame turns over
    // (listing the active image first when it comes up); without it a shown
    // frame is hidden and the reader is told why it does not come.
    void ToggleInfoFrame();
    // The report window forward on the report study's tab, after the frame
    // is shown.
    std::function<void()> showReportWindow;
    // The report frame was hidden (a shared session's members follow).
    std::function<void()> reportFrameHidden;
    // A named preset goes to the active plug-in cell, when its cell is the
    // active one or no image panel is (false: none takes it).
    std::function<bool(const std::string& name)> pluginPreset;
    // That plug-in cell (null: none), whose image's presets the preset
    // keys then choose from and which applies the one chosen.
    std::function<CPluginContainer*()> pluginPresetCell;

    void StepImage(int32_t step) override;
    bool GetStackPosition(int& index, int& count) override;
    void ShowStackIndex(int index) override;
    void StartCine() override;
    void StopCine() override;
    void SetTileMode(int columns, int rows) override;
    bool GetZoomState(int& flags, double& scaleX, double& scaleY) override;
    void SetZoom(int flags, double zoomX, double zoomY) override;
    void ResetZoom() override;
    bool UsePreset(const std::string& name) override;
    bool UsePresetAt(int position) override;
    bool GetWindowLevel(double& window, double& level) override;
    void SetWindowLevel(double window, double level) override;
    bool GetMaximized(bool& inPage) override;
    void Maximize(bool inPage) override;
    void Restore() override;
    void RollPriors(int mode) override;
    void SetMouseToolMode(int mode) override;
    bool ShowReportFrame(bool show) override;
    void ShowInfoFrame() override;

private:
    CImagePanel* Active() const;
    // The signed-in user holds the tags right (U).
    bool MayListTags() const;
    // A hidden information frame's panel lists the active image before it shows.
    void RefreshHiddenInfoPanel(CAppShell& frames);
    // The reader asked for the tags without the right to see them.
    void TellNoTagsRight() const;

    CProgramPanelHost& m_panels;
    const ITileHost& m_tiles;
    CGridCollection& m_collection;
};
