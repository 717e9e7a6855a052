#pragma once
// The bracket around the application's grid operations (series stacked by
// a stack mode, every page given a new grid). While one runs the tiles'
// prepared buffers wait and the frames hold their redraws; operations
// nested in one another only count deeper. User-interface thread only.

#include <functional>
#include <vector>

class CGridOperation {
public:
    // What the bracket does at its edges; each may be null.
    struct SHooks {
        // Every image panel of every page lets go of its tiles' draw
        // requests not served yet (they are for the grid being replaced).
        std::function<void()> dropPendingDraws;
        // The one redraw batch of the frames.
        std::function<void()> beginBatch;
        std::function<void()> endBatch;
        // The pages of the active virtual page shown on their views.
        std::function<void()> showActivePages;
        // The schedulers look at their waiting tasks again (those queued
        // at priority 0 meanwhile take their priorities).
        std::function<void()> refreshSchedulers;
    };

    class CScope {
    public:
        explicit CScope(CGridOperation& owner) : m_owner(owner) { m_owner.Begin(); }
        ~CScope() { m_owner.End(); }
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        CGridOperation& m_owner;
    };

    SHooks hooks;

    void Begin();
    void End();
    // Runs `task` now, or, while an operation is under way, once the
    // outermost one has ended (a layout's script asked for from inside a
    // rebuild must not cut into it), in the order asked.
    void RunWhenEnded(std::function<void()> task);
    // True from the outermost Begin to its End.
    bool IsUnderWay() const { return m_underWay; }
    int Depth() const { return m_depth; }

private:
    bool m_underWay = false;
    int m_depth = 0;
    std::vector<std::function<void()>> m_afterwards;
};
