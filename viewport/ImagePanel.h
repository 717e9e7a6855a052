#pragma once
// CImagePanel: the image panel of a grid cell. It owns the tiles of the
// series or stack it shows and a grid of tile views (columns x rows) that
// show them from the stack index on, plus a scout inset view; it pages
// through the stack by wheel, keys and jumps, runs cine, and records what it
// does as action lines. Without a window (tests of bare tiles) it is only the
// state its tiles read.
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Types.h"
#include "viewport/PanelStateLine.h"
#include "viewport/QVPanel.h"

class CDcvImage;
class CImagePanel;
class CLUTInfo;
class CTileImg;
class CPSData;
class IPSFigure;
class CTileView;
class IToolbarMetrics;
class IImageGroup;
class ISmartLink;
class IMagnifier;
struct SActionCall;
struct SProgressionPoint;
struct SImagePlane;

// A run of consecutive images of one series among the panel's tiles.
struct STileImgSeqData {
    IImageGroup* m_pGroup = nullptr;
    int m_nFirst = 0;
    int m_nCount = 0;
};

// Ends a scrolling mode when its key is released.
// The range a window of the tile's series stays in: the widest window and
// the lowest and highest value, in the image's modality values (the series
// measures stored values; a CT reaches its lung window only once they are
// converted), and the series' value scale. False without a series or range.
struct SLightRange {
    double widest, low, high, scale;
};
bool GetLightRange(const CTileImg& tile, SLightRange& range);

class CScrollingModeCallback {
public:
    CScrollingModeCallback(CImagePanel* panel, int returnIndex) : m_pPanel(panel), m_nReturnIndex(returnIndex) {}
    virtual ~CScrollingModeCallback();
    // Ends the panel's scrolling mode, then deletes the callback.
    virtual void OnKeyReleased();
    CImagePanel* m_pPanel;
    int m_nReturnIndex;
};

class CImagePanel : public CQVPanel {
public:
    // Messages to the panel window: the cine tick and stop cine.
    static constexpr UINT kCineTickMessage = 40998;
    static constexpr UINT kStopCineMessage = 40999;
    // The most views a tile mode may make.
    static constexpr int kMaxViews = 256;
    // Jump codes of ScrollRelative.
    static constexpr int kJumpFirst = INT32_MIN, kJumpLast = INT32_MIN + 1, kJumpPageBack = INT32_MIN + 2,
                         kJumpPageForward = INT32_MIN + 3, kJumpRowBack = INT32_MIN + 4,
                         kJumpRowForward = INT32_MIN + 5;

    CImagePanel();
    ~CImagePanel() override;
    CImagePanel(const CImagePanel&) = delete;
    CImagePanel& operator=(const CImagePanel&) = delete;

    // The panel window, a child of parent (or a top-level window).
    bool Create(HWND parent, const RECT& rect);

    // --- Creating and filling (the values a new panel starts with) ---
    struct SCreation {
        int columns = 1, rows = 1, restored = 0;
        int64_t stackIndex = 0;
        // 0 or below: the default speed.
        int cineSpeed = 0, cineMode = 0, cineStep = 1;
        // -1: as the first image's modality asks (off without a setting).
        int unify = -1;
        bool defaultZoom = true;
        SInitialView view;
        // The host kind the panel starts in; -1: the kind of the parent
        // window's place (HostKindOfWindow), unless the panel has one already.
        int displayState = -1;
    };
    // Creates the window (hidden, a child of parent), one tile per figure in
    // order, the tile grid, cine values and stack place, and the start view.
    // False (logged; the caller leaves its cell empty) when the window cannot
    // be made or there is no figure.
    bool CreateForFigures(HWND parent, const RECT& rect, const PanelFigureList& figures, const SCreation& values);
    // A new panel made so, or null.
    static std::unique_ptr<CImagePanel> NewForFigures(HWND parent, const RECT& rect, const PanelFigureList& figures,
                                                      const SCreation& values);
    // One tile per figure, appended; each takes its source tile's state.
    // The tiles of restored figures with a figure text are listed in
    // `restored` (with their texts) for the caller to apply.
    int AddFigures(const PanelFigureList& figures,
                   std::vector<std::pair<CTileImg*, const std::string*>>* restored = nullptr);
    // The figures of the panel's tiles, in tile order (each tile the source).
    PanelFigureList CollectFigures() const;
    // A 1 x 1 panel, child of parent, that shows the tile's image in the
    // tile's display state (the calibration tools' panel); null when it
    // cannot be made.
    static std::unique_ptr<CImagePanel> CreateForTile(HWND parent, const RECT& rect, const CTileImg& tile);
    // A copy of the panel (tiles' states, grid, stack place, cine, stack mode,
    // series references and inset) as a child of parent; null when it
    // cannot be made.
    // The copy takes over the automatic presentation-state bindings of this
    // panel's tiles (TakeFigureBindingsFrom).
    std::unique_ptr<CImagePanel> CloneToNewPanel(HWND parent, const RECT& rect);
    // A 1 x 1 panel (child of parent) of the same tiles' states at the same
    // stack index, with this panel's stack mode; its tiles take new figure
    // serials. Null when it cannot be made.
    std::unique_ptr<CImagePanel> CloneTiles(HWND parent, const RECT& rect);
    // Every tile takes a new figure serial and leaves its automatic
    // presentation-state binding.
    void RenumberFigures();
    // A copy's hand-over: its tiles take new serials, each the automatic
    // binding of the source's tile at its place, which the source's tile
    // leaves; then the source's tiles take new serials.
    void TakeFigureBindingsFrom(CImagePanel& source);
    // Each tile takes the own annotations of the source's tile at its place
    // when both show one image; spine labels of the document's groups are
    // left to the groups.
    void CopyOwnAnnotationsFrom(const CImagePanel& source);
    // The tile list follows the sequence: tiles of its images stay (taking
    // the element's state when it has a source), others go, missing ones
    // are added. Added minus trailing tiles removed.
    int SyncTiles(const PanelFigureList& sequence);
    // The images of the panel's series as they stand now. When they hold
    // the tiles' images in the tiles' order (the series only gained images,
    // as a loading study's do), each new image gets a tile at its place,
    // made as the panel made its tiles when it was created (the start view
    // it was made with, at the cell size it had then, laid out to the
    // cell's size now); the tiles the panel had keep their looks, the panel
    // keeps showing the image it showed and its views draw again (their
    // counts moved): true. False, with nothing changed, when the list lost
    // or reordered a tile's image, or when the new images would change what
    // the panel's other tiles look like (one window over the whole panel, a
    // true-size start without every image's spacing): the caller makes the
    // panel again.
    bool TakeGainedImages(const std::vector<CDcvImage*>& images);
    // The start view the panel was made with (not valid: none was given).
    const SInitialView& GetStartView() const { return m_startView; }
    // SyncTiles over the panel's own tiles followed by `tiles`, whose states
    // the new tiles take.
    int SyncTilesWithList(const std::vector<const CTileImg*>& tiles);
    // The other panel's images after this panel's own (SyncTilesWithList);
    // when any came, its series references join this panel's (each once).
    // The number of tiles added.
    int MergeFrom(const CImagePanel& other);
    // The start view of a new panel (zoom, factors, relative position).
    void ApplyInitialZoom(const SInitialView& view);
    // The start view as the panel's tiles can take it: a true-size view
    // becomes the default zoom at the centre unless every image has a pixel
    // spacing.
    SInitialView ResolveStartView(const SInitialView& view) const;
    // One tile takes a resolved start view's zoom, pan and alignment.
    static void ApplyStartZoom(CTileImg& tile, const SInitialView& resolved);

    // --- State line ---
    // The normal (detail 0) or detailed (1) state line; empty without tiles.
    void WriteStateLine(std::string& out, int detail);
    std::string GetStateText() override;
    // Names series and images for the state line (not owned; null: none).
    IPanelSeriesNaming* m_pSeriesNaming = nullptr;
    // What the line carries that the panel keeps for the parts that show it.
    struct SCarried {
        bool skinLine = false, invertedRegions = false, viewProgression = false;
        int stackRuler = -1;
        std::string presentationName;
        int cadMarkers = -1, cadFlag = 0, cadNumber = 0;
        int showPSOverlays = 0, showAllPSOverlays = -1;
        friend bool operator==(const SCarried&, const SCarried&) = default;
    };
    SCarried m_carried;
    // The image-processing description the panel was restored with.
    std::string m_strProcessingXml;
    int m_nCineDetail = 0;
    // The number of the panel's smart link when links are numbered; -1 none.
    int m_nSmartLinkId = -1;

    // --- Nearest image ---
    // The index of the tile whose image plane lies nearest the plane (the
    // first of equals); 0 for fewer than two tiles or no usable plane. A
    // plane of another frame of reference (`frame`) is carried into the
    // first tile's frame when the document registers the two.
    int FindNearestImageIndex(const SImagePlane& plane, const std::string& frame = std::string()) const;
    // The offset that ties the image this panel shows to the one `other`
    // shows, stored for this panel in its smart link, so that the link sees
    // the two at one height of the stack: for parallel images, from this
    // panel's image to its own image nearest the other's plane
    // (FindNearestImageIndex), position to position, a whole number of its
    // slices; for images across one another, the distance along this
    // panel's image normal from the middle of its image to the middle of the
    // other's (in this panel's frame). Without `other` the offset is none.
    // False (nothing stored) without a link or when `other` belongs to
    // another link; else whether the offset is not zero.
    bool AlignSmartLinkCoordinates(const CImagePanel* other);

    // --- Tiles ---
    // Takes over a new tile and appends it to the tile list (and its runs).
    CTileImg* AdoptTile(std::unique_ptr<CTileImg> tile);
    CTileImg* AddTile(std::unique_ptr<CTileImg> tile);
    // Deletes a tile of this panel (the tile leaves the list on the way).
    void DeleteTile(CTileImg* tile);
    // Called by a tile's destructor.
    void ForgetTile(CTileImg* tile);
    int DeleteTiles();
    const std::list<CTileImg*>& GetTiles() const { return m_tiles; }
    // Every tile lets go of its prepared buffer asked for and not ready yet
    // (the grid is about to be rebuilt); the number of tiles that had one.
    int DropPendingViewWork();
    const std::vector<STileImgSeqData>& GetTileRuns() const { return m_tileRuns; }
    void RebuildTileRuns();
    // The tiles in the spatial order of a key (dicom/SpatialOrder.h; 7: the
    // order they have now, each stack set straight); the image the first
    // view showed stays shown. False without a stack of two tiles.
    bool SortTiles(int key);
    // The present key of the tiles (7: none, mixed, or fewer than two).
    int GetStackOrderKey() const;
    // A key shared with other stacks made fit for this one
    // (ReconcileSpatialOrderKey).
    int ReconcileStackOrderKey(int key) const;
    // The user turns the panel's order over: through its smart link when it
    // has one (every member turns), else its tiles take the opposite key
    // (key 7 when they have none). Inside one redraw batch.
    void ToggleSeriesOrder();
    // The reference-line (localizer) or hash-mark flag of every image the
    // panel shows, its inset's too; the views of an image whose flag changes
    // draw again.
    void SetShowLocalizerOnSelected(int value);
    void SetShowHashMarksOnSelected(int value);
    CTileImg* GetTileAt(int64_t index) const;
    int GetTileCount() const { return static_cast<int>(m_tiles.size()); }
    // 0 when shown, else the distance in the stack to the shown window;
    // INT32_MAX when the image is not in the panel.
    int DistanceToShown(const CDcvImage* image) const;
    // The tile indexes on show, first to last (stack offset included).
    struct SShownRange {
        int64_t first = 0, last = 0;
        int64_t DistanceOf(int64_t index) const { return index < first ? first - index : index > last ? index - last : 0; }
    };
    SShownRange ShownRange() const;
    // The images of the panel's tiles load in the order of what the panel
    // shows: after a scroll, a new layout or a change of the active panel.
    void UpdateLoadPriorities();

    // --- Views ---
    // The size of one cell of the tile grid: the whole client area for a
    // single cell, else the client area shared with a 2-pixel gap. A grid of
    // 0 columns or rows (before the first tile mode) counts as 1 x 1.
    SIZE GetTileCellSize() const;
    SIZE GetViewSize() const { return GetTileCellSize(); }
    int GetClientWidth() const { return m_rcClient.Width(); }
    int GetClientHeight() const { return m_rcClient.Height(); }
    // False (nothing changes) for columns or rows below 1 and grids past
    // kMaxViews.
    bool SetTileMode(int columns, int rows, int restored, bool rebind, bool record);
    CTileView* CreateView();
    void RemoveView(CTileView* view);
    void DestroyViews();
    void LayoutViews();
    CTileImg* BindViews(bool updateNow, bool redraw);
    void RebindViews(bool flag);
    void Refresh(bool updateNow) override;
    const std::vector<CTileView*>& GetViews() const { return m_views; }
    CTileView* GetFirstView() const { return m_views.empty() ? nullptr : m_views.front(); }
    CTileImg* GetFirstTile() const;
    CDcvImage* GetCurrentImage() const;
    // The tile shown in the panel's first view.
    CTileImg* GetFirstViewTile() const;
    int GetLinkedStackOffset() const;
    bool GetTileScreenRect(const CTileImg* tile, RECT& out) const;
    CTileView* GetViewAt(int column, int row) const;

    // --- Scout inset ---
    void SetPip(const std::string& imageId, float size, int corner);
    void SetPipImage(CDcvImage* image, float size, int corner);
    void SetPipFromFirstView(float size);
    void ComputePipRect(RECT& rect) const;
    bool HitTestPip(POINT screen);
    void ResizePip(POINT client);
    CTileView* GetPipView() const { return m_pPipView; }
    // A drag that started on the inset hides it (and a copy made meanwhile
    // goes without it) until the drag ends.
    void SetPipHiddenForDrag(bool hidden);

    // --- Stack navigation ---
    void ScrollToImage(int64_t index, bool select, int unused, bool updateNow);
    void ShowImageAt(int64_t index, bool select, bool record, bool updateNow);
    void ScrollRelative(int amount);
    bool ScrollByWheel(int delta);
    void BeginScrollingMode();
    void EndScrollingMode(CScrollingModeCallback* callback);
    // The two registration offsets of a series: that of its frame of
    // reference (one value for every series of the frame) and its own.
    static constexpr size_t kFrameOfReferenceOffset = 0;
    static constexpr size_t kSeriesOffset = 1;
    // Modes 1 and 2: the frame-of-reference or series offset takes up the
    // move from the current image to the one at `index`.
    void ApplyScrollingOffset(int64_t index);
    // The offset of the image's frame of reference goes back to none in
    // every series of the open document.
    void ResetFrameOfReferenceOffset(const CDcvImage& image);

    // --- Points in patient space (millimetres, in a frame of reference) ---
    struct SPointOnImage {
        double distance = 0.0;  // from the image's plane, never negative
        bool inside = false;    // the point's foot lies on the image
        POINT pixel{};          // the image pixel under it (when inside)
    };
    // False when the image has no usable plane and spacing, or lies in
    // another frame of reference. The plane includes the offsets of the
    // image's series; a point on the image's edge is inside.
    static bool ProjectPointOnImage(const std::string& frame, const std::array<double, 3>& point,
                                    const CDcvImage& image, SPointOnImage& out);
    // The tile the point lies on, or nearest it: one whose foot is inside
    // beats any outside; then the smaller distance; ties keep the earlier.
    bool FindNearestTileForPoint(const std::string& frame, const std::array<double, 3>& point, int64_t& tileNumber,
                                 SPointOnImage& out) const;
    // Every tile the point lies on (its foot inside the image), keyed by
    // tile; a plane mask (1 axial, 2 sagittal, 4 coronal; 0 any) keeps the
    // tiles of those plane kinds only. The nearest candidate (the earlier of
    // equals) is marked. False when no tile takes the point.
    struct SPointCandidate {
        int64_t tileNumber = -1;
        CTileImg* tile = nullptr;
        double distance = 0.0;
        POINT pixel{};
        int nearest = 0;
    };
    bool CollectTilesForPoint(const std::string& frame, const std::array<double, 3>& point, int planeMask,
                              std::map<CTileImg*, SPointCandidate>& candidates) const;
    // The stack shows the image nearest the point, with the link mark on
    // the point when it lies on that image; the other tiles lose theirs.
    // False (nothing moves, every mark goes) when no image takes it.
    bool ShowPoint(const std::string& frame, const std::array<double, 3>& point);
    // Every tile but `keep` (null: every tile) loses its link mark.
    void ClearLinkMarks(CTileImg* keep);
    // The plane kind CollectTilesForPoint masks by, the plane code of the
    // image's orientation letters (`GetOrientationAxisCode`): 1 axial, 2
    // sagittal, 4 coronal, 3/5/6 both on one axis, 7 an unknown row, 0 none.
    static int PlaneKindOf(const CDcvImage& image);

    // --- Magnifiers over the panel (at most one of each family) ---
    // Takes a magnifier in; a follower of the same family that was here
    // already is replaced (the application destroys it).
    void AttachMagnifier(IMagnifier* magnifier);
    void DetachMagnifier(IMagnifier* magnifier);
    // Places this panel's follower of `master`'s family at the relative
    // point (x, y) of the client area, making one when there is none: shown
    // without activation while the panel is on show, hidden otherwise or
    // for a point left of and above the panel.
    void PlaceMagnifier(float x, float y, IMagnifier* master);
    const std::vector<IMagnifier*>& GetMagnifiers() const { return m_magnifiers; }

    // --- Smart link ---
    // Leaves the current link (null: none) and joins `link`.
    void SetSmartLink(ISmartLink* link);
    // The panel takes `link` (none: leaves its link) where the link lists
    // it already: it leaves its former link, takes the link's mark (as its
    // members carry it, or it marks the link when none does), ends the view
    // progression in the reading state, and the toolbars follow. The link's
    // members are not told; the caller refreshes them.
    void SetSmartLinkQuiet(ISmartLink* link);
    ISmartLink* GetSmartLink() const { return m_pSmartLink; }
    // Icon `index` of every view's tile draws again.
    void InvalidateViewIcon(int index);
    // The panel's mirror-link state (1 mirror-linked): a change shows on the
    // link icon and the toolbars.
    void SetMirrorLink(int mode);
    // The views repaint now; inside a redraw batch the views of the frames
    // the batch repaints at its end are only invalidated.
    void RedrawViews();
    // Each shown tile's icon strip sits on its view.
    void BindTileIconsToViews();
    // Every tile checks again whether it still shows its stored figure.
    void UpdateTilesModifiedState();
    // The spine labels of every tile lose their label numbers: a panel made
    // from figures starts its own numbering.
    void ResetSpineLabelNumbers();

    // --- Cine ---
    int StartCine();
    int StopCine();
    void StopCineTimer();
    void OnCineTimer();
    void OnCineTick();
    void SetCineMode(int mode, int step, bool record, bool linked);
    // The same on every member of the smart link (each recording its line),
    // or on this panel without one.
    void SetCineModeOrLink(int mode, int step, bool record, bool linked);
    bool SetCineSpeedOrLink(int speed, bool record, bool linked);
    // Without a smart link RecordCinePhase; with one, every member records
    // its own index.
    void RecordCinePhaseOnLink();
    // Speeds of 0 or below are refused (the previous speed stays).
    bool SetCineSpeed(int speed, bool record, bool linked);
    // Frames per ten seconds.
    int GetCineSpeed() const { return m_nCineSpeed; }
    // Cine runs here, on the smart link or on one of its members.
    bool IsBusy() const;
    void RecordCinePhase();
    // The next index of a cine tick (and the sweep's new step).
    static int NextCineIndex(int mode, int count, int index, int& step);

    // --- Panel operations: every tile in one redraw batch ---
    // After their own values they take redraw (refresh the changed tiles and
    // the panel), record (write the action line and dispatch it) and replay
    // (the dispatcher replays it on the linked cells). Shared operations run
    // their Apply step here and, through the smart link, on every other
    // member (mirrored when the members' mirror-link states differ). Values
    // from outside (played lines, command arguments) are checked here:
    // orientation 0-7, known stretch modes, zoom flags within their bits or
    // 4096, factors in the accepted scales, finite anchors and light values.
    static constexpr int kFlipX = 4, kFlipY = 6, kRotateRight = 1, kRotateLeft = 3;
    // The orientation after the step (one of the four above) on `code`.
    static int StepOrientation(int step, int code);
    // A border position as a mirrored member sees it.
    static int MirrorBorderPosition(int position);
    // Millimetres per screen pixel along x of the first view's tile (0: none).
    double GetReferenceScale() const;
    void SnapToBorder(int position, int region);
    void ApplySnapToBorder(int position, int region);
    // The view progression of the first view (ImagePanelProgression.cpp):
    // a step (the smart link's members follow the leader's view centre,
    // right to left when mirrored), a new start, its end. No action line.
    void StepViewProgression(bool forward);
    void ApplyStepViewProgression(bool forward, bool rightToLeft, const SProgressionPoint* point, int state);
    void RestartViewProgression();
    void ApplyRestartViewProgression();
    void ResetViewProgression();
    void ApplyResetViewProgression();
    void MoveImagePosition(int dx, int dy, bool redraw, bool record, bool replay);
    void ApplyMoveImagePosition(int dx, int dy, bool redraw, bool record, bool replay, double reference);
    void CenterImage(bool redraw, bool record, bool replay);
    void ApplyCenterImage(bool redraw, bool record, bool replay);
    // The orientation is relative to each image's default.
    void SetOrientation(int orientation, bool redraw, bool record, bool replay);
    void ApplyOrientation(int orientation, bool redraw, bool record, bool replay);
    void FlipX(bool redraw, bool record, bool replay);
    void FlipY(bool redraw, bool record, bool replay);
    void RotateRight(bool redraw, bool record, bool replay);
    void RotateLeft(bool redraw, bool record, bool replay);
    void ApplyOrientationStep(int step, bool redraw, bool record, bool replay);
    void ResetOrientation(bool redraw, bool record, bool replay);
    void FlipOverlay(bool redraw, bool record, bool replay);
    void ApplyFlipOverlay(bool redraw, bool record, bool replay);
    void ResetStretchMode(bool redraw, bool record);
    void SetStretchMode(int mode, bool redraw, bool record);
    // Resampling, orientation, zoom and light back to each image's initial state.
    void ResetToolParam(bool redraw, bool record);
    // Factors outside the accepted scales change nothing.
    void SetImgZoomFactor(int mode, double zoomX, double zoomY);
    // Every tile back to the default zoom of its modality.
    void ResetImgZoomFactor(bool redraw = true, bool record = false);
    void SetZoom(int mode, double zoomX, double zoomY, POINT pan, int anchor, bool relative);
    void ApplyZoom(int mode, double zoomX, double zoomY, POINT pan, int anchor, bool relative, double reference);
    void StartDynZoomFactorRel(double x, double y, bool record);
    void ApplyStartDynZoomFactorRel(double x, double y, bool record, bool replay);
    // One tile's zoom state (tile index = tile count: the scout inset's
    // tile); false when the tile or the values are refused.
    bool SetTileZoomState(int64_t tile, int mode, double zoomX, double zoomY, POINT pan, POINT view, bool notify);
    POINT m_ptZoomAnchorOffset{};

    // --- Crop of every tile to one region ---
    // A view rectangle (a crop drag's) mapped into each tile's image crops
    // that tile; the peers get what the tiles send as one batch. No line.
    void CropTilesToRect(const RECT& view);
    // One tile (by its position in the stack) cropped to an image
    // rectangle, as a played line asks; false for a position outside the
    // stack or a tile without image size.
    bool SetTileRoi(int64_t tile, const RECT& image);
    // Every tile shows its whole image again (alignment and fit region
    // dropped, calibrated size kept); `record` writes "ResetRoi".
    void ResetRoi(bool record);
    // The crop tool ends: the reset, and every view drops its crop-region area.
    void EndRoiCrop();

    // --- Annotation operations on one tile (by its position in the stack) ---
    // A tile position outside the stack changes nothing; the line is still
    // written (CreateAnnotation writes only when it made one).
    bool CreateAnnotation(int64_t tile, int kind, POINT point, int flag, bool record, bool replay);
    void SelectAnnotation(int64_t tile, int64_t annotation, int handle, int flag, bool record, bool replay);
    void ChangeAnnotationColor(int64_t tile, int64_t annotation, int colour, int flag, bool record, bool replay);
    void ToggleShowIndex(int64_t tile, int64_t annotation, int value, bool record, bool replay);
    void ToggleShowValue(int64_t tile, int64_t annotation, int value, bool record, bool replay);
    void ToggleTickMarks(int64_t tile, int64_t annotation, int value, bool record, bool replay);
    void ToggleExtAngle(int64_t tile, int64_t annotation, int value, bool record, bool replay);
    void UpdateAnnotation(int64_t tile, int64_t annotation, std::string text, bool redraw, bool record, bool replay);
    void DeleteAnnotation(int64_t tile, int64_t annotation, int flag, bool record, bool replay);
    void DeleteAnnotations(int64_t tile, bool calibrationOnly, bool redraw, bool record, bool replay);

    // --- Presentation states ---
    // The selector of the presentation states that hold a figure of the
    // tile's image, under the icon's rectangle (view client coordinates);
    // nothing when there is none.
    void ShowPSSelector(CTileImg& tile, const RECT& iconRect);
    // The metrics the panel's pop-ups (icon menus and tips) are drawn with:
    // its own, else those of the frame holding `window`; null when neither.
    IToolbarMetrics* PopupMetrics(HWND window) const;
    // Every tile shows its image's figure of the state (the given figure
    // first when it is of the tile's image); tiles whose image the state
    // does not show keep theirs. Without a state every tile drops its
    // state's figure and annotations. `record` writes "ApplyPSData %s %d"
    // or "DeletePSOverlays %d", replayed on the linked cells with propagate;
    // recorded, the state's annotations are locked; unrecorded (the
    // thumbnails' application) the user may move them.
    void ApplyPSData(CPSData* state, IPSFigure* figure, int flag, bool record, bool propagate);
    // The state's figures, in order, on the tiles in order, up to the end of
    // either or the first figure of another image than its tile's: each
    // pair gets a fresh tile of its image in the old one's place, with its
    // life-size calibration on the panel's monitor (a true-size figure
    // shows true size where the monitor's pitch is known).
    void ApplyPSGroup(CPSData* state, int flag, bool record);
    // Whether the panel's monitor knows its physical pixel pitch (false
    // without a monitor), and whether every tile's image has a pixel
    // spacing: a true-size zoom needs both.
    bool IsMonitorCalibrated() const;
    // The monitor the panel stands on: a grid page's (-1 without one); the
    // tiles at true size take that monitor's pitch.
    void SetMonitorFromPage(const IPanelContainer* page);
    // From the container: a grid page's monitor, the monitor of the window
    // for a whole-monitor container (kind 9), the monitor a container names,
    // -1 without a container. Reapplies the true size when it changed.
    void UpdateMonitorIndex();
    // Every tile's calibration again; a true-size tile whose calibration
    // changed takes its zoom again.
    void ReapplyCalibratedZoom();
    // A new container may stand on another monitor, and give another host kind.
    void SetContainer(IPanelContainer* container) override {
        CQVPanel::SetContainer(container);
        UpdateMonitorIndex();
        UpdateDisplayState();
    }
    bool AllImagesHavePixelSpacing() const;
    // The series references by the stack mode: one a series in tile order
    // (mode 0), else one naming the first tile's study and the text (or the
    // first series' description); the study modes (2, 3, 8) name no
    // series.
    void UpdateSeriesReferences(const std::string& text) override;
    // Every tile shows the CAD report's marks of its image (tiles whose image
    // the report does not name keep theirs); without a report every tile
    // drops its CAD marks. `record` writes "ApplyPSData %s 1" or
    // "DeleteCADOverlays 1", replayed on the linked cells with propagate.
    void ApplyCADData(CPSData* cad, bool record = true, bool propagate = true);
    // The first CAD report of the tile's image, applied to the panel, unless
    // the tile shows one already (null: nothing). Every tile takes the
    // session's "Show all PS overlays" default first.
    void AutoApplyCAD(CTileImg* tile);
    // The state of that SOP instance UID in the studies the panel shows.
    CPSData* FindPresentationStateByUID(const std::string& uid) const;

    // --- Window and level of every tile (not shared with the smart link) ---
    // Every tile takes the named preset, keeping its inversion and greyscale;
    // false (nothing changes) when the first tile knows no such preset.
    bool UseSelectedLightSetting(const std::string& name);
    bool UseSelectedLightSetting(const std::string& name, int invert, int greyscale, bool redraw, bool record,
                                 bool replay);
    void ResetLightSetting(bool redraw, bool record);
    void ResetLightWindowLevel(bool redraw, bool record);
    void UseLightSetting(double window, double level, int invert, int greyscale, bool redraw, bool record);
    void UseLightWindowLevel(double window, double level, bool redraw = true, bool record = false,
                             bool replay = false);
    void UseLightWindow(double window, bool redraw, bool record);
    void UseLightLevel(double level, bool redraw, bool record);
    // Every tile keeps its window and level as the base of the shifts.
    void ShiftLightWindowLevelStart(bool record, bool replay);
    // A look-up table as every tile's curve (the tile shows the window it
    // stands for); with invert and greyscale, as a light setting.
    void UseLightVOILUT(CLUTInfo* curve, bool redraw, bool record);
    void UseLightSettingVOILUT(CLUTInfo* curve, int invert, int greyscale, bool redraw, bool record);
    // Window and level from each tile's base plus the changes, held to the
    // range of the tile's series in modality values.
    void ShiftLightWindowLevel(double window, double level, bool redraw, bool record, bool replay);
    void UseLightInvert(int invert, bool redraw, bool record, bool replay);
    // Each tile's inversion (greyscale) turns over.
    void ChangeLightInvert(bool redraw = true, bool record = false, bool replay = false);
    void UseGreyscale(int greyscale, bool redraw, bool record, bool replay);
    void ChangeGreyscale(bool redraw = true, bool record = false, bool replay = false);
    void SetLightSettingName(const std::string& name, bool record, bool replay);
    // All images of the panel take one window and level per series (the
    // series' window of each tile's preset name, over the panel's tiles);
    // off, each takes its image's own preset of that name again. Nothing
    // when the flag already has the value.
    void SetUnifyWindowLevel(bool on);
    void UnifyWindowLevel();

    // --- Panel base ---
    void Maximize(bool inPage, CTileView* clicked) override;
    void Restore() override;
    std::string GetKindName() const override { return "image"; }
    bool ApplyStateText(const std::string&) override { return true; }
    void InvalidatePanel() override;
    // Another cell became the active one: the first view lets its chosen
    // annotation go, and a panel over its whole monitor goes back to its cell.
    void OnCellDeactivated();
    void SetOverlaysEnabled(bool on, bool propagate);
    // Overlays may be drawn (a pan or zoom drag hides them while the image
    // moves), here and with linkedCells on the neighbouring linked cells.
    void SetOverlaysAllowed(bool allowed, bool linkedCells);
    // Overlays are shown; force repaints even when unchanged; propagate
    // reaches the neighbouring linked cells.
    void SetOverlaysVisible(bool visible, bool propagate, bool force);
    // Every shown view repaints whole.
    void InvalidateViews();
    // Recorded lines go to the application (replay on linked cells, kind).
    void DispatchActionLine(const std::string& line, bool replayLinked, int kind);
    // The play hook: the host records (and sends) the line; unless it is the
    // panel's own line, it is played here without recording.
    void PlayActionLine(const std::string& line);
    // Plays every action of the text in order and returns 1; the operations
    // record when asked and never replay on linked cells.
    int PlayActions(const std::string& text, bool record);
    // Test only: sees every action the player reads, performed or not.
    std::function<void(const SActionCall&)> m_actionObserverForTest;

    RECT m_rcClient{};
    int m_nTileCols = 0;
    int m_nTileRows = 0;
    int m_bTileModeRestored = 0;
    // Host kind: 3 in a main frame's page; 5, 7 and 9 other fixed hosts.
    int m_nDisplayState = -1;

    // --- Host kind (ImagePanelDisplayState.cpp) ---
    // The kind of place a window lies in: 3 below a main frame; else the
    // display kind of the nearest card panel above it (up to the first
    // frame window); else 3.
    static int HostKindOfWindow(HWND window);
    // The panel's host kind as it stands now: that of its window (of its
    // parent window before it has one), overridden by the container's own
    // display kind when it gives one (not -1).
    int ComputeHostKind() const;
    // The panel takes the host kind it stands in. Nothing when it is
    // unchanged; else the panels-in-a-page count follows, a panel coming
    // into a page for the first time shows its mammography CAD report, a
    // panel leaving kind 1 goes back to factor 1 in its image's default zoom
    // mode and is centred, one coming into kind 3, 5, 6 or 7 takes its
    // tiles' zoom over (ResetZoomOnStateChange); the views are bound again,
    // the tiles laid out and their figure indicators refreshed.
    void UpdateDisplayState();
    // Every tile's zoom as its new host shows it: an explicit zoom takes the
    // tile's kept view when it has one (then drops it), the scale and the
    // recorded pan the tile's zoom and pan; a fitted zoom keeps its shown
    // scale and pan; the recorded view size becomes the view's.
    void ResetZoomOnStateChange();
    // How many image panels stand in host kind 3 (pages of main frames).
    static int GetLinkedPanelCount();
    // Index into the application's monitor list.
    int m_nMonitorIndex = 0;
    // Set while the panel lies in a grid cell of a page.
    bool m_bHasGridCell = false;
    CTileImg* m_pPipTile = nullptr;
    float m_fPipSize = 0.25f;
    int m_nPipCorner = 0;
    bool m_bPipHidden = false;
    RECT m_rcPip{};
    // Painted around the image.
    COLORREF m_crBackground = 0;
    // Overlays draw only while all three are on.
    bool m_bOverlaysAllowed = true;
    bool m_bOverlaysVisible = true;
    bool m_bOverlaysEnabled = true;
    // Where the views draw their stack rulers (EStackRulerMode).
    int m_nStackRulerMode = 0;
    // The mode a new panel starts with: the "StackRuler" setting of its
    // current image's modality.
    void StartStackRulerMode();
    bool m_bCineRunning = false;
    // 0 none, 1 shift, 2 shift and alt, 3 alt held while scrolling.
    int m_nScrollingMode = 0;
    CScrollingModeCallback* m_pScrollingCallback = nullptr;
    // The smart link the panel belongs to (not owned), its mirror-link state
    // and the mark it shows ('m' mirror link on, 'n' off).
    ISmartLink* m_pSmartLink = nullptr;
    std::vector<IMagnifier*> m_magnifiers;  // not owned
    int m_nMirrorLink = 0;
    char m_chSmartLinkMark = 'n';
    // Maximized inside its grid page.
    bool m_bMaximized = false;
    SIZE m_sizeSavedTileMode{};
    int m_nMaximizedViewIndex = 0;
    int m_bIsStack = 0;
    // All images of the panel get one window and level.
    int m_bUnifyWindowLevel = 0;
    int m_nStackIndex = 0;
    int m_nWheelRemainder = 0;
    UINT_PTR m_nCineTimer = 0;
    int m_nCineTicksPending = 0;
    int m_nCineSpeed = 150;
    int m_nCineMode = 0;
    int m_nCineStep = 1;
    bool m_bScrollBusy = false;
    bool m_bReplayingOwnLine = false;
    bool m_bLayoutBusy = false;
    // The toolbar metrics of the panel's monitor (not owned; null: none).
    const IToolbarMetrics* m_pMetrics = nullptr;
    // Without views (tests of bare tiles): the tile taken as the first view's.
    CTileImg* m_pFirstViewTile = nullptr;
    // Test only: the rectangles the last paint filled with the background.
    std::vector<RECT> m_lastBackgroundRects;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC dc, const PAINTSTRUCT& ps) override;

private:
    friend class CTileView;
    void OnWindowSize(int width, int height);
    bool OnWheel(int delta);
    void AddToRuns(CTileImg* tile);
    // The host kind becomes `state`; the count of panels in kind 3 follows.
    void EnterDisplayState(int state);
    // This panel is in the count of panels in kind 3.
    bool m_bCountedInPage = false;

    std::list<CTileImg*> m_tiles;
    // The start view the panel was made with and its tile cell size when its
    // tiles took it: tiles added later are made the same way.
    SInitialView m_startView;
    SIZE m_sizeStartCell{};
    std::vector<STileImgSeqData> m_tileRuns;
    std::vector<CTileView*> m_views;
    CTileView* m_pPipView = nullptr;
    HRGN m_pPaintRegion = nullptr;
    bool m_bDeleting = false;
};
