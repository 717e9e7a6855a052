#pragma once
// The windows of the thumbnail tree. CTHPanelStudy is the docked panel beside
// a frame's grid: the root of a tree of patients, studies and thumbnails,
// painted through a back buffer, scrolled along its flow (grab a mostly
// along-the-flow drag), clicked, double-clicked (the second click within
// the system double-click time, within 3 pixels) and dragged. CTHDraggedPanel
// is the small popup that carries a copy of a dragged item under the pointer
// to a grid cell of any main frame, where the item drops.

#include <functional>
#include <memory>
#include <vector>

#include "layout/ThumbnailTree.h"
#include "platform/WindowObject.h"
#include "viewport/ThumbnailPanelManager.h"

class CTHPanelStudy final : public CWindowObject, public IPanelVisibleItem, public IThumbnailStrip {
public:
    static constexpr UINT_PTR kClickTimer = 1000;

    CTHPanelStudy(IThumbnailSource* source, const IToolbarMetrics* metrics, const SThumbnailSettings& settings);
    ~CTHPanelStudy() override;

    bool Create(HWND parent, const RECT& rect);
    void SetMetrics(const IToolbarMetrics* metrics);
    void SetSettings(const SThumbnailSettings& settings);
    const SThumbnailMetrics& ThumbMetrics() const { return m_thumbMetrics; }
    // The series' status icons the strip holds at its icon size (drawn once
    // when the strip is made or its metrics change, not at its first paint).
    const std::vector<STQIcon*>& KeptStatusIcons() const { return m_keptIcons; }
    // Follows the study list again and repaints.
    void Refresh();
    SIZE ContentSize() const { return m_content; }
    // How thick the pane must be for one line of thumbnails (across the flow).
    int PaneExtent() const;

    // Scrolling along the flow, in pixels from the content's start (held to
    // the content past the window).
    int ScrollOffset() const { return m_offset; }
    void SetScrollOffset(int pixels);
    int MaxScrollOffset() const;
    // A wheel over the window: an item under the pointer takes it (a
    // thumbnail pages its images), else the content scrolls one cell a notch.
    void OnWheel(int delta, POINT screen);

    // How many paints drew the window (for tests and tools).
    int PaintCount() const { return m_paints; }

    // The item under a client point (the deepest hit), for tests and tools.
    IPanelVisibleItem* ItemAt(POINT client);
    // The series thumbnails in tree order.
    std::vector<CPanelGroup*> GroupItems();
    // The presentation-state and key-image thumbnails, and their sections.
    std::vector<CPanelPS*> StateItems();
    std::vector<CPanelPSGroups*> SectionItems();
    std::vector<CPanelStudy*> StudyItems();
    IPanelVisibleItem* HoverItem() const { return m_hover; }
    // Item rectangle in client coordinates.
    RECT ClientRectOf(const IPanelVisibleItem* item) const;
    // Scrolls as little as needed for the whole item to show.
    void ScrollIntoView(const IPanelVisibleItem* item);

    // Joins the application's thumbnail manager as one strip of the
    // continuous one; an active strip shows (its pane follows the manager).
    void JoinStrips(bool active);
    // The frame's pane shows the panel or nothing (the manager's choice).
    std::function<void(bool)> onShowPane;
    // Where this panel's part of the continuous strip starts (pixels).
    int StripStart() const { return m_stripStart; }
    // Follows the shared scroll position of the continuous strip (the
    // manager's value 2102, 1/32 units past the manager's applied offset)
    // and writes it when this window scrolls itself; none: scrolls alone.
    void BindScrollValue(SInputData<int>* value);
    bool IsScrollBound() const { return m_scrollHolder.IsBound(); }
    // The shared value for a scroll offset of this window, and back.
    int ScrollValueFor(int pixels) const;
    // The content's length along the flow and the window's (pixels).
    int ContentLength() const { return Vertical() ? m_content.cy : m_content.cx; }
    int VisibleLength() const;
    // The window laid its content out again or changed size (its card
    // panel sizes its scroll bar then).
    std::function<void()> onContentChanged;
    // The studies go (the document left the panel) or come back; true when
    // the tree changed.
    bool SetDetached(bool detached);
    bool IsDetached() const { return m_detached; }

    // IThumbnailStrip
    int StripLength() const override;
    int ThumbnailExtent() const override { return m_thumbMetrics.cellSize; }
    float StripScale() const override;
    void SetStripStart(int pixels) override;
    void ShowPane(bool shown) override {
        if (onShowPane) onShowPane(shown);
    }
    void ReloadStrip() override { Refresh(); }
    // Follows the study list again; the window is drawn again whole only
    // when items came, went or moved, else only where items marked a change
    // of their own (a count, an icon, a picture, a progress). True when the
    // tree or its places changed.
    bool UpdateStrip() override;
    void RepaintStrip() override;
    void FollowViewedImage(const CDcvImage& image) override;
    // The hovered (selected) thumbnail's image and series, and the hovered
    // study's record, are written to these values (the manager's shared
    // selection); none: kept to the window.
    void BindSelection(SInputData<CDcvImage*>* image, SInputData<CDcvGroup*>* series,
                       SInputData<SStudyListStudyData*>* study) override;
    // The selection as this window last wrote or took it.
    CDcvImage* SelectedImage() const { return m_selectedImage.Get(); }
    CDcvGroup* SelectedSeries() const { return m_selectedSeries.Get(); }

    // IPanelVisibleItem (root)
    bool Update() override;
    void InvalidateRect(const RECT& r) override;
    void RequestLayout() override;
    void SetHoverItem(IPanelVisibleItem* item) override;
    HWND GetHostWindow() const override { return GetSafeHwnd(); }
    POINT ClientToScreen(POINT p) const override;
    void OnChildRemoved(IPanelVisibleItem* child) override;
    IThumbnailSource* Source() const override { return m_source; }

protected:
    // A paint updates the whole bounding box of the update region.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnLButtonDown(WPARAM keys, POINT p) override;
    void OnMouseMove(WPARAM keys, POINT p) override;
    void OnLButtonUp(WPARAM keys, POINT p) override;
    void OnRButtonDown(WPARAM keys, POINT p) override;
    void OnRButtonUp(WPARAM keys, POINT p) override;
    void OnTimer(UINT_PTR id) override;
    void OnCaptureChanged(HWND gaining) override;
    void OnMouseLeave() override;
    // The item's leave (a hovered item's) is another call of the same name.
    using IPanelVisibleItem::OnMouseLeave;
    bool OnSetCursor(HWND hwnd, UINT hit, UINT msg) override;
    void OnSize(UINT kind, int cx, int cy) override;
    void OnMouseWheel(WPARAM keys, int delta, POINT screen) override;
    // Keys go on to the card panel the window sits in (it hands them to the
    // active image panel).
    void OnKeyDown(UINT key, LPARAM flags) override;
    void OnKeyUp(UINT key, LPARAM flags) override;

private:
    bool Vertical() const { return m_thumbMetrics.vertical != 0; }
    POINT ItemPoint(POINT client) const;
    void LayoutTree();
    // Where every item of the tree lies (its rectangle in its parent's
    // place), in tree order.
    std::vector<RECT> ItemPlaces();
    void Hover(POINT client);
    void ForgetTooltipItem();
    // The application's cursor table entry shown while another viewer of a
    // shared reading holds control.
    static constexpr int kNoControlCursor = 19;
    bool PeerHoldsControl() const;
    void ApplyCursor();
    void ApplyScrollValue();
    void ContentChanged();
    // The hovered item's image, series and study go to the shared selection.
    void PublishHover(IPanelVisibleItem* item);
    // The application's selected tile changed (or paged).
    void FollowSelectedTile();
    void BindSelectedTile();
    // While held, item invalidations only mark their rectangles; the
    // outermost release updates the window once (unless a redraw batch of
    // the main frames runs, whose end redraws them). A tree walk that
    // touches many items so paints once, after it has laid the tree out.
    void HoldUpdates() { ++m_updateHold; }
    void ReleaseUpdates();
    bool InRedrawBatch() const;
    struct SUpdateHold {
        CTHPanelStudy& window;
        explicit SUpdateHold(CTHPanelStudy& w) : window(w) { window.HoldUpdates(); }
        ~SUpdateHold() { window.ReleaseUpdates(); }
        SUpdateHold(const SUpdateHold&) = delete;
        SUpdateHold& operator=(const SUpdateHold&) = delete;
    };

    // Forwards the shared scroll value's changes to the window.
    struct SScrollFollower final : IInputDataCallback {
        CTHPanelStudy* owner = nullptr;
        void OnInputDataChanged(uint32_t) override {
            if (owner) owner->ApplyScrollValue();
        }
    };

    // Forwards the selected tile's changes to the window.
    struct STileFollower final : IInputDataCallback {
        CTHPanelStudy* owner = nullptr;
        void OnInputDataChanged(uint32_t id) override {
            if (owner && !(id & kInputDataEnabledBit)) owner->FollowSelectedTile();
        }
    };

    IThumbnailSource* m_source;
    SScrollFollower m_scrollFollower;
    STileFollower m_tileFollower;
    SDataInputHolderReader<CTileImg*> m_selectedTile{&m_tileFollower};
    SDataInputHolder<CDcvImage*> m_selectedImage;
    SDataInputHolder<CDcvGroup*> m_selectedSeries;
    SDataInputHolder<SStudyListStudyData*> m_selectedStudy;
    SDataInputHolder<int> m_scrollHolder{&m_scrollFollower};
    bool m_detached = false;
    SThumbnailSettings m_settings;
    SThumbnailMetrics m_thumbMetrics;
    std::unique_ptr<IPanelLayouter> m_layouter;
    SIZE m_content{};
    int m_offset = 0;
    int m_stripStart = 0;
    int m_stripPosition = -1;  // in the manager's list
    IPanelVisibleItem* m_hover = nullptr;
    IPanelVisibleItem* m_tooltipItem = nullptr;
    int m_cursorKind = 1;
    int m_updateHold = 0;
    bool m_updatePending = false;
    // What the window shows, kept between paints (client size).
    std::unique_ptr<gfx::CBitmap> m_back;
    // One reference to each status icon at the strip's icon size, so that
    // the icon manager keeps them while series come and go.
    std::vector<STQIcon*> m_keptIcons;
    void KeepStatusIcons();
    void ReleaseKeptIcons();
    bool m_backDrawn = false;
    int m_paints = 0;
    // The mouse: 0 hover, 1 pressed, 2 grab scrolling, 3 item drag.
    int m_button = 0;
    int m_clickState = 0;
    POINT m_press{}, m_previousPress{};
    DWORD m_pressTime = 0;
    bool m_captured = false;
    bool m_tracking = false;
    int m_grabStartOffset = 0;
    POINT m_grabStart{};
};

// The cursor-table entry of a dragged item: 69 over no cell; over a cell,
// 61 on an image panel's insert area (kDropInsert), 60 with Control held,
// 59 for a move (or any of the drop bits 3 to 5), else 56.
int DraggedPanelCursor(bool overTarget, int flags);

class CTHDraggedPanel final : public CWindowObject, public IPanelVisibleItem {
public:
    // Borrows the metrics of the item it was started from.
    explicit CTHDraggedPanel(const SThumbnailMetrics* metrics, IThumbnailSource* source);
    // Its own metrics, for the frame's toolbar metrics and the strips'
    // settings (a panel carried out of its cell).
    CTHDraggedPanel(const IToolbarMetrics* metrics, const SThumbnailSettings& settings, IThumbnailSource* source);
    ~CTHDraggedPanel() override;

    // The cell a drop at a screen point lands on; unset: the source's
    // cell of a main frame under the point.
    std::function<CGridCell*(POINT screen)> cellAt;
    // Ends the drag as a lost capture does: every item's drop is cancelled.
    void Cancel();
    // A drag that copies (a panel carried with Control held at the press)
    // clears the move bit of the drop flags before it starts.
    void SetMove(bool move) { m_flags = move ? (m_flags | kDropMove) : (m_flags & ~kDropMove); }

    // Takes the item, shows it under the cursor and captures the mouse. The
    // window deletes itself (and its items) on the drop or a cancel.
    bool StartDrag(HWND host, std::unique_ptr<IPanelVisibleItem> item);
    // The drag running now, or null.
    static CTHDraggedPanel* Current();
    CGridCell* Target() const { return m_target; }
    int Flags() const { return m_flags; }
    // The cursor entry shown now (DraggedPanelCursor).
    int CursorEntry() const { return DraggedPanelCursor(m_target != nullptr, m_flags); }

    bool Update() override { return false; }
    IThumbnailSource* Source() const override { return m_source; }
    HWND GetHostWindow() const override { return GetSafeHwnd(); }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnMouseMove(WPARAM keys, POINT p) override;
    void OnLButtonUp(WPARAM keys, POINT p) override;
    void OnKeyDown(UINT vk, LPARAM) override;
    void OnKeyUp(UINT vk, LPARAM) override;
    void OnCaptureChanged(HWND gaining) override;

private:
    void Track(POINT screen);
    void ApplyCursor();
    void Finish(bool drop, POINT screen);

    CGridCell* CellAt(POINT screen);

    IThumbnailSource* m_source;
    std::unique_ptr<SThumbnailMetrics> m_ownMetrics;
    std::unique_ptr<IPanelLayouter> m_layouter;
    std::unique_ptr<gfx::CBitmap> m_buffer;
    int m_flags = kDropMove;
    bool m_dragging = false;
    bool m_ending = false;
    CGridCell* m_target = nullptr;
};

// CTHInfoPanel: the preview popup beside a list entry (a presentation
// state's picture next to the report's entry the pointer rests on). It
// shows one thumbnail item, drawn at 6 units, at a point, without taking
// the focus; the item is made with the preview as its parent, so that it
// takes the preview's metrics. A picture that comes later is drawn again.
// The owner deletes the preview to hide it.
class CTHInfoPanel final : public CWindowObject, public IPanelVisibleItem {
public:
    CTHInfoPanel(const IToolbarMetrics* metrics, IThumbnailSource* source, const SThumbnailSettings& settings = {});
    ~CTHInfoPanel() override;

    // Takes the item, lays it out and draws it, and shows the window with
    // its top left corner at `screen`, owned by `parent`. False (nothing
    // shown) without an item or metrics, when one is shown already, or
    // when the window cannot be made.
    bool ShowAt(HWND parent, POINT screen, std::unique_ptr<IPanelVisibleItem> item);
    const SThumbnailMetrics& OwnMetrics() const { return m_ownMetrics; }
    // What the window shows (null before ShowAt).
    const gfx::CBitmap* Picture() const { return m_buffer.get(); }

    bool Update() override { return false; }
    IThumbnailSource* Source() const override { return m_source; }
    HWND GetHostWindow() const override { return GetSafeHwnd(); }
    // The item changed (its picture came): the preview is drawn again.
    void InvalidateRect(const RECT& r) override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }

private:
    void Draw();

    IThumbnailSource* m_source;
    SThumbnailMetrics m_ownMetrics;
    std::unique_ptr<IPanelLayouter> m_layouter;
    std::unique_ptr<gfx::CBitmap> m_buffer;
    bool m_drawing = false;
};
