/*
 * Keeps extracted items and their second buffers on the heap under a byte limit. Allocate and
 * SecondBuffer test the limit first and add the requested size to the running total, which Clear
 * sets back to zero. A second buffer waits in a pending list until StoreSecondBuffer moves its
 * bytes into the newest entry of the same number. Released entries stay in the list, so their
 * contents can still be read through Find and Entries.
 */
#include "dicom/ExtractedDataStore.h"

#include <algorithm>
#include <new>

uint8_t* CMemoryExtractedDataStore::Allocate(uint32_t size, int32_t number) {
    if (!Fits(size)) return nullptr;
    auto entry = std::make_unique<Entry>();
    entry->number = number;
    // At least one byte, so that an empty item still has a buffer to name it.
    entry->buffer.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(size, 1)]);
    if (!entry->buffer) return nullptr;
    entry->size = size;
    m_held += size;
    uint8_t* buffer = entry->buffer.get();
    m_entries.push_back(std::move(entry));
    return buffer;
}

// Searches from the back, as the newest item is the likeliest match. Numbers may repeat, so the
// buffer address has to match as well.
CMemoryExtractedDataStore::Entry* CMemoryExtractedDataStore::FindBuffer(const uint8_t* buffer, int32_t number) {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if ((*it)->number == number && (*it)->buffer.get() == buffer) return it->get();
    return nullptr;
}

// Marks the entry and frees nothing; its bytes go on counting towards the limit until Clear.
void CMemoryExtractedDataStore::Release(uint8_t* buffer, uint32_t, int32_t number) {
    if (Entry* entry = FindBuffer(buffer, number)) entry->released = true;
}

uint8_t* CMemoryExtractedDataStore::Resize(uint8_t* buffer, uint32_t oldSize, uint32_t newSize, int32_t number) {
    Entry* entry = FindBuffer(buffer, number);
    if (entry == nullptr || entry->size != oldSize) return nullptr;
    // Growth alone is tested against the limit, although the old and the new block exist side by
    // side during the copy. A refusal leaves the entry as it was.
    if (newSize > oldSize && !Fits(newSize - oldSize)) return nullptr;
    std::unique_ptr<uint8_t[]> resized(new (std::nothrow) uint8_t[std::max<uint32_t>(newSize, 1)]);
    if (!resized) return nullptr;
    std::copy(entry->buffer.get(), entry->buffer.get() + std::min(oldSize, newSize), resized.get());
    // Frees the old block, so the caller must go on with the returned pointer.
    entry->buffer = std::move(resized);
    entry->size = newSize;
    m_held = m_held - oldSize + newSize;
    return entry->buffer.get();
}

uint8_t* CMemoryExtractedDataStore::SecondBuffer(uint32_t size, int32_t) {
    if (!Fits(size)) return nullptr;
    auto buffer = std::make_unique<std::vector<uint8_t>>();
    try {
        buffer->resize(std::max<uint32_t>(size, 1));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    m_held += size;
    m_pendingSecond.push_back(std::move(buffer));
    return m_pendingSecond.back()->data();
}

void CMemoryExtractedDataStore::StoreSecondBuffer(uint8_t* buffer, uint32_t size, int32_t number) {
    auto pending = std::find_if(m_pendingSecond.begin(), m_pendingSecond.end(),
                                [buffer](const auto& b) { return b->data() == buffer; });
    if (pending == m_pendingSecond.end()) return;
    std::vector<uint8_t> bytes = std::move(**pending);
    m_pendingSecond.erase(pending);
    // Cuts the preview to the size really used; it cannot grow. Size 0 also removes the single
    // byte an empty request was given.
    bytes.resize(std::min<size_t>(size, bytes.size()));
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if ((*it)->number != number) continue;
        if ((*it)->hasSecond) m_held -= (*it)->second.size();
        (*it)->second = std::move(bytes);
        (*it)->hasSecond = true;
        return;
    }
    m_held -= size;  // no item of that number: the preview is dropped
}

const CMemoryExtractedDataStore::Entry* CMemoryExtractedDataStore::Find(int32_t number) const {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if ((*it)->number == number) return it->get();
    return nullptr;
}

void CMemoryExtractedDataStore::Clear() {
    m_entries.clear();
    m_pendingSecond.clear();
    m_held = 0;
}
