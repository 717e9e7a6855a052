#pragma once
// The built-in commands that act on the active image panel and its frames:
// paging and cine, tile modes, zooms, window/level presets and values,
// inversion, maximising a panel in its page or over its monitor, rolling
// priors, and the report and information frames. The commands decide the
// value logic (argument records, the on/off/toggle rule, zoom-flag merging,
// stepping without wrap-around); the application does the work through the
// services below, each of which does nothing without an active panel.

#include <cstdint>
#include <functional>
#include <string>

class ITQCom;

class IViewerCommandServices {
public:
    virtual ~IViewerCommandServices() = default;

    // --- Stack and cine of the active panel ---
    // A relative step, or one of the symbolic first/last/page/row steps;
    // wraps around when the stack is cyclic.
    virtual void StepImage(int32_t step) = 0;
    // The current stack index and the image count; false without a panel.
    virtual bool GetStackPosition(int& index, int& count) = 0;
    virtual void ShowStackIndex(int index) = 0;
    virtual void StartCine() = 0;
    virtual void StopCine() = 0;

    // --- Tiles and zoom ---
    virtual void SetTileMode(int columns, int rows) = 0;
    // The first view's tile: its zoom-mode flags and present display scale.
    virtual bool GetZoomState(int& flags, double& scaleX, double& scaleY) = 0;
    // Every tile of the panel takes the flags and factors.
    virtual void SetZoom(int flags, double zoomX, double zoomY) = 0;
    // Every tile back to the default zoom of its modality.
    virtual void ResetZoom() = 0;

    // --- Window and level of the active panel ---
    // Every tile takes the named preset (the image's own, else the
    // modality's, else the general list); false when the first tile knows no
    // preset of that name.
    virtual bool UsePreset(const std::string& name) = 0;
    // The preset at `position` (from 1) of the list of the first tile's
    // modality, else of the general list; false when there is none.
    virtual bool UsePresetAt(int position) = 0;
    // The first view's tile's window and level; false without one.
    virtual bool GetWindowLevel(double& window, double& level) = 0;
    virtual void SetWindowLevel(double window, double level) = 0;

    // --- The panel's place ---
    // Whether the panel is maximised, and whether inside its page.
    virtual bool GetMaximized(bool& inPage) = 0;
    // In its page on one view, or carried over its whole monitor.
    virtual void Maximize(bool inPage) = 0;
    virtual void Restore() = 0;
    virtual void RollPriors(int mode) = 0;
    // What a left drag on a tile does (0 the default, 7 a window/level region).
    virtual void SetMouseToolMode(int mode) = 0;

    // --- Frames ---
    // The report frame of the current study: shown and brought forward, or
    // hidden; false when there is none.
    virtual bool ShowReportFrame(bool show) = 0;
    // The information frame, shown when the user may see tags, else hidden.
    virtual void ShowInfoFrame() = 0;
};

namespace Corvane {
class ICommandData;
}

// Gives the built-in command `id` of `registry` its body (null: it runs and
// returns 0 again); every installer of command bodies goes through here.
void SetCommandBody(ITQCom& registry, int32_t id, std::function<int(Corvane::ICommandData*)> body);
// The value of an int argument record; false without one.
bool IntArgument(Corvane::ICommandData* data, int32_t& value);

// Gives the commands of `registry` their bodies over `services`, which must
// outlive the registry or be uninstalled with nullptr (the commands then run
// and return 0 again).
void InstallViewerCommands(ITQCom& registry, IViewerCommandServices* services);

// Registers "WindowLevelPreset1" to "WindowLevelPreset9", which a key runs
// for the presets of the active image's modality in their stored order.
void RegisterPresetCommands(ITQCom& registry);
// "MonitorCalibration" and "ImageCalibration", behind the items of the
// calibration menu; the program gives them their bodies.
inline constexpr int32_t kCommandMonitorCalibration = 1341, kCommandImageCalibration = 1342;
void RegisterCalibrationCommands(ITQCom& registry);
// The Extensions menu's own items; the program gives them their bodies:
// "UpdatePlugins" ("Update plugins...") asks the archive for its plug-in
// list, "DeletePostprocessingWindow" has the plug-in of the active cell
// close its window there.
inline constexpr int32_t kCommandUpdatePlugins = 1335, kCommandDeletePluginWindow = 3720;
void RegisterPluginCommands(ITQCom& registry);
inline constexpr int32_t kCommandFirstPreset = 43101, kPresetCommandCount = 9;

// The on/off/toggle rule of the switch arguments: 0 off, 1 on, any other
// value the opposite of `present`.
bool SwitchRule(int32_t argument, bool present);
// The zoom-mode flags that an "AddZoomMode" argument leaves: 0 returns to
// fitting; bits 0-1 are added, an alignment (bit 2) brings its position
// (bits 3-6), a fit region (bits 7-10) replaces the present one.
int MergeZoomMode(int flags, int mode);

// Numbers of the commands given bodies here.
inline constexpr int32_t kCommandCinePlay = 942, kCommandCineStop = 960, kCommandCineNext = 954,
                         kCommandCinePrev = 955, kCommandStepImage = 42712, kCommandSetTileMode = 1267,
                         kCommandSetZoom = 1279, kCommandSetZoomMode = 1287, kCommandAddZoomMode = 1300,
                         kCommandFitToWindow = 1241, kCommandResetImageSize = 1243, kCommandResetImageWL = 1246,
                         kCommandInvertGrayscale = 1247, kCommandGrayscaleColor = 1248,
                         kCommandSetWindowLevelToSelImage = 1560, kCommandSetLevelToSelImage = 1561,
                         kCommandSetWindowToSelImage = 1562, kCommandSetFullscreen = 1338,
                         kCommandSetFullpage = 1376, kCommandRollPriors = 1308, kCommandSetAppMode = 1383,
                         kCommandShowReport = 985,
                         kCommandHideReport = 3393, kCommandShowInfoPanel = 1252;
