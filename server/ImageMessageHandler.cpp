#include "server/ImageMessageHandler.h"

#include <mutex>

#include "dicom/DcvImage.h"
#include "server/PumpedPixels.h"

SPumpMessageData::SPumpMessageData() = default;
SPumpMessageData::~SPumpMessageData() = default;
SPumpMessageData::SPumpMessageData(const SPumpMessageData&) = default;
SPumpMessageData& SPumpMessageData::operator=(const SPumpMessageData&) = default;

namespace {

// Change bits of the views: a new full image, a new thumbnail.
constexpr int kNewPixels = 256;
constexpr int kNewThumbnail = 512;

void Attach(const SPumpMessageData& data) {
    if (!data.image || !data.pixelObject) return;
    CDcvImage& image = *data.image;
    std::lock_guard<CCriticalSection> hold(image.GetViewLock());
    if (data.thumbnail) image.AttachSecondImage(data.pixelObject.Get(), true);
    else image.AttachDicomImage(data.pixelObject.Get());
}

// A decode stage or the whole frame is in the buffer the record already
// shows: its views draw again from it.
void Refresh(const SPumpMessageData& data) {
    if (!data.image || !data.pixelObject) return;
    CDcvImage& image = *data.image;
    IImagePixels* shown = data.thumbnail ? image.GetThumbnailObject() : image.GetPixelObject();
    if (shown == data.pixelObject.Get()) image.InvalidateViews(data.thumbnail ? kNewThumbnail : kNewPixels);
}

void CompressionInfo(const SPumpMessageData& data) {
    if (!data.image || data.thumbnail) return;
    const double ratio = data.received ? double(data.originalSize) / double(data.received) : 1.0;
    // Wavelet frames are lossy until the last refinement is decoded.
    const int lossy = data.compressionKind == 2 && data.partial ? 1 : 0;
    data.image->UpdateDisplayName(data.compressionKind, ratio, data.compressionKind == 2 ? "GW10" : "Raw", lossy);
    Refresh(data);
}

void Completion(const SPumpMessageData& data) {
    if (!data.image) return;
    if (!data.thumbnail && !data.partial) {
        data.image->SetLoaded(1);
        data.image->SetFullQuality(1);
        data.image->PumpCompletion(1);
        data.image->SetDownloadProgress(100);
        // The final pixels are in: an automatic window waiting for them is
        // taken now (the views that still show the old one follow).
        data.image->ApplyPendingWindowOverride();
    }
    Refresh(data);
}

}  // namespace

bool HandleImageMessage(uint32_t message, const SPumpMessageData& data) {
    switch (message) {
        case kMsgFullImageReady:
        case kMsgThumbnailReady:
            Attach(data);
            return true;
        case kMsgCompressionInfo:
            CompressionInfo(data);
            return true;
        case kMsgPumpProgress:
            if (data.image && !data.thumbnail) data.image->SetDownloadProgress(data.percent);
            return true;
        case kMsgPumpCompletion:
            Completion(data);
            return true;
        case kMsgImageComplete:
            Attach(data);
            if (data.pixelObject) data.pixelObject->ClampLeadingPixels();
            CompressionInfo(data);
            Completion(data);
            return true;
        default:
            return false;
    }
}
