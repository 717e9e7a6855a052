/*
 * Keeps one source per image in a table keyed by the image's address, guarded by a single mutex.
 * RequestFullQuality takes the source out before using it, so two requests cannot start the same
 * fetch, and puts it back when the fetch does not start.
 */
#include "dicom/FullQualitySource.h"

#include <map>
#include <mutex>

#include "dicom/DcvImage.h"

namespace {

struct SSources {
    std::mutex lock;
    std::map<const CDcvImage*, std::shared_ptr<IFullQualitySource>> sources;
};
SSources& Sources() {
    // Never deleted, so the table stays usable while other static objects are destroyed at exit.
    static auto* sources = new SSources();
    return *sources;
}

}  // namespace

void SetFullQualitySource(const CDcvImage* image, std::shared_ptr<IFullQualitySource> source) {
    if (!image) return;
    std::lock_guard<std::mutex> hold(Sources().lock);
    if (source) Sources().sources[image] = std::move(source);
    else Sources().sources.erase(image);
}

void ForgetFullQualitySource(const CDcvImage* image) {
    std::shared_ptr<IFullQualitySource> gone;  // released outside the lock
    std::lock_guard<std::mutex> hold(Sources().lock);
    auto it = Sources().sources.find(image);
    if (it == Sources().sources.end()) return;
    gone = std::move(it->second);
    Sources().sources.erase(it);
}

bool RequestFullQuality(CDcvImage& image) {
    // A download under way brings what it brings first.
    if (!image.IsLossy() || image.GetPump(false) != nullptr || !image.GetPixelObject()) return false;
    // One fetch a source: what it brings is the whole image.
    std::shared_ptr<IFullQualitySource> source;
    {
        std::lock_guard<std::mutex> hold(Sources().lock);
        auto it = Sources().sources.find(&image);
        if (it == Sources().sources.end()) return false;
        source = std::move(it->second);
        Sources().sources.erase(it);
    }
    // Called with the mutex free, since a fetch that sets or forgets a source would otherwise
    // deadlock.
    if (source->Fetch(image)) return true;
    SetFullQualitySource(&image, std::move(source));
    return false;
}
