#pragma once
// Mapped views of cache objects. A CMappingObject owns the file, the mapping
// and the view of one object; CMapList keeps the views of all objects under
// one byte budget: views in use stay, idle views are unmapped least recently
// used first when the mapped bytes exceed the budget.
//
// Lock order: group lock, object lock, list lock. Nothing waits for a view
// (another thread mapping it, a resize waiting for its last use) while it
// blocks the list: those waits release the list lock.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

enum EMappingKind : int32_t {
    kMapStudyFile = 0,  // read-write, header in front of the data
    kMapReadOnlyFile = 1,
    kMapMemory = 2,
};

// How a disposed mapping object left its file.
enum EDisposeState : int32_t {
    kDisposeRefused = 0,  // still held by somebody else: not destroyed
    kDisposeKept = 1,
    kDisposeMemory = 2,
    kDisposeDeleted = 3,
    kDisposeReadOnly = 4,
};

class CMappingObject {
public:
    // A study file or a read-only file on an open descriptor (taken over), or
    // memory (fd -1) of the given size.
    CMappingObject(EMappingKind kind, int fd, uint32_t mappedSize, std::string path);
    ~CMappingObject();
    CMappingObject(const CMappingObject&) = delete;
    CMappingObject& operator=(const CMappingObject&) = delete;

    EMappingKind Kind() const { return m_kind; }
    uint32_t MappedSize() const { return m_mappedSize; }
    // Counted size of the view in the budget: rounded up to a multiple of 4.
    uint64_t BudgetSize() const { return (uint64_t(m_mappedSize) + 3) & ~uint64_t(3); }
    const std::string& Path() const { return m_path; }
    int Fd() const { return m_fd; }
    bool Mapped() const { return m_view != nullptr; }
    // 0 keep the file; 1 keep as it is; 2 and 3 delete the file at disposal.
    int32_t m_disposal = 0;
    // The view; for a study file the header is in front of the data. Null
    // when not mapped (the caller meets "Mapping error 2").
    uint8_t* View() const { return static_cast<uint8_t*>(m_view); }
    uint8_t* DataPointer() const;
    int LastError() const { return m_error; }
    bool Map();
    void Unmap();
    bool Sync();

private:
    friend class CMapList;
    EMappingKind m_kind;
    int m_fd = -1;
    void* m_view = nullptr;
    uint32_t m_mappedSize = 0;
    std::string m_path;
    int m_error = 0;
    // list state, under the list lock
    int32_t m_uses = 0;
    bool m_mapping = false;
    bool m_listed = false;
    bool m_inUseList = false;
    std::list<CMappingObject*>::iterator m_position;
};

class CMapList {
public:
    static CMapList& Instance();
    CMapList();

    // A use of the view: maps it when needed. False when it cannot be mapped
    // even after the budget was lowered.
    bool Acquire(CMappingObject* object);
    void Release(CMappingObject* object);
    // Waits until no use of the view is open (a resize replaces the file).
    void WaitUnused(CMappingObject* object);
    // Takes it out of both lists and unmaps its view.
    void Forget(CMappingObject* object);
    // Destroys it and tells how its file was left; deletes the file for
    // disposal modes 2 and 3.
    EDisposeState Dispose(CMappingObject* object);

    void SetBudget(uint64_t bytes);
    uint64_t Budget() const;
    uint64_t MappedBytes() const;
    uint64_t InUseBytes() const;
    size_t IdleCount() const;
    void TrimMappedViews();

private:
    void TrimLocked();
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<CMappingObject*> m_inUse;
    std::list<CMappingObject*> m_idle;  // least recently used first
    uint64_t m_budget = 0;
    uint64_t m_mapped = 0;
    uint64_t m_inUseBytes = 0;
};
