#include "imaging/WorkImageStore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <new>

#include "platform/Folders.h"

namespace {

// Letters, digits, '-' and '_' kept, everything else '_': no separator and no
// "." or ".." can come through.
std::string Sanitized(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 64)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        out += keep ? c : '_';
    }
    return out;
}

// A study key from outside becomes one safe folder name, with a hash so that
// different keys stay apart.
std::string KeyFolder(const std::string& key) {
    char hash[20];
    std::snprintf(hash, sizeof hash, "-%016zx", std::hash<std::string>{}(key));
    return Sanitized(key) + hash;
}

class CTempWorkObject final : public IWorkCacheObject {
public:
    CTempWorkObject(std::shared_ptr<CTempWorkImageStore::SRegistry> registry, std::string registered,
                    std::filesystem::path file, int fd)
        : m_registry(std::move(registry)), m_registered(std::move(registered)), m_file(std::move(file)), m_fd(fd) {}

    void AddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    uint8_t* Map() override {
        std::lock_guard lock(m_lock);
        if (m_size <= 0) return nullptr;
        if (m_memory) return m_memory.get();
        if (m_maps == 0) {
            void* view = mmap(nullptr, static_cast<size_t>(m_size), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
            if (view == MAP_FAILED) return nullptr;
            m_view = static_cast<uint8_t*>(view);
        }
        ++m_maps;
        return m_view;
    }
    void Unmap() override {
        std::lock_guard lock(m_lock);
        if (m_memory || m_maps == 0) return;
        if (--m_maps == 0) {
            munmap(m_view, static_cast<size_t>(m_size));
            m_view = nullptr;
        }
    }
    int64_t GetDataSize() const override { return m_size; }

    void SetIndexNumber(int32_t index) override { m_index = index; }
    bool AllocateMapping(int64_t bytes, bool) override {
        std::lock_guard lock(m_lock);
        if (bytes <= 0 || m_size > 0 || m_maps > 0) return m_size == bytes && bytes > 0;
        // Blocks reserved now, not on first write: a full disk must not turn
        // into a SIGBUS when the mapped pixels are written.
        if (m_fd >= 0 && posix_fallocate(m_fd, 0, static_cast<off_t>(bytes)) == 0) {
            m_size = bytes;
            return true;
        }
        // No room in the temporary folder: process memory instead.
        m_memory.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]());
        if (!m_memory) return false;
        CloseFile();
        m_size = bytes;
        return true;
    }
    bool IsFileBacked() const override { return m_fd >= 0; }
    int32_t GetCloseState() const override { return m_closeState; }
    void SetCloseState(int32_t state) override { m_closeState = state; }

private:
    ~CTempWorkObject() {
        if (m_view) munmap(m_view, static_cast<size_t>(m_size));
        CloseFile();
        std::lock_guard lock(m_registry->lock);
        m_registry->names.erase(m_registered);
    }
    // A work image is never kept: its file goes with it.
    void CloseFile() {
        if (m_fd < 0) return;
        close(m_fd);
        m_fd = -1;
        std::error_code error;
        std::filesystem::remove(m_file, error);
    }

    std::atomic<int32_t> m_refs{1};
    std::shared_ptr<CTempWorkImageStore::SRegistry> m_registry;
    std::string m_registered;
    std::filesystem::path m_file;
    int m_fd = -1;
    std::mutex m_lock;
    int64_t m_size = 0;
    int32_t m_maps = 0;
    uint8_t* m_view = nullptr;
    std::unique_ptr<uint8_t[]> m_memory;
    int32_t m_index = -1;
    int32_t m_closeState = 0;
};

// The viewer's per-user temporary folder; when that is refused, the cache
// folder, which is the user's own as well.
std::filesystem::path DefaultFolder() {
    std::filesystem::path temp = folders::UserTempFolder();
    return (temp.empty() ? folders::CacheFolder() : temp) / "work";
}

}  // namespace

CTempWorkImageStore::CTempWorkImageStore(std::filesystem::path folder)
    : m_folder(folder.empty() ? DefaultFolder() : std::move(folder)) {}

std::filesystem::path CTempWorkImageStore::PathOf(const std::string& studyKey, const std::string& name,
                                                  const std::string& extension) const {
    return m_folder / KeyFolder(studyKey) / (Sanitized(name) + "." + Sanitized(extension));
}

bool CTempWorkImageStore::CreateObjectFile(const std::string& studyKey, const std::string& name,
                                           const std::string& extension, IWorkCacheObject*& object) {
    object = nullptr;
    const std::string registered = studyKey + "/" + name + "." + extension;
    {
        std::lock_guard lock(m_registry->lock);
        if (!m_registry->names.insert(registered).second) return true;
    }
    const std::filesystem::path file = PathOf(studyKey, name, extension);
    int fd = -1;
    if (folders::EnsureFolder(file.parent_path())) {
        fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            // Left by another process: not ours to reuse.
            std::lock_guard lock(m_registry->lock);
            m_registry->names.erase(registered);
            return true;
        }
    }
    object = new CTempWorkObject(m_registry, registered, file, fd);
    return false;
}
