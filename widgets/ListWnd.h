#pragma once
// The kit's owner-drawn list: a child window showing the rows of a list
// model (top-level rows, and under the open group of the selection its
// children indented), with optional icons and tab-separated columns, a thin
// scroll thumb and shadows at a scrolled edge. Clicks and arrow keys move the
// model's selection; the model's values tell every view of it, this one
// included. The window never owns the model, and either may go first.

#include <functional>
#include <memory>
#include <vector>

#include "platform/Graphics.h"
#include "platform/WindowObject.h"
#include "settings/InputData.h"
#include "settings/ListDataContainer.h"
#include "widgets/ScrollModel.h"

class IToolbarMetrics;

class CTQListWnd : public CWindowObject, public IInputDataCallback {
public:
    static constexpr const char* kClassName = "TQListWnd";
    // Create flags.
    enum : int { kSelectFirst = 1, kReselect = 2, kDescend = 4 };
    // Style bit: rows show their item's icon.
    enum : int { kStyleIcons = 2 };
    enum EPointerMode { kPointerNone = 0, kPointerRowPress = 1, kPointerThumbDrag = 2 };

    explicit CTQListWnd(const IToolbarMetrics* metrics);
    ~CTQListWnd() override;

    bool Create(HWND parent, gfx::Color background, const RECT& rect, CTQListDataContainer* container, int style = 3,
                int flags = 0);
    // A column's right edge in units from the window's left edge.
    void AddColumn(float rightEdgeUnits) { m_columns.push_back(rightEdgeUnits); }
    bool HasColumns() const { return !m_columns.empty(); }
    // Paints a cell itself: the row's place among the top rows, the column
    // (0 the first, the last after the last edge) and the cell's rectangle;
    // true: the cell is painted and its text is not written.
    using FCellPainter = std::function<bool(gfx::CGraphics& g, int row, size_t column, const RECT& cell)>;
    void SetCellPainter(FCellPainter painter) { m_cellPainter = std::move(painter); }
    void SetFramed(bool framed) { m_framed = framed; }
    // Sees every key press first; true: the key was taken (Delete on a row,
    // say) and the list does nothing more with it.
    void SetKeyListener(std::function<bool(UINT key)> listener) { m_keyListener = std::move(listener); }
    // Called after every left-button release on a row; true: the window may
    // be gone and must not be touched.
    virtual bool OnClickCompleted() { return false; }
    void OnInputDataChanged(uint32_t id) override;

    // A new client size: the scroll view and the back buffer follow (the
    // window itself is moved by the caller).
    void ResizeView(int width, int height);
    // The visible row of an iterator, counting the open group's children.
    int RowOf(const STQListItemPtr& row) const;
    const STQListItemPtr* Top() const { return m_top.get(); }
    const STQListItemPtr* Hover() const { return m_hover.get(); }
    const STQListItemPtr* Current() const { return m_current.get(); }
    const SScrollModel& Scroll() const { return m_scroll; }
    int RowHeight() const { return m_rowHeight; }
    int Border() const;
    bool IsListDisabled() const;
    const RECT& HoverRect() const { return m_hoverRect; }
    int GetPointerMode() const { return m_pointerMode; }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    void OnMouseMove(WPARAM flags, POINT pt) override;
    void OnMouseLeave() override;
    void OnLButtonDown(WPARAM flags, POINT pt) override;
    void OnLButtonUp(WPARAM flags, POINT pt) override;
    void OnMouseWheel(WPARAM flags, int delta, POINT screen) override;
    void OnKeyDown(UINT key, LPARAM lParam) override;
    void OnKeyUp(UINT, LPARAM) override {}
    void OnChar(UINT, LPARAM) override {}
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    const IToolbarMetrics* m_metrics;
    CTQListDataContainer* m_container = nullptr;

private:
    void Draw(gfx::CGraphics& g);
    void DrawRow(gfx::CGraphics& g, const STQListItemPtr& row, const RECT& rect, bool disabled);
    void MoveTopTo(int row);
    void ComputeHover(POINT p);
    void ResetHover();
    void InvalidateHover();
    void Click(POINT p);
    void Refresh();
    int ThumbBarWidth() const;
    int InnerHeight() const;
    int RowCountForCurrent() const;

    SDataInputHolder<int32_t> m_counterHolder{this};
    SDataInputHolder<STQListItemPtr> m_selectionHolder{this};
    SDataInputHolder<STQListItemPtr> m_keyHolder{nullptr};
    std::vector<float> m_columns;
    FCellPainter m_cellPainter;
    std::unique_ptr<STQListItemPtr> m_top, m_hover, m_current;
    SScrollModel m_scroll;
    int m_wheelRemainder = 0;
    int m_width = 0, m_height = 0;
    int m_lineHeight = 0, m_padTop = 0, m_padBottom = 0, m_rowHeight = 0;
    bool m_framed = true;
    int m_style = 3;
    gfx::Color m_background{0, 0, 0};
    std::unique_ptr<gfx::CBitmap> m_backBuffer;
    bool m_selectFirst = false, m_reselect = false, m_descend = false;
    int m_pointerMode = kPointerNone;
    POINT m_pressPoint{0, 0};
    int m_dragStartOffset = 0;
    POINT m_lastPointer{-1, -1};
    bool m_tracking = false;
    RECT m_hoverRect{0, 0, 0, 0};
    bool* m_destroyedFlag = nullptr;
    std::function<bool(UINT)> m_keyListener;
};
