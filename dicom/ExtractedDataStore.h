#pragma once
// Where extracted pixel frames and documents live while an object is being
// taken apart. The package pump keeps them in its own store (temporary files
// and cache objects); every item asks for its buffer by size and item number
// and gives it back with the same size and number when it is deleted.
#include <cstdint>
#include <memory>
#include <vector>

class IExtractedDataStore {
public:
    virtual ~IExtractedDataStore() = default;
    // A buffer of `size` bytes for item `number`, or null.
    virtual uint8_t* Allocate(uint32_t size, int32_t number) = 0;
    // The item is done with its buffer (its contents are the stored object).
    virtual void Release(uint8_t* buffer, uint32_t size, int32_t number) = 0;
    // Shrinks (or grows) an item's buffer, keeping its first bytes; null on failure.
    virtual uint8_t* Resize(uint8_t* buffer, uint32_t oldSize, uint32_t newSize, int32_t number) = 0;
    // A second buffer of an item (its preview), handed back with StoreSecondBuffer.
    virtual uint8_t* SecondBuffer(uint32_t size, int32_t number) = 0;
    virtual void StoreSecondBuffer(uint8_t* buffer, uint32_t size, int32_t number) = 0;
    // Whether the last buffer refused was refused because the disk that
    // holds the store is full (not for want of memory).
    virtual bool DiskFull() const { return false; }
};

// A store that keeps everything on the heap, for callers that hold the
// extracted data in memory (tests, tools, the fuzz and benchmark programs).
// Requests above the byte limit are refused, so outside sizes never turn
// into huge allocations.
class CMemoryExtractedDataStore : public IExtractedDataStore {
public:
    struct Entry {
        int32_t number = 0;
        // Not cleared when taken: the item fills all of it.
        std::unique_ptr<uint8_t[]> buffer;
        uint32_t size = 0;
        std::vector<uint8_t> second;
        bool released = false;
        bool hasSecond = false;
        std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(buffer.get(), buffer.get() + size); }
    };

    explicit CMemoryExtractedDataStore(uint64_t maxBytes = 1ull << 31) : m_maxBytes(maxBytes) {}

    uint8_t* Allocate(uint32_t size, int32_t number) override;
    void Release(uint8_t* buffer, uint32_t size, int32_t number) override;
    uint8_t* Resize(uint8_t* buffer, uint32_t oldSize, uint32_t newSize, int32_t number) override;
    uint8_t* SecondBuffer(uint32_t size, int32_t number) override;
    void StoreSecondBuffer(uint8_t* buffer, uint32_t size, int32_t number) override;

    // Entries in the order they were allocated.
    const std::vector<std::unique_ptr<Entry>>& Entries() const { return m_entries; }
    // The last entry of that number, or null.
    const Entry* Find(int32_t number) const;
    // Bytes held now.
    uint64_t HeldBytes() const { return m_held; }
    void Clear();

private:
    Entry* FindBuffer(const uint8_t* buffer, int32_t number);
    bool Fits(uint64_t more) const { return more <= m_maxBytes && m_held + more <= m_maxBytes; }

    uint64_t m_maxBytes;
    uint64_t m_held = 0;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> m_pendingSecond;
};

// The store a pump supplies for the data taken out of one received object,
// when the viewer keeps them outside the import (in its cache, so that the
// frames' images hold them as they hold downloaded pixels). The import then
// only notes each frame's sizes; the pump hands the items to the images.
class IPackageStore : public IExtractedDataStore {
public:
    // Bytes of item `number` (1-based; a document is item 1) and of its
    // second buffer; 0 where it has none.
    virtual uint32_t ItemSize(int32_t number) const = 0;
    virtual uint32_t SecondItemSize(int32_t number) const = 0;
};
