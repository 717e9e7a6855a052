#include "server/FramePumps.h"

#include <memory>

#include "dicom/DcvImage.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/FullQualitySource.h"
#include "server/ImagePump.h"
#include "server/KestoloPump.h"
#include "server/LoadTask.h"
#include "server/PumpedPixels.h"
#include "server/ServerConnection.h"
#include "server/SphtPump.h"
#include "server/TransferHost.h"
#include "stream/cache/KestoloMemory.h"

namespace {
constexpr uint32_t kThumbnailSide = 128;
constexpr size_t kThumbnailsAtOnce = 8;
constexpr int32_t kThumbnailLoadPriority = 560;
// What the full image's pump and the thumbnail's share of a frame.
SImagePumpArgs FrameArgs(const SFramePumpSettings& settings, const std::string& objectName, size_t frame) {
    SImagePumpArgs args;
    args.document = settings.document;
    args.prefetch = settings.prefetch;
    args.cacheStudyKey = settings.cacheStudyKey;
    args.serverBase = settings.serverBase;
    args.objectName = objectName;
    args.framePrefix = settings.framePrefix;
    args.compression = settings.compression;
    args.frame = int32_t(frame);
    return args;
}

// A frame loaded at a reduced quality level: its pixels fetched again with
// the whole bitstream (the part in the cache is not fetched twice), into a
// new pixel object that replaces the shown one when it arrives.
class CWaveletFullQuality final : public IFullQualitySource {
public:
    struct SShape {
        int32_t columns = 0, rows = 0, samples = 1, depth = 8, bitsStored = 8;
    };
    CWaveletFullQuality(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                        IImagePumpMessages& messages, SImagePumpArgs args, SShape shape)
        : m_list(list), m_connection(connection), m_cache(cache), m_messages(messages), m_args(std::move(args)),
          m_shape(shape) {}

    bool Fetch(CDcvImage& image) override {
        CPumpedPixels* pixels =
            CPumpedPixels::Create(m_shape.columns, m_shape.rows, m_shape.samples, m_shape.depth, m_shape.bitsStored);
        if (!pixels) return false;
        SImagePumpArgs args = m_args;
        args.image = &image;
        args.pixels = pixels;
        args.levelCount = 1;
        CRefPtr<CImagePump> pump =
            CImagePump::Make<CSphtPump>(m_list, m_connection, m_cache, m_messages, std::move(args));
        pixels->Release();  // the pump holds its own count
        ITransferHost* host = m_connection.TransferHost();
        if (CScheduler* scheduler = host ? host->ImageScheduler() : nullptr)
            scheduler->Add(new CLoadTask(CRefPtr<CHttpPump>(pump.Get()), pump->GetLoadPriority(), host));
        else
            pump->Start();
        return true;
    }

private:
    CPumpList& m_list;
    CServerConnection& m_connection;
    CQVCacheManager& m_cache;
    IImagePumpMessages& m_messages;
    const SImagePumpArgs m_args;  // without image and pixels
    const SShape m_shape;
};

}  // namespace

CFramePumps::CFramePumps(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                         IImagePumpMessages& messages)
    : m_list(list), m_connection(connection), m_cache(cache), m_messages(messages) {}

int32_t CFramePumps::PixelClass(const SFramePumpSettings& settings, const std::string& modality) {
    int32_t pixelClass = settings.local ? kPixelsStored : kPixelsWavelet;
    if (!settings.prefetch && settings.compressionSetting) {
        const int32_t value = settings.compressionSetting(modality);
        if (value != 128) pixelClass = value;
    }
    return pixelClass > kPixelsWavelet || pixelClass < 0 ? kPixelsStored : pixelClass;
}

std::shared_ptr<IPackageStore> CFramePumps::NewPackageStore(CQVCacheManager& cache,
                                                            const SFramePumpSettings& settings) {
    if (settings.prefetch || settings.cacheStudyKey.empty()) return {};
    return std::make_shared<CKestoloMemory>(cache, settings.cacheStudyKey);
}

CFramePumps::SResult CFramePumps::StartPackagePumps(const SFramePumpSettings& settings, const DicomObjectInfo& record,
                                                    const std::string& objectName,
                                                    const std::vector<CDcvImage*>& images) {
    SResult result;
    const auto* memory = dynamic_cast<const CKestoloMemory*>(record.packageStore.get());
    if (!memory) return result;
    for (size_t i = 0; i < images.size(); ++i) {
        CDcvImage* image = images[i];
        if (!image || i >= record.frameObjects.size() || !record.frameObjects[i]) continue;
        const int32_t number = int32_t(i + 1);
        for (const bool thumbnail : {false, true}) {
            CRefPtr<CCacheObject> object = thumbnail ? memory->Thumbnail(number) : memory->Image(number);
            const uint32_t size = thumbnail ? memory->ThumbnailSize(number) : memory->ImageSize(number);
            if (!object || size == 0) continue;
            const int32_t width = thumbnail ? int32_t(kThumbnailSide) : record.columns;
            const int32_t height = thumbnail ? int32_t(kThumbnailSide) : record.rows;
            // The extraction keeps 1 byte a grey pixel up to 8 bits, 2 above,
            // 3 for colour; a frame of another size has no pixel class.
            const uint64_t pixelCount = uint64_t(width) * uint64_t(height);
            if (pixelCount == 0 || size % pixelCount != 0 || size / pixelCount < 1 || size / pixelCount > 3) continue;
            const int32_t bytesPerPixel = int32_t(size / pixelCount);
            CPumpedPixels* pixels = CPumpedPixels::Create(width, height, bytesPerPixel == 3 ? 3 : 1,
                                                          bytesPerPixel == 2 ? 16 : 8, record.bitsStored);
            if (!pixels) continue;
            SImagePumpArgs args = FrameArgs(settings, objectName, i);
            args.byteSize = size;
            args.thumbnail = thumbnail;
            args.image = image;
            args.pixels = pixels;
            CRefPtr<CKestoloPump> pump =
                CImagePump::Make<CKestoloPump>(m_list, m_connection, m_cache, m_messages, std::move(args));
            pixels->Release();  // the pump holds its own count
            pump->SetPackageData(std::move(object), size);
            pump->Start();
            ++(thumbnail ? result.thumbnails : result.pumps);
        }
    }
    return result;
}

CFramePumps::SResult CFramePumps::OnImageFrames(const SFramePumpSettings& settings, const DicomObjectInfo& record,
                                                const std::string& objectName,
                                                const std::vector<CDcvImage*>& images) {
    // Frames the object carried go to their images first, whatever the
    // pixel class of the frames still to be fetched.
    SResult result = StartPackagePumps(settings, record, objectName, images);
    const int32_t pixelClass = PixelClass(settings, record.modality.value_or(""));
    int32_t samples = record.samplesPerPixel;
    if (record.photometricKind == DicomObjectInfo::kPhotometricUnknown) samples = 1;
    else if (record.photometricKind == DicomObjectInfo::kPhotometricPalette) samples = 3;
    const int32_t bits = record.bitsAllocated ? record.bitsAllocated : 1;
    // Three samples of 9-16 bits of a monochrome kind are one 16-bit sample.
    if (samples == 3 && bits > 8 && bits <= 16 && record.photometricKind == DicomObjectInfo::kPhotometricMonochrome)
        samples = 1;
    if (samples == 1 && bits > 16) result.error = kPixelsDeepGrey;
    else if (samples == 3 && bits > 8) result.error = kPixelsDeepColour;
    else if (samples != 1 && samples != 3) result.error = kPixelsSampleCount;
    if (result.error) {
        result.code = kPixelsFullImage;
        return result;
    }
    // In 64 bits and bounded: a header's sizes are outside input.
    const uint64_t bytesPerSample = uint64_t(bits + 7) / 8;
    const uint64_t pixels = uint64_t(record.rows) * record.columns * uint64_t(samples);
    uint64_t byteSize = 0;
    if (pixelClass == kPixels8Bit) byteSize = pixels;
    else if (pixelClass == kPixelsWavelet) byteSize = pixels * uint64_t(bits) / 8;
    else byteSize = pixels * bytesPerSample;
    if (byteSize == 0 || pixels * bytesPerSample > 0x7FFFFFFFull) return result;
    const int32_t depth = pixelClass == kPixels8Bit ? 8 : bits;
    const int32_t levels =
        settings.levelCount ? settings.levelCount(record.modality.value_or(""), settings.prefetch) : 1;

    const auto frameArgs = [&](size_t frame) { return FrameArgs(settings, objectName, frame); };
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* scheduler = host ? host->ImageScheduler() : nullptr;
    for (size_t i = 0; i < images.size(); ++i) {
        CDcvImage* image = images[i];
        // A prefetch has no image records: its frames go to the cache alone.
        if (!image && !settings.prefetch) continue;
        // The object carried this frame's pixels: they are in place already.
        if (i < record.frameObjects.size() && record.frameObjects[i]) continue;
        // The full image, unless only thumbnails are asked for.
        if (settings.imagePart != 1) {
            SImagePumpArgs args = frameArgs(i);
            args.byteSize = uint32_t(byteSize);
            args.levelCount = levels;
            CPumpedPixels* pixels = nullptr;
            if (!settings.prefetch) {
                pixels = CPumpedPixels::Create(record.columns, record.rows, samples, depth, record.bitsStored);
                args.image = image;
                args.pixels = pixels;
            }
            CRefPtr<CImagePump> pump;
            // Below full quality the image can fetch the rest later.
            if (pixelClass == kPixelsWavelet && pixels && levels > 1) {
                SImagePumpArgs later = args;
                later.image = nullptr;
                later.pixels = nullptr;
                SetFullQualitySource(image, std::make_shared<CWaveletFullQuality>(
                    m_list, m_connection, m_cache, m_messages, std::move(later),
                    CWaveletFullQuality::SShape{record.columns, record.rows, samples, depth, record.bitsStored}));
            }
            if (pixelClass == kPixelsWavelet)
                pump = CImagePump::Make<CSphtPump>(m_list, m_connection, m_cache, m_messages, std::move(args));
            else
                pump = CImagePump::Make<CRawPump>(m_list, m_connection, m_cache, m_messages, std::move(args));
            if (pixels) pixels->Release();  // the pump holds its own count
            ++result.pumps;
            if (scheduler) {
                scheduler->Add(new CLoadTask(CRefPtr<CHttpPump>(pump.Get()), pump->GetLoadPriority(), host));
            } else {
                pump->Start();
            }
        }
        if (settings.imagePart == 2) continue;

        // The thumbnail, unless the object carried its preview: wavelet-coded
        // at 128 x 128 (its pixel object is sized by the decoded header).
        if (i < record.frameSecondObjects.size() && record.frameSecondObjects[i]) continue;
        SImagePumpArgs thumbnail = frameArgs(i);
        thumbnail.byteSize = uint32_t(kThumbnailSide * kThumbnailSide * uint32_t(samples));
        thumbnail.thumbnail = true;
        if (!settings.prefetch) thumbnail.image = image;
        const bool queued = images.size() > kThumbnailsAtOnce && scheduler;
        if (queued && settings.holdBusy) thumbnail.busyHolder = settings.holdBusy();
        CRefPtr<CImagePump> small =
            CImagePump::Make<CSphtPump>(m_list, m_connection, m_cache, m_messages, std::move(thumbnail));
        ++result.thumbnails;
        // A few frames' thumbnails start at once; a long run's queue behind.
        if (!queued) small->Start();
        else scheduler->Add(new CLoadTask(CRefPtr<CHttpPump>(small.Get()), kThumbnailLoadPriority, host));
    }
    return result;
}
