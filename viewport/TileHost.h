#pragma once
// What a tile needs of the subsystems above the viewport: the application's
// settings and state (monitors, presets, the active tile, shared light
// characteristics, the redraw batch), and of the tile's own companions that
// later parts of the viewport supply (the annotation set and the view
// window; the corner-text layout is the renderer's ITileTextLayout). Each is a small interface with a test double.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/ImageRenderGroup.h"
#include "dicom/LightSetting.h"
#include "imaging/ImageProcessingManager.h"
#include "imaging/LightCharacteristic.h"
#include "imaging/RenderState.h"
#include "platform/Gdi.h"
#include "platform/Types.h"

class CPSData;
class CDcvStudy;
class CScheduler;
class CTileImg;
class IPSFigure;
struct SOffscreenBitmap;
class IOverlayIconView;
class CStackRuler;
class ISpineLabel;
namespace gfx {
class CGraphics;
}

// What the status icons of a tile show, as the subsystems above the
// viewport know it (study list, series geometry, report, presentation
// states, smart link).
struct STileStatus {
    int studyListKind = 0;      // 0 none ("un"), 1 "c", 2 "u", 3 "p"
    int studyListPosition = 0;  // 1-based
    bool hasStudyColour = false;
    COLORREF studyColour = 0;
    bool lossy = false;
    bool linkOffset = false;
    bool seriesOffset = false;
    bool frameOfReferenceOffset = false;
    bool presentationStates = false;
    int modifiedState = 0;
    bool smartLink = false;
    int linkNumber = 0;
    bool mirrorLink = false;
    bool linkBusy = false;
};

// The mouse position box: the "ShowMousePosition" and
// "ShowMousePositionLight" switches (the latter also in probe mode) and the
// settings it is drawn with.
struct SMouseBoxSettings {
    bool showPosition = false;
    bool showLight = false;
    int unit = 1;  // 1 millimetres, 2 pixels, other values relative
    COLORREF text = RGB(255, 255, 255);
    COLORREF background = RGB(0, 0, 0);
    COLORREF defaultMarker = RGB(128, 128, 128);
    int precision = 0;  // decimals of the series' display
};

// One monitor of the application's monitor list, as far as tiles read it.
struct STileMonitor {
    bool calibrated = false;
    // Millimetres per screen pixel, horizontally and vertically.
    double pitchX = 0.0;
    double pitchY = 0.0;
    // The two options that ask for 8-bit grey output and the one that vetoes it.
    bool greyOutput = false;
    bool greyOutputAlt = false;
    bool greyOutputVeto = false;
};

// One calibration ruler of a tile: its segment in image pixels, the length
// the user stated for it in millimetres and the number it shows.
struct SCalibrationRuler {
    POINT from{};
    POINT to{};
    double length = 0.0;
    int number = 0;
};

// What the image calibration dialog shows and gives back, in millimetres
// per pixel: the DICOM spacing, the kept manual values (without and with
// the 1:1 aspect ratio), the choices and the two texts.
struct SImageCalibrationValues {
    double dicomX = 0.0, dicomY = 0.0;
    double keptX = 0.0, keptY = 0.0, single = 0.0;
    int useSingle = 0;      // "Use 1:1 aspect ratio"
    int applyTo = 0;        // 0 image, 1 series, 2 study, 3 image stack
    int overrideExisting = 0;
    int source = -1;        // 0 don't calibrate, 1 DICOM, 2 manual
    std::string info;       // what the image has and how many rulers
    std::string detail;     // its values and the rulers' fit
};

// One preset of the application's per-modality preset lists.
struct STilePreset {
    CLightSetting setting;
    bool hidden = false;
};

class ITileHost {
public:
    // "Settings/ZoomFit" as the default zoom-mode flags, "Settings/Stretch",
    // and "Settings/DefaultSnapZoomFactor" as stored (not yet checked).
    virtual int GetDefaultZoomMode() const = 0;
    virtual int GetDefaultStretchMode() const = 0;
    virtual double GetDefaultSnapZoomFactor() const = 0;
    // "Settings/ProgressionOverlapped": the overlap of a view progression's
    // neighbouring views in percent, as stored (not yet checked).
    virtual int GetProgressionOverlap() const { return 10; }
    // "Settings/StackRuler" of a modality (-1: the general value): 0 none,
    // 1 left, 7 right, 14 on the side the overlay mirror leaves free.
    virtual int GetStackRulerSetting(int modality) const {
        (void)modality;
        return 0;
    }
    // The record of the monitor at `index`; false when there is none.
    virtual bool GetMonitor(int index, STileMonitor& monitor) const = 0;
    // The preset list of a modality code; kDefaultPresets for the Default list.
    static constexpr int kDefaultPresets = -1;
    virtual std::vector<STilePreset> GetPresets(int modality) const = 0;
    // The tile whose values the toolbars show (the current window/level tile).
    virtual bool IsActiveTile(const CTileImg* tile) const = 0;
    // The active tile's window or level changed (the light-settings manager
    // updates the toolbar inputs).
    virtual void OnActiveWindowChanged(double window) = 0;
    virtual void OnActiveLevelChanged(double level) = 0;
    // Shared light characteristics: one counted reference for the caller.
    virtual CLightCharacteristic* AcquireLightCharacteristic(const CLightCharacteristic::SValues& values) = 0;
    virtual void ReleaseLightCharacteristic(CLightCharacteristic* characteristic) = 0;
    // The redraw batch: raised before a user step, lowered after it; the
    // last lowering redraws every frame.
    virtual void BeginBatchUpdate() = 0;
    virtual void EndBatchUpdate() = 0;
    // A redraw batch runs and repaints the window's frame at its end.
    virtual bool IsWindowInBatchUpdate(HWND window) const {
        (void)window;
        return false;
    }
    // Every main frame's toolbar shows the active tile's values again.
    virtual void RefreshToolbars() = 0;
    // Prepared buffers: the image scheduler (id 12) that renders them (null:
    // none are prepared), and the states that hold requests back.
    virtual CScheduler* GetImageScheduler() { return nullptr; }
    virtual bool IsPaintSuspended() const { return false; }
    // The launch option "DontUseBackDIB".
    virtual bool IsBackDIBDisabled() const { return false; }
    // Set while the zoom drag runs: its steps are drawn live, no buffer is
    // prepared for a size that lasts one step.
    virtual bool IsZoomDragging() const { return false; }
    virtual void SetZoomDragging(bool on) { (void)on; }
    virtual bool IsDocumentSwitching() const { return false; }
    // Set while the application rebuilds what the grid shows (series
    // stacked, a new grid): buffers asked for meanwhile wait, at priority 0,
    // until the rebuild has ended and the scheduler is refreshed.
    virtual bool IsGridOperation() const { return false; }
    virtual void GetTileStatus(const CTileImg&, STileStatus&) const {}
    virtual SMouseBoxSettings GetMouseBoxSettings() const { return {}; }
    // The link mark's opacity (0-1) at a distance (mm) of the marked point
    // from the image's plane.
    virtual double GetLinkMarkOpacity(double distance) const {
        (void)distance;
        return 1.0;
    }
    // A message box with one of the program's strings (id and its text).
    virtual void ShowMessage(int stringId, const char* text) { (void)stringId, (void)text; }
    // The key of the image's study for the scheduler's per-study operations.
    virtual int GetStudyKey(const CTileImg*) const { return 0; }
    // The image-enhancement window of the tile opens, or closes when open.
    virtual void ToggleEnhancementWindow(CTileImg&) {}
    // A context menu at a point of the tile's view; the chosen id, 0 for none.
    virtual int32_t TrackContextMenu(CTileImg&, POINT, const std::vector<SContextMenuItem>&) { return 0; }
    // The pointer takes a cursor of the application's cursor table (a tool's,
    // a tracker's); an empty slot leaves the pointer as it is.
    virtual void ShowCursor(int slot) { (void)slot; }
    // The tile is going: whoever remembers it (the current tile) forgets it.
    virtual void OnTileDestroyed(const CTileImg* tile) { (void)tile; }
    // The image calibration dialog over the tile's frame, modal: its end
    // code (1 "Finish", 2 "Cancel", 3643 "Add or change calibration
    // rulers", 3644 "Clear"), the values changed by the user's choices.
    virtual int RunImageCalibrationDialog(CTileImg& tile, SImageCalibrationValues& values) {
        (void)tile, (void)values;
        return 2;
    }
    // --- the report's figures (key images stored as displayed) ---
    // A new stored figure of the tile's image filled from the tile (display
    // state and annotation lines), owned by the caller; null when none can
    // be made.
    virtual IPSFigure* MakeFigureFromTile(CTileImg& tile) {
        (void)tile;
        return nullptr;
    }
    // The report of the tile's study may not change now: the lock's message
    // was shown and the answer is true.
    virtual bool RefuseReportChange(CTileImg& tile) {
        (void)tile;
        return false;
    }
    // The attach tool on the tile: true when nothing may be attached now (no
    // study, or its report read from the server without the lock held
    // here); the lock's message was shown.
    virtual bool RefuseReportAttachment(CTileImg& tile) {
        (void)tile;
        return false;
    }
    // A question (string ids) with its do-not-ask key; true for yes.
    virtual bool AskYesNo(int textId, int captionId, const std::string& key) {
        (void)textId, (void)captionId, (void)key;
        return true;
    }
    // The figures of a study's report changed: the panels and thumbnails
    // that mark attached images show it.
    virtual void OnReportFiguresChanged(CDcvStudy* study) { (void)study; }
    // The report window comes forward (the report icon of a tile that no
    // longer shows its figure as stored).
    virtual void ShowReportWindow(CTileImg& tile) { (void)tile; }
    // The plug-in's window made again from its saved state (ID, state text,
    // extended state) in the grid cell of the tile's panel, the panel handed
    // over to it: the panel and the tile are gone when this returns true.
    // False when the panel is in no cell, no plug-ins are loaded or the
    // plug-in makes no window.
    virtual bool RestorePluginCell(CTileImg& tile, const std::string& pluginId, const std::string& state,
                                   const std::string& extended) {
        (void)tile, (void)pluginId, (void)state, (void)extended;
        return false;
    }
    // The plug-in that made the tile's image, when the plug-in list knows
    // it: its name for the plug-in icon. False for any other image.
    virtual bool GetImagePlugin(const CTileImg& tile, std::string& text) const {
        (void)tile, (void)text;
        return false;
    }
    // The plug-in that made the tile's image is asked to open it (its cell's
    // window first when the active plug-in cell is its own, then its global
    // window), after the click's handling; the tile, while it lives, hears
    // the answer through SetPluginIconState (2 taken, 3 not). Nothing for an
    // image that is no loaded plug-in's.
    virtual void OpenPluginImage(CTileImg& tile) { (void)tile; }
    // The tile's image, shown lossy with its download done, fetches its
    // pixels again at full quality; false when nothing started.
    virtual bool ReloadLossyImage(CTileImg& tile) {
        (void)tile;
        return false;
    }
    // The CAD mark classes shown where a tile follows the global choice
    // (0x80 summary, 0x100 finding marks, 0x200 outlines).
    virtual int GetCADMarkerMask() const { return 0x380; }
    // The session's "Show all PS overlays" default, which a panel's tiles
    // take when the panel looks for its CAD report (AutoApplyCAD).
    virtual bool GetShowAllPSOverlays() const { return false; }
    // The "SetMammoCAD" switch: the stack rulers mark the images with CAD
    // findings only while it is on.
    virtual bool IsMammoCadShown() const { return false; }
    // --- automatic presentation states (made as the user annotates) ---
    // "Settings/PresentationState/AutoPresentation": 0 none, 1 a state, 2
    // a report figure; whether the tool of an annotation kind makes them
    // ("Settings/PresentationState/AnnTool..."); and whether a state made so
    // is to be sent ("PS_Send", else "PS_SendAuto").
    struct SAutoPresentation {
        int mode = 0;
        bool toolOn = false;
        bool send = false;
    };
    virtual SAutoPresentation GetAutoPresentation(int annotationKind) const {
        (void)annotationKind;
        return {};
    }
    // A new presentation state of the study made here (not yet the
    // study's), owned by the caller; null when none can be made.
    virtual CPSData* NewPresentationState(CDcvStudy* study) {
        (void)study;
        return nullptr;
    }
    // A failed automatic binding, told once.
    virtual void ReportAutoPresentationFailure() {}

protected:
    ~ITileHost() = default;
};

// The host every tile uses; null gives built-in defaults and no application.
void SetTileHost(ITileHost* host);
ITileHost* GetTileHost();

// Light characteristics shared through the installed host, or the caller's
// own while no host is installed: one counted reference each, given back
// through ReleaseSharedLight (null is ignored).
CLightCharacteristic* AcquireSharedLight(const CLightCharacteristic::SValues& values);
void ReleaseSharedLight(CLightCharacteristic* light);
struct SSharedLightRelease {
    void operator()(CLightCharacteristic* light) const { ReleaseSharedLight(light); }
};
using SharedLightPtr = std::unique_ptr<CLightCharacteristic, SSharedLightRelease>;

// The redraw batch of one user step, on the installed host.
class CTileHostBatch {
public:
    CTileHostBatch() {
        if (ITileHost* host = GetTileHost()) host->BeginBatchUpdate();
    }
    ~CTileHostBatch() {
        if (ITileHost* host = GetTileHost()) host->EndBatchUpdate();
    }
    CTileHostBatch(const CTileHostBatch&) = delete;
    CTileHostBatch& operator=(const CTileHostBatch&) = delete;
};

// One group of a shown figure's objects as the tile decides whether it
// draws: kind 2 a presentation state's objects, kind 3 a CAD report's
// marks; the figure it came from (null: none told), whether it draws and,
// for CAD marks, the mark classes drawn.
struct SFigureGroupView {
    int kind = 0;
    const void* source = nullptr;
    bool visible = false;
    int cadMask = 0;
};

// The tile's annotation set, as far as the tile's geometry tells it.
class ITileAnnotations {
public:
    virtual ~ITileAnnotations() = default;
    virtual void SetPlacement(int orientation, double scaleX, double scaleY, POINT origin) = 0;
    virtual void SetDisplayedSize(SIZE size) = 0;
    // The mammography skin line, the group of kind 1 "MammoSkinLine": -1
    // while the set has none, else 1 shown and 0 hidden.
    virtual int GetSkinLineVisibility() const { return -1; }
    virtual void SetSkinLineVisible(bool visible) { (void)visible; }
    // Makes the group with one Bezier line per segment (image pixels) in the
    // skin-line colour; false when the set makes no such group.
    virtual bool MakeSkinLine(const std::vector<SQVSkinLinePatch>& segments, SIZE imageSize, int orientation,
                              bool visible) {
        (void)segments, (void)imageSize, (void)orientation, (void)visible;
        return false;
    }
    // The panel's annotation operations on one annotation of the set, by its
    // 0-based position (a position outside the set changes nothing). Each
    // redraws what it changed; the defaults do nothing.
    // A new annotation of `kind` at an image point; false when none was made.
    virtual bool CreateAnnotation(int kind, POINT point, int flag) {
        (void)kind, (void)point, (void)flag;
        return false;
    }
    virtual void SelectAnnotation(int64_t index, int handle, int flag) { (void)index, (void)handle, (void)flag; }
    virtual void SetAnnotationColor(int64_t index, int colour, int flag) { (void)index, (void)colour, (void)flag; }
    virtual void ToggleAnnotationIndex(int64_t index, int value) { (void)index, (void)value; }
    virtual void ToggleAnnotationValue(int64_t index, bool value) { (void)index, (void)value; }
    virtual void ToggleTickMarks(int64_t index, bool value) { (void)index, (void)value; }
    virtual void ToggleExternalAngle(int64_t index, bool value) { (void)index, (void)value; }
    // Rebuilds the annotation from its keyword text.
    virtual void UpdateAnnotation(int64_t index, const std::string& text) { (void)index, (void)text; }
    virtual void RemoveAnnotationAt(int64_t index, int flag) { (void)index, (void)flag; }
    // Every annotation but the calibration rulers, or only those.
    virtual void DeleteAnnotations(bool calibrationOnly) { (void)calibrationOnly; }
    // A stored figure's annotation lines shown in place of the set's
    // objects, read-only, as one group under the presentation state's label
    // (shown or hidden); empty lines leave the set empty.
    // `source` is the figure the lines came from (UpdateFigureGroups).
    virtual void ShowFigureAnnotations(const std::string& lines, const std::string& label, bool visible,
                                       const void* source = nullptr) {
        (void)lines, (void)label, (void)visible, (void)source;
    }
    // A CAD report's marks (a figure's lines) as their own read-only group
    // beside the rest, drawing the mark classes of `mask` (0x80 the summary,
    // 0x100 the finding marks, 0x200 the outlines); empty lines drop them.
    // The figure shows above do not touch this group.
    virtual void ShowCADAnnotations(const std::string& lines, const std::string& label, int mask,
                                    const void* source = nullptr) {
        (void)lines, (void)label, (void)mask, (void)source;
    }
    // One more state's figure of the image shown beside the first ("Show all
    // PS overlays"), read-only or not as the shown figure's objects are.
    virtual void AddFigureGroup(const std::string& lines, const std::string& label, bool visible,
                                const void* source = nullptr) {
        (void)lines, (void)label, (void)visible, (void)source;
    }
    // Every group of shown figures (kinds 2 and 3) handed to `decide`, which
    // may change whether it draws and its mark classes; true when any
    // group changed. Nothing is repainted here (the tile draws with it).
    virtual bool UpdateFigureGroups(const std::function<void(SFigureGroupView&)>& decide) {
        (void)decide;
        return false;
    }
    // Whether the shown states' objects refuse the mouse (locked) or may be
    // moved; CAD marks keep their own lock. It holds for later shows too.
    virtual void SetFigureAnnotationsLocked(bool locked) { (void)locked; }
    virtual bool AreFigureAnnotationsLocked() const { return true; }
    // The keyword lines of the groups of a kind: for kind 2 every object of
    // the shown states, for the others (1 the skin line, 3 a CAD report)
    // what the tile draws of them. Then those of the set's imported and its
    // own lists.
    virtual std::vector<std::string> GetGroupLines(int kind) const {
        (void)kind;
        return {};
    }
    virtual std::vector<std::string> GetListLines(bool own) const {
        (void)own;
        return {};
    }
    // The shown figure's group becomes the set's own, editable objects (a
    // tile bound to an automatic state keeps them as its own).
    virtual void MergeFigureGroups() {}
    // How many objects the set holds beside a shown figure's group.
    virtual int CountOwnAnnotations() const { return 0; }
    // A stored figure's annotation lines become the set's own objects,
    // editable (a report figure); empty lines leave the set empty.
    virtual void LoadFigureAnnotations(const std::string& lines) { (void)lines; }
    // The set's objects as keyword lines in the form a figure's compare.
    virtual std::string GetAnnotationText() { return {}; }
    // Measures again every annotation whose value depends on the image;
    // true when any was.
    virtual bool RecomputeMeasurements() { return false; }
    // Keeps the patient-orientation mode (GetPatientOrientation gives it).
    virtual void SetPatientOrientationMode(int mode) { (void)mode; }
    // The patient-orientation mode and letters the set shows (a figure
    // text's "patient_orientation" line).
    virtual void GetPatientOrientation(int& mode, std::string& row, std::string& column) const {
        mode = 0;
        row.clear(), column.clear();
    }
    // Drawing a new annotation of a kind with the mouse, at view points:
    // begin (false when the kind makes nothing), follow, and finish (0
    // kept; any other answer dropped it) or cancel.
    virtual bool BeginCreation(int kind, POINT view) {
        (void)kind, (void)view;
        return false;
    }
    virtual void DragCreation(POINT view) { (void)view; }
    virtual int FinishCreation() { return -1; }
    virtual void CancelCreation() {}
    // How many annotations "Delete all" would remove (calibration rulers
    // only, or every other kind), and the question it asks first (true:
    // go on).
    virtual int CountAnnotations(bool calibrationOnly) const {
        (void)calibrationOnly;
        return 0;
    }
    virtual bool ConfirmDeleteAll(bool calibrationOnly) {
        (void)calibrationOnly;
        return true;
    }
    // A creation waits for a further press (an angle's second arm): the
    // tool that drew the first part stays chosen.
    virtual bool IsCreationPending() const { return false; }
    // The pointer moved with no button held: a pending creation follows it
    // (an angle's waiting second arm runs from the vertex to the pointer).
    virtual void FollowPendingCreation(POINT view) { (void)view; }
    // The image moved or changed its size under the objects (a pan or zoom
    // drag ended): the view's tracker manager places them again where they
    // now lie, so that the mouse finds them there.
    virtual void UpdateTrackers() {}
    // The calibration rulers of the set, in their order.
    virtual std::vector<SCalibrationRuler> GetCalibrationRulers() const { return {}; }
    // The spine labels of the set; a new one at an image point (null: none
    // made); one taken away and deleted.
    virtual std::vector<ISpineLabel*> GetSpineLabels() const { return {}; }
    virtual ISpineLabel* AddSpineLabel(POINT image) {
        (void)image;
        return nullptr;
    }
    virtual void DeleteSpineLabel(ISpineLabel& label) { (void)label; }
    // The CAD report shown (ShowCADAnnotations) as its summary counts it:
    // calcification and density findings, and the report's source (1-4).
    // False while no report shows.
    virtual bool GetCadCounts(int& calcifications, int& densities, int& source) const {
        (void)calcifications, (void)densities, (void)source;
        return false;
    }
    // The glyph a source's findings of a kind (1 calcification, 2 density)
    // draw, centred on (x, y) and `diameter` across, for legends.
    virtual void DrawCadSymbol(gfx::CGraphics& g, int source, int kind, float x, float y, float diameter) const {
        (void)g, (void)source, (void)kind, (void)x, (void)y, (void)diameter;
    }
};

// The window that shows the tile.
class ITileViewWindow {
public:
    virtual void Invalidate() = 0;
    // The tile it shows is being destroyed: the view lets go of it.
    virtual void ForgetTile(CTileImg* tile) { (void)tile; }
    // Moves to the rectangle its panel gives it.
    virtual void UpdatePlacement() = 0;
    // Any thread: asks for a repaint on the user-interface thread (a worker
    // finished a prepared buffer).
    virtual void RequestRedraw() {}
    // Any thread: asks for the tile's StartWaitingProcessing on the
    // user-interface thread (pixels arrived while a run waited for them).
    virtual void RequestProcessingStart() {}
    // Any thread: called off the view's own thread, hands the image's change
    // bits to that thread (the tile's Notify runs there) and answers true;
    // on the view's thread it answers false and the caller goes on.
    virtual bool PostNotify(int bits) {
        (void)bits;
        return false;
    }
    // Any thread: hands corner-text lines that may have changed (bit n: text
    // line n) to the view's own thread, where the tile repaints them
    // (RepaintTextLines); false without a window to take them.
    virtual bool PostTextLines(int lines) {
        (void)lines;
        return false;
    }
    // Paints what is invalid now (view's thread).
    virtual void PaintNow() {}
    // The view as the icon strip draws in it; null: none.
    virtual IOverlayIconView* GetIconView() { return nullptr; }
    // The view's stack ruler, drawn with the tile's overlays; null: none.
    virtual CStackRuler* GetStackRuler() { return nullptr; }
    // The view's window/level region tool paints its region into a rendered
    // bitmap (outline false) or its outline on the bitmap's context.
    virtual void DrawRegionTool(CTileImg&, SOffscreenBitmap&, HDC, bool outline) { (void)outline; }
    // The tile's crop changed (`first`: it had none before): the view
    // shows its crop-region area and brings its window/level region up to
    // date.
    virtual void OnCropChanged(bool first) { (void)first; }
    // A window/level region on a view rectangle, replacing the view's own.
    virtual void StartRegionTool(const RECT& rect) { (void)rect; }
    // A view rectangle repaints (without erase).
    virtual void InvalidateTileRect(const RECT& rect) {
        (void)rect;
        Invalidate();
    }

protected:
    ~ITileViewWindow() = default;
};
