#pragma once
// CTileImg: one displayed image in a grid cell. It binds one image record to
// one image panel and keeps the image's live display state as the user sees
// it: placement (zoom, pan, orientation, fit and alignment), window/level,
// and what the renderer needs of them. The panel owns its tiles; a view
// window shows one tile at a time. User-interface thread only.
//
// Setters take an in/out `changed`: a caller's 1 forces the step, the step
// sets 1 when it changed something and 0 when it did not, so that a chain of
// setters can redraw once at its end.
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <atomic>
#include <functional>

#include "dicom/ImageRecordServices.h"
#include "platform/Sync.h"
#include "dicom/LightSetting.h"
#include "imaging/ImageProcessingManager.h"
#include "imaging/LightCharacteristic.h"
#include "platform/Gdi.h"
#include "platform/Types.h"
#include "settings/ReferencedObject.h"
#include "viewport/LocalizerLines.h"
#include "viewport/OverlayIconContainer.h"
#include "viewport/TileHost.h"
#include "viewport/ViewProgression.h"

class CBackDIBData;
class CBackDIBTask;
class CDcvImage;
class CDicomImage;
class CImagePanel;
class CLightCharacteristic;
class CLUTInfo;
class IPSFigure;
struct SOffscreenBitmap;

// The light characteristic values that show the image with a window (or
// curve) and inversion, as tiles and stored figures render it; false while
// the image has no pixels.
bool MakeImageLightValues(const CDcvImage& image, int invert, bool processingActive, double width, double centre,
                          CLUTInfo* curve, CLightCharacteristic::SValues& values);

// A rectangle of an image of size `size` as it stands once the image is
// shown in orientation `code` (0-7; other codes leave it): codes 1-3 turn it
// by 3, 2 and 1 quarter turns, 4 mirrors it left to right, 5-7 mirror and
// then turn by 3, 2 and 1 quarter turns. Arithmetic in 64 bits, saturated.
RECT RotateRectByOrientation(const RECT& rect, SIZE size, int code);

// The frame round a rectangle the user drags out: black along the inner
// edges of r, with grey (0xAAAAAA) dashes over it on every pixel whose x
// (top and bottom edges) or y (left and right) is 6k, 6k + 1 or 6k + 2 in
// the device's coordinates, so that the dashes keep still while the
// rectangle grows.
void DrawDashedFrame(HDC dc, const RECT* r);

// Panel display states whose tiles draw overlays (a main frame's page, the fixed hosts).
bool OverlayDisplayState(int state);

class CTileImg final : public IImageView,
                       public CFigureHolder,
                       public CReferencedObject,
                       public ITileRenderState,
                       public IImageProcessingManager,
                       public IOverlayIconMouseEvent {
public:
    // Zoom mode flags.
    // Corner-text lines: the live values a template can show (window, zoom …).
    static constexpr int kTextLineCount = 15;
    static constexpr int kZoomExplicit = 0x1;
    static constexpr int kZoomCalibrated = 0x2;
    static constexpr int kZoomAligned = 0x4;
    static constexpr int kAlignShift = 3;
    static constexpr int kAlignMask = 0x78;
    static constexpr int kFitShift = 7;
    static constexpr int kFitMask = 0x780;
    // Not a flag combination: the mammography default of the image.
    static constexpr int kZoomMammoDefault = 4096;
    static constexpr int kNoAlignment = 10;
    static constexpr int kAlignCentre = 8;
    // Accepted zoom factors and display scales.
    static constexpr double kMinScale = 0.00001;
    static constexpr double kMaxScale = 10000.0;
    // Image sides beyond this are not laid out (so that no accepted scale
    // takes a displayed size past an int).
    static constexpr int kMaxImageSide = 65535;
    // "Could not copy image to the clipboard."
    static constexpr int kCopyFailedString = 40261;

    CTileImg();
    ~CTileImg();
    CTileImg(const CTileImg&) = delete;
    CTileImg& operator=(const CTileImg&) = delete;

    // Binds a new tile to its image and panel (either may be null in tests
    // of a bare tile; a tile without image shows nothing).
    void AttachImage(CDcvImage* image, CImagePanel* panel);
    // Companions that later parts of the viewport own; not owned here.
    void SetAnnotations(ITileAnnotations* annotations) { m_pAnnotations = annotations; }
    void SetTextLayout(ITileTextLayout* layout) { m_pTextLayout = layout; }
    // View's thread: lays out again the corner-text lines of the bits (bit n:
    // line n) and repaints only where a drawn corner showed or shows them;
    // a line no drawn corner shows repaints nothing.
    void RepaintTextLines(int lines);
    // Under the buffer section, so that a worker that finished a buffer
    // never asks a view that is going away for a repaint.
    void SetView(ITileViewWindow* view);
    ITileViewWindow* GetView() const { return m_pView; }

    // --- CFigureHolder: the tile's live state as figure text ---
    // The 22 header lines from the live state, the annotation lines and,
    // when asked, the three id lines.
    void WriteFigureText(std::string& out, bool withInternalIds) override;
    // Takes a stored figure's state (ApplyFigure) or another tile's
    // (CopyStateFrom); other holders change nothing.
    void CopyFromHolder(CFigureHolder& other, int mode) override;
    CDcvImage* GetImage() const override { return m_pImage; }
    CDcvGroup* GetGroup() const override;
    CDcvStudy* GetStudy() const override;
    // Another tile's display state and annotations, through a figure made
    // of it; nothing for the tile itself or without a figure maker.
    void CopyStateFrom(CTileImg& other);
    CImagePanel* GetPanel() const { return m_pPanel; }
    CDicomImage* GetPixelImage() const { return m_pPixelImage; }
    int64_t GetFigureId() const { return m_nFigureId; }

    // --- Geometry ---
    POINT MapPointByOrientation(POINT image) const;
    // The direction in patient space of the screen's x axis as the tile
    // shows its image (rows and columns, else the orientation letters,
    // turned by the tile's orientation); false when none can be formed.
    bool GetScreenXDirection(std::array<double, 3>& out) const;
    POINT MapViewPointToImage(POINT view, POINT origin, double scaleX, double scaleY, bool clamp) const;
    POINT MapViewPointToImage(POINT view, bool clamp) const {
        return MapViewPointToImage(view, m_ptOrigin, m_dDisplayFactorX, m_dDisplayFactorY, clamp);
    }
    RECT MapViewRectToImage(const RECT& view) const;
    // Anchor: 0 leaves the origin, 1 keeps the displayed right edge, 2 keeps
    // the image point under the view centre.
    void SetZoom(int mode, double zoomX, double zoomY, int& changed, bool notify, bool relayout, int anchor);
    void SetDisplayScale(double scaleX, double scaleY);
    void SetOrientation(int code, int& changed, bool relayout);
    void SetOrigin(POINT origin, int& changed, bool clamp);
    void SetOriginExact(double x, double y, int& changed, bool clamp);
    POINT ClampOrigin(POINT origin) const;
    void ClampOriginExact(double& x, double& y) const;
    POINT GetAlignedOrigin() const;
    bool SetAlignmentFlags(int position, int region);
    bool SnapToAlignment(int position, int region, int& changed);
    void FitToPanelTile(int& changed);
    void SetViewSize(SIZE size);
    void SetViewSizeKeepingCentre(SIZE size);
    void UpdateLayout(bool redraw);
    void UpdateLayoutKeepingCentre(int oldOrientation, double oldScaleX, double oldScaleY);
    void UpdateCalibration();
    void RefreshCalibration(bool notify);
    void RecordZoomState(int mode, double zoomX, double zoomY, POINT origin, SIZE view, int& changed, bool notify);
    void RecordCurrentZoomState();
    void RefreshDisplay(int kind);
    bool UsesGreyPaletteOutput() const;
    int GetAlignmentPosition() const;
    int GetFitRegion() const { return (m_nZoomFlags & kFitMask) >> kFitShift; }

    // --- Window/level ---
    bool SetLightPreset(const std::string& name, int invert, int greyscale, int& changed, bool notify);
    void SetLight(const CLightSetting& setting, int invert, int greyscale, int& changed, bool notify);
    void SetWindowLevel(double window, double level, int& changed, bool notify);
    void SetWindowWidth(double window, int& changed, bool notify);
    void SetWindowCentre(double level, int& changed, bool notify);
    void SetCurve(CLUTInfo* curve, int& changed, bool notify);
    bool IsLightPresetCurrent();
    bool LightEquals(const CLightSetting& setting) const;
    void RebuildLightCharacteristic();
    // The light characteristic values of this tile with another window.
    bool MakeLightValues(CLightCharacteristic::SValues& values, double width, double centre, CLUTInfo* curve) const;
    void ResetToInitial(int& changed, bool relayout);
    const CLightSetting& GetLight() const { return m_light; }
    CLightCharacteristic* GetLightCharacteristic() const { return m_pLightChar; }
    // Image processing is active on the tile (one more bit of display range).
    void SetProcessingActive(bool on) { m_bProcessingActive = on; }

    // --- Drawing ---
    // Renders the part `rect` of the view (the bitmap is made to cover it)
    // from the pixel image at the tile's placement and light, without
    // overlays; false when there are no pixels or the render fails.
    bool Render(SOffscreenBitmap& bitmap, const RECT& rect);
    int GetRenderResult() const { return m_nRenderResult; }
    // One paint rectangle: from the prepared buffer when shrunk and one is
    // ready, else rendered now; overlays; one blit (also of a caller's
    // bitmap). 0 nothing rendered, 1 without, 2 with the overlay layer.
    int Draw(HDC dc, const RECT& rect, SOffscreenBitmap* bitmap);
    // The full render: 0 failed, 1 rendered, 2 with overlays. A caller's
    // bitmap is filled and not blitted; otherwise a temporary one is blitted
    // to dc. `other` renders those pixels (an enhanced copy) with this
    // tile's state.
    int Render(HDC dc, POINT origin, SIZE displayed, SIZE view, const RECT& rect, int mask, int mode, double uiScale,
               CLightCharacteristic* light, bool noExtras, CDicomImage* other, SOffscreenBitmap* bitmap);
    int DrawFromPreparedBuffer(HDC dc, POINT origin, SIZE displayed, SIZE view, const RECT& rect,
                               CBackDIBData* buffer, int mode, double uiScale, SOffscreenBitmap* bitmap);
    int DrawOverlayLayer(SOffscreenBitmap& bitmap, POINT origin, SIZE displayed, SIZE view, int mask, int smooth,
                         double uiScale, int textFlag);
    void DrawOverlays(HDC dc, POINT origin, SIZE displayed, SIZE view, const RECT& bitmapRect, int mask, int smooth,
                      double uiScale, int textFlag);
    // The veiled bands along the edges with more views beyond them while a
    // view progression runs.
    void DrawProgressionBands(HDC dc, SIZE view);
    double GetUIScale() const;
    bool CopyToClipboard();
    // Whether the image's pixels have all arrived.
    bool IsImageComplete() const;

    // --- ITileRenderState ---
    int32_t GetInterpolation() const override;
    int32_t GetOrientation() const override { return m_nOrientation; }
    bool ShowsColourAsGrey() const override { return m_bGreyscale != 0; }
    bool GetRegionSwitch() const override { return m_bCropApplied; }
    RECT GetClippedImageRect(POINT imagePosition, SIZE zoomedSize) const override;
    bool UsesGreyBitmap() const override { return UsesGreyPaletteOutput(); }
    COLORREF GetPanelBackgroundColor() const override;
    const std::vector<const SRenderGroup*>& GetRenderGroups() const override { return m_layers; }
    void SetRenderStatus(int32_t status) override { m_nRenderResult = status; }
    ITileTextLayout* GetTextLayout() override { return m_pTextLayout; }

    // --- Prepared buffers ---
    // Decides whether the displayed size needs a new pre-scaled buffer and
    // queues its task; force renders the current one again.
    void RequestBackDIB(int force);
    int GetBackDIBRequests() const { return m_nBackDIBRequests; }
    bool ScheduleBackDIBTask();
    void DropPendingBackDIB();
    // The buffer asked for and not ready yet goes, and its queued task is
    // cancelled (one already rendering finds out when it ends); a ready
    // buffer stays drawable. True when a request was dropped.
    bool DropPendingDrawRequest();
    void OnBackDIBTaskDone(CBackDIBTask* task);
    void ReleaseBackDIBTask(CBackDIBTask* task);
    // Clears the queued task when it is this one.
    void ForgetBackDIBTask(CBackDIBTask* task);
    void SetBackgroundPriority(int priority);
    // Worker side: renders the pixel image into the buffer's bits.
    bool RenderIntoBackDIB(CDicomImage& pixels, const RECT& rect, CBackDIBData* buffer,
                           const std::atomic<int32_t>* cancel);
    CCriticalSection& BackDIBSection() { return m_csBackDIB; }
    CBackDIBData* GetPendingBackDIB() const { return m_pBackDIBPending; }
    CBackDIBData* GetReadyBackDIB() const { return m_pBackDIBReady; }
    int GetBackDIBTaskCount() const { return m_nBackDIBTasks.load(); }
    // The task last handed to the scheduler, while the tile still knows it.
    const CBackDIBTask* GetBackDIBTask() const { return m_pBackDIBTask; }
    int GetBackPriority() const { return m_nBackPriority; }
    // Test only: runs on the worker just before it renders a buffer.
    void SetBackDIBRenderHookForTest(std::function<void()> hook) { m_backDIBRenderHook = std::move(hook); }

    // --- Status icons and the mouse position box ---
    // Slots of the icon strip.
    enum EIconSlot {
        kIconClose = 0,
        kIconNonDiagnostic = 1,
        kIconLink = 2,
        kIconEnhancement = 3,
        kIconSkinLine = 4,
        kIconPlugin = 5,
        kIconProgression = 6,
        kIconPresentationState = 7,
        kIconReport = 8,
        kIconLossy = 9,
        kIconLinkOffset = 10,
        kIconFrameOffset = 11,
        kIconSeriesOffset = 12,
    };
    // Re-evaluates which slots show (a paint with mask bit 1 does it).
    void UpdateStatusIcons();
    void DrawOverlayIcons(HDC dc);
    void DrawMousePositionBox(POINT image, HDC dc);
    bool RefreshMousePositionBox();
    void InvalidateIcon(int index);
    void UpdateLinkOffsetIcon(const STileStatus& status);
    void UpdateFrameOfReferenceOffsetIcon(const STileStatus& status);
    void UpdateSeriesOffsetIcon(const STileStatus& status);
    // The texts of the box's cells for an image point; empty when no box.
    std::vector<std::string> MousePositionCells(POINT image) const;
    // Where the box's cells lie (left to right); the study marker's label.
    std::vector<RECT> MousePositionCellRects(size_t cells) const;
    std::string StudyMarkerLabel(const STileStatus& status) const;
    COverlayIconContainer& Icons() { return m_icons; }
    // The icon strip sits on the tile's view (nothing when it does already).
    void BindIcons();
    // A click on one of the tile's own icons (link, offsets).
    bool OnOverlayIconMouseEvent(int32_t iconId, int32_t phase, int32_t button, POINT point,
                                 IImageProcessingManager* tile) override;
    POINT m_ptMouse{-1, -1};

    // --- Link mark: where a point picked in another view lies on this image ---
    // Placed on an image pixel with the point's distance from the image's
    // plane (mm), which fades it (ITileHost::GetLinkMarkOpacity); `ownFrame`
    // tells a point of the image's own frame of reference from a registered one.
    void SetLinkMark(POINT image, double distance, bool ownFrame);
    void ClearLinkMark();
    bool HasLinkMark() const { return m_nLinkMarkIcon != 0; }
    // Shown: placed with an opacity above 0.
    bool IsLinkMarkVisible() const { return m_nLinkMarkIcon != 0 && m_fLinkMarkAlpha > 0.0f; }
    POINT GetLinkMarkPoint() const { return m_ptLinkMark; }
    float GetLinkMarkAlpha() const { return m_fLinkMarkAlpha; }
    // 1675 for a point of the image's own frame, 1676 for a registered one; 0 none.
    int GetLinkMarkIcon() const { return m_nLinkMarkIcon; }
    const RECT& GetLinkMarkRect() const { return m_rcLinkMark; }
    void DrawMarks(HDC dc);
    static constexpr int kLinkMarkOwnFrameIcon = 1675;
    static constexpr int kLinkMarkRegisteredIcon = 1676;

    // --- Registration mark: the first point of a two-point registration ---
    // Placed on an image pixel until the second click, another tool or the
    // tile's end; clearing it on the tile of the pending pick drops the pick
    // (the tool goes back from waiting for the second point to linking).
    void SetRegistrationMark(POINT image);
    void ClearRegistrationMark();
    bool HasRegistrationMark() const { return m_bRegMark; }
    POINT GetRegistrationMarkPoint() const { return m_ptRegMark; }
    const RECT& GetRegistrationMarkRect() const { return m_rcRegMark; }
    static constexpr int kRegistrationMarkIcon = 1677;

    // --- Crop (TileImgCrop.cpp): only a rectangle of the image shows ---
    // Image pixels, right and bottom exclusive; normalised to at least one
    // pixel and held inside the image. False (nothing changes) for a tile
    // without image size. The zoom stays where it is (explicit).
    bool ApplyCrop(const RECT& image);
    void ClearCrop();
    bool HasCrop() const { return m_bCropApplied; }
    // The dashed frame along the inner edges of a view rectangle.
    static void DrawCropFrame(HDC dc, const RECT& rect);
    void DrawCropFrame(SOffscreenBitmap& bitmap, POINT origin, SIZE displayed);
    // The rubber band the region tools drag (view pixels).
    static constexpr int kRubberBandCrop = 6;
    static constexpr int kRubberBandWindowLevel = 7;
    // A smaller band is grown to this side from its left and top.
    static constexpr int kRubberBandMinimumSide = 20;
    void StartRubberBand(POINT view);
    void MoveRubberBand(POINT view);
    // Ends the band as a crop of the panel (kind 6) or a window/level
    // region (kind 7); other kinds only drop it.
    void EndRubberBand(int kind);
    // Drops the band without acting on it.
    void CancelRubberBand();
    bool IsRubberBandActive() const { return m_bRubberBand; }
    // The band, normalised (anchor to end).
    RECT GetRubberBandRect() const;
    void DrawRubberBand(SOffscreenBitmap& bitmap);
    // Relayout after a change of the panel's state: flag 0x100 a full
    // layout, 0x200 a full layout while the display pixels are not ready;
    // 4, 8 and 0x10 let it run in the fixed display states 5/7, 9 and 3.
    void RelayoutForPanelState(int flags);

    // --- Image processing (the enhancement filters of its processed copy) ---
    // Starts (or keeps waiting for the pixels to start) a run of the tile's
    // processed copy; icon 3 shows it pending, or failed when the image
    // makes no copies. Only panels of host kind 3 process.
    bool RequestEnhancement();
    // The mammography skin line (shown or hidden), the image's own once it is
    // detected; while the pixels download, icon 4 shows it pending and a
    // request waits for them. True when the group exists as asked.
    bool RequestSkinLine(bool show);
    // A plug-in's window from its saved state (its ID, its own state text,
    // the extended state) in place of the panel's cell, once the pixels are
    // all there: while they download, icon 5 shows it pending and one request
    // waits; then the host restores the cell, handing this panel over (the
    // tile goes with it). Icon 5 says when it failed. True when it was taken
    // or restored; outside host kind 3 true and nothing happens.
    bool RequestPluginProcessing(const std::string& pluginId, const std::string& state, const std::string& extended);
    // Icon 5's mark for a plug-in's progress: codes 0 and 1 pending, 3
    // failed, 2 and any other none; the strip is drawn again when it changed.
    void SetPluginIconState(int code);
    // Icon 5 shows the plug-in that made the image (its name as the tip),
    // when the host knows one; nothing otherwise.
    void ShowPluginImageIcon();
    // Its panel is of host kind 3, where the tile's processing acts.
    bool ProcessesInThisPanel() const;
    // The breast image inverted over the image ("Invert breast image"): the
    // image's breast layer among the tile's render layers; before the image
    // has one, the request is kept and the skin line asked for (hidden).
    bool IsAnatomyInverted() const;
    void SetAnatomyInverted(bool on);
    // A request of that kind waits in the list.
    bool HasProcessingRequest(int kind) const;
    // The first completed request of the list is applied (at most one a call);
    // a request behind it is posted again, so that the next one is applied by
    // a message of its own.
    void OnProcessingCompleted();
    // Shows the processed copy of `handle` (0: the image's own pixels).
    void ApplyProcessedImage(int32_t handle);
    void ShowEnhancementIcon();
    bool HasProcessingRequest() const;
    // User-interface thread: requests of an image without a download pump
    // complete once the tile sees its pixels all there.
    void StartWaitingProcessing();
    int32_t GetProcessingHandle() const { return m_nProcessingHandle; }

    // --- IImageProcessingManager ---
    void RestartProcessing() override { RequestEnhancement(); }
    CProcessedDicomImageData* GetProcessedCopy() override;
    CProcessedDicomImageData* GetOrCreateProcessedCopy() override;
    void RemoveProcessing(int32_t reason) override;
    int32_t GetImageModality() override;
    void ToggleEnhancementWindow() override;
    void PushFilterSetToPanel() override;
    void BindCopyPositionHolder(SDataInputHolder<const void*>& holder) override { holder.Bind(&m_currentProcessing); }
    int32_t TrackContextMenu(POINT clientPoint, const std::vector<SContextMenuItem>& items) override;
    void OnProcessingFinished(SImageProcessingData*) override { OnProcessingCompleted(); }

    // --- Stored figures: presentation states and the report ---
    // The figures of the tile's image that belong to a presentation state
    // (the states' figures are made first), in the image's order.
    std::vector<IPSFigure*> GetPresentationFigures() const;
    // The figure the tile is linked to, while it still exists; its state.
    IPSFigure* GetLinkedFigure() const;
    CPSData* GetLinkedFigurePS() const;
    // Shows a stored figure: its window, inversion, orientation, zoom, pan
    // (its offset from the view centre) and crop, and its annotations as a
    // group in place of the tile's (locked as the last application left
    // them, LockFigureAnnotations); the tile is linked to a
    // figure of a presentation state. Null unlinks the tile and removes the
    // state's annotations. A figure of another image changes nothing.
    void ApplyFigure(IPSFigure* figure, int& changed);
    // Shows the image as a figure text says (a detailed state line's tile):
    // the image's figure maker reads it into a figure of its own, applied
    // and dropped. False without an image, a text or a figure maker.
    bool ApplyFigureText(const std::string& text);
    // A state's figure shown as its group (and, showing all, the image's
    // other states' figures beside it).
    void ShowStateAnnotations(IPSFigure& linked);
    // The display state equals the figure's (the image, zoom flags,
    // orientation, mirror, light, invert, greyscale, crop; in explicit zoom
    // also the zooms within 0.01 and the image point under the view centre).
    bool EqualsFigureState(const IPSFigure& figure) const;
    // The same, and the tile shows no annotations beside the figure's.
    bool EqualsFigure(const IPSFigure& figure) const;
    // Refreshes whether the tile still shows the report figure it is linked to.
    void CheckFigureTextChanged();
    // Refreshes the presentation-state indicator: 0 no state linked, 1
    // linked but changed since, 2 showing the state's figure.
    void UpdateModifiedState();
    int GetModifiedState() const { return m_nModifiedState; }
    bool EqualsStoredFigure() const { return m_bEqualsStoredFigure; }
    // --- The report's figures (key images stored as displayed) ---
    // The question ids of removing a figure from the report (the image
    // shown in a key-image panel, and a tile that still shows its figure),
    // their caption and their do-not-ask key.
    static constexpr int kAskRemoveImage = 40325;
    static constexpr int kAskRemoveAttached = 40326;
    static constexpr int kWarningCaption = 40003;
    static constexpr const char* kRemoveFromReportKey = "Frame/Warnings/DelImgFromReportPanelWarning";
    // The tile's display state and annotations as a new figure of the
    // study's report, linked to the tile; null when none could be made.
    IPSFigure* StoreFigure();
    // The report figure the tile shows leaves the report, once the report
    // may change and the user said yes; true when it went.
    bool RemoveFromReport(int questionId);
    // Removes the figure the tile still shows as stored (or the image of a
    // key-image panel), else stores the tile's state as a new one.
    bool ToggleReportAttachment();
    // The tile's annotations as keyword lines in comparison form (empty
    // without an annotation set).
    std::string GetAnnotationText() const;
    // The tile's annotations changed: a tile of a series panel linked to a
    // presentation state made here hands its state to the state's figure
    // (the figure takes the tile's figure text), shows the figure again and
    // the other tiles linked to it follow. A tile linked to no state, whose
    // annotation kind's tool makes automatic states, gets one: a new state
    // of its study (mode 1) or a report figure (mode 2). False when no
    // figure or state could be made of the tile.
    bool SendPresentationState(int annotationKind = 0);
    // A figure made from the tile, with its text, taken by the state (the
    // figure of the same serial takes it); null when none could be made.
    IPSFigure* HandStateTo(CPSData& state);
    // An annotation's text was changed through the panel: in a report
    // panel (display state 5) the report's state takes the tile at once; a
    // tile bound automatically repaints every view of its image.
    void OnAnnotationTextUpdated();
    // After the user added or removed annotations (of a kind, 0 none): the
    // hand-over above and both indicators refreshed.
    void OnAnnotationsEdited(int annotationKind = 0);
    // A kept new annotation of a kind whose tool makes automatic states
    // binds the tile to one, once per mode: the state's shown annotations
    // become the tile's own and the tile's state goes to the new one. False
    // when the binding failed (the annotation stays; the failure is told once).
    bool BindAutomaticPresentation(int annotationKind);
    // The automatic mode the tile is bound under (0: none).
    int m_nAutoPSMode = 0;
    // Which presentation-state annotations show: -1 the state's, 2 all, 0 none.
    // With 2 every other state's figure of the image shows beside the linked one.
    int m_nShowPSOverlays = -1;
    void SetShowPSOverlays(int mode);
    // The session's "Show all PS overlays" as the tile took it: while set,
    // a tile that shows its state's objects shows all of them (as mode 2).
    bool m_bShowAllPSOverlays = false;
    void SetShowAllPSOverlays(bool on);
    bool ShowsAllPSOverlays() const { return m_nShowPSOverlays == 2 || (m_bShowAllPSOverlays && m_nShowPSOverlays != 0); }
    // Which shown figures' groups draw, decided afresh before each drawing:
    // a CAD report's marks while any mark class is chosen and the report
    // is still the tile's, in the classes chosen (a report panel, display
    // state 5, leaves them); a state's objects while the overlays show and
    // the state is the tile's, or all of them with "Show all" (in a report
    // panel exactly the tile's own). True when any group changed.
    bool UpdatePSOverlayVisibility();
    // Whether the shown states' annotations refuse the mouse: an application
    // that records its line locks them, the thumbnails' leaves them free.
    void LockFigureAnnotations(bool locked);
    // A stored figure's two keyword-line lists from the set: the groups of
    // the skin line and the CAD report as drawn (with `includeGroups`), the
    // shown states' objects unless the tile is bound automatically (it holds
    // them as its own), the imported objects; then the own objects.
    void StoreAnnotationLines(std::vector<std::string>& first, std::vector<std::string>& second,
                              bool includeGroups) const;
    // Every annotation whose value depends on the image (its measurement)
    // is measured again; the view is repainted when any was.
    void RefreshAnnotations();
    // The patient-orientation mode the set keeps (the figure text's
    // "patient_orientation" line); the view is repainted when what it
    // shows depends on it: orientation labels or cube shown, or localizer
    // lines or hash marks taken by the image.
    void SetPatientOrientationMode(int mode);
    // --- A mammography CAD report's marks, shown beside any state ---
    // The CAD report's figure the tile shows, while it still exists; its report.
    IPSFigure* GetCADFigure() const;
    CPSData* GetCADFigurePS() const;
    // Links the tile to a CAD report's figure of its image and shows its
    // marks (null: none); a figure of another image changes nothing.
    void ApplyCADFigure(IPSFigure* figure);
    // The mark classes the tile shows (0x80 summary, 0x100 finding marks,
    // 0x200 outlines): its own choice, or the global one while that is -1.
    int m_nCADMarkers = -1;
    int GetCADMask() const;
    void SetCADMarkers(int selection);
    IPSFigure* m_pCADFigure = nullptr;

    // --- IImageView ---
    void Notify(int bits) override;
    bool HasWindow() const override { return m_pView != nullptr; }
    int GetPanelKind() const override;
    void InvalidateWindow() override;
    void ClearTextLayouts() override {}
    // Any thread: the corner-text line (0-14) may have changed; the view's
    // thread repaints it (RepaintTextLines).
    void UpdateInfoTextLine(int line) override;
    void RefreshIcons() override {}
    bool AnnotationsChanged() override { return false; }
    void RefreshTile() override;
    void RefreshModifiedState() override { UpdateModifiedState(); }
    void OnInitialWindowChanged(const CLightSetting& before) override;
    int GetOrientationState() const override { return m_nOrientation; }
    void SetOrientationState(int state) override;
    int GetStateFlags() const override { return m_nStateFlags; }
    void SetStateFlags(int flags) override { m_nStateFlags = flags; }
    void Destroy() override;
    // The load priority's questions: the tile's panel is the active one; how
    // far the panel's shown range lies from the tile's image. The record may
    // ask on a pump's thread, so the answers are taken on the user-interface
    // thread (SetLoadPosition, with the distance its panel found) and kept.
    // The pyramid priority orders the tile's prepared-buffer work.
    bool IsInActivePanel() const override { return m_bInActivePanel.load(); }
    int GetStackDistance() const override { return m_nStackDistance.load(); }
    void SetLoadPosition(int stackDistance);
    void SetPyramidPriority(int priority) override;
    int GetPyramidPriority() const { return m_nPyramidPriority.load(); }
    // The prepared buffers take the pyramid priority (user-interface thread).
    void ApplyPyramidPriority();

    // Geometry state (read by the view, the panel and the figure text).
    int64_t m_nFigureId = 0;
    // The view a figure kept beside its own (one fitted into a report area
    // keeps the zoom and offset it had), taken from the figure the tile
    // shows: whether there is one, its zoom pair and its offset. A panel
    // coming into a main frame's page shows that view again and drops it.
    bool m_bAltView = false;
    double m_dAltZoomX = 1.0, m_dAltZoomY = 1.0;
    POINT m_ptAltOffset{};
    void ResetAltView() {
        m_bAltView = false;
        m_dAltZoomX = m_dAltZoomY = 1.0;
        m_ptAltOffset = POINT{};
    }
    IPSFigure* m_pLinkedFigure = nullptr;
    int m_nModifiedState = 0;
    bool m_bModified = false;
    bool m_bEqualsStoredFigure = false;
    SIZE m_sizeImage{};
    SIZE m_sizeView{};
    SIZE m_sizeDisplayed{};
    POINT m_ptOrigin{};
    double m_dOriginX = 0.0, m_dOriginY = 0.0;
    POINT m_ptRecordedPan{};
    SIZE m_sizeRecordedView{};
    int m_nZoomFlags = 0;
    double m_dZoomX = 1.0, m_dZoomY = 1.0;
    double m_dDisplayFactorX = 1.0, m_dDisplayFactorY = 1.0;
    double m_dPixelSpacingX = 0.0, m_dPixelSpacingY = 0.0;
    int m_bCalibrated = 0;
    double m_dCalibRatioX = 1.0, m_dCalibRatioY = 1.0;
    int m_nOrientation = 0;
    int m_nStateFlags = 0;  // the image state's flags (CDcvImage::RefreshImageState)
    int m_nStretchMode = 0;
    bool m_bCropRequested = false;
    bool m_bCropApplied = false;
    RECT m_rcCropRequested{};
    RECT m_rcCropApplied{};
    // Window/level state.
    CLightSetting m_light;
    int m_bInvert = 0;
    int m_bGreyscale = 0;
    // The base of the panel's relative window/level drag.
    double m_dShiftStartWindow = 0.0, m_dShiftStartLevel = 0.0;
    // The zoom factors when the panel's dynamic zoom started.
    double m_dStartZoomX = 1.0, m_dStartZoomY = 1.0;
    // The overlay texts are drawn mirrored.
    int m_bOverlayMirror = 0;
    // The figure text the tile was restored with (a detailed state line).
    std::string m_strFigureText;
    // The display state of another tile: window, inversion, greyscale,
    // orientation relative to the image's default, resampling, zoom, pan,
    // overlay mirror and crop.
    void CopyDisplayStateFrom(const CTileImg& other);
    // The image's default orientation (its mammography transform), 0 without image.
    int GetDefaultOrientation() const { return DefaultOrientation(); }
    // The orientation (0-7) the corner texts are placed by: the tile's turn
    // relative to the image's stored orientation when the image has one (a
    // mammography view), else none, so that the texts of a turned slice stay
    // in their corners; a mirrored overlay adds a left-right mirror.
    int GetOverlayOrientation() const;
    // The band along the view's edge that its stack ruler takes when the
    // overlays draw one (0: none); `left` says which edge.
    int GetStackRulerBand(float unit, bool& left) const;

private:
    // One of the window's two values changes: its corner-text line is redone,
    // the host hears it when this tile is active, and the tile redraws.
    void SetLightValue(double& field, double value, int textLine, void (ITileHost::*tell)(double), int& changed,
                       bool notify);
    struct SScreenScales {
        double x, y;
    };
    SScreenScales ScreenScales(int code, double scaleX, double scaleY) const;
    SIZE DisplayedSize(int code, double scaleX, double scaleY) const;
    POINT OrientPoint(POINT p, int code) const;
    POINT UnorientPoint(POINT p, int code) const;
    RECT OrientRect(const RECT& r, int code) const;
    RECT FitRegionRect(int region) const;
    POINT PlaceByAlignment(int position, const RECT& edges) const;
    void RunFit();
    void TellAnnotationsPlacement();
    void InvalidateTextLine(int line);
    bool HasLayoutPrerequisites() const;
    int DefaultZoomMode() const;
    int DefaultOrientation() const;
    void StoreOrigin(double x, double y, bool exact, SIZE displayed, int& changed);

    CDcvImage* m_pImage = nullptr;
    std::atomic<int> m_nPyramidPriority{0};
    std::atomic<int> m_nStackDistance{INT_MAX};
    std::atomic<bool> m_bInActivePanel{false};
    CDicomImage* m_pPixelImage = nullptr;
    CImagePanel* m_pPanel = nullptr;
    ITileViewWindow* m_pView = nullptr;
    ITileAnnotations* m_pAnnotations = nullptr;
    ITileTextLayout* m_pTextLayout = nullptr;
    CLightCharacteristic* m_pLightChar = nullptr;
    bool m_bProcessingActive = false;
    bool m_bRegistered = false;
    int m_nBackDIBRequests = 0;
    int m_nRenderResult = 0;
    std::vector<const SRenderGroup*> m_layers;
    // Prepared buffers, guarded by m_csBackDIB.
    CCriticalSection m_csBackDIB{256};
    CBackDIBData* m_pBackDIBPending = nullptr;
    CBackDIBTask* m_pBackDIBTask = nullptr;
    std::atomic<int> m_nBackDIBTasks{0};
    CBackDIBData* m_pBackDIBReady = nullptr;
    int m_nBackPriority = 0;
    std::function<void()> m_backDIBRenderHook;
    COverlayIconContainer m_icons;
    // Processing requests (their owner is this tile while listed).
    mutable CCriticalSection m_csProcessing{0};
    // Each listed request holds a reference; `pump` is the counted callback
    // the image's download pump holds for it (null when the image has none).
    struct SProcessingEntry {
        CRefPtr<SImageProcessingData> request;
        IImagePumpCallback* pump = nullptr;
    };
    std::vector<SProcessingEntry> m_processingRequests;
    int32_t m_nProcessingHandle = 0;
    // A request waits for the pixels of an image without a download pump
    // (read on the threads that deliver them).
    std::atomic<bool> m_bProcessingWaits{false};
    // "Invert breast image" asked for before the image had its breast layer.
    bool m_bInvertAnatomyRequest = false;
    // The render layer that draws the image's breast area inverted.
    std::unique_ptr<SRenderGroup> m_invertedAnatomy;
    std::vector<uint8_t> m_anatomyMask;
    bool HasAnatomyLayer() const;
    // The layer from the image's breast mask; false when it has none.
    bool BuildAnatomyLayer();
    // Into the list, and onto the image's download pump when it has one.
    void RegisterProcessingRequest(SImageProcessingData* request);
    // Drops the listed requests of one kind (all for -1): owner cleared, off
    // the pump, out of the list.
    void DropProcessingRequests(int kind);
    void ApplyRequest(SImageProcessingData& request);
    void SetIconProgress(int icon, int state, int highlight, const char* text);
    // The handle as the enhancement windows follow it.
    SInputData<const void*> m_currentProcessing{kTileCopyPositionId, nullptr};
    void AddProcessingRequest(SImageProcessingData* request);
    void DropProcessingRequests() { DropProcessingRequests(-1); }
    void SetEnhancementIcon(int state, int highlight, const char* text);
    void ReleaseProcessing();
    // The processed copy's image to draw for `handle`, else the image's own.
    CDicomImage* ChoosePixelImage(int32_t handle) const;
    CDicomImage* ChoosePixelImage() const { return ChoosePixelImage(m_nProcessingHandle); }
    // The rubber band, view pixels.
    bool m_bRubberBand = false;
    POINT m_ptRubberAnchor{};
    POINT m_ptRubberEnd{};
    // Repaints the parts of the band's edges that differ between two bands.
    void InvalidateBandEdges(const RECT& band);
    POINT m_ptLinkMark{};
    int m_nLinkMarkIcon = 0;
    RECT m_rcLinkMark{};
    float m_fLinkMarkAlpha = 0.0f;
    void PlaceLinkMarkRect();
    bool m_bRegMark = false;
    POINT m_ptRegMark{};
    RECT m_rcRegMark{};
    // The view rectangle of a mark of the icon size centred on an image
    // pixel; empty far off the view.
    RECT MarkRectAt(POINT image) const;
    void PlaceRegistrationMarkRect();
    bool m_bLastShowMousePosition = false;
    bool m_bLastShowMouseLight = false;
    bool IsFirstView() const;
    bool IsQuiet(const STileStatus& status) const;
    void DrawStudyMarker(HDC dc, const STileStatus& status);
    void TearDownBackDIBs();

public:
    // --- Annotations ---
    // The set the tile got from the installed factory when it was bound to
    // its image (or the one given by SetAnnotations), null without one.
    ITileAnnotations* GetAnnotations() const { return m_pAnnotations; }
    // Drawing a new annotation of a kind with the mouse, at view points.
    bool BeginAnnotation(int kind, POINT view);
    void DragAnnotation(POINT view);
    // 0 when the annotation was kept.
    int FinishAnnotation();
    void CancelAnnotation();

private:
    std::unique_ptr<ITileAnnotations> m_ownedAnnotations;
    // The kind of the annotation being drawn with the mouse.
    int m_nCreatingKind = 0;
    bool m_bAutoPSFailureTold = false;

public:
    // --- Operations on one annotation of the set, by its position in the
    // set's own list. Each is a user step: the panel records its action line
    // (peers and macros replay it); a tile outside a panel changes its set
    // directly. ---
    // The tile's position in its panel's stack, -1 outside a panel.
    int64_t GetPanelTileIndex() const;
    // The annotation becomes the current one (-1: none).
    void SelectAnnotation(int64_t index);
    void DeleteAnnotation(int64_t index);
    // Nothing when there is nothing of the chosen sort; else the set's
    // question ("Delete all annotations" / "Delete all calibration rulers").
    void DeleteAllAnnotations(bool calibrationOnly);
    // The toggles flip the annotation's switch; `redraw` repaints.
    void ToggleAnnotationIndex(int64_t index, bool redraw);
    void ToggleAnnotationValue(int64_t index, bool redraw);
    void ToggleAnnotationTicks(int64_t index, bool redraw);
    void ToggleExternalAngle(int64_t index, bool redraw);
    void SetAnnotationColor(int64_t index, COLORREF colour);
    // The annotation was edited (its text, its calibration value): its
    // keyword line is recorded and read back into it.
    void UpdateAnnotationLine(int64_t index, const std::string& line);
    // --- Calibration from rulers (viewport/TileCalibration.cpp) ---
    // The spacings fitted to the calibration rulers, in millimetres per
    // pixel (0 where none could be fitted), with the fit's report; the
    // number of rulers used.
    int ComputeRulerCalibration(double& x, double& y, double& single, std::string& report) const;
    // The image calibration dialog of this tile and what follows its end;
    // the scope (null: the tile's panel) takes the user's choices.
    int ShowCalibrationDialog(struct SCalibrationScope* scope);
    // --- Corner texts ---
    // The tile keeps the corner-text layout made for its image's modality
    // row (replaced when the row changes; null: none).
    void AdoptTextLayout(std::unique_ptr<ITileTextLayout> layout) {
        m_ownedTextLayout = std::move(layout);
        m_pTextLayout = m_ownedTextLayout.get();
    }

private:
    std::unique_ptr<ITileTextLayout> m_ownedTextLayout;

public:
    // --- Localizer lines (TileImgLocalizer.cpp) ---
    // Rebuilds the lines against the reference panel and strokes them.
    void DrawLocalizerLines(HDC dc, const RECT& clip, double uiScale);
    // False when nothing was rebuilt (the cache key held without force).
    bool UpdateLocalizerLines(CImagePanel* panel, bool force);
    // Rebuilds the lines against the images of `image`'s series, `image`
    // first (its line the main one), not thick; false when they were built
    // for that image already (no panel, one image). Without an image, or
    // when this tile's image takes no localizer lines, the lines go.
    bool UpdateLocalizerLinesForImage(CDcvImage* image);
    void BuildLocalizerLines(bool thick, const std::vector<CDcvImage*>& images);
    // 0 none, else the kind; the end points in this tile's image pixels.
    int ComputeLocalizerLine(double& x1, double& y1, double& x2, double& y2, CDcvImage* other,
                             const FramePointMap* registration);
    void StrokeLocalizerLines(HDC dc, const RECT& clip, double uiScale);
    // The view repaints the band around every line.
    void InvalidateLocalizerLines();
    // A line's two ends in view pixels at the tile's present placement.
    void LocalizerLineInView(const SLocalizerLine& line, double& x1, double& y1, double& x2, double& y2) const;
    const SLocalizerLine& GetMainLocalizerLine() const { return m_mainLocalizerLine; }
    const std::vector<SLocalizerLine>& GetLocalizerLines() const { return m_localizerLines; }

private:
    SLocalizerLine m_mainLocalizerLine;
    std::vector<SLocalizerLine> m_localizerLines;
    // The cache key: the panel, its reference image and its grid size.
    CImagePanel* m_pLocalizerPanel = nullptr;
    CDcvImage* m_pLocalizerImage = nullptr;
    int m_nLocalizerTileCount = 0;

public:
    // --- View progression (TileImgProgression.cpp) ---
    // The image is read view by view at a fixed zoom: a grid of view-sized
    // steps over the image's detected region, stepped in reading order;
    // icon 6 shows where the reader is. The display from before the start
    // comes back at the end.
    // A new progression from any state; its first view shows.
    void StartViewProgression(bool forward, bool rightToLeft);
    // One step (starting the progression when it is off; ending it after
    // the last view). A linked step brings the image point at `point`
    // (relative, 0-1) of the leading panel to the view centre and takes the
    // leader's state.
    void StepViewProgression(bool forward, bool rightToLeft, const SProgressionPoint* point, int leaderState);
    bool PrepareViewProgressionStep(POINT& origin, bool forward, const SProgressionPoint* point, int leaderState);
    void EndViewProgression();
    void FailViewProgression(bool refresh);
    int GetViewProgressionState() const { return m_progression.state; }
    CViewProgression m_progression;

private:
    // A zoom, pan or turn while a progression runs: the next forward step
    // first returns to the present view of the grid.
    void NoteViewProgressionMoved();
    // The view took a new size: the progression fails when neither side
    // matches its grid's any more, and runs again when one does.
    void CheckViewProgressionFrame();
    void ShowProgressionIcon(int variant, int highlight, const std::string& text, bool invalidate = true);
    void BindProgressionMenu();
};

