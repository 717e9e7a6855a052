#pragma once
// CAnnotation: the base of every markup and measurement drawn over an image.
// It keeps its geometry in image pixels, draws itself anti-aliased on the
// tile's bitmap, is hit-tested and dragged as a tracker of the tile view,
// and keeps itself as one keyword line of the figure text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Graphics.h"
#include "layout/GridHost.h"
#include "platform/Types.h"
#include "viewport/TrackerObject.h"

class CAnnotationPopUpMenu;
class CAnnotationSet;
class CTileImg;

// Annotation kinds (the numbers the keyword lines and action lines carry).
enum EAnnotationKind : int {
    kAnnRuler = 2,
    kAnnAngle = 4,
    kAnnCobbAngle = 6,
    kAnnLight = 7,
    kAnnArea = 8,
    kAnnFree = 9,
    kAnnPointer = 10,
    kAnnText = 11,
    kAnnFigureNumber = 12,
    kAnnSpineLabel = 13,
    kAnnCalibration = 14,
    kAnnCadMark = 21,
    kAnnTextOverlay = 22,
    kAnnGraphicOverlay = 23,
    kAnnBezier = 24,
    kAnnBitmapOverlay = 25,
};

// Drag parts every class shares; higher numbers are a class's own grips.
enum EAnnotationPart : int { kPartNone = 0, kPartWhole = 1, kPartIndex = 2, kPartValue = 3 };

// Sizes that follow the panel's toolbar unit (32 at 100 %).
struct SAnnotationMetrics {
    int grip = 8;       // grip radius, unit / 4
    int margin = 3;     // label margin, unit / 8
    double scale = 1.0;  // unit / 32
    static SAnnotationMetrics FromUIScale(double uiScale);
};

// The contrast colour of a dragged object: black for light colours, else
// white. (The shadow colour is the grid's ShadowColorOf, layout/GridHost.h.)
COLORREF ContrastColorOf(COLORREF c);

// The label font: "Microsoft Sans Serif" (as installed), the given weight
// (400 normal, 700 bold), height from the annotation font size and scale.
gfx::CFont MakeAnnotationFont(int weight, double scale, int fontSize);

// Segment geometry of rulers and their labels (floating point screen or
// image coordinates; segments shorter than 1e-5 are degenerate).
void ProjectOnSegment(gfx::PointF a, gfx::PointF b, POINT p, float& t, float& distance);
bool GetLabelPositionOnSegment(gfx::PointF a, gfx::PointF b, SIZE label, float t, float offset, bool keepClear,
                               float margin, gfx::PointF& out, bool& pushed);
bool GetLeaderLine(gfx::PointF a, gfx::PointF b, gfx::PointF label, SIZE labelSize, float t, float margin,
                   gfx::PointF& foot, gfx::PointF& end);

// The smallest rectangle holding both (an empty one adds nothing).
RECT UnionOfRects(const RECT& a, const RECT& b);

class CAnnotation : public ITrackerObject, public ITrackerObjectAction {
public:
    CAnnotation();
    ~CAnnotation() override;
    CAnnotation(const CAnnotation&) = delete;
    CAnnotation& operator=(const CAnnotation&) = delete;

    // --- ITrackerObject ---
    void Attach(CTrackerManager* manager) override { m_trackerManager = manager; }
    void Detach(CTrackerManager*) override { m_trackerManager = nullptr; }
    unsigned GetPriority() const override { return 1024; }
    int ClassifyRect(const RECT& rect) const override;
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;
    // --- ITrackerObjectAction ---
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override;
    bool OnMessage(int code, POINT point, int64_t extra) override;

    // --- the annotation ---
    virtual int GetKind() const = 0;
    virtual void Draw(gfx::CGraphics& g, double scale) = 0;
    virtual POINT GetPoint1() const = 0;
    virtual void SetPoint1(POINT p) = 0;
    // The second defining point or the value label's anchor (raw when which
    // is 1, as the user placed it).
    virtual POINT GetPoint2(int which) const = 0;
    virtual void SetPoint2(POINT p) = 0;
    virtual void UpdateMeasurement() = 0;
    virtual RECT GetBounds() const = 0;
    virtual void BeginDrag(int part) = 0;
    // The part under a screen point (0: none); with create the object is
    // being drawn and answers the part the creating drag moves.
    virtual int HitTestPart(POINT screen, bool select, bool create) = 0;
    virtual void DragTo(POINT screen, int part, RECT& dirty) = 0;
    // Moves the part the drag began with (BeginDrag) by a screen delta from
    // where it began: on a tile magnified beyond 1 along an axis the delta
    // counts in image pixels there (each component scaled by the zoom of the
    // axis it shows, truncated), so that one step moves one image pixel.
    void DragBy(POINT delta, RECT& dirty);
    // 0 keep, 3 cancelled (the caller deletes it), other values invalid.
    virtual int FinishCreation() = 0;
    virtual bool IsEmpty() const = 0;
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    virtual std::string WriteLine(bool relative) = 0;
    // Reads the rest of one keyword line (after the keyword); false when
    // the line is incomplete or out of range.
    virtual bool ReadLine(int version, std::string_view line, bool notify) = 0;
    virtual bool IsCalibration() const { return false; }
    virtual bool UsesPixelSpacing() const { return false; }
    virtual int GetTicksMenuTextId() const { return 0; }
    virtual int GetEditMenuTextId() const { return 0; }
    // The menu's "Edit text": runs the class's editor; true when it changed
    // the object (the tile then records its line).
    virtual bool Edit() { return false; }
    // Whether the object asked, when its creation finished, for its editor
    // (a text still empty, a pointer released with Ctrl); the set runs it
    // from the message loop. Asking clears the request.
    virtual bool TakeEditRequest() { return false; }
    // The line was found under a keyword that carries a rotation at its end.
    virtual void ExpectRotation() {}
    // A drag of the object by the user ended (before its line is committed).
    virtual void OnDragEnded() {}
    // Tick marks of the ruler family, the external angle of the angles.
    virtual bool GetShowTicks() const { return false; }
    virtual void SetShowTicks(bool on) { (void)on; }
    virtual bool HasExternalAngle() const { return false; }
    virtual bool GetExternalAngle() const { return false; }
    virtual void SetExternalAngle(bool on) { (void)on; }
    // The context menu while it is open (null otherwise); opening it.
    CAnnotationPopUpMenu* GetMenu() const { return m_menu.get(); }
    bool IsMenuOpen() const { return m_menuOpen; }
    bool OpenMenu(POINT view);
    // The menu lets go of the object when an entry was chosen or it closed.
    std::unique_ptr<CAnnotationPopUpMenu> ReleaseMenu();

    void EndCreation();
    bool IsBeingCreated() const { return m_beingCreated; }
    std::string GetValueText() {
        UpdateMeasurement();
        return m_valueText;
    }
    const std::string& ValueText() const { return m_valueText; }
    double GetValue() const { return m_value; }
    void SetPixelSpacing(double x, double y) { m_pixelSpacingX = x, m_pixelSpacingY = y; }
    // The tile image's spacing when the object is on a tile with an image
    // (a calibration included), else the stored one.
    double GetPixelSpacingX() const;
    double GetPixelSpacingY() const;
    void SetTile(CTileImg* tile) { m_tile = tile; }
    CTileImg* GetTile() const { return m_tile; }
    void SetColor(COLORREF c) { m_color = c; }
    COLORREF GetColor() const { return m_color; }
    int GetId() const { return m_id; }
    POINT GetOrigin() const { return m_origin; }
    int GetOrientation() const { return m_orientation; }
    bool IsImported() const { return m_sourceFlags != 0; }
    int GetSourceFlags() const { return m_sourceFlags; }
    // Where an imported object came from (a CAD report's outline: 512).
    void SetSourceFlags(int flags) { m_sourceFlags = flags; }
    void SetReadOnly(bool on) { m_readOnly = on; }
    bool IsReadOnly() const { return m_readOnly; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool on) { m_visible = on; }
    void SetHighlighted(bool on) { m_highlighted = on; }
    bool IsHighlighted() const { return m_highlighted; }
    void SetShowValue(bool on) { m_showValue = on; }
    bool GetShowValue() const { return m_showValue; }
    bool ToggleShowValue() { return m_showValue = !m_showValue; }
    void SetShowIndex(bool on) { m_showIndex = on; }
    bool GetShowIndex() const { return m_showIndex; }
    void SetShowHandles(bool on) { m_showHandles = on; }
    bool IsTracking() const { return m_tracking; }
    int GetHitPart() const { return m_hitPart; }
    CTrackerManager* GetTrackerManager() const { return m_trackerManager; }

    // Set by the set that creates the object.
    void Place(CAnnotationSet* owner, int id, COLORREF color, POINT origin, int orientation);

protected:
    // The working colour (selection colour while highlighted; the contrast
    // colour while the whole object is dragged and the part concerns it).
    COLORREF WorkingColor(bool partConcerned) const;
    SAnnotationMetrics Metrics() const;
    int AnnotationFontSize() const;
    // Screen helpers over the owner's transform.
    POINT ToScreen(POINT image) const;
    gfx::PointF ToScreenF(POINT image) const;
    POINT ToImage(POINT screen) const;
    // Drawing helpers.
    void DrawShadowedLine(gfx::CGraphics& g, gfx::PointF a, gfx::PointF b, float width, COLORREF c) const;
    void DrawShadowedLineTo(gfx::CGraphics& g, gfx::PointF a, gfx::PointF b, float width, BYTE alpha, int dash,
                            COLORREF c) const;
    void DrawHandle(gfx::CGraphics& g, POINT screen, COLORREF c) const;
    // A closed outline of screen points, its shadow one pixel right and down.
    void DrawShadowedOutline(gfx::CGraphics& g, std::vector<gfx::PointF> points, float width, COLORREF c) const;
    void DrawIndexBadge(gfx::CGraphics& g, POINT screen, double scale, COLORREF c);
    void DrawValueLabel(gfx::CGraphics& g, POINT screen, double scale, COLORREF c);
    SIZE MeasureLabel(const std::string& text, int weight, double scale) const;
    // Hit helpers (screen pixels, the grip radius).
    bool IsNearPoint(POINT pt, POINT p) const;
    bool IsNearSegment(POINT pt, POINT a, POINT b) const;
    RECT GetIndexRect() const;
    RECT GetValueRect() const;
    RECT GetIndexHitRect() const;
    virtual RECT GetValueHitRect() const;
    RECT AddLabelRects(RECT r, bool withValue) const;
    int HitTestLabels(POINT screen, bool withValue) const;
    // The common line prefix: "%s%d %06x %d %d %d %d %d %d %d %d %d | ".
    std::string WriteText(const char* keyword, bool relative);
    // Reads the prefix of one line; the rest after the bar, or false.
    bool ReadText(int version, std::string_view& line);
    void ApplyReadPoints(bool notify);
    // A hit that starts a drag (select) or the drawing (create): the image
    // and screen anchors and the part; the answer is the part.
    int NoteHit(POINT screen, int part, bool select, bool create);
    // BeginDrag's end: the anchor is `image` (saved before), for the part.
    void AnchorDrag(POINT image, int part);
    // Runs the annotation text editor on `field` (a text of this object);
    // false when cancelled or when the object went while the editor ran.
    bool RunTextEditor(std::string& field);
    // Repaints a screen rectangle of the tile's view.
    void InvalidateScreen(const RECT& r) const;

    // Every change of the id goes through here: the owner keeps a cache of
    // the ids in use for numbering new objects.
    void AssignId(int id);

    CAnnotationSet* m_owner = nullptr;
    COLORREF m_color = 0;
    POINT m_origin{};
    POINT m_savedOrigin{};
    bool m_stateSaved = false;
    bool m_highlighted = false;
    double m_value = 0.0;
    POINT m_p1{}, m_p2{};
    POINT m_savedP1{}, m_savedP2{};
    int m_orientation = 0;
    POINT m_rel1{}, m_rel2{};
    std::string m_valueText;
    bool m_showValue = true;
    bool m_showIndex = false;
    bool m_showHandles = true;
    double m_pixelSpacingX = 0.0, m_pixelSpacingY = 0.0;
    SIZE m_indexSize{};
    SIZE m_valueSize{};
    int m_sourceFlags = 0;
    bool m_readOnly = false;
    bool m_visible = true;
    POINT m_dragAnchor{};
    POINT m_dragAnchorScreen{};
    int m_dragPart = 0;
    bool m_selected = false;
    bool m_beingCreated = false;
    CTileImg* m_tile = nullptr;
    int m_hitPart = 0;
    bool m_tracking = false;
    CTrackerManager* m_trackerManager = nullptr;
    std::unique_ptr<CAnnotationPopUpMenu> m_menu;
    bool m_menuOpen = false;

private:
    int m_id = 0;
};
