#pragma once
// CBackgroundArea: the mouse area under everything else of a tile view. It
// takes the buttons that no tool takes: a right drag changes window and
// level, a left drag pans a zoomed image (or, in the window/level region
// mouse tool mode, marks the region whose pixels set the window), a drag
// with left and right held zooms, and the wheel pages through the stack.
// The page and arrow keys page the stack here when no shortcut took them
// (with Shift or Alt held, for the scrolling modes).
// The three drag actions belong to the area and are reused for every drag.
// A short right click opens the view's context menu; a left double click
// shows the view's image alone in its panel, and back.
//
// CForegroundArea: over everything else of the view while a mouse tool
// ("ModeZoom", "ModeWLROI") or an annotation tool is chosen; a left press
// starts a new action of that tool, which the area owns.
// CCineArea: the side margins of the image; a vertical drag there pages
// through the stack.
// CDragArea: the strip along the view's top edge; a left press there drags
// the whole panel to another cell.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "viewport/MouseDragArea.h"
#include "viewport/TrackerObject.h"

class CImagePanel;
class CTileImg;
class CTileView;

// An action of a tile view's mouse areas.
class CBackgroundAction : public CMouseDragAction {
public:
    CBackgroundAction(CTileView& view, ITrackerObject& owner, int endMask, int cursor)
        : CMouseDragAction(owner, endMask, cursor), m_view(view) {}
    // The view has a panel and a tile.
    bool CanStart() const override;

protected:
    CImagePanel* Panel() const;
    CTileImg* Tile() const;
    // The panel's toolbar unit in pixels (32 without metrics).
    int Unit() const;
    // After the image moved under them, the annotations of the panel's
    // tiles are placed again in their views' tracker managers.
    void UpdateAnnotationTrackers() const;

    CTileView& m_view;
};

// Window and level of every tile of the panel, from the start of the drag,
// through the panel's recorded window/level shift.
class CBackgroundLight final : public CBackgroundAction {
public:
    CBackgroundLight(CTileView& view, ITrackerObject& owner) : CBackgroundAction(view, owner, 1, 6) {}

protected:
    bool Begin(POINT point) override;
    void Move(POINT point) override;
    void End() override;

private:
    // The changes last applied, so that a move that changes nothing writes no line.
    int64_t m_nLastWidth = 0, m_nLastCentre = 0;
};

// Pan of an explicitly zoomed image; the view's centre stays on the image.
class CBackgroundMove final : public CBackgroundAction {
public:
    CBackgroundMove(CTileView& view, ITrackerObject& owner) : CBackgroundAction(view, owner, 4, 68) {}
    bool CanStart() const override;

protected:
    bool Begin(POINT point) override;
    void Move(POINT point) override;
    void End() override;
};

// Zoom about the pressed point: up by 8 units doubles, down by 8 halves;
// through the panel's zoom, so that the smart link's members zoom alike.
class CBackgroundZoom final : public CBackgroundAction {
public:
    // endMask: 5 for the left+right drag, 4 for the zoom tool's left drag.
    CBackgroundZoom(CTileView& view, ITrackerObject& owner, int endMask = 5)
        : CBackgroundAction(view, owner, endMask, 9) {}

protected:
    bool Begin(POINT point) override;
    void Move(POINT point) override;
    void End() override;

private:
    POINT m_press{};
    int m_unit = 32;
    // The dragged tile's scale and exact origin at the press.
    double m_dStartScale = 1.0;
    double m_dStartOriginX = 0.0, m_dStartOriginY = 0.0;
};

// The attach tool ("ModeAttach"): a click on a tile makes what the tile
// shows a key image of its study's report, or takes the figure it still
// shows as stored off the report. A report read from the server changes
// only under the lock held here.
class CMouseActionAttach final : public CBackgroundAction {
public:
    static constexpr int kMouseToolMode = 2;
    CMouseActionAttach(CTileView& view, ITrackerObject& owner) : CBackgroundAction(view, owner, 4, 15) {}

protected:
    bool Begin(POINT) override { return false; }
    void Move(POINT) override {}
    // Escape or a lost capture attaches nothing.
    void Cancel() override { m_active = false; }
    void End() override;
};

// The link tool ("ModeLink"): a drag from this panel released over another
// panel links the two (LinkPanels).
class CBackgroundLink final : public CBackgroundAction {
public:
    static constexpr int kMouseToolMode = 3;
    CBackgroundLink(CTileView& view, ITrackerObject& owner) : CBackgroundAction(view, owner, 4, 20) {}

protected:
    bool Begin(POINT point) override {
        m_ptLast = point;
        return false;
    }
    void Move(POINT point) override { m_ptLast = point; }
    // Escape or a lost capture links nothing.
    void Cancel() override { m_active = false; }
    void End() override;
};

// Two-point spatial registration ("ModeLink" with Ctrl held, then mode 4
// until the second point): the first click picks a point on one image, the
// second the same place on an image of another frame of reference; the
// document registers the two frames by the shift between the points, both
// ways, and the two panels follow each other.
class CMouseActionSpatialRegistration final : public CBackgroundAction {
public:
    static constexpr int kMouseToolMode = 4;
    CMouseActionSpatialRegistration(CTileView& view, ITrackerObject& owner);
    int GetCursor() override;

protected:
    bool Begin(POINT point) override {
        m_ptLast = point;
        return false;
    }
    void Move(POINT point) override { m_ptLast = point; }
    // A lost capture or Escape registers nothing.
    void Cancel() override { m_active = false; }
    void End() override;
    // The first point stays picked for the second click, whatever KeepCursor says.
    bool StaysChosen() const override { return m_bPicked; }

private:
    bool m_bCannotRegister;
    bool m_bPicked = false;
};

// The rubber-band tools: the drag shows a dashed band on the tile; at the
// release the band (at least 20 x 20 pixels) crops every tile of the panel
// or becomes the view's window/level region.
class CMouseActionRubberBand : public CBackgroundAction {
public:
    CMouseActionRubberBand(CTileView& view, ITrackerObject& owner, int kind)
        : CBackgroundAction(view, owner, 4, 24), m_kind(kind) {}

protected:
    bool Begin(POINT point) override;
    void Move(POINT point) override;
    // Escape or a lost capture drops the band: nothing is cropped or measured.
    void Cancel() override;
    void End() override;

private:
    int m_kind;
};

// The crop tool ("ModeClipROI").
class CMouseActionROICrop final : public CMouseActionRubberBand {
public:
    static constexpr int kMouseToolMode = 6;
    CMouseActionROICrop(CTileView& view, ITrackerObject& owner);
};

// The window/level region tool ("ModeWLROI"): the region's pixels set the
// panel's window.
class CMouseActionROIWL final : public CMouseActionRubberBand {
public:
    static constexpr int kMouseToolMode = 7;
    CMouseActionROIWL(CTileView& view, ITrackerObject& owner);
};

// The 3D cursor ("ModeMagicX"): the pressed image point, in patient space,
// is shown by the other panels (each scrolls to its image nearest it), and
// follows the pointer while the button is held.
// With Ctrl held (at the press, or pressed during the drag) the panel's
// smart link keeps what each member shows against this panel's image, so
// that the linked series page on together from there ("Link offset is
// applied"). While the drag runs the panels page without their links; its
// end brings the links along.
class CMouseActionMagicX final : public CBackgroundAction {
public:
    static constexpr int kMouseToolMode = 5;
    CMouseActionMagicX(CTileView& view, ITrackerObject& owner) : CBackgroundAction(view, owner, 4, 24) {}
    int GetCursor() override { return m_bCtrlMode ? 25 : 24; }
    bool IsCtrlMode() const { return m_bCtrlMode; }

protected:
    bool Begin(POINT point) override;
    void Move(POINT point) override;
    void End() override;
    bool OnKey(int64_t extra) override;

private:
    void AlignLink();
    bool m_bCtrlMode = false;
};

// A new annotation drawn with the left button while the chosen annotation
// mode makes one (the ruler, the calibration ruler): it starts where the
// button went down and follows the pointer; Escape drops it. The
// foreground area makes one for each press of an annotation tool; the
// background area keeps one for the calibration mode (14), which leaves
// the other buttons to the background.
class CBackgroundAnnotation final : public CBackgroundAction {
public:
    CBackgroundAnnotation(CTileView& view, ITrackerObject& owner) : CBackgroundAction(view, owner, 4, 24) {}
    bool CanStart() const override;

protected:
    bool Begin(POINT point) override;
    void Move(POINT point) override;
    void Cancel() override;
    void End() override;
    bool StaysChosen() const override;
};

class CBackgroundArea final : public CMouseDragArea {
public:
    explicit CBackgroundArea(CTileView& view);
    ~CBackgroundArea() override;

    // ITrackerObject
    unsigned GetPriority() const override { return 0; }
    void UpdateBounds() override;
    int ClassifyRect(const RECT&) const override { return kTrackerCrossing; }
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;

    CBackgroundAction* GetRunning() const { return static_cast<CBackgroundAction*>(m_running); }
    CBackgroundAction* GetAction(int mask) const { return static_cast<CBackgroundAction*>(Slot(mask)); }

private:
    void ChooseCandidate() override;
    void OnShortRightClick(POINT point) override;
    void OnRightPress(POINT point, int64_t extra) override;
    void OnLeftDoubleClick() override;
    bool OnWheel(int64_t delta) override;
    void OnKeyPress(int64_t extra) override;

    CTileView& m_view;
    std::unique_ptr<CBackgroundAnnotation> m_annotation;
};

class CPIPDragArea;

class CForegroundArea final : public ITrackerObject, public ITrackerObjectAction, public IActionManager {
public:
    static constexpr unsigned kPriority = 2048;
    // The interaction mode of drawing calibration rulers: the background's.
    static constexpr int kCalibrationMode = 14, kSpineLabellingMode = 13;
    explicit CForegroundArea(CTileView& view);
    ~CForegroundArea() override;

    // ITrackerObject
    unsigned GetPriority() const override { return kPriority; }
    int ClassifyRect(const RECT&) const override { return kTrackerCrossing; }
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;

    // ITrackerObjectAction
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override;
    bool OnMessage(int code, POINT point, int64_t extra) override;

    void OnActionFinished(CMouseDragAction& action) override;
    // Tool actions the area still holds (the current one and finished or
    // cancelled ones the tracker manager may still name).
    size_t HeldToolActions() const { return (m_tool ? 1 : 0) + m_retired.size(); }
    // The registration cursor's choice: the point under the pointer can be
    // registered.
    bool CanRegisterHere() const { return m_bCanRegister; }

private:
    // A new action of the chosen tool for a left press, or null.
    std::unique_ptr<CBackgroundAction> MakeTool(int toolMode, int interactionMode);
    // Frees the retired actions the tracker manager no longer names.
    void Collect();

    void UpdateCanRegister(POINT point);

    CTileView& m_view;
    // Takes the left press while the grid is edited.
    std::unique_ptr<CPIPDragArea> m_editDrag;
    std::unique_ptr<CBackgroundAction> m_tool;
    std::vector<std::unique_ptr<CBackgroundAction>> m_retired;
    bool m_bCanRegister = true;
};

class CCineArea final : public ITrackerObject, public ITrackerObjectAction {
public:
    explicit CCineArea(CTileView& view) : m_view(view) {}

    // ITrackerObject
    unsigned GetPriority() const override { return 1; }
    void UpdateBounds() override;
    int ClassifyRect(const RECT&) const override { return kTrackerCrossing; }
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;

    // ITrackerObjectAction
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override { return 52; }
    bool OnMessage(int code, POINT point, int64_t extra) override;

    bool IsActive() const { return m_bActive; }
    int Left() const { return m_nLeft; }
    int Right() const { return m_nRight; }

private:
    CTileView& m_view;
    bool m_bActive = false;
    // The middle band (strictly between) is not the area's.
    int m_nLeft = 0, m_nRight = 0;
    int m_nScaleHeight = 0, m_nOrigin = 0, m_nImageCount = 0;
};

// The strip along a view's top edge: a left press carries the panel out of
// its cell (Ctrl: a copy; a report's panel is always copied).
class CDragArea : public ITrackerObject, public ITrackerObjectAction {
public:
    static constexpr unsigned kPriority = 2;
    explicit CDragArea(CTileView& view, unsigned priority = kPriority) : m_view(view), m_priority(priority) {}

    // ITrackerObject
    unsigned GetPriority() const override { return m_priority; }
    void UpdateBounds() override;
    int ClassifyRect(const RECT& rect) const override;
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;

    // ITrackerObjectAction
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override;
    bool OnMessage(int code, POINT point, int64_t extra) override;

    const RECT& Area() const { return m_rcArea; }

protected:
    // The top strip of the view's client rectangle.
    void ComputeStrip();

    CTileView& m_view;
    RECT m_rcArea{};
    unsigned m_priority;
};

// The top strip of the scout inset: a press carries the inset's panel out
// of its cell as the views' strip does, with the inset hidden until the
// drag ends (a copy goes without it). While the grid is edited the whole
// inset is the strip.
class CPIPDragArea final : public CDragArea {
public:
    static constexpr unsigned kPriority = 1;
    explicit CPIPDragArea(CTileView& view) : CDragArea(view, kPriority) {}

    void UpdateBounds() override;
    // Tested everywhere: the grid's edit mode changes the bounds without a
    // new registration.
    int ClassifyRect(const RECT&) const override { return kTrackerCrossing; }
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;
};

// A view of a report's panel: a press anywhere carries a copy of the panel
// to a cell; no other mouse area stands on such a view.
class CReportDragArea final : public CDragArea {
public:
    static constexpr unsigned kPriority = 1;
    explicit CReportDragArea(CTileView& view) : CDragArea(view, kPriority) {}

    void UpdateBounds() override;
    int ClassifyRect(const RECT&) const override { return kTrackerCrossing; }
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;
};

// The scout inset of a panel (its picture-in-picture view): a press or a
// drag anywhere on it shows the panel's image nearest the pressed point of
// the scout, in patient space.
class CPIPSCrollToArea final : public ITrackerObject, public ITrackerObjectAction {
public:
    explicit CPIPSCrollToArea(CTileView& view) : m_view(view) {}

    // ITrackerObject
    unsigned GetPriority() const override { return 0; }
    int ClassifyRect(const RECT&) const override { return kTrackerCrossing; }
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;

    // ITrackerObjectAction
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override { return 24; }
    bool OnMessage(int code, POINT point, int64_t extra) override;

    bool IsScrolling() const { return m_bScrolling; }

private:
    void ScrollTo(POINT point);

    CTileView& m_view;
    bool m_bScrolling = false;
};

// The square at the top-right corner of the scout inset: a drag resizes the
// inset. Grid lines locked ("SetLockedGridLines") keep it as it is unless
// the grid is being edited.
class CPIPSizeArea final : public ITrackerObject, public ITrackerObjectAction {
public:
    static constexpr unsigned kPriority = 2;
    explicit CPIPSizeArea(CTileView& view) : m_view(view) {}

    // ITrackerObject
    unsigned GetPriority() const override { return kPriority; }
    void UpdateBounds() override;
    int ClassifyRect(const RECT&) const override { return kTrackerCrossing; }
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;

    // ITrackerObjectAction
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override { return 51; }
    bool OnMessage(int code, POINT point, int64_t extra) override;

    const RECT& Area() const { return m_rcArea; }
    bool IsDragging() const { return m_bDragging; }

private:
    static bool Locked();
    // The press point measured from the inset's inner corner.
    POINT GrabOffset(POINT press) const;

    CTileView& m_view;
    RECT m_rcArea{};
    POINT m_ptGrab{};
    bool m_bDragging = false;
};

// The frame of a view's crop: its edges and corners resize the crop of every
// tile of the panel, its inside (with Ctrl held) moves it, and a middle click
// on it ends the crop. Registered while the view's tile has a crop; the view
// keeps the object.
class CROICropArea final : public ITrackerObject, public ITrackerObjectAction {
public:
    static constexpr unsigned kPriority = 513;
    explicit CROICropArea(CTileView& view) : m_view(view) {}

    // ITrackerObject
    unsigned GetPriority() const override { return kPriority; }
    void UpdateBounds() override;
    // Tested everywhere: the bounds follow zoom and pan at each hit test.
    int ClassifyRect(const RECT&) const override { return kTrackerCrossing; }
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;

    // ITrackerObjectAction
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override { return m_nCursor; }
    bool OnMessage(int code, POINT point, int64_t extra) override;

    const RECT& Area() const { return m_rcArea; }
    int Margin() const { return m_nMargin; }
    int ActiveHandle() const { return m_nActiveHandle; }

private:
    void ChooseHandle(POINT point);
    void DragHandle(POINT point);

    CTileView& m_view;
    RECT m_rcArea{};
    int m_nMargin = 5;
    int m_nCursor = 1;
    int m_nActiveHandle = 0;
    int m_nHoverHandle = 0;
    POINT m_ptGrab{};
};
