/*
 * Keeps the views of file-backed cache objects within a byte budget. Acquire counts a use, maps
 * the view if needed and holds the object in the in-use list; the last Release moves it to the
 * idle list, from whose front TrimLocked unmaps. m_mapped sums the bytes of both lists and
 * m_inUseBytes those in use, all under the list mutex. Mapping itself runs outside that mutex,
 * with m_mapping and m_changed holding back other threads that want the same object. Memory
 * mappings are made in the constructor and stay out of the lists and the budget.
 */
#include "stream/cache/MapList.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "stream/cache/CacheFormat.h"
#include "stream/cache/MappedViewBudget.h"

CMappingObject::CMappingObject(EMappingKind kind, int fd, uint32_t mappedSize, std::string path)
    : m_kind(kind), m_fd(fd), m_mappedSize(mappedSize), m_path(std::move(path)) {
    // Memory is mapped at once, because Acquire does not map this kind but just reports whether it
    // is mapped.
    if (m_kind == kMapMemory) Map();
}

CMappingObject::~CMappingObject() {
    Unmap();
    if (m_fd >= 0) ::close(m_fd);
}

uint8_t* CMappingObject::DataPointer() const {
    if (!m_view) return nullptr;
    return View() + (m_kind == kMapStudyFile ? cachefmt::kHeaderSize : 0);
}

bool CMappingObject::Map() {
    if (m_view) return true;
    // mmap refuses a length of zero with the same error, so the call is spared.
    if (m_mappedSize == 0) {
        m_error = EINVAL;
        return false;
    }
    void* view = MAP_FAILED;
    if (m_kind == kMapMemory) {
        view = mmap(nullptr, m_mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    } else if (m_fd >= 0) {
        const int protection = m_kind == kMapStudyFile ? PROT_READ | PROT_WRITE : PROT_READ;
        // Shared, so that writes through the view of a study file reach the file.
        view = mmap(nullptr, m_mappedSize, protection, MAP_SHARED, m_fd, 0);
    } else {
        errno = EBADF;
    }
    if (view == MAP_FAILED) {
        m_error = errno;
        return false;
    }
    m_view = view;
    return true;
}

void CMappingObject::Unmap() {
    if (!m_view) return;
    munmap(m_view, m_mappedSize);
    m_view = nullptr;
}

// Waits until the changes are written to the file. Memory has no file and succeeds without work;
// an unmapped object fails.
bool CMappingObject::Sync() {
    if (!m_view) return false;
    if (m_kind == kMapMemory) return true;
    return msync(m_view, m_mappedSize, MS_SYNC) == 0;
}

// ---------------------------------------------------------------- list

CMapList& CMapList::Instance() {
    static CMapList list;
    return list;
}

CMapList::CMapList() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    const uint64_t physical = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : (1ull << 30);
    // Leaves 128 MiB to the rest of the machine: 8192 MiB of memory give a budget of 8064 MiB. A
    // machine with 128 MiB or less gets 16 MiB.
    m_budget = physical > (128ull << 20) ? physical - (128ull << 20) : (16ull << 20);
    std::srand(unsigned(std::time(nullptr)));
}

bool CMapList::Acquire(CMappingObject* object) {
    if (!object) return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counted before the mapping starts, so that Dispose refuses the object and WaitUnused waits
    // while the list is unlocked below.
    ++object->m_uses;
    if (object->m_kind == kMapMemory) return object->Mapped();
    // Another thread maps this object: wait for it without holding the list.
    m_changed.wait(lock, [&] { return !object->m_mapping; });
    // Tested after the wait: if the other thread succeeded, the object is listed now; if it
    // failed, this thread tries the mapping itself.
    if (!object->m_listed) {
        object->m_mapping = true;
        // The mutex must be free here. Map may be slow, and AdjustMappedViewLimitToMemory calls
        // MappedBytes and SetBudget, which lock the same non-recursive mutex.
        lock.unlock();
        bool mapped = object->Map();
        // Short of address space: lower the budget once and try again.
        if (!mapped && AdjustMappedViewLimitToMemory(1)) mapped = object->Map();
        lock.lock();
        object->m_mapping = false;
        m_changed.notify_all();
        if (!mapped) {
            --object->m_uses;
            return false;
        }
        object->m_listed = true;
        object->m_inUseList = true;
        object->m_position = m_inUse.insert(m_inUse.end(), object);
        m_mapped += object->BudgetSize();
        m_inUseBytes += object->BudgetSize();
    } else if (!object->m_inUseList) {
        m_idle.erase(object->m_position);
        object->m_inUseList = true;
        object->m_position = m_inUse.insert(m_inUse.end(), object);
        m_inUseBytes += object->BudgetSize();
    }
    // Can unmap idle views but not this one, which is in the in-use list by now.
    TrimLocked();
    return true;
}

void CMapList::Release(CMappingObject* object) {
    if (!object) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (object->m_uses > 0) --object->m_uses;
    if (object->m_uses > 0 || object->m_kind == kMapMemory) {
        m_changed.notify_all();
        return;
    }
    if (object->m_listed && object->m_inUseList) {
        m_inUse.erase(object->m_position);
        object->m_inUseList = false;
        // Appended at the back, so the front is the view unused for longest. The view stays
        // mapped, and a new Acquire before it is trimmed needs no mmap.
        object->m_position = m_idle.insert(m_idle.end(), object);
        m_inUseBytes -= object->BudgetSize();
    }
    TrimLocked();
    m_changed.notify_all();
}

void CMapList::WaitUnused(CMappingObject* object) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return object->m_uses == 0 && !object->m_mapping; });
}

void CMapList::Forget(CMappingObject* object) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return !object->m_mapping; });
    if (object->m_listed) {
        (object->m_inUseList ? m_inUse : m_idle).erase(object->m_position);
        m_mapped -= object->BudgetSize();
        if (object->m_inUseList) m_inUseBytes -= object->BudgetSize();
        object->m_listed = false;
        object->m_inUseList = false;
    }
    // Memory keeps its view until the destructor, since its contents exist nowhere else.
    if (object->m_kind != kMapMemory) object->Unmap();
}

// Refuses while a use is open, and the object then lives on. With any other result for a non-null
// object it has been deleted, and the pointer must not be used again.
EDisposeState CMapList::Dispose(CMappingObject* object) {
    if (!object) return kDisposeKept;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (object->m_uses > 0) return kDisposeRefused;
    }
    // The kind is tested before the disposal mode, so a read-only file is not deleted even with
    // mode 2 or 3.
    EDisposeState state = kDisposeKept;
    if (object->m_kind == kMapMemory) state = kDisposeMemory;
    else if (object->m_kind == kMapReadOnlyFile) state = kDisposeReadOnly;
    else if (object->m_disposal == 2 || object->m_disposal == 3) state = kDisposeDeleted;
    // The lists hold bare pointers, so the object has to leave them before it is deleted.
    Forget(object);
    if (state == kDisposeDeleted && !object->m_path.empty()) ::unlink(object->m_path.c_str());
    delete object;
    return state;
}

void CMapList::SetBudget(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_budget = bytes;
    TrimLocked();
}

uint64_t CMapList::Budget() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_budget;
}

uint64_t CMapList::MappedBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mapped;
}

uint64_t CMapList::InUseBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inUseBytes;
}

size_t CMapList::IdleCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idle.size();
}

void CMapList::TrimMappedViews() {
    std::lock_guard<std::mutex> lock(m_mutex);
    TrimLocked();
}

// The caller holds m_mutex. With a budget of 100, 60 bytes in use and idle views of 28 and 40, the
// sum is 128; unmapping the 28 at the front gives 100, and the walk stops there.
void CMapList::TrimLocked() {
    auto unmapFirstIdle = [this] {
        CMappingObject* idle = m_idle.front();
        m_idle.pop_front();
        // Marks the view as gone, so that the next Acquire maps it afresh.
        idle->m_listed = false;
        idle->Unmap();
        m_mapped -= idle->BudgetSize();
    };
    // The views in use exceed the budget alone and cannot be unmapped, so the whole idle list goes
    // and the two sums become equal.
    if (m_inUseBytes > m_budget) {
        while (!m_idle.empty()) unmapFirstIdle();
        m_mapped = m_inUseBytes;
        return;
    }
    while (m_mapped > m_budget && !m_idle.empty()) unmapFirstIdle();
}
