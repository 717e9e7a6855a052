// The plug-in API's image-done functions: a plug-in waiting for an image
// that is still downloading has its function called with the image's ID
// once the image's download has ended (its pump ended, done or not, or the
// image's last stage came in), on the user-interface thread. A record is
// an entry of a handle table; the pump holds a counted callback that only
// marks the record's end, and the plug-in list's idle time (or the image's
// completion) runs the functions of the records that ended, each once. A record removed or forgotten (the view session ended, the
// plug-ins went) calls nothing.

#include <atomic>
#include <memory>
#include <string>

#include "dicom/DcvImage.h"
#include "platform/HandleTable.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginApiLookup.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"

namespace {

// What the pump holds. Its count: one for the record, one for the pump
// while it keeps it. The pump's completion marks the end; so does the pump
// letting go of it without completing (a failed or cancelled download).
class CImageDoneCallback final : public IImagePumpCallback {
public:
    explicit CImageDoneCallback(std::shared_ptr<std::atomic<bool>> ended) : m_ended(std::move(ended)) {}
    void AddRef() override { m_refs.fetch_add(1); }
    void Release() override {
        const int left = m_refs.fetch_sub(1) - 1;
        if (left == 0) delete this;
        else if (left == 1) m_ended->store(true);  // the pump let it go
    }
    void OnPumpCompleted() override { m_ended->store(true); }

private:
    ~CImageDoneCallback() = default;
    std::atomic<int> m_refs{1};
    std::shared_ptr<std::atomic<bool>> m_ended;
};

struct SImageDone {
    QVImageDoneFn function = nullptr;
    std::string imageId;
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    CImageDoneCallback* callback = nullptr;  // the record's count on it
    ~SImageDone() {
        if (callback) callback->Release();
    }
};

CHandleTable<SImageDone>& Records() {
    static CHandleTable<SImageDone> table(0x49440001);
    return table;
}

}  // namespace

void ForgetPluginImageDoneCallbacks() {
    for (uintptr_t handle : Records().Select([](const SImageDone&) { return true; })) Records().Remove(handle);
}

size_t PluginImageDoneCallbackCount() { return Records().Size(); }

void EndPluginImageDoneCallbacksOf(const std::string& imageId) {
    for (uintptr_t handle : Records().Select([&](const SImageDone& r) { return r.imageId == imageId; }))
        if (std::shared_ptr<SImageDone> record = Records().Get(handle)) record->ended->store(true);
    RunEndedPluginImageDoneCallbacks();
}

void RunEndedPluginImageDoneCallbacks() {
    for (uintptr_t handle : Records().Select([](const SImageDone& r) { return r.ended->load(); }))
        if (std::shared_ptr<SImageDone> record = Records().Remove(handle)) record->function(record->imageId.c_str());
}

extern "C" {

void* QVAddImageDoneCallback(const char* imageId, QVImageDoneFn function) {
    return PluginApiGuarded("QVAddImageDoneCallback", static_cast<void*>(nullptr), [&]() -> void* {
        CDcvImage* image = function ? PluginApiFindImage(imageId) : nullptr;
        if (!image) return nullptr;
        auto record = std::make_shared<SImageDone>();
        record->function = function;
        record->imageId = imageId;
        record->callback = new CImageDoneCallback(record->ended);
        if (!image->AddPumpCallback(record->callback)) {
            // No download under way: the image is as complete as it gets.
            function(imageId);
            return nullptr;
        }
        return reinterpret_cast<void*>(Records().Add(record));
    });
}

int QVRemoveImageDoneCallback(const char* imageId, void* handle) {
    return PluginApiGuarded("QVRemoveImageDoneCallback", 0, [&] {
        CDcvImage* image = handle ? PluginApiFindImage(imageId) : nullptr;
        if (!image) return 0;
        if (std::shared_ptr<SImageDone> record = Records().Remove(reinterpret_cast<uintptr_t>(handle)))
            image->RemovePumpCallback(record->callback);
        return 1;
    });
}
}
