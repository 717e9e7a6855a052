/*
 * Holds one cached object: its size and valid length, its header, and the mapping that gives
 * access to its data. An object of a group starts with its header in memory and moves it into a
 * file once space is allocated; without a group it is plain memory or a read-only view of a file.
 * Callers pair MapView with ReleaseView, and the first and last references open the file and
 * decide whether it is kept. Methods holding the object's lock call others that take it again, so
 * that lock must be recursive.
 */
#include "stream/cache/CacheObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "settings/LogWriter.h"
#include "stream/cache/CacheFormat.h"
#include "stream/cache/CacheGroup.h"
#include "stream/cache/CacheManager.h"

using namespace cachefmt;

namespace {

// pwrite may store less than asked or be interrupted by a signal, so the loop goes on from where
// it stopped.
bool WriteAll(int fd, const uint8_t* data, size_t length, off_t offset) {
    while (length > 0) {
        const ssize_t wrote = pwrite(fd, data, length, offset);
        if (wrote <= 0) {
            if (wrote < 0 && errno == EINTR) continue;
            return false;
        }
        data += wrote;
        length -= size_t(wrote);
        offset += wrote;
    }
    return true;
}

bool ReadAll(int fd, uint8_t* data, size_t length, off_t offset) {
    while (length > 0) {
        const ssize_t got = pread(fd, data, length, offset);
        // A result of 0 means the file ended before the length was reached, which counts as a
        // failure and not as a short read.
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
        data += got;
        length -= size_t(got);
        offset += got;
    }
    return true;
}

}  // namespace

// Group and size choose one of four forms. With both it is an existing file, left closed for now;
// with a group alone, a new object whose header waits in memory; with a size alone, plain memory;
// with neither, a read-only view of the file that name gives. When one of the last two cannot be
// set up, the object exists without a mapping and m_error tells why.
CCacheObject::CCacheObject(CCacheManager* manager, CCacheGroup* group, std::string_view url, std::string name,
                           uint32_t size, uint32_t valid)
    : m_manager(manager), m_group(group), m_name(std::move(name)) {
    if (group) {
        if (size) {
            // An object of an existing file: its file opens with the first reference.
            SetSize(size);
            m_valid = std::min(valid, size);
        } else {
            m_header = std::make_unique<uint8_t[]>(kHeaderSize);
            MakeHeader(m_header.get(), url, 0, 0);
        }
        return;
    }
    m_header = std::make_unique<uint8_t[]>(kHeaderSize);
    if (size) {
        // Memory for data that must not be kept.
        m_name = "TMP";
        m_size = size;
        m_valid = 0;
        MakeHeader(m_header.get(), "file://", size, size);
        auto* mapping = new CMappingObject(kMapMemory, -1, size, {});
        if (!mapping->Mapped()) {
            m_error = mapping->LastError();
            Report("Mapping error 1");
            delete mapping;
            m_size = 0;
        } else {
            m_mapping = mapping;
        }
        return;
    }
    // A read-only view of an existing file.
    const int fd = open(m_name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) close(fd);
        m_error = errno ? errno : EINVAL;
        return;
    }
    uint64_t length = uint64_t(info.st_size);
    if (length > 0xFFFFFFFFull) {
        if (m_manager) m_manager->Host().ReportCacheError(kMsgFileOver4GiB, "File sizes over 4GB are not supported!\n");
        length = 0xFFFFFFFFull;  // the first 4 GiB are seen
    }
    m_size = uint32_t(length);
    m_valid = uint32_t(length);
    MakeHeader(m_header.get(), "file://", uint32_t(length), uint32_t(length));
    m_mapping = new CMappingObject(kMapReadOnlyFile, fd, uint32_t(length), m_name);
}

CCacheObject::~CCacheObject() {
    if (CMappingObject* mapping = m_mapping.exchange(nullptr)) CMapList::Instance().Dispose(mapping);
}

void CCacheObject::Report(const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: 0x%08x %s", what, unsigned(m_error), m_name.c_str());
    LogPerfEvent(text);
}

// Without a mapping there is no kind to ask, so the name "TMP" set by the constructor tells memory
// from a file.
bool CCacheObject::IsMemoryObject() const {
    const CMappingObject* mapping = m_mapping.load();
    return (mapping && mapping->Kind() == kMapMemory) || (!m_group && !mapping && m_name == "TMP");
}

bool CCacheObject::IsFileObject() const {
    const CMappingObject* mapping = m_mapping.load();
    return !m_group && ((mapping && mapping->Kind() == kMapReadOnlyFile) || (!mapping && m_name != "TMP"));
}

std::string CCacheObject::FilePath() const { return m_group ? m_group->ObjectPath(m_name) : m_name; }

int32_t CCacheObject::Disposal() const {
    const CMappingObject* mapping = m_mapping.load();
    return mapping ? mapping->m_disposal : m_pendingDisposal;
}

// The mode is kept twice: a mapping's own mode counts while there is one, and the pending mode is
// handed to the next mapping that CreateFile or Reopen makes.
void CCacheObject::SetDisposal(int32_t mode) {
    std::lock_guard<CCriticalSection> lock(m_lock);
    m_pendingDisposal = mode;
    if (CMappingObject* mapping = m_mapping.load()) mapping->m_disposal = mode;
}

void CCacheObject::BeginGroupUse() {
    if (m_group) m_group->BeginUse();
}

void CCacheObject::EndGroupUse() {
    if (m_group) m_group->EndUse();
}

// The first reference opens the file and begins one use of the group, which lasts until Destroy
// ends it. A failed Reopen is not reported here: the object is returned without a mapping, MapView
// then gives null, and the last release discards the object.
CRefPtr<CCacheObject> CCacheObject::TakeReference() {
    std::lock_guard<CCriticalSection> lock(m_lock);
    if (AddRef() == 1) {
        if (m_size && !m_mapping.load()) Reopen();
        if (m_group && !m_groupUse) {
            m_groupUse = true;
            BeginGroupUse();
        }
    }
    return CRefPtr<CCacheObject>::Adopt(this);
}

// The group's lock comes before the object's, because Destroy runs inside the count's release and
// may take the object out of the group's table. Ending the group's use and deleting the object are
// left for after the block, passed out as flags: m_lock is a member and must be unlocked before
// the object goes.
int32_t CCacheObject::Release() {
    if (!m_group) return CReferenceCounted::Release();
    CCacheGroup* group = m_group;
    bool endUse = false, remove = false;
    int32_t left;
    {
        std::lock_guard<CCriticalSection> groupLock(group->Lock());
        std::lock_guard<CCriticalSection> lock(m_lock);
        left = CReferenceCounted::Release();  // at 0 Destroy runs here, under both locks
        if (left == 0) {
            endUse = std::exchange(m_releaseEndsUse, false);
            remove = std::exchange(m_releaseDeletes, false);
        }
    }
    // Ending the last use can make the group drop its objects, this one included, so only locals
    // are read from here on. An object to be deleted has already left the table and is out of that
    // reach.
    if (endUse) group->EndUse();
    if (remove) delete this;
    return left;
}

// Without a group the object leaves its manager's list and deletes itself at once. With a group it
// either closes its file and stays in the table for a later reference, or leaves the table and
// asks Release to delete it.
void CCacheObject::Destroy() {
    if (!m_group) {
        if (m_manager && (IsMemoryObject() || IsFileObject())) {
            std::lock_guard<CCriticalSection> lock(m_manager->Host().UnmanagedObjectsLock());
            if (IsMemoryObject()) m_manager->ForgetMemoryObject(this);
            else m_manager->ForgetFileObject(this);
        }
        delete this;
        return;
    }
    // Called by Release with the group's and the object's lock held.
    CCacheGroup* group = m_group;
    CMappingObject* mapping = m_mapping.load();
    // Modes 2 and 3 discard the object, and so does a missing mapping, for instance after a failed
    // Reopen.
    const bool discard = !mapping || mapping->m_disposal == 2 || mapping->m_disposal == 3;
    if (!discard) {
        // A complete file stays with its group; the next reference reopens it.
        mapping->m_disposal = std::max(mapping->m_disposal, m_pendingDisposal);
        // When refused, the mapping and the group use stay as they are; with m_groupUse still set,
        // the next TakeReference does not begin a second use.
        if (CMapList::Instance().Dispose(mapping) == kDisposeRefused) return;
        m_mapping = nullptr;
    } else {
        group->RemoveObject(this);
        if (mapping) {
            mapping->m_disposal = std::max(mapping->m_disposal, m_pendingDisposal);
            if (CMapList::Instance().Dispose(mapping) == kDisposeDeleted) m_fileDeleted = true;
            m_mapping = nullptr;
        }
        // Gives back what SetSize charged, the header included.
        if (m_size) group->SubtractBytes(uint64_t(m_size) + kHeaderSize);
        if (!mapping && m_size) group->DeleteObjectFile(m_name);  // an unreadable file
        m_releaseDeletes = true;
    }
    m_releaseEndsUse = m_groupUse;
    m_groupUse = false;
}

bool CCacheObject::ParseLine(std::string_view) { return true; }

// Keeps the group's byte count in step with the size. The header is charged with the first size
// and given back with the last: 0 to 1000 adds 1000 plus the header, 1000 to 1500 adds 500, and
// 1500 to 0 subtracts 1500 plus the header.
void CCacheObject::SetSize(uint32_t size) {
    const uint32_t old = m_size.load();
    if (m_group && old != size) {
        if (old == 0) m_group->AddBytes(int64_t(size) + kHeaderSize);
        else if (size == 0) m_group->SubtractBytes(uint64_t(old) + kHeaderSize);
        else if (size > old) m_group->AddBytes(int64_t(size - old));
        else m_group->SubtractBytes(uint64_t(old - size));
    }
    m_size = size;
}

// Makes the file and its mapping but leaves m_size and the group's bytes to the caller, which sets
// them beforehand and undoes them on failure. The descriptor passes to the mapping on success and
// is closed here otherwise.
bool CCacheObject::CreateFile(uint32_t size, const uint8_t* header, const uint8_t* data, uint32_t dataLength) {
    if (!m_group) return false;
    const int fd = m_group->CreateObjectFile(m_name);
    if (fd < 0) {
        m_error = errno ? errno : EIO;
        return false;
    }
    const off_t total = off_t(size) + kHeaderSize;
    // All blocks now: a full disk fails here, not as a fault in a mapped write.
    const int reserved = posix_fallocate(fd, 0, total);
    if (reserved != 0 || !WriteAll(fd, header, kHeaderSize, 0) ||
        (dataLength && !WriteAll(fd, data, dataLength, kHeaderSize))) {
        // posix_fallocate returns its error instead of setting errno, so the code comes from its
        // result; a failed write after a good reservation is reported as EIO.
        m_error = reserved == ENOSPC || reserved == EFBIG ? kErrorDiskFull : (reserved ? reserved : EIO);
        close(fd);
        m_group->DeleteObjectFile(m_name);
        return false;
    }
    auto* mapping = new CMappingObject(kMapStudyFile, fd, uint32_t(total), m_group->ObjectPath(m_name));
    mapping->m_disposal = m_pendingDisposal;
    m_mapping = mapping;
    return true;
}

// Gives an empty, unmapped object its file. Without force it refuses a size that would take the
// cache past its maximum, header included; with force that check is skipped, as Resize needs for
// growing from nothing.
bool CCacheObject::AllocateMapping(uint32_t size, bool force) {
    if (!m_group) return false;
    std::lock_guard<CCriticalSection> lock(m_lock);
    if (m_valid != 0 || m_mapping.load()) return false;
    const CCacheManager& manager = m_group->Manager();
    if (!force && manager.MaximumSize() < uint64_t(std::max<int64_t>(0, manager.UsedBytes())) + size + kHeaderSize)
        return false;
    if (!m_header) {
        m_header = std::make_unique<uint8_t[]>(kHeaderSize);
        MakeHeader(m_header.get(), "", 0, 0);
    }
    WriteLE32(m_header.get() + kSizeOffset, size);
    WriteLE32(m_header.get() + kValidOffset, 0);
    // The group is charged before the file is made, and SetSize(0) takes the charge back when that
    // fails.
    SetSize(size);
    m_valid = 0;
    if (!CreateFile(size, m_header.get(), nullptr, 0)) {
        Report(m_error == kErrorDiskFull ? "Cache disk full" : "Cache file not created");
        SetSize(0);
        return false;
    }
    // The file holds the header from now on. It is dropped this late so that a failed attempt
    // still has the header, with its URL, for another try.
    m_header.reset();
    m_fileDeleted = false;
    m_group->MarkChanged();
    return true;
}

// Each pointer returned here needs one ReleaseView; after null there is nothing to release. The
// pointer is to the data behind the header.
uint8_t* CCacheObject::MapView() {
    std::lock_guard<CCriticalSection> lock(m_lock);
    CMappingObject* mapping = m_mapping.load();
    if (!mapping || !m_size) return nullptr;
    if (!CMapList::Instance().Acquire(mapping)) {
        m_error = mapping->LastError();
        Report("Mapping error 2");
        return nullptr;
    }
    return mapping->DataPointer();
}

void CCacheObject::ReleaseView() {
    // No object lock: a resize holds it while it waits for the views to end.
    if (CMappingObject* mapping = m_mapping.load()) CMapList::Instance().Release(mapping);
}

// Copies what still fits and never grows the object, so the caller must compare the result with
// count. With size 100, valid 90 and count 25 it copies 10 and returns 10.
uint32_t CCacheObject::Append(const void* bytes, uint32_t count) {
    std::lock_guard<CCriticalSection> lock(m_lock);
    uint8_t* data = MapView();
    if (!data) return 0;
    const uint32_t valid = m_valid.load(), size = m_size.load();
    const uint32_t copied = std::min(count, size - std::min(valid, size));
    std::memcpy(data + valid, bytes, copied);
    // Raised after the copy, so that the length does not cover bytes that are not there yet.
    m_valid = valid + copied;
    CMappingObject* mapping = m_mapping.load();
    if (mapping->Kind() == kMapStudyFile) WriteLE32(mapping->View() + kValidOffset, m_valid);
    ReleaseView();
    if (m_group) m_group->MarkChanged();
    return copied;
}

// Raises the valid length by count and returns the start of the data, not of the new part, which
// the caller has still to fill. The caller must hold a view. With size 1000, valid 900 and count
// 200 the object is resized to 1100; the old view is given up and a new one taken, so earlier
// pointers no longer hold.
uint8_t* CCacheObject::Extend(uint32_t count) {
    std::lock_guard<CCriticalSection> lock(m_lock);
    const uint64_t wanted = uint64_t(m_valid.load()) + count;
    if (wanted > 0xFFFFFFFFull) return nullptr;
    if (m_size < wanted) {
        ReleaseView();  // the caller's view: a resize waits for every view to end
        if (!Resize(uint32_t(wanted)) || !MapView()) return nullptr;
    }
    m_valid = uint32_t(wanted);
    if (m_group) m_group->MarkChanged();
    CMappingObject* mapping = m_mapping.load();
    if (!mapping || !mapping->Mapped()) return nullptr;
    if (mapping->Kind() == kMapStudyFile) WriteLE32(mapping->View() + kValidOffset, m_valid);
    return mapping->DataPointer();
}

// Does nothing without a size or a mapping, and cuts the length to the size: 1200 on an object of
// 1000 gives 1000.
void CCacheObject::SetValidLength(uint32_t length) {
    std::lock_guard<CCriticalSection> lock(m_lock);
    CMappingObject* mapping = m_mapping.load();
    if (!m_size || !mapping) return;
    const uint32_t valid = std::min(m_size.load(), length);
    if (valid != m_valid && m_group) m_group->MarkChanged();
    m_valid = valid;
    if (valid > 0) {
        WriteHeaderField(uint32_t(-1), valid);  // the header's valid length (below)
        return;
    }
    // Emptied: the header goes back to memory and the file goes.
    auto header = std::make_unique<uint8_t[]>(kHeaderSize);
    bool acquired = false;
    // Copied while the mapping still exists, since the header with its URL is in the file. The
    // size field is left alone because AllocateMapping writes it again.
    if (uint8_t* current = HeaderForAccess(acquired)) std::memcpy(header.get(), current, kHeaderSize);
    else MakeHeader(header.get(), "", 0, 0);
    ReleaseHeaderAccess(acquired);
    WriteLE32(header.get() + kValidOffset, 0);
    const EDisposeState state = CMapList::Instance().Dispose(mapping);
    if (state == kDisposeRefused) return;
    if (state == kDisposeDeleted) m_fileDeleted = true;
    m_mapping = nullptr;
    m_header = std::move(header);
    SetSize(0);
}

// Memory is copied into a fresh mapping. A file is not changed in place: header and valid data are
// saved, the file is deleted and a new one is written from them. Pointers into the old view do not
// survive, and the call blocks until the other views have ended.
bool CCacheObject::Resize(uint32_t size) {
    std::lock_guard<CCriticalSection> lock(m_lock);
    CMappingObject* mapping = m_mapping.load();
    if (mapping && mapping->Kind() == kMapMemory) {
        // The new memory is made first, so a failure leaves the old data and size untouched.
        auto* fresh = new CMappingObject(kMapMemory, -1, size, {});
        if (!fresh->Mapped()) {
            m_error = fresh->LastError();
            delete fresh;
            Report("Mapping error 1");
            return false;
        }
        CMapList::Instance().WaitUnused(mapping);
        std::memcpy(fresh->DataPointer(), mapping->DataPointer(), std::min(size, m_size.load()));
        CMapList::Instance().Dispose(mapping);
        m_mapping = fresh;
        m_size = size;
        m_valid = std::min(m_valid.load(), size);
        return true;
    }
    if (!mapping || !m_size) return AllocateMapping(size, true);
    if (!m_group) return false;
    // Wait until nobody uses the view, then keep header and valid data.
    CMapList::Instance().WaitUnused(mapping);
    // Shrinking cuts the valid data too: valid 800 and a new size of 500 keep 500.
    const uint32_t keep = std::min(m_valid.load(), size);
    std::vector<uint8_t> saved(kHeaderSize + keep);
    if (!CMapList::Instance().Acquire(mapping)) return false;
    std::memcpy(saved.data(), mapping->View(), kHeaderSize + keep);
    CMapList::Instance().Release(mapping);
    const int32_t disposal = mapping->m_disposal;
    // The mode is changed for this disposal alone. It is put back when the disposal is refused,
    // and otherwise reaches the new mapping through m_pendingDisposal.
    mapping->m_disposal = 1;
    if (CMapList::Instance().Dispose(mapping) == kDisposeRefused) {
        mapping->m_disposal = disposal;
        return false;
    }
    m_mapping = nullptr;
    m_group->DeleteObjectFile(m_name);
    WriteLE32(saved.data() + kSizeOffset, size);
    WriteLE32(saved.data() + kValidOffset, keep);
    SetSize(size);
    m_valid = keep;
    m_pendingDisposal = disposal;
    if (!CreateFile(size, saved.data(), saved.data() + kHeaderSize, keep)) {
        Report("Cache file not resized");
        // The old file is already gone, so the object becomes an empty one again: saved header in
        // memory, both lengths 0, and the group's bytes given back.
        m_header = std::make_unique<uint8_t[]>(kHeaderSize);
        std::memcpy(m_header.get(), saved.data(), kHeaderSize);
        WriteLE32(m_header.get() + kSizeOffset, 0);
        WriteLE32(m_header.get() + kValidOffset, 0);
        SetSize(0);
        m_valid = 0;
        return false;
    }
    m_group->MarkChanged();
    return true;
}

// Maps the object's existing file if it is not mapped yet. The header must carry the magic and the
// size the object already has, and the file must be long enough for both; otherwise the object
// stays closed and unchanged.
bool CCacheObject::Reopen() {
    std::lock_guard<CCriticalSection> lock(m_lock);
    if (m_mapping.load()) return true;
    if (!m_group) return false;
    const int fd = m_group->OpenObjectFile(m_name);
    if (fd < 0) return false;
    struct stat info {};
    uint8_t header[kHeaderSize];
    // The header's size and valid length must fit the file before any view.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < off_t(kHeaderSize) ||
        !ReadAll(fd, header, kHeaderSize, 0) || std::memcmp(header, kMagic, 6) != 0) {
        close(fd);
        return false;
    }
    const uint32_t size = ReadLE32(header + kSizeOffset), valid = ReadLE32(header + kValidOffset);
    if (size != m_size || valid > size || uint64_t(info.st_size) < uint64_t(size) + kHeaderSize) {
        close(fd);
        return false;
    }
    // A valid length the object already knows goes before the one in the file: 300 known and 700
    // in the header give 300, while 0 known gives 700.
    m_valid = std::min(m_valid.load() ? m_valid.load() : valid, size);
    auto* mapping = new CMappingObject(kMapStudyFile, fd, size + kHeaderSize, m_group->ObjectPath(m_name));
    mapping->m_disposal = m_pendingDisposal;
    m_mapping = mapping;
    m_header.reset();
    return true;
}

// Finds the header where it is at the moment: in the mapped study file, or in memory for the other
// kinds. It is null when the view cannot be had, or when an existing file has not been opened yet.
// The flag tells ReleaseHeaderAccess whether a view was taken; the caller holds the object's lock
// so that the mapping stays the same in between.
uint8_t* CCacheObject::HeaderForAccess(bool& acquired) {
    acquired = false;
    CMappingObject* mapping = m_mapping.load();
    if (mapping && mapping->Kind() == kMapStudyFile) {
        if (!CMapList::Instance().Acquire(mapping)) return nullptr;
        acquired = true;
        return mapping->View();
    }
    return m_header.get();
}

void CCacheObject::ReleaseHeaderAccess(bool acquired) {
    if (acquired) ReleaseView();
}

bool CCacheObject::ReadHeaderField(uint32_t offset, uint32_t& value) {
    // The offset counts from the start of the user area, and the sum is made in 64 bits so that a
    // large offset cannot wrap past the check. On failure value is left as it was.
    if (uint64_t(offset) + 4 > kUserArea) return false;
    std::lock_guard<CCriticalSection> lock(m_lock);
    bool acquired = false;
    uint8_t* header = HeaderForAccess(acquired);
    if (header) value = ReadLE32(header + kUserOffset + offset);
    ReleaseHeaderAccess(acquired);
    return header != nullptr;
}

// offset uint32_t(-1): the header's valid length (used by SetValidLength).
bool CCacheObject::WriteHeaderField(uint32_t offset, uint32_t value) {
    // Tested before the range check, which would turn this offset away.
    const bool validField = offset == uint32_t(-1);
    if (!validField && uint64_t(offset) + 4 > kUserArea) return false;
    std::lock_guard<CCriticalSection> lock(m_lock);
    bool acquired = false;
    uint8_t* header = HeaderForAccess(acquired);
    if (header) WriteLE32(header + (validField ? kValidOffset : kUserOffset + offset), value);
    ReleaseHeaderAccess(acquired);
    return header != nullptr;
}

void CCacheObject::ClearHeaderArea() {
    std::lock_guard<CCriticalSection> lock(m_lock);
    bool acquired = false;
    if (uint8_t* header = HeaderForAccess(acquired)) std::memset(header + kUserOffset, 0, kUserArea);
    ReleaseHeaderAccess(acquired);
}

// Syncs the mapping if there is one. A closed file is opened just for the fsync and closed again;
// an object of size 0 has no file and gives false.
bool CCacheObject::Flush() {
    std::lock_guard<CCriticalSection> lock(m_lock);
    if (CMappingObject* mapping = m_mapping.load()) {
        if (!CMapList::Instance().Acquire(mapping)) return false;
        const bool ok = mapping->Sync();
        CMapList::Instance().Release(mapping);
        return ok;
    }
    if (!m_size) return false;
    if (!Reopen()) return false;
    CMappingObject* mapping = m_mapping.exchange(nullptr);
    const int fd = mapping->Fd();
    const bool ok = fd >= 0 && fsync(fd) == 0;
    // Reopen gave this mapping the pending mode, which may be one that discards; the short visit
    // must not act on it.
    mapping->m_disposal = 1;
    CMapList::Instance().Dispose(mapping);
    return ok;
}

// Returns the URL's length plus 1, so 21 for 20 characters, or -1 when there is no readable
// header. A closed file is opened for the read and closed again, which leaves the object as closed
// as before.
int CCacheObject::ReadSourceUrl(std::string& url) {
    std::lock_guard<CCriticalSection> lock(m_lock);
    bool reopened = false;
    if (m_group && m_size && !m_mapping.load()) {
        if (!Reopen()) return -1;
        reopened = true;
    }
    bool acquired = false;
    uint8_t* header = HeaderForAccess(acquired);
    int length = -1;
    if (header && ParseHeaderUrl(header, url)) length = int(url.size() + 1);
    // Comes before the mapping is taken out below, because ReleaseView finds the mapping through
    // m_mapping.
    ReleaseHeaderAccess(acquired);
    if (reopened) {
        CMappingObject* mapping = m_mapping.exchange(nullptr);
        mapping->m_disposal = 1;
        CMapList::Instance().Dispose(mapping);
    }
    return length;
}

bool CCacheObject::DeleteObjectFile() {
    if (m_group) return m_group->DeleteObjectFile(m_name);
    return unlink(m_name.c_str()) == 0;
}

// ---------------------------------------------------------------- viewer object

bool ParseObjectLine(std::string_view line, SObjectLine& out) {
    // "%x %x %x %d %s"; the name is the rest of the line.
    std::string text(line.substr(0, 512));
    unsigned long long size = 0, valid = 0, value = 0;
    long long type = 0;
    int consumed = 0;
    // The %n is not counted among the 4 conversions; it gives the place where the name starts. The
    // text "400 3f0 0 2 a.bin" yields size 1024, valid 1008, value 0, type 2 and the name "a.bin".
    if (std::sscanf(text.c_str(), "%llx %llx %llx %lld %n", &size, &valid, &value, &type, &consumed) != 4 ||
        consumed <= 0)
        return false;
    // The numbers were read into wider types, so that one too large is refused here instead of
    // being cut. Until the last check has passed, out is not touched.
    if (size > 0xFFFFFFFFull || valid > size || value > 0xFFFFFFFFull || type < INT32_MIN || type > INT32_MAX)
        return false;
    std::string name = text.substr(size_t(consumed));
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (!IsObjectFileName(name)) return false;
    out.size = uint32_t(size);
    out.valid = uint32_t(valid);
    out.value = uint32_t(value);
    out.type = int32_t(type);
    out.name = std::move(name);
    return true;
}

// Takes just the value and the type from the line, though the whole line must parse; size, valid
// length and name come from the constructor.
bool CQVCacheObject::ParseLine(std::string_view line) {
    SObjectLine parsed;
    if (!ParseObjectLine(line, parsed)) return false;
    m_value = parsed.value;
    m_type = parsed.type;
    return true;
}

// Writes the form that ParseObjectLine reads, without a line end. The numbers need at most 40
// characters: three of 8 hex digits, one of 11, four spaces and the terminator.
std::string CQVCacheObject::FormatLine() const {
    char text[64];
    std::snprintf(text, sizeof text, "%x %x %x %d ", unsigned(Size()), unsigned(ValidLength()), unsigned(m_value.load()),
                  int(m_type.load()));
    return text + Name();
}
