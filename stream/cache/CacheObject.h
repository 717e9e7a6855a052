#pragma once
// One cached item: a DICOM object, pixel or wavelet data, a thumbnail, a
// temporary reply. Objects of a study are files in the study's folder, a
// 458-byte header in front of the data, used through mapped views; objects
// without a study are read-only views of existing files ("file://") or
// anonymous memory ("TMP").
//
// Counted references: the object's group keeps objects with no reference in
// its map; a reference is handed out by the group (TakeReference), and the
// last release disposes the view and, for discarded or never-created files,
// removes the object. Lock order: cache lock, group lock, object lock, list
// lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Sync.h"
#include "settings/ReferenceCounted.h"
#include "stream/cache/MapList.h"

class CCacheGroup;
class CCacheManager;

// The system error of the last failed file step of an object.
enum : int32_t { kErrorDiskFull = 112 };

class CCacheObject : public CReferenceCounted {
public:
    // In a group with a size: an object of an existing file (opened on its
    // first reference). In a group without a size: a new, empty object. No
    // group with a size: a memory object. No group, no size: a file object
    // on the name (path).
    CCacheObject(CCacheManager* manager, CCacheGroup* group, std::string_view url, std::string name, uint32_t size,
                 uint32_t valid);
    ~CCacheObject() override;

    // A study object's count drops under its group's and its own lock, so
    // that a reference taken from the group meanwhile cannot race the last
    // release. (Hides the base's: references are held as CRefPtr<CCacheObject>.)
    int32_t Release();
    // The last reference went.
    void Destroy() override;
    // A new reference from the group's map; the caller holds the cache lock
    // and the group lock. A first reference reopens the file of an object
    // with a size and begins a use of the group.
    CRefPtr<CCacheObject> TakeReference();
    // A first reference to an object of no group (memory and file objects).
    CRefPtr<CCacheObject> FirstReference() { return CRefPtr<CCacheObject>(this); }

    virtual bool ParseLine(std::string_view line);
    virtual std::string FormatLine() const { return {}; }

    void SetSize(uint32_t size);
    // Reserves an empty object of the given size: its file is created with
    // all its blocks taken at once, so that a full disk fails here
    // (LastError() kErrorDiskFull) and never later in a mapped write.
    bool AllocateMapping(uint32_t size, bool force);
    // The data of the object, or null; every MapView is matched by one ReleaseView.
    uint8_t* MapView();
    void ReleaseView();
    // Copies after the valid data, at most up to the size; the count copied.
    uint32_t Append(const void* bytes, uint32_t count);
    // Data written straight into a view the caller holds: grows the object
    // when needed (the caller's view is released and taken again) and the
    // valid length by count. The data pointer of the view the caller now holds.
    uint8_t* Extend(uint32_t count);
    void SetValidLength(uint32_t length);
    bool Resize(uint32_t size);
    bool Reopen();
    bool ReadHeaderField(uint32_t offset, uint32_t& value);
    bool WriteHeaderField(uint32_t offset, uint32_t value);
    void ClearHeaderArea();
    bool Flush();
    // The URL field of the header; its length with the terminator, or -1
    // when there is no valid header.
    int ReadSourceUrl(std::string& url);
    bool DeleteObjectFile();

    uint32_t Size() const { return m_size.load(); }
    uint32_t ValidLength() const { return m_valid.load(); }
    const std::string& Name() const { return m_name; }
    CCacheGroup* Group() const { return m_group; }
    std::string FilePath() const;
    // A mapping object exists (the file is open) / its view is mapped now.
    bool IsMapped() const { return m_mapping.load() != nullptr; }
    bool HasMappedView() const {
        const CMappingObject* mapping = m_mapping.load();
        return mapping && mapping->Mapped();
    }
    bool FileDeleted() const { return m_fileDeleted; }
    int32_t Disposal() const;
    void SetDisposal(int32_t mode);
    int LastError() const { return m_error; }
    bool IsMemoryObject() const;
    bool IsFileObject() const;
    CCriticalSection& Lock() { return m_lock; }

    void BeginGroupUse();
    void EndGroupUse();

protected:
    uint8_t* HeaderForAccess(bool& acquired);
    void ReleaseHeaderAccess(bool acquired);
    bool CreateFile(uint32_t size, const uint8_t* header, const uint8_t* data, uint32_t dataLength);
    void Report(const char* what);

    CCacheManager* m_manager;
    CCacheGroup* m_group;
    std::string m_name;
    std::atomic<uint32_t> m_size{0};
    std::atomic<uint32_t> m_valid{0};
    std::atomic<CMappingObject*> m_mapping{nullptr};
    std::unique_ptr<uint8_t[]> m_header;  // in-memory header while unmapped, or of file and memory objects
    bool m_fileDeleted = false;
    bool m_groupUse = false;
    // Set by Destroy for Release: what to do once the locks are left.
    bool m_releaseEndsUse = false;
    bool m_releaseDeletes = false;
    int32_t m_pendingDisposal = 0;
    int m_error = 0;
    CCriticalSection m_lock{0x100000};
};

// The viewer's object: a value and a type for the transfers (type 1, 2 or 3
// count for the study's rate).
class CQVCacheObject : public CCacheObject {
public:
    using CCacheObject::CCacheObject;
    // "%x %x %x %d %s": size, valid length, value, type, name.
    bool ParseLine(std::string_view line) override;
    std::string FormatLine() const override;

    std::atomic<uint32_t> m_value{0};
    std::atomic<int32_t> m_type{0};
};

// Parses one object line of a study's descriptor; false when it does not
// parse or names no object file of the cache's shape.
struct SObjectLine {
    uint32_t size = 0, valid = 0, value = 0;
    int32_t type = 0;
    std::string name;
};
bool ParseObjectLine(std::string_view line, SObjectLine& out);
