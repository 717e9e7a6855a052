#pragma once
// The reading commands beside the image commands: the viewer-wide display
// switches kept in the command manager's variables (the pixel readouts,
// scout lines, BI-RADS, presentation-state overlays, the toolbar lock), the
// snapping of the active image to a border position of its view, the
// mammography snap progression and view progression, and copying the first tile's orientation,
// zoom, window and level, inversion or greyscale to its whole panel.
// Arguments are outside input (macros, partner texts, shortcuts, profiles)
// and are checked here; the panel work goes through IReadingCommandServices,
// which the program installs.

#include <cstdint>

class ITQCom;
class CCommandManager;

// What a copy from the first tile to the whole panel carries.
// kImageProcessing: the filter set of the first tile's processed copy, or
// none (every tile's processing is then cleared).
enum class ESeriesCopy { kOrientation, kZoom, kWindowLevel, kInvert, kGreyscale, kImageProcessing };

// The active tile's snap: its alignment position (kNoSnap when it has none
// yet) and fit region, and whether it shows a mammogram.
struct SActiveSnap {
    static constexpr int kNoSnap = 10;
    int position = kNoSnap;
    int region = 0;
    bool mammography = false;
};

class IReadingCommandServices {
public:
    virtual ~IReadingCommandServices() = default;
    // False when another viewer of a shared reading session keeps control
    // and the user did not take it over.
    virtual bool CheckCollaborationControl() = 0;
    // Every shown view draws again (a display switch changed).
    virtual void RepaintAllViews() = 0;
    // The scout overlay switch changed (after the repaint): the plug-ins
    // that draw their own scouts are told.
    virtual void ScoutOverlayChanged(bool on) { (void)on; }
    // The first view's tile of the active panel; false without one.
    virtual bool GetActiveSnap(SActiveSnap& snap) = 0;
    // The active panel (and its smart link) snaps to position 0-8 in fit
    // region 0-2. Region 2, the detected breast region, is found first when
    // the image has not done so; false when it has none.
    virtual bool SnapActivePanel(int position, int region) = 0;
    // The first tile's value goes to every tile of the active panel.
    virtual void CopyFirstTileToPanel(ESeriesCopy what) = 0;
    // The view progression of the active panel's first view (its smart
    // link follows): one view forward or back (starting it when off), a new
    // start, and its end with the display from before.
    virtual void StepViewProgression(bool forward) = 0;
    virtual void RestartViewProgression() = 0;
    virtual void EndViewProgression() = 0;
    // The first view's tile of the active panel: its inverted breast image
    // and its skin line (false without a tile). Only a change is asked for.
    virtual bool GetAnatomyInverted(bool& on) = 0;
    virtual void SetAnatomyInverted(bool on) = 0;
    virtual bool GetSkinLineShown(bool& shown) = 0;
    virtual void RequestSkinLine(bool show) = 0;
    // The pop-up of the nine snap positions at the mouse cursor.
    virtual void ShowSnapMatrix() = 0;
    // The first view's image's own marks: the other images' localizer lines
    // (false) or hash marks (true) drawn on it, false without an image; the
    // mark set on every image the active panel shows. Only a change is
    // asked for; the views draw again.
    virtual bool GetSelectedImageMark(bool hashMarks, bool& on) = 0;
    virtual void SetSelectedImageMark(bool hashMarks, bool on) = 0;
    // The report panel of the current study shows itself again (its
    // transcriber and radiologist views follow their switches).
    virtual void RefreshCurrentReportPanel() = 0;
    // The automatic localizer search of the current modality, asked on or off.
    virtual void SetAutoFindLocalizers(bool on) = 0;
    // The application's CAD display flags (the CAD mark classes every tile
    // draws: bits 7, 8 and 9), and new ones stored; false when they equal
    // the stored ones.
    virtual int GetCadDisplayFlags() = 0;
    virtual bool StoreCadDisplayFlags(int flags) = 0;
};

// Gives the commands of `registry` their bodies over `services` and the
// variables of `manager`, which must outlive the registry or be uninstalled
// with nullptr (the commands then run and return 0 again).
void InstallReadingCommands(ITQCom& registry, CCommandManager* manager, IReadingCommandServices* services);

// The next snap position of the progression (table kind 0: the four
// corners, 1: all nine positions), or one place back; a position outside
// 0-9 (none yet) starts at 7. -1 for a kind other than 0 and 1.
int NextSnapPosition(int kind, int position, bool backwards);
// The next of `count` states from `state` for the -2 (next) and -3
// (previous) arguments of the multi-state switches; other values unchanged.
int StepState(int argument, int state, int count);
// "SetShowPSOverlays": 0 hide, 1 show, 2 automatic, from the argument and
// the present state.
int PresentationOverlayState(int argument, int state);

// The items of "LocalizersShowOnSelImage" and "LocalizersShowHashOnSelImage"
// show the active image's own marks (off without an image); run when the
// active panel changes and after each of the two commands.
void ShowSelectedImageMarks(CCommandManager* manager, IReadingCommandServices& services);
inline constexpr int32_t kShowLocalizerOnSelectedItem = 1346, kShowHashMarksOnSelectedItem = 1347;

// The CAD display flags the three CAD part switches show: bit 7 the
// header, bit 8 the graphic, bit 9 the geometric marks (each item shows
// its command's bit).
int CadDisplayFlags(CCommandManager* manager);
// New CAD display flags: stored through the services; on a change the three
// items take their bits and every view draws again. False when nothing
// changed.
bool SetDisplayToggleFlags(CCommandManager* manager, IReadingCommandServices& services, int flags);
inline constexpr int kCadHeaderBit = 0x80, kCadGraphicBit = 0x100, kCadGeometricBit = 0x200;

// Variables of these commands' states (items and lists).
inline constexpr int32_t kScoutOverlayItem = 980, kBiRadsItem = 1513, kMousePositionItem = 1707,
                         kMousePositionLightItem = 1709, kPresentationOverlaysList = 1511, kToolbarLockItem = 1361,
                         kMammoCadItem = 966, kCadHeaderItem = 1598, kCadGeometricItem = 1600, kCadGraphicItem = 1602;
// "ShowAboutBox", which the program gives its body.
inline constexpr int32_t kCommandShowAboutBox = 1336;
// "ShowHelpContents", which the program gives its body.
inline constexpr int32_t kCommandShowHelpContents = 1337;
// Numbers of the commands given bodies here.
inline constexpr int32_t kCommandSetScoutOverlay = 980, kCommandSetEnableBiRads = 1513,
                         kCommandShowMousePosition = 1707, kCommandShowMousePositionLight = 1709,
                         kCommandSetShowPSOverlays = 984, kCommandSetToolbarLock = 1361, kCommandSetImageSnap = 1373,
                         kCommandSetAnatomySnap = 1374, kCommandSnapToBorder = 1316, kCommandSnapProgression = 1317,
                         kCommandApplyToSeriesOrientation = 1329, kCommandApplyToSeriesZoom = 1330,
                         kCommandApplyToSeriesWindowLevel = 1331, kCommandApplyToSeriesInvert = 1332,
                         kCommandApplyToSeriesGreyscale = 1333, kCommandSetMammoCAD = 966,
                         kCommandSetMammoCADShowHeader = 1598, kCommandSetMammoCADShowGraphic = 1600,
                         kCommandSetMammoCADShowGeometric = 1602, kCommandMammoProgressionNext = 1418,
                         kCommandMammoProgressionPrev = 1419, kCommandMammoProgressionExit = 1420,
                         kCommandMammoProgressionReset = 1421, kCommandSetInvertAnatomy = 1368,
                         kCommandSetSkinline = 1369, kCommandShowImageSnapMatrix = 1365,
                         kCommandShowAnatomySnapMatrix = 1366, kCommandApplyToSeriesImageProcessing = 1375,
                         kCommandSetTranscriber = 1219, kCommandSetRadiologist = 1512,
                         kCommandLocalizersAutoFind = 1345, kCommandLocalizersShowOnSelImage = 1346,
                         kCommandLocalizersShowHashOnSelImage = 1347;
// The switches the commands keep: the report panel's transcriber and
// radiologist views, the automatic localizer search.
inline constexpr int32_t kTranscriberItem = 1219, kRadiologistItem = 1512, kLocalizersAutoFindItem = 1345;
// The items of the snap pop-up, row by row (three rows of three).
inline constexpr int32_t kSnapMatrixItems[9] = {1296, 1289, 1290, 1295, 1297, 1291, 1294, 1293, 1292};
