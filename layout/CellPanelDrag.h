#pragma once
// CCellPanelDrag: a cell's panel carried by the mouse to a cell of any page,
// on any monitor's frame. A thumbnail of the image the panel shows follows
// the pointer (the dragged-items window of the thumbnail strips, with a
// CPanelImagePanel item, which owns the drag); the window asks the page
// under the pointer whether the panel may drop there (the page's drop
// test: anywhere on a cell, over an image panel inside its circle or in one
// of its quadrants). The release puts the panel into that cell and the
// cell's former panel into the source cell, and the target cell becomes
// active; over an image panel's insert area (its scout inset) that panel
// shows the carried panel's image instead, and Control at the release
// appends the carried panel's images to it. A release outside every page,
// over another window or on its own cell moves nothing; losing the capture
// cancels.
//
// The tile view's drag areas start it when the user drags a whole panel out
// of its cell.
#include "platform/Types.h"

class CGridCell;
class CGridPage;
class CTHDraggedPanel;
class IThumbnailSource;

class CCellPanelDrag final {
public:
    // Captures the mouse for a drag of the source cell's content panel.
    // Null when the cell has no content or no page window. The drag belongs
    // to the item its window carries: it goes when the item drops or is
    // cancelled.
    static CCellPanelDrag* Start(CGridCell* source, bool copy = false);
    // The drag running now, or null.
    static CCellPanelDrag* Current();
    ~CCellPanelDrag();
    CCellPanelDrag(const CCellPanelDrag&) = delete;
    CCellPanelDrag& operator=(const CCellPanelDrag&) = delete;

    // The cell of a grid page under a screen point: the frame on top at the
    // point, then its page's cell there. Null over other windows.
    static CGridCell* CellUnderPoint(POINT screen);

    CGridCell* GetSource() const { return m_source; }
    // The cell under the pointer at the last move, and its page's drop
    // answer there (0 refused, -1 accepted, 1-4 the quadrant).
    CGridCell* GetTarget() const { return m_target; }
    int GetDropAnswer() const { return m_answer; }
    bool IsCopy() const { return m_copy; }
    // The window carrying the panel's thumbnail (null once it ended).
    CTHDraggedPanel* Window() const { return m_window; }

    // Ends the drag without moving anything.
    void Cancel();
    // A cell leaves its page: a drag from it ends, a target is looked up again.
    void ForgetCell(CGridCell* cell);

    // The carried item's drop on a cell (null: none under the pointer) with
    // the window's drop flags, and its cancel.
    void DropOn(CGridCell* cell, int flags, IThumbnailSource* source);
    void Cancelled();

private:
    CCellPanelDrag(CGridCell* source, bool copy) : m_source(source), m_copy(copy) {}
    // The cell a drop at the point lands on: the cell under it when its
    // page takes the panel there.
    CGridCell* Track(POINT screen);
    void Ended();

    CGridCell* m_source;
    CGridCell* m_target = nullptr;
    CTHDraggedPanel* m_window = nullptr;
    POINT m_point{};
    int m_answer = 0;
    bool m_copy = false;
    bool m_ended = false;
};
