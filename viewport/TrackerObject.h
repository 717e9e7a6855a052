#pragma once
// The mouse-sensitive objects of a view (annotations, icon strips, rulers,
// mouse areas) and the actions they hand out. A view's tracker manager picks,
// for every mouse or key message, the object whose action takes it.
//
// Message codes: 0, 1, 2 left, right, middle down; 8, 9, 10 up; 13, 14, 15
// double click; 18 move; 19 key (extra = key flags << 16 | virtual key); 20
// capture ended; 21 the pointer left the action; 22 wheel (extra = delta).
#include <cstdint>

#include "platform/Types.h"

class CTrackerManager;
class ITrackerObjectAction;

enum ETrackerCode : int {
    kTrackLeftDown = 0,
    kTrackRightDown = 1,
    kTrackMiddleDown = 2,
    kTrackLeftUp = 8,
    kTrackRightUp = 9,
    kTrackMiddleUp = 10,
    kTrackLeftDouble = 13,
    kTrackRightDouble = 14,
    kTrackMiddleDouble = 15,
    kTrackMove = 18,
    kTrackKey = 19,
    kTrackCaptureEnded = 20,
    kTrackLeave = 21,
    kTrackWheel = 22,
};

// Where an object stands against a rectangle of the manager's spatial tree.
enum ETrackerClass : int {
    kTrackerCrossing = 0,  // tested in this node (covers it or crosses its edge)
    kTrackerInside = 1,    // lies within: tested further down
    kTrackerOutside = 2,   // never hit in this node
};

class ITrackerObject {
public:
    virtual ~ITrackerObject() = default;
    virtual void Attach(CTrackerManager*) {}
    virtual void Detach(CTrackerManager*) {}
    // Higher first; 513 and above mark temporary objects.
    virtual unsigned GetPriority() const = 0;
    virtual void UpdateBounds() {}
    virtual int ClassifyRect(const RECT& rect) const = 0;
    // The action that takes the message at the point, or null; a higher
    // score wins, and setCursor asks for the action's cursor at once.
    virtual ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) = 0;
};

class ITrackerObjectAction {
public:
    virtual ~ITrackerObjectAction() = default;
    virtual ITrackerObject* GetTracker() = 0;
    virtual unsigned GetPriority() const { return 0; }
    // Index into the application's cursor table.
    virtual int GetCursor() = 0;
    // True when done with the input; false keeps it (the mouse is captured).
    virtual bool OnMessage(int code, POINT point, int64_t extra) = 0;
};

// Classification of an object's rectangle against a tree node.
int ClassifyTrackerRect(const RECT& bounds, const RECT& node);
