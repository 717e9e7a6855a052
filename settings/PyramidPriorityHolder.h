#pragma once
// Load priorities of image data. Holders form a tree (grid pages, virtual
// pages, tile views): each holder's priority is its parent's plus its own
// offset. A tile view is a pyramid holder: it queues the pieces of work for
// the levels of an image pyramid and serves them level by level, from the
// level it wants to show outwards, each piece weighted by how close its level
// is to that target level. Holders take no lock: their owner calls them from
// one thread at a time.

#include <cstdint>
#include <list>
#include <memory>

// One queued piece of work; the owner derives its own record from it.
struct SPriorityData {
    explicit SPriorityData(int32_t level = 0) : level(level) {}
    virtual ~SPriorityData() = default;
    int32_t level;
};

class IPriorityHolder {
public:
    virtual ~IPriorityHolder() = default;
    virtual int32_t GetPriority() const = 0;
    virtual int32_t GetCurrentPriority() const = 0;
    virtual int32_t GetLowestPriority() const = 0;
    virtual bool HasEntries() const = 0;
    virtual std::unique_ptr<SPriorityData> TakeCurrent() = 0;
    virtual void AddEntry(std::unique_ptr<SPriorityData> entry) = 0;
};

// The parent's priority plus an offset of its own. Holds no entries itself.
class CBasePriorityHolder : public IPriorityHolder {
public:
    CBasePriorityHolder(const IPriorityHolder* parent, int32_t offset) : m_parent(parent), m_offset(offset) {}
    int32_t GetPriority() const override { return m_parent ? m_parent->GetPriority() + m_offset : m_offset; }
    int32_t GetCurrentPriority() const override { return 0; }
    int32_t GetLowestPriority() const override { return 0; }
    bool HasEntries() const override { return false; }
    std::unique_ptr<SPriorityData> TakeCurrent() override { return nullptr; }
    void AddEntry(std::unique_ptr<SPriorityData>) override {}

    void SetParent(const IPriorityHolder* parent) { m_parent = parent; }
    void SetOffset(int32_t offset) { m_offset = offset; }

private:
    const IPriorityHolder* m_parent;  // not owned
    int32_t m_offset;
};

class CPyramidPriorityHolder : public CBasePriorityHolder {
public:
    // A window below 1 is taken as 1 (the bonus is divided by it).
    CPyramidPriorityHolder(const IPriorityHolder* parent, int32_t offset, int32_t targetLevel, int32_t weight,
                           int32_t window);

    int32_t GetCurrentPriority() const override;
    int32_t GetLowestPriority() const override;
    bool HasEntries() const override { return !m_entries.empty(); }
    std::unique_ptr<SPriorityData> TakeCurrent() override;
    void AddEntry(std::unique_ptr<SPriorityData> entry) override;

    void SetTarget(int32_t targetLevel, int32_t weight, int32_t window);
    // window - distance within the window, else 0.
    int32_t Bonus(int32_t level) const;
    // GetPriority plus the weighted bonus of the level.
    int32_t EntryPriority(int32_t level) const;
    // The queued levels from the lowest, and the level served next (-1 for none).
    std::list<int32_t> Levels() const;
    int32_t CurrentLevel() const;

    using Entries = std::list<std::unique_ptr<SPriorityData>>;
    const Entries& GetEntries() const { return m_entries; }

private:
    Entries m_entries;  // sorted by level, lowest first
    Entries::iterator m_current = m_entries.end();
    int32_t m_target;
    int32_t m_weight;
    int32_t m_window;
};
