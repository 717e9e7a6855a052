#pragma once
// CCellPanelDrag: a cell's panel carried by the mouse to a cell of any page,
// on any monitor's frame. While the button is held it follows the pointer
// and asks the page under it whether the panel may drop there (the page's
// drop test: anywhere on a cell, over an image panel inside its circle or in
// one of its quadrants); the release puts the panel into that cell and the
// cell's former panel into the source cell, and the target cell becomes
// active. A release outside every page, over another window or on its own
// cell moves nothing; losing the capture cancels.
//
// The tile view's drag areas start it when the user drags a whole panel out
// of its cell.
#include "platform/WindowObject.h"

class CGridCell;
class CGridPage;

class CCellPanelDrag final : public CWindowObject {
public:
    // Captures the mouse for a drag of the source cell's content panel.
    // Null when the cell has no content or no page window. The drag owns
    // itself: it is deleted when it drops or is cancelled.
    static CCellPanelDrag* Start(CGridCell* source, bool copy = false);
    // The drag running now, or null.
    static CCellPanelDrag* Current();
    ~CCellPanelDrag() override;

    // The cell of a grid page under a screen point: the frame on top at the
    // point, then its page's cell there. Null over other windows.
    static CGridCell* CellUnderPoint(POINT screen);

    CGridCell* GetSource() const { return m_source; }
    // The cell under the pointer at the last move, and its page's drop
    // answer there (0 refused, -1 accepted, 1-4 the quadrant).
    CGridCell* GetTarget() const { return m_target; }
    int GetDropAnswer() const { return m_answer; }
    bool IsCopy() const { return m_copy; }

    // Ends the drag without moving anything.
    void Cancel();
    // A cell leaves its page: a drag from it ends, a target is looked up again.
    void ForgetCell(CGridCell* cell);

protected:
    void OnMouseMove(WPARAM keys, POINT pt) override;
    void OnLButtonUp(WPARAM keys, POINT pt) override;
    void OnCaptureChanged(HWND) override;

private:
    CCellPanelDrag(CGridCell* source, bool copy) : m_source(source), m_copy(copy) {}
    void Track(POINT screen);
    void Drop(POINT screen, bool ctrl);
    void Finish();

    CGridCell* m_source;
    CGridCell* m_target = nullptr;
    int m_answer = 0;
    bool m_copy = false;
    bool m_ending = false;
};
