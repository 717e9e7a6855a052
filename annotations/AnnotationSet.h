#pragma once
// CAnnotationSet: everything drawn over one displayed image besides the
// pixels: the image's own annotations, the objects imported from
// presentation states and CAD reports and their groups, and the figure's
// display state as its keyword text gives it. It creates annotations by
// kind, numbers them, maps points between image and screen, draws them,
// registers them with the tile view's tracker manager and reads and writes
// the figure keyword text. One set belongs to each tile (as its
// ITileAnnotations); sets without a tile rewrite figure texts.
#include <array>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "annotations/Annotation.h"
#include "platform/Graphics.h"
#include "platform/Types.h"
#include "viewport/TileHost.h"

class CAnnAngle;
class CAnnCalib;
class CDcvImage;
class CTileImg;
class CTrackerManager;

// A mammogram with a view code: its side letters are rewritten as L
// (lateral) and M (medial).
bool IsMammogramView(const CDcvImage* image);
// The rewrite of a mammogram's side letters; empty for other images.
std::function<std::string(const std::string&)> LateralityOf(const CDcvImage* image);
// The turn the viewer gave the image by itself (0, 2, 4 or 6).
int AutoOrientationOf(const CDcvImage* image);

class CAnnotationGroup {
public:
    CAnnotationGroup(int kind, std::string name) : m_kind(kind), m_name(std::move(name)) {}
    virtual ~CAnnotationGroup();
    virtual bool HasContent() const { return !m_members.empty(); }
    virtual void Draw(gfx::CGraphics& g, double scale);
    int GetKind() const { return m_kind; }
    const std::string& GetName() const { return m_name; }
    bool m_visible = false;
    bool m_keep = false;
    // A CAD report's group (kind 3) draws the mark classes of this mask.
    int m_cadMask = 0;
    // The figure a shown state's or CAD report's group came from.
    const void* m_source = nullptr;
    std::list<CAnnotation*> m_members;

private:
    int m_kind;
    std::string m_name;
};

// The patient orientation of an image's rows and columns: letters (L/R,
// P/A, H/F, up to three) and direction cosines.
struct SOrientationVectors {
    std::string rowLetters, columnLetters;
    std::array<double, 3> row{}, column{};
};

// The orientation letters of two directions drawn at the edges of a
// rectangle of `size` centred on `centre`, clipped to (0, 0, clip), for the
// display orientation, as the tiles draw theirs (the plug-in's drawing of
// orientation labels).
void DrawOrientationLabelsForVectors(const std::array<double, 3>& row, const std::array<double, 3>& column,
                                     int orientation, gfx::CGraphics& g, POINT centre, SIZE size, SIZE clip,
                                     double scale);

class CAnnotationSet final : public ITileAnnotations {
public:
    explicit CAnnotationSet(CTileImg* tile = nullptr);
    ~CAnnotationSet() override;
    CAnnotationSet(const CAnnotationSet&) = delete;
    CAnnotationSet& operator=(const CAnnotationSet&) = delete;

    // --- ITileAnnotations ---
    void SetPlacement(int orientation, double scaleX, double scaleY, POINT origin) override;
    void SetDisplayedSize(SIZE size) override;
    int GetSkinLineVisibility() const override;
    void SetSkinLineVisible(bool visible) override;
    bool MakeSkinLine(const std::vector<SQVSkinLinePatch>& segments, SIZE imageSize, int orientation,
                      bool visible) override;
    static constexpr int kSkinLineGroupKind = 1;
    bool BeginCreation(int kind, POINT view) override;
    void DragCreation(POINT view) override;
    int FinishCreation() override;
    void CancelCreation() override;
    // The panel's recorded operations, by position in the own list.
    bool CreateAnnotation(int kind, POINT point, int flag) override;
    void SelectAnnotation(int64_t index, int handle, int flag) override;
    void SetAnnotationColor(int64_t index, int colour, int flag) override;
    // The toggles flip their switch; `redraw` repaints the view.
    void ToggleAnnotationIndex(int64_t index, int redraw) override;
    void ToggleAnnotationValue(int64_t index, bool redraw) override;
    void ToggleTickMarks(int64_t index, bool redraw) override;
    void ToggleExternalAngle(int64_t index, bool redraw) override;
    void UpdateAnnotation(int64_t index, const std::string& text) override;
    void RemoveAnnotationAt(int64_t index, int flag) override;
    void DeleteAnnotations(bool calibrationOnly) override;
    void ShowFigureAnnotations(const std::string& lines, const std::string& label, bool visible,
                               const void* source = nullptr) override;
    void ShowCADAnnotations(const std::string& lines, const std::string& label, int mask,
                            const void* source = nullptr) override;
    bool GetCadCounts(int& calcifications, int& densities, int& source) const override;
    void DrawCadSymbol(gfx::CGraphics& g, int source, int kind, float x, float y, float diameter) const override;
    void AddFigureGroup(const std::string& lines, const std::string& label, bool visible,
                        const void* source = nullptr) override;
    bool UpdateFigureGroups(const std::function<void(SFigureGroupView&)>& decide) override;
    void SetFigureAnnotationsLocked(bool locked) override;
    bool AreFigureAnnotationsLocked() const override { return m_figureLocked; }
    std::vector<std::string> GetGroupLines(int kind) const override;
    std::vector<std::string> GetListLines(bool own) const override;
    void MergeFigureGroups() override;
    int CountOwnAnnotations() const override { return static_cast<int>(m_own.size() + m_imported.size()); }
    void LoadFigureAnnotations(const std::string& lines) override;
    std::string GetAnnotationText() override { return WriteText(false); }
    bool RecomputeMeasurements() override { return UpdateMeasurements(); }
    void SetPatientOrientationMode(int mode) override { m_orientationColor = mode; }
    void GetPatientOrientation(int& mode, std::string& row, std::string& column) const override {
        mode = m_orientationColor, row = m_rowLetters, column = m_columnLetters;
    }
    int CountAnnotations(bool calibrationOnly) const override;
    bool ConfirmDeleteAll(bool calibrationOnly) override;
    bool IsCreationPending() const override;
    void FollowPendingCreation(POINT view) override;
    std::vector<SCalibrationRuler> GetCalibrationRulers() const override;
    std::vector<ISpineLabel*> GetSpineLabels() const override;
    ISpineLabel* AddSpineLabel(POINT image) override;
    void DeleteSpineLabel(ISpineLabel& label) override;
    // Unless the tile keeps them (a label placed here had no position in
    // patient space), the spine labels read from a text (no position) that
    // lie in a labelled plane go; answers whether any went.
    bool DropUnplacedSpineLabels();
    // Set while labels placed on the tile find no position in patient space.
    bool KeepsUnplacedSpineLabels() const { return m_keepUnplacedSpineLabels; }
    void SetKeepsUnplacedSpineLabels(bool on) { m_keepUnplacedSpineLabels = on; }
    // The own annotation at a position, null outside the list.
    CAnnotation* At(int64_t index) const;

    // --- objects ---
    // Null for kinds that no class makes (and for imported kinds without
    // their reader). imageSize replaces the set's when both halves are set.
    CAnnotation* CreateAnnotation(int kind, POINT at, COLORREF colour, SIZE imageSize, int orientation,
                                  CAnnotationGroup* group);
    void RemoveAnnotation(CAnnotation* annotation);
    void DeleteImported();
    void DeleteAll();
    void DeleteCalibrations(bool onlyCalibrations);
    CAnnotationGroup* AddGroup(int kind, const std::string& name);
    void RemoveGroup(CAnnotationGroup* group);
    void SortById();
    CAnnotation* HighlightByIndex(int n);
    bool UpdateMeasurements();
    const std::list<CAnnotation*>& Own() const { return m_own; }
    const std::list<CAnnotation*>& Imported() const { return m_imported; }
    const std::list<std::unique_ptr<CAnnotationGroup>>& Groups() const { return m_groups; }
    int IndexOf(const CAnnotation* annotation) const;
    CTileImg* GetTile() const { return m_tile; }
    // The object under the pointer (the tile's hot annotation).
    void SetHotAnnotation(CAnnotation* annotation, int part);
    CAnnotation* GetHotAnnotation() const { return m_hot; }
    // Expires with the set: work that ran a loop checks it before going on.
    std::weak_ptr<int> LifeToken() const { return m_life; }
    // The object being drawn with the mouse, if any.
    CAnnotation* GetCreating() const { return m_creating; }

    // --- transforms (display orientation codes 0-7) ---
    POINT ImageToScreen(POINT image) const { return ImageToScreen(image, m_orientation); }
    POINT ImageToScreen(POINT image, int orientation) const;
    void ImageToScreenF(double& x, double& y) const;
    POINT ScreenToImage(POINT screen, bool clamp) const { return ScreenToImage(screen, m_orientation, clamp); }
    POINT ScreenToImage(POINT screen, int orientation, bool clamp) const;
    void SetDisplaySize(SIZE size);
    void SetZoom(double zoomX, double zoomY);
    void SetImageSize(SIZE size);
    // The image a set without a tile draws over (CAD summaries place
    // themselves on it).
    void SetImage(const CDcvImage* image) { m_image = image; }
    SIZE GetImageSize() const { return m_imageSize; }
    SIZE GetDisplaySize() const { return m_displaySize; }
    int GetOrientation() const { return m_orientation; }
    double GetZoomX() const { return m_zoomX; }
    double GetZoomY() const { return m_zoomY; }
    POINT GetDisplayOrigin() const { return m_displayOrigin; }
    void SetPixelSpacing(double x, double y);
    double GetPixelSpacingX() const { return m_pixelSpacingX; }
    double GetPixelSpacingY() const { return m_pixelSpacingY; }
    // The UI scale of the panel the set is drawn in (grips, margins).
    void SetUIScale(double scale) { m_uiScale = scale > 0 ? scale : 1.0; }
    double GetUIScale() const { return m_uiScale; }

    // --- drawing ---
    // Imported objects, then (when annotations are shown) the own ones.
    void Draw(gfx::CGraphics& g, double scale);
    void DrawGroups(gfx::CGraphics& g, double scale);
    // Only the calibration rulers (a panel that draws no other overlays).
    void DrawCalibrationRulers(gfx::CGraphics& g, double scale);
    // The scale rulers of the "SetShowScale" mode along the view's edges.
    void DrawScaleRulers(gfx::CGraphics& g, double scale, int mode, double spacingX, double spacingY, SIZE view);

    // The patient orientation letters at the edges of the displayed image
    // (clip: the view's size): from the image's direction cosines, else the
    // letters the figure or the image carry.
    // leftBand, rightBand: view pixels along the edges the letters keep
    // clear of (a stack ruler stands there).
    void DrawOrientationLabels(gfx::CGraphics& g, const CDcvImage* image, SIZE clip, double scale, int leftBand = 0,
                               int rightBand = 0);
    void OrientationLetters(const CDcvImage* image, std::string& row, std::string& column) const;
    // The orientation of a set drawn without an image that knows it (a
    // plug-in's picture, a figure drawn for export): the row and column
    // letters and direction cosines; an empty letter text is made from its
    // vector (components of 0.087 or less left out).
    void SetOrientationVectors(const SOrientationVectors& block);
    const SOrientationVectors& GetOrientationVectors() const { return m_vectors; }
    // The patient direction that lies to the screen's right for the display
    // orientation: from the set's vectors (normalised), else the image's,
    // else the letters; false when none of them gives one. Codes above 7
    // answer true and leave `out` as it is.
    bool GetScreenRightDirection(std::array<double, 3>& out) const;
    // The orientation cube in the bottom area of the displayed image, lifted
    // by `bottomReserve` pixels (the band of a scale ruler along the bottom
    // edge, so that the cube does not cover its numbers).
    void DrawOrientationCube(gfx::CGraphics& g, const CDcvImage* image, SIZE clip, double scale, int bottomReserve);
    // The height of the view's bottom band that the scale ruler of `mode`
    // takes with its ticks and numbers; 0 when that mode has no bottom ruler.
    int ScaleRulerBottomBand(double scale, int mode, double spacingX) const;

    // --- trackers: the own objects join the view's tracker manager ---
    void AttachTrackers(CTrackerManager* manager);
    void DetachTrackers();
    // Joins the manager of the tile's current view (or leaves when none).
    void SyncTrackers();
    // Every object in a manager is placed again in its spatial tree.
    void UpdateTrackers() override;

    // --- figure keyword text ---
    std::string WriteText(bool relative);
    // Header and annotation lines; annotations only after "sized " and
    // "light " were read. The answer: both were.
    bool ParseFigureText(std::string_view text, SIZE imageSize, bool notify);
    // Annotation lines only. The answer: both header flags are set.
    bool ParseText(std::string_view text, bool readOnly, bool notify, bool groupMode, bool keepExisting,
                   int groupKind = 2, const std::string& groupName = {});
    // The relative (comparison) form of a text.
    std::string ConvertToRelative(std::string_view text);
    // An object of the set took another id (its line was read): the cache of
    // ids in use forgets what it knew about the own list.
    void NoteIdChange(const CAnnotation* annotation);

    // Marks the header as read (a figure loaded by its values).
    void MarkHeaderRead() { m_sizedRead = m_lightRead = true; }

    // Header values as last read.
    int m_fitMode = 1;
    SIZE m_clipSize{256, 256};
    double m_rescale1 = 0.0, m_rescale2 = 1.0;
    int m_rescale3 = 0;
    int m_stretch = 1;
    std::string m_setName;
    double m_windowCentre = 0.0, m_windowWidth = 0.0;
    int m_lightFlag1 = 0, m_lightFlag2 = 0;
    int m_orientationColor = -1;
    std::string m_rowLetters, m_columnLetters;
    SOrientationVectors m_vectors;
    bool m_roiRead = false, m_roiOn = false;
    RECT m_roiRect{};

private:
    bool m_keepUnplacedSpineLabels = false;
    bool ReadHeaderLine(int index, std::string_view line);
    CAnnotation* ReadAnnotationLine(int index, std::string_view line, bool readOnly, bool notify,
                                    CAnnotationGroup* group);
    void Repaint() const;
    // The value dialog of a calibration ruler drawn on the view, once the
    // mouse handling is over; `life` tells whether the set still exists.
    void AskCalibrationValue(CAnnCalib* calibration, const std::weak_ptr<int>& life);
    CAnnotation* MakeOfKind(int kind) const;
    // The id of a new own object and the place in the own list it goes
    // before: the first position n (from 1) whose object's id is above n,
    // else the end and the list's size + 1.
    int NextFreeId(std::list<CAnnotation*>::iterator& before);
    // The own list changed other than by the numbering's own insertion.
    void ForgetFreeIdScan() { m_scanPrefix = 0, m_fresh = nullptr, m_freshAt = m_own.end(); }
    // The editor an object asked for when it was drawn; a text left empty goes.
    void EditAfterCreation(CAnnotation* object, const std::weak_ptr<int>& life);
    // A Cobb angle of an angle's two lines, in the angle's place (null when
    // it cannot be made; the angle then stays).
    CAnnotation* ReplaceByCobb(CAnnAngle* angle);

    CTileImg* m_tile = nullptr;
    const CDcvImage* m_image = nullptr;
    std::list<CAnnotation*> m_imported;
    std::list<CAnnotation*> m_own;
    // Takes the groups of a kind out of the set (the caller owns them).
    std::list<std::unique_ptr<CAnnotationGroup>> TakeGroups(int kind);
    std::list<std::unique_ptr<CAnnotationGroup>> m_groups;
    // The shown states' objects refuse the mouse until an application that
    // records no line (the thumbnails') frees them.
    bool m_figureLocked = true;
    SIZE m_imageSize{256, 256};
    SIZE m_displaySize{};
    double m_zoomX = 1.0, m_zoomY = 1.0;
    int m_orientation = 0;
    POINT m_displayOrigin{};
    double m_pixelSpacingX = 0.0, m_pixelSpacingY = 0.0;
    double m_uiScale = 1.0;
    bool m_sizedRead = false, m_lightRead = false;
    CTrackerManager* m_manager = nullptr;
    CAnnotation* m_hot = nullptr;
    CAnnotation* m_creating = nullptr;
    int m_creatingPart = 0;
    // An angle whose second arm the next press draws.
    CAnnotation* m_pendingAngle = nullptr;
    // What NextFreeId learned, so that reading a long figure text does not
    // walk the whole list for every line: the first m_scanPrefix own objects
    // hold no gap (m_scanLast is the last of them), and m_fresh, the object
    // numbered last, stands behind them, so its id may change (its line
    // being read) without spoiling that.
    size_t m_scanPrefix = 0;
    std::list<CAnnotation*>::iterator m_scanLast{};
    const CAnnotation* m_fresh = nullptr;
    // m_fresh's place in the own list (the end when it went elsewhere).
    std::list<CAnnotation*>::iterator m_freshAt{};
    // Expires with the set (for work queued for later).
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// Screen axes of an image-axis delta for a display orientation code.
POINT RotateDeltaToScreen(POINT delta, int orientation);
