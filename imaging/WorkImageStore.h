#pragma once
// Storage of temporary work images. In the viewer the local cache files them
// as objects of a cached study; this layer reaches that through
// IWorkImageStore. CTempWorkImageStore, the store of the built-in host, keeps
// each object in a file of the per-user temporary folder (or in process
// memory when no file can be made) and removes it with its last reference.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "imaging/DicomImage.h"

// One cache object: pixel storage with the cache's bookkeeping.
class IWorkCacheObject : public IPixelSource {
public:
    virtual void SetIndexNumber(int32_t index) = 0;
    // Gives the object storage of `bytes`; force: even when the cache is over
    // its budget. False when there is no storage.
    virtual bool AllocateMapping(int64_t bytes, bool force) = 0;
    virtual bool IsFileBacked() const = 0;
    // What the cache does with the file when it closes: 2 and 3 keep it as
    // it is (neither completed nor deleted).
    virtual int32_t GetCloseState() const = 0;
    virtual void SetCloseState(int32_t state) = 0;

protected:
    ~IWorkCacheObject() = default;
};

class IWorkImageStore {
public:
    // Hands back a counted reference (the caller releases it) to the object
    // `name`.`extension` of the cached study `studyKey`, creating the study on
    // first use. True when an object of that name already existed; object may
    // then be null when it belongs to somebody else.
    virtual bool CreateObjectFile(const std::string& studyKey, const std::string& name,
                                  const std::string& extension, IWorkCacheObject*& object) = 0;

protected:
    ~IWorkImageStore() = default;
};

class CTempWorkImageStore final : public IWorkImageStore {
public:
    // folder empty: <temporary folder>/qvstation-<uid>/work
    explicit CTempWorkImageStore(std::filesystem::path folder = {});
    CTempWorkImageStore(const CTempWorkImageStore&) = delete;
    CTempWorkImageStore& operator=(const CTempWorkImageStore&) = delete;

    bool CreateObjectFile(const std::string& studyKey, const std::string& name, const std::string& extension,
                          IWorkCacheObject*& object) override;

    const std::filesystem::path& Folder() const { return m_folder; }
    // The file of an object, for tests and diagnostics.
    std::filesystem::path PathOf(const std::string& studyKey, const std::string& name,
                                 const std::string& extension) const;

    // Live object names (study key + "/" + file name); objects remove
    // themselves on their last release, also after the store is gone.
    struct SRegistry {
        std::mutex lock;
        std::set<std::string> names;
    };

private:
    std::filesystem::path m_folder;
    std::shared_ptr<SRegistry> m_registry = std::make_shared<SRegistry>();
};
