#pragma once
// The press-drag-release machinery shared by the mouse areas that take the
// buttons no tool takes (a tile view's background, a preview cell): an area
// keeps one action per held-button mask, picks the candidate at the press,
// starts it on the first move more than 100 ms after the press or beyond a
// quarter unit, and tells a short right click (within 500 ms) from a drag.
// The actions follow one state machine: they end when their buttons are all
// released, Escape or a lost capture cancels them, and a tool action that
// finished puts the mouse tool away by the KeepCursor and Alt rule.
#include <array>
#include <cstdint>
#include <memory>

#include "viewport/TrackerObject.h"

class CMouseDragAction;
class IToolbarMetrics;

// An area whose actions report their end.
class IActionManager {
public:
    virtual void OnActionFinished(CMouseDragAction&) {}

protected:
    ~IActionManager() = default;
};

// Held buttons, read from the keyboard state: right 1, middle 2, left 4.
int GetMouseButtonMask();

// The drag threshold of an area: a quarter of the metrics' unit, rounded
// (0 without metrics: computed again at the next move).
int DragThresholdOf(const IToolbarMetrics* metrics);

class CMouseDragAction : public ITrackerObjectAction {
public:
    CMouseDragAction(ITrackerObject& owner, int endMask, int cursor)
        : m_owner(owner), m_endMask(endMask), m_cursor(cursor) {}
    ITrackerObject* GetTracker() override { return &m_owner; }
    int GetCursor() override { return m_cursor; }
    // The common state machine of a press-drag-release.
    bool OnMessage(int code, POINT point, int64_t extra) override;
    virtual bool CanStart() const = 0;
    bool IsActive() const { return m_active; }
    // Where the button went down (the drag starts a little later).
    void SetPress(POINT press) { m_ptPress = press; }
    // Told when the action finished.
    void SetManager(IActionManager* manager) { m_pManager = manager; }
    // After finishing, the mouse tool may go back to none (see Finish).
    void SetRevertTool(bool revert) { m_bRevertTool = revert; }
    int EndMask() const { return m_endMask; }
    // The last run ended by Escape, a lost capture or the pointer leaving.
    bool WasCancelled() const { return m_bCancelled; }

protected:
    // False: started.
    virtual bool Begin(POINT point) = 0;
    virtual void Move(POINT point) = 0;
    virtual void Cancel() { Finish(); }
    virtual void End() {}
    // A key other than Escape while the action runs (the key in the low 16
    // bits, its flags above); true ends the action's hold on the input.
    virtual bool OnKey(int64_t extra) {
        (void)extra;
        return false;
    }
    // True: the tool stays chosen after this use, whatever KeepCursor says.
    virtual bool StaysChosen() const { return false; }
    void Finish();

    ITrackerObject& m_owner;
    int m_endMask;
    int m_cursor;
    bool m_active = false;
    bool m_bRevertTool = false;
    bool m_bCancelled = false;
    IActionManager* m_pManager = nullptr;
    POINT m_ptLast{};
    POINT m_ptPress{};
    // The extra value of the message that began the action.
    int64_t m_nBeginExtra = 0;
};

// The area itself: it is its own action until a drag starts, then hands the
// input to the running action until that is done. A press whose drag ran is
// no click any more, and one whose drag was broken off starts nothing more
// until the next press.
class CMouseDragArea : public ITrackerObject, public ITrackerObjectAction {
public:
    ~CMouseDragArea() override;

    // ITrackerObjectAction
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override;
    bool OnMessage(int code, POINT point, int64_t extra) override;

    CMouseDragAction* GetRunning() const { return m_running; }
    CMouseDragAction* GetCandidate() const { return m_candidate; }
    int DragThreshold() const { return m_dragThreshold; }

protected:
    CMouseDragArea() = default;
    // The action of the held buttons when it can start, else null.
    virtual void ChooseCandidate();
    // A right release within 500 ms of its press, no drag between.
    virtual void OnShortRightClick(POINT point) = 0;
    // The right button went down (before the press is taken).
    virtual void OnRightPress(POINT point, int64_t extra) = 0;
    virtual void OnLeftDoubleClick() {}
    // Answer of the wheel (true: done).
    virtual bool OnWheel(int64_t delta) {
        (void)delta;
        return true;
    }
    // A key while no drag runs.
    virtual void OnKeyPress(int64_t extra) { (void)extra; }
    CMouseDragAction* Slot(int mask) const { return m_actions[static_cast<size_t>(mask & 7)].get(); }
    void SetSlot(int mask, std::unique_ptr<CMouseDragAction> action) {
        m_actions[static_cast<size_t>(mask & 7)] = std::move(action);
    }

    std::array<std::unique_ptr<CMouseDragAction>, 8> m_actions;
    unsigned m_pressTick = 0;
    int m_dragThreshold = 0;
    POINT m_press{};
    bool m_dragged = false;  // a drag ran since the press
    bool m_brokenOff = false;  // and was cancelled
    CMouseDragAction* m_candidate = nullptr;
    CMouseDragAction* m_running = nullptr;
};
