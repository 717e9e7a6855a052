#pragma once
// The dispatcher of a window's mouse and key input over its tracker objects:
// keeps them sorted by priority, remembers the captured and the hovered
// action, and finds the object under the pointer through a quad tree over the
// client area that is built lazily where the mouse goes. User-interface thread
// only.
#include <list>
#include <memory>
#include <vector>

#include "viewport/TrackerObject.h"

// What the manager needs of its window.
class ITrackerHost {
public:
    virtual void SetCapture() {}
    virtual void ReleaseCapture() {}
    // Index into the application's cursor table.
    virtual void SetCursor(int) {}
    // A press, release, double click or wheel reached the window (codes
    // outside 18-21): the window's panel becomes the active one.
    virtual void ActivateForInput() {}

protected:
    ~ITrackerHost() = default;
};

class CTrackerTreeData;

class ITrackerTreeData {
public:
    virtual const std::list<ITrackerObject*>& GetTrackers() const = 0;

protected:
    ~ITrackerTreeData() = default;
};

class CTrackerManager final : public ITrackerTreeData {
public:
    explicit CTrackerManager(ITrackerHost* host = nullptr);
    ~CTrackerManager();
    CTrackerManager(const CTrackerManager&) = delete;
    CTrackerManager& operator=(const CTrackerManager&) = delete;

    void SetClientSize(SIZE size);
    SIZE GetClientSize() const { return m_size; }
    void AddTracker(ITrackerObject* object);
    void UpdateTracker(ITrackerObject* object);
    // endState: a capture or hover of the object's action ends first.
    void RemoveTracker(ITrackerObject* object, bool endState = true);
    void RemoveAll();
    // Removes the objects of priority 513 and above.
    void RemoveTemporary();
    void InvalidateTree();
    bool OnMouseMessage(int code, POINT point, int64_t extra);
    bool SetTrackerCursor();
    void CancelCapture();
    void EndHover();

    const std::list<ITrackerObject*>& GetTrackers() const override { return m_trackers; }
    ITrackerObjectAction* GetCaptured() const { return m_captured; }
    ITrackerObjectAction* GetHovered() const { return m_hovered; }
    POINT GetLastPoint() const { return m_last; }
    void SetLastPoint(POINT point) { m_last = point; }
    bool HasTree() const { return m_root != nullptr; }

private:
    void Insert(std::list<ITrackerObject*>& list, ITrackerObject* object);
    void MakeRoot();

    ITrackerHost* m_host;
    SIZE m_size{};
    std::list<ITrackerObject*> m_trackers;
    std::unique_ptr<CTrackerTreeData> m_root;
    ITrackerObjectAction* m_captured = nullptr;
    ITrackerObjectAction* m_hovered = nullptr;
    POINT m_last{};
    bool m_dispatching = false;
    bool m_treeInvalid = false;
};

// One node of the spatial tree.
class CTrackerTreeData final : public ITrackerTreeData {
public:
    CTrackerTreeData(const ITrackerTreeData* owner, const RECT& rect);
    const std::list<ITrackerObject*>& GetTrackers() const override { return m_inside; }
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor);
    void AddTracker(ITrackerObject* object);
    void RemoveTracker(ITrackerObject* object);
    int GetState() const { return m_state; }

private:
    RECT Quadrant(int index) const;
    void Fill();

    int m_state = 0;  // 0 not filled, 1 leaf, 2 split
    int m_left, m_top, m_width, m_height;
    static constexpr int kThreshold = 1;
    std::list<ITrackerObject*> m_inside;
    std::list<ITrackerObject*> m_crossing;
    const ITrackerTreeData* m_owner;
    std::unique_ptr<CTrackerTreeData> m_children[4];
};
