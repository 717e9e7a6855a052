#pragma once
// CThumbnailContainer: the thumbnail pane of a main frame's splitter. It
// shows one tile per series of the study on screen (the picture the image
// records hold for it, its description and image count) in a row along the
// pane: down a column when the pane stands beside the grid view, across
// when it lies above it. A click on a tile hangs the series in the active
// cell of the frame's page; dragging a tile onto a cell of any main frame
// hangs it there. Series past the pane's end are reached by the wheel or
// the scroll bar along the pane.
//
// The documents are reached through IThumbnailSource, which the program
// implements over the open document; without a source the pane is empty.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/frames/ThumbnailPicture.h"
#include "platform/WindowObject.h"
#include "settings/InputData.h"

class CTQScrollbar;

class CGridCell;
class IToolbarMetrics;

class IThumbnailSource {
public:
    virtual ~IThumbnailSource() = default;
    // The series of the study on screen, in reading order.
    virtual std::vector<SThumbnailSeries> ShownSeries() = 0;
};

class CThumbnailContainer final : public CWindowObject, public IInputDataCallback {
public:
    // Finds the cell of a main frame under a screen point (null: none) and
    // the active cell of this frame's page, for clicks.
    class ICellTarget {
    public:
        virtual CGridCell* CellAtScreenPoint(POINT screen) = 0;
        virtual CGridCell* ActiveCell() = 0;

    protected:
        ~ICellTarget() = default;
    };

    CThumbnailContainer(IThumbnailSource* source, const IToolbarMetrics* metrics, ICellTarget* cells);
    ~CThumbnailContainer() override;

    bool Create(HWND parent, const RECT& rect);
    void SetMetrics(const IToolbarMetrics* metrics);
    // Reads the series again (the document changed) and repaints.
    void Refresh();

    const std::vector<SThumbnailSeries>& Series() const { return m_series; }
    // The tile of series position `index` in client coordinates (empty when
    // out of range).
    RECT TileRect(size_t index) const;
    // The series position of the tile under a client point, or -1.
    int TileAt(POINT client) const;
    bool IsDragging() const { return m_dragging; }
    // Hangs the series of position `index` into the cell; false when the
    // cell does not take it.
    bool HangInto(size_t index, CGridCell* cell);

    // Scrolling along the pane, in pixels from the first tile's place.
    int ScrollOffset() const { return m_offset.Get(); }
    // Clamped to 0 … the content's length past the pane.
    void SetScrollOffset(int pixels);
    int MaxScrollOffset() const;
    // One notch (120) moves one tile; up or left for a positive delta.
    void ScrollByWheel(int delta);
    CTQScrollbar* ScrollBar() const { return m_bar.get(); }

    // IInputDataCallback: the scroll bar moved the offset.
    void OnInputDataChanged(uint32_t id) override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnLButtonDown(WPARAM keys, POINT p) override;
    void OnMouseMove(WPARAM keys, POINT p) override;
    void OnLButtonUp(WPARAM keys, POINT p) override;
    void OnCaptureChanged(HWND gaining) override;
    void OnSize(UINT kind, int cx, int cy) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool Vertical() const;
    int TileSide() const;
    int Pad() const;
    // The scroll bar's thickness while the tiles do not fit, else 0.
    int BarThickness() const;
    int ContentLength() const;
    int ViewLength() const;
    // The bar follows the content and the pane's size.
    void LayoutBar();
    void EndDrag();

    IThumbnailSource* m_source;
    const IToolbarMetrics* m_metrics;
    ICellTarget* m_cells;
    std::vector<SThumbnailSeries> m_series;
    int m_pressed = -1;  // tile under the button press
    POINT m_pressAt{};
    bool m_dragging = false;
    std::unique_ptr<CTQScrollbar> m_bar;
    SInputData<int32_t> m_offset{0, 0};
    SDataInputHolder<int32_t> m_offsetHolder{this};
};
