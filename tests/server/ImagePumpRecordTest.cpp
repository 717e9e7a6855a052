// The image record's side of the image pumps against the fixture server: a
// headers-only object's frames through the object pump, a prefetch taking
// over a foreground request (or refusing, and the request serving itself),
// the views' boost reaching the queued tasks, a failed wavelet decode fetched
// again, and frames of forms without a pixel class.

#include <gtest/gtest.h>
#include <thread>
#include <atomic>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/StudySet.h"
#include "imaging/WaveletDecoder.h"
#include "server/DicomObjectPump.h"
#include "server/FramePumps.h"
#include "server/ImageMessageHandler.h"
#include "server/LoadTask.h"
#include "server/PumpedPixels.h"
#include "server/SphtPump.h"
#include "stream/cache/CachedStudy.h"
#include "tests/server/FixtureSessionTest.h"
#include "tests/server/SampleFiles.h"
#include "tools/FixtureServer.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The message window: the real handler, one message at a time.
class CRecordWindowDouble : public IImagePumpMessages {
public:
    void SendImageMessage(uint32_t message, const SPumpMessageData& data) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        HandleImageMessage(message, data);
        ++counts[message];
        // 41017 carries the completion of a frame the cache held decoded.
        if ((message == kMsgPumpCompletion || message == kMsgImageComplete) && !data.partial) {
            ++(data.thumbnail ? thumbnailFinals : finals);
            m_changed.notify_all();
        }
    }
    bool WaitFinals(int count, int thumbnails = 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 240s, [&] { return finals >= count && thumbnailFinals >= thumbnails; });
    }
    int finals = 0;
    int thumbnailFinals = 0;
    std::map<uint32_t, int> counts;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

class CEndingObjectPump : public CDicomObjectPump {
public:
    CEndingObjectPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, SArgs args,
                      CSignalCount& end)
        : CDicomObjectPump(list, connection, cache, std::move(args)), m_end(end) {}
    void DonePumping() override {
        const bool first = !Done();
        CDicomObjectPump::DonePumping();
        if (first) m_end.Add();
    }

private:
    CSignalCount& m_end;
};

std::string PixelsOf(CDcvImage& image) {
    IImagePixels* pixels = image.GetPixelObject();
    IImagePixels::SBuffer buffer;
    if (!pixels || !pixels->LockPixels(buffer)) return {};
    std::string out(reinterpret_cast<const char*>(buffer.data), size_t(buffer.byteSize));
    pixels->UnlockPixels();
    return out;
}

class ImagePumpRecordTest : public FixtureSessionTest {
protected:
    static void SetUpTestSuite() { PrepareDicomImport(); }
    ~ImagePumpRecordTest() override {
        list.Wait(7, true, -3);
        // No task runs on the images when they go.
        host.StopSchedulers();
        for (CDcvImage* image : images) image->Release();
    }
    std::string StudyKey() const { return ServerKey() + "/study"; }
    // Runs an object pump over the archive's object at `path` into the
    // document, as a study pump would, until it ends; its end state.
    int32_t RunObjectPump(const std::string& path, CStudySet& document, CRecordWindowDouble& window,
                          int32_t imagePart = 0, std::vector<CDcvImage*> records = {}) {
        CSignalCount end;
        CDicomObjectPump::SArgs args;
        args.address = fixture->BaseUrl() + "/cache/" + path;
        args.serverKey = ServerKey();
        args.studyKey = "study";
        args.messages = &window;
        args.imagePart = imagePart;
        args.images = std::move(records);
        CRefPtr<CDicomObjectPump> pump(new CEndingObjectPump(list, connection, *cache, args, end));
        pump->document = &document;
        host.study->Add(new CLoadTask(CRefPtr<CHttpPump>(static_cast<CHttpPump*>(pump.Get())), 561, &host));
        EXPECT_TRUE(end.WaitFor(1, 240s));
        return pump->State();
    }
    // An image record of its own (the test holds one count) with a 16-bit
    // pixel object of the CT size.
    CDcvImage* NewImage() {
        images.push_back(new CDcvImage());
        return images.back();
    }
    SImagePumpArgs Args(const std::string& name, CDcvImage* image, CPumpedPixels* pixels) {
        SImagePumpArgs args;
        args.cacheStudyKey = StudyKey();
        args.serverBase = fixture->BaseUrl();
        args.objectName = name;
        args.byteSize = uint32_t(ArchiveFrame(name, 0).size());
        args.image = image;
        args.pixels = pixels;
        return args;
    }

    std::vector<CDcvImage*> images;
};

// The object pump's per-frame work: a multi-frame object sent as headers
// only gets one image pump a frame and one for its thumbnail, and every frame
// its stored pixels.
TEST_F(ImagePumpRecordTest, HeadersOnlyObjectGetsEveryFrameThroughItsImagePumps) {
    StartFixture();
    fixture->SetHeadersOnly(true);
    CRecordWindowDouble window;
    CStudySet document;
    ASSERT_EQ(RunObjectPump("DICOM/XA/XA0001", document, window), kPumpDone);
    ASSERT_TRUE(window.WaitFinals(24, 24));
    list.Wait(7, true, -3);
    // A frame and its thumbnail each.
    EXPECT_EQ(fixture->Count(EFixtureKind::Wavelet), 48u);
    int frames = 0;
    for (CDcvStudy* study : document.Studies())
        for (CDcvGroup* group : study->Groups())
            for (CDcvImage* image : group->GetImages()) {
                SCOPED_TRACE(image->GetFrameNumber());
                EXPECT_TRUE(PixelsOf(*image) == ArchiveFrame("DICOM/XA/XA0001", image->GetFrameNumber() - 1));
                // The thumbnail is the fixture's, decoded.
                auto stream = fixture->ThumbnailFrame("DICOM/XA/XA0001", uint32_t(image->GetFrameNumber() - 1));
                ASSERT_TRUE(stream);
                WaveletDecoder decoder(reinterpret_cast<const uint8_t*>(stream->data()), stream->size());
                std::string expected(decoder.OutputSize(), '\0');
                EXPECT_EQ(decoder.Decode(reinterpret_cast<uint8_t*>(expected.data()), expected.size()), kWaveletComplete);
                IImagePixels* thumbnail = image->GetThumbnailObject();
                ASSERT_NE(thumbnail, nullptr);
                IImagePixels::SBuffer buffer;
                ASSERT_TRUE(thumbnail->LockPixels(buffer));
                EXPECT_TRUE(std::string(reinterpret_cast<const char*>(buffer.data), size_t(buffer.byteSize)) == expected);
                thumbnail->UnlockPixels();
                ++frames;
            }
    EXPECT_EQ(frames, 24);
    // The study is registered with the cache under the pump's study key.
    CQVCachedStudy* cached = cache->FindStudy(StudyKey());
    ASSERT_NE(cached, nullptr);
    EXPECT_FALSE(cached->m_studyUid.empty());
    EXPECT_EQ(cached->m_modality, "XA");
    EXPECT_FALSE(cached->m_patientsName.empty());
    EXPECT_EQ(cached->m_packedUrl, "http://127.0.0.1:" + std::to_string(fixture->Port()) + "/cache/DICOM/XA/XA0001");
    EXPECT_EQ(cached->m_compression, "gw");
    document.Clear();
}

// A second open of an object whose frames were decoded to the end: each
// frame's pixels come from its decoded cache object in one message (41017),
// with neither a request nor a decode, and equal the stored pixels.
TEST_F(ImagePumpRecordTest, FramesDecodedBeforeComeWholeFromTheCacheInOneMessage) {
    StartFixture();
    fixture->SetHeadersOnly(true);
    auto open = [&](CStudySet& document, CRecordWindowDouble& window) {
        ASSERT_EQ(RunObjectPump("DICOM/XA/XA0001", document, window), kPumpDone);
        ASSERT_TRUE(window.WaitFinals(24, 24));
        list.Wait(7, true, -3);
    };
    {
        CStudySet first;
        CRecordWindowDouble window;
        open(first, window);
        EXPECT_EQ(window.counts[kMsgImageComplete], 0);
        first.Clear();
    }
    const uint64_t requests = fixture->TotalRequests();
    CStudySet document;
    CRecordWindowDouble window;
    open(document, window);
    EXPECT_EQ(fixture->TotalRequests(), requests);
    EXPECT_EQ(window.counts[kMsgImageComplete], 24);
    // No stage was decoded again: no pixels-ready or stage message for a full image.
    EXPECT_EQ(window.counts[kMsgFullImageReady], 0);
    EXPECT_EQ(window.counts[kMsgCompressionInfo], 0);
    int frames = 0;
    for (CDcvStudy* study : document.Studies())
        for (CDcvGroup* group : study->Groups())
            for (CDcvImage* image : group->GetImages()) {
                SCOPED_TRACE(image->GetFrameNumber());
                EXPECT_TRUE(PixelsOf(*image) == ArchiveFrame("DICOM/XA/XA0001", image->GetFrameNumber() - 1));
                EXPECT_EQ(image->GetLoaded(), 1);
                EXPECT_EQ(image->GetDownloadProgress(), 100);
                ++frames;
            }
    EXPECT_EQ(frames, 24);
    document.Clear();
}

// A document shows an object's thumbnails first; a reload of its full
// images gives the same records their pixels: no record is added and no
// thumbnail is asked for again.
TEST_F(ImagePumpRecordTest, ThumbnailsFirstThenTheFullImagesOfTheSameRecords) {
    StartFixture();
    fixture->SetHeadersOnly(true);
    CStudySet document;
    auto open = [&](CRecordWindowDouble& window, int32_t imagePart, std::vector<CDcvImage*> records) {
        EXPECT_EQ(RunObjectPump("DICOM/XA/XA0001", document, window, imagePart, std::move(records)), kPumpDone);
    };
    auto records = [&] {
        std::vector<CDcvImage*> all;
        for (CDcvStudy* study : document.Studies())
            for (CDcvGroup* group : study->Groups())
                for (CDcvImage* image : group->GetImages()) all.push_back(image);
        return all;
    };

    CRecordWindowDouble thumbnails;
    open(thumbnails, 1, {});
    ASSERT_TRUE(thumbnails.WaitFinals(0, 24));
    list.Wait(7, true, -3);
    EXPECT_EQ(thumbnails.finals, 0);
    EXPECT_EQ(fixture->Count(EFixtureKind::Wavelet), 24u);
    const std::vector<CDcvImage*> shown = records();
    ASSERT_EQ(shown.size(), 24u);
    for (CDcvImage* image : shown) {
        EXPECT_NE(image->GetThumbnailObject(), nullptr);
        EXPECT_TRUE(PixelsOf(*image).empty());
    }

    // The first half from the list, the rest found in the document.
    CRecordWindowDouble full;
    open(full, 2, std::vector<CDcvImage*>(shown.begin(), shown.begin() + 12));
    ASSERT_TRUE(full.WaitFinals(24, 0));
    list.Wait(7, true, -3);
    EXPECT_EQ(full.thumbnailFinals, 0);
    EXPECT_EQ(fixture->Count(EFixtureKind::Wavelet), 48u);
    EXPECT_EQ(records(), shown);
    for (CDcvImage* image : shown) {
        SCOPED_TRACE(image->GetFrameNumber());
        EXPECT_TRUE(PixelsOf(*image) == ArchiveFrame("DICOM/XA/XA0001", image->GetFrameNumber() - 1));
    }
    document.Clear();
}

// A 32-bit grey object has no pixel class: the object pump fails with 33.
TEST_F(ImagePumpRecordTest, ObjectOfAFormWithoutPixelClassFailsThePump) {
    DcmFileFormat format;
    ASSERT_TRUE(format.loadFile((fs::path(QV_BUILT_SAMPLES) / "DICOM/CT/CT0001").c_str()).good());
    DcmDataset* data = format.getDataset();
    Uint16 rows = 0, columns = 0;
    data->findAndGetUint16(DCM_Rows, rows);
    data->findAndGetUint16(DCM_Columns, columns);
    data->putAndInsertUint16(DCM_BitsAllocated, 32);
    data->putAndInsertUint16(DCM_BitsStored, 32);
    data->putAndInsertUint16(DCM_HighBit, 31);
    std::vector<Uint8> bytes(size_t(rows) * columns * 4, 7);
    ASSERT_TRUE(data->putAndInsertUint8Array(DCM_PixelData, bytes.data(), bytes.size()).good());
    const fs::path folder = fs::path(temp.Root("deep"));
    fs::create_directories(folder / "DICOM");
    ASSERT_TRUE(format.saveFile((folder / "DICOM/DEEP").c_str(), EXS_LittleEndianExplicit).good());
    StartFixture(folder.string(), true);
    fixture->SetHeadersOnly(true);

    CRecordWindowDouble window;
    CStudySet document;
    EXPECT_EQ(RunObjectPump("DICOM/DEEP", document, window), kPumpFailed);
    EXPECT_EQ(fixture->Count(EFixtureKind::Frame) + fixture->Count(EFixtureKind::Wavelet), 0u);
    bool logged = false;
    for (const std::string& error : app.errors) logged |= error.find("Internet error [99099]") != std::string::npos;

    EXPECT_TRUE(logged);
    list.Wait(7, true, -3);
    document.Clear();
}

// What each form of frame is refused with, before anything is made.
TEST_F(ImagePumpRecordTest, FramesWithoutPixelClassAreRefusedWithTheirCodes) {
    struct SCase {
        uint16_t samples, bits;
        int32_t photometric;
        uint32_t error;
    };
    const SCase cases[] = {
        {1, 16, DicomObjectInfo::kPhotometricMonochrome, 0},
        {1, 32, DicomObjectInfo::kPhotometricMonochrome, kPixelsDeepGrey},
        {3, 8, DicomObjectInfo::kPhotometricRGB, 0},
        {3, 16, DicomObjectInfo::kPhotometricRGB, kPixelsDeepColour},
        // Three monochrome samples of 9-16 bits are one 16-bit sample.
        {3, 12, DicomObjectInfo::kPhotometricMonochrome, 0},
        {2, 8, DicomObjectInfo::kPhotometricRGB, kPixelsSampleCount},
        // A palette image is shown as three samples; an unknown kind as one.
        {1, 8, DicomObjectInfo::kPhotometricPalette, 0},
        {4, 8, DicomObjectInfo::kPhotometricUnknown, 0},
    };
    CRecordWindowDouble window;
    CFramePumps frames(list, connection, *cache, window);
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " x " + std::to_string(c.bits) + " kind " +
                     std::to_string(c.photometric));
        DicomObjectInfo record;
        record.rows = 64;
        record.columns = 64;
        record.samplesPerPixel = c.samples;
        record.bitsAllocated = c.bits;
        record.photometricKind = c.photometric;
        const CFramePumps::SResult result = frames.OnImageFrames(SFramePumpSettings(), record, "x", {});
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.code, c.error ? uint32_t(kPixelsFullImage) : 0u);
        EXPECT_EQ(result.pumps, 0);
    }
}

// A foreground request for a frame a prefetch is loading is served by that
// prefetch: one transfer, and the requester's image gets the pixels.
TEST_F(ImagePumpRecordTest, PrefetchTakesOverTheForegroundRequestOfItsFrame) {
    StartFixture();
    const std::string name = "DICOM/CT/CT0004";
    host.http->Pause();
    SImagePumpArgs prefetchArgs = Args(name, nullptr, nullptr);
    prefetchArgs.prefetch = true;
    prefetchArgs.document = 1;
    CRecordWindowDouble prefetchWindow, window;
    CRefPtr<CRawPump> prefetch = CImagePump::Make<CRawPump>(list, connection, *cache, prefetchWindow, prefetchArgs);
    prefetch->Start();
    const int32_t before = prefetch->GetPriority();
    CSchedulableTask* read = prefetch->m_currentTask.load();
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->Matches(kPumpBackground, 1));

    CDcvImage* image = NewImage();
    CPumpedPixels* pixels = CPumpedPixels::Create(256, 256, 1, 16, 16);
    CRefPtr<CRawPump> request = CImagePump::Make<CRawPump>(list, connection, *cache, window, Args(name, image, pixels));
    pixels->Release();
    request->Start();
    EXPECT_TRUE(request->Done());
    EXPECT_TRUE(prefetch->Attached());
    EXPECT_FALSE(prefetch->Background());
    EXPECT_EQ(prefetch->GetPriority(), before + 170);
    EXPECT_EQ(prefetch->Image(), image);
    EXPECT_EQ(request->Image(), nullptr);
    ASSERT_NE(image->GetPump(false), nullptr);  // the record holds the prefetch now
    // Its waiting read is the requester's foreground work now.
    const int32_t requester = SImagePumpArgs().document;
    ASSERT_NE(requester, 1);
    EXPECT_TRUE(read->Matches(kPumpForeground, requester));
    EXPECT_FALSE(read->Matches(kPumpBackground, requester));

    host.http->Resume();
    ASSERT_TRUE(prefetchWindow.WaitFinals(1));
    list.Wait(7, true, -3);
    EXPECT_EQ(fixture->Count(EFixtureKind::Frame), 1u);
    EXPECT_TRUE(PixelsOf(*image) == ArchiveFrame(name, 0));
    EXPECT_EQ(image->GetPump(false), nullptr);
}

// A prefetch that can no longer take the request over refuses it, and the
// request is not lost: the new pump fetches the frame itself.
TEST_F(ImagePumpRecordTest, RefusedTakeOverLeavesTheRequestToServeItself) {
    StartFixture();
    const std::string name = "DICOM/CT/CT0005";
    host.http->Pause();
    SImagePumpArgs prefetchArgs = Args(name, nullptr, nullptr);
    prefetchArgs.prefetch = true;
    prefetchArgs.document = 1;
    CRecordWindowDouble prefetchWindow;
    CRefPtr<CRawPump> prefetch = CImagePump::Make<CRawPump>(list, connection, *cache, prefetchWindow, prefetchArgs);
    prefetch->Start();
    // Ending, but still listed.
    prefetch->SetState(kPumpDone);

    CRecordWindowDouble window;
    CDcvImage* image = NewImage();
    CPumpedPixels* pixels = CPumpedPixels::Create(256, 256, 1, 16, 16);
    CRefPtr<CRawPump> request = CImagePump::Make<CRawPump>(list, connection, *cache, window, Args(name, image, pixels));
    pixels->Release();
    request->Start();
    EXPECT_FALSE(prefetch->Attached());
    EXPECT_FALSE(request->Done());
    EXPECT_EQ(request->Image(), image);

    host.http->Resume();
    ASSERT_TRUE(window.WaitFinals(1));
    list.Wait(7, true, -3);
    EXPECT_TRUE(PixelsOf(*image) == ArchiveFrame(name, 0));
}

// The views' boost re-sorts the pump's queued load and read tasks.
TEST_F(ImagePumpRecordTest, BoostReachesTheQueuedLoadAndReadTasks) {
    StartFixture();
    CRecordWindowDouble window;
    host.image->Pause();
    host.http->Pause();
    CRefPtr<CRawPump> loading =
        CImagePump::Make<CRawPump>(list, connection, *cache, window, Args("DICOM/CT/CT0006", nullptr, nullptr));
    host.image->Add(new CLoadTask(CRefPtr<CHttpPump>(loading.Get()), loading->GetLoadPriority(), &host));
    ASSERT_NE(loading->m_loadTask, nullptr);
    EXPECT_EQ(loading->m_loadTask.load()->GetPriority(), 321);
    loading->SetBoost(100);
    EXPECT_EQ(loading->m_loadTask.load()->GetPriority(), 421);

    CRefPtr<CRawPump> reading =
        CImagePump::Make<CRawPump>(list, connection, *cache, window, Args("DICOM/CT/CT0007", nullptr, nullptr));
    reading->Start();
    ASSERT_NE(reading->m_currentTask, nullptr);
    EXPECT_EQ(reading->m_currentTask.load()->GetPriority(), 250);
    reading->SetBoost(50);
    EXPECT_EQ(reading->m_currentTask.load()->GetPriority(), 300);

    // A read that the scheduler named for reads now does not hold (queued
    // for HTTP before a stream came, or handed on by the stream for want of
    // a connection) is raised where it waits: left at its old priority it
    // would stay behind the slow reads' soft limit for good.
    CScheduler stream(15, 1, 1, 0, false);
    CRefPtr<CRawPump> handed =
        CImagePump::Make<CRawPump>(list, connection, *cache, window, Args("DICOM/CT/CT0005", nullptr, nullptr));
    handed->Start();
    ASSERT_NE(handed->m_currentTask, nullptr);
    host.stream = &stream;
    handed->SetBoost(70);
    host.stream = nullptr;
    EXPECT_EQ(handed->m_currentTask.load()->GetPriority(), 320);

    host.image->Resume();
    host.http->Resume();
    ASSERT_TRUE(window.WaitFinals(3));
}

// A pump starts on a worker (its load task) while the views re-prioritise
// it on the interface thread: the boost given last counts on top of the
// base the start set, and neither is torn (ThreadSanitizer reports the base
// written and read without a common lock).
TEST_F(ImagePumpRecordTest, ABoostGivenWhileTheWorkerStartsThePumpCountsOnTheBaseItSet) {
    StartFixture();
    CRecordWindowDouble window;
    host.http->Pause();
    CRefPtr<CRawPump> pump =
        CImagePump::Make<CRawPump>(list, connection, *cache, window, Args("DICOM/CT/CT0004", nullptr, nullptr));
    std::atomic<bool> started{false};
    std::thread worker([&] {
        pump->Start();
        started = true;
    });
    int boost = 0;
    while (!started.load()) pump->SetBoost(++boost % 40);
    worker.join();
    pump->SetBoost(60);
    EXPECT_EQ(pump->GetPriority(), 250 + 60 - pump->GetLoadStageOffset());
    host.http->Resume();
    ASSERT_TRUE(window.WaitFinals(1));
}

// A raw pump that notes, as the last step of its making, whether its image
// already holds it.
class CMadeRawPump : public CRawPump {
public:
    CMadeRawPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                 IImagePumpMessages& messages, SImagePumpArgs args)
        : CRawPump(list, connection, cache, messages, std::move(args)) {
        heldWhileMade = m_args.image && m_args.image->GetPump(false) != nullptr;
    }
    bool heldWhileMade = false;
};

// The image's views reach its pump from the interface thread as soon as the
// image holds it, while a worker makes the pump: the image gets it only once
// the pump is whole, and the views' boost then reaches it. A prefetch pump
// is no image's.
TEST_F(ImagePumpRecordTest, TheImageHoldsItsPumpOnlyOnceThePumpIsWhole) {
    StartFixture();
    CRecordWindowDouble window;
    CDcvImage* image = NewImage();
    CPumpedPixels* pixels = CPumpedPixels::Create(256, 256, 1, 16, 16);
    CRefPtr<CMadeRawPump> pump =
        CImagePump::Make<CMadeRawPump>(list, connection, *cache, window, Args("DICOM/CT/CT0004", image, pixels));
    pixels->Release();
    EXPECT_FALSE(pump->heldWhileMade);
    IImagePump* held = image->GetPump(false);
    ASSERT_NE(held, nullptr);
    const int32_t before = pump->GetPriority();
    held->SetPriority(100);
    EXPECT_EQ(pump->GetPriority(), before + 100);
    // Ending, the pump leaves its image (each holds the other until then).
    pump->Finish(0, 0);
    EXPECT_EQ(image->GetPump(false), nullptr);

    CDcvImage* other = NewImage();
    SImagePumpArgs prefetch = Args("DICOM/CT/CT0005", other, nullptr);
    prefetch.prefetch = true;
    CRefPtr<CMadeRawPump> background = CImagePump::Make<CMadeRawPump>(list, connection, *cache, window, prefetch);
    EXPECT_EQ(other->GetPump(false), nullptr);
}

struct SRetryCase {
    const char* name;
    int32_t retryLimit;
};

class CEndingSphtPump : public CSphtPump {
public:
    CEndingSphtPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                    IImagePumpMessages& messages, SImagePumpArgs args, CSignalCount& end)
        : CSphtPump(list, connection, cache, messages, std::move(args)), m_end(end) {}
    void DonePumping() override {
        // Ending tells the image, whose lock the interface thread holds
        // while it asks for the pump's: the pump's lock must be free here.
        // (Another thread may hold it for a moment: tried again a while.)
        bool free = false;
        std::thread([&] {
            for (int i = 0; i < 10000 && !free; ++i) {
                free = Lock().TryLock();
                if (free) Lock().Unlock();
                else std::this_thread::yield();
            }
        }).join();
        if (!free) m_endedUnderLock.fetch_add(1);
        const bool first = !Done();
        CSphtPump::DonePumping();
        if (first) m_end.Add();
    }
    int EndsUnderItsLock() const { return m_endedUnderLock.load(); }

private:
    CSignalCount& m_end;
    std::atomic<int> m_endedUnderLock{0};
};

class ImagePumpRetryTest : public ImagePumpRecordTest, public ::testing::WithParamInterface<SRetryCase> {};

// A cached bitstream that does not decode is fetched again from its start
// while retries are left ("QVReprocess: true"); without any, the pump fails
// with the decode error in the log.
TEST_P(ImagePumpRetryTest, BrokenBitstreamIsFetchedAgainWhileRetriesAreLeft) {
    StartFixture();
    const std::string name = "DICOM/MR/MR0003";
    const std::string expected = ArchiveFrame(name, 0);
    CRecordWindowDouble window;
    CDcvImage* image = NewImage();
    CPumpedPixels* pixels = CPumpedPixels::Create(256, 256, 1, 16, 16);
    SImagePumpArgs args = Args(name, image, pixels);
    args.retryLimit = GetParam().retryLimit;
    CSignalCount end;
    CRefPtr<CSphtPump> pump = CImagePump::Make<CEndingSphtPump>(list, connection, *cache, window, args, end);
    pixels->Release();
    {
        // What an earlier, broken transfer left in the cache: the size of
        // the bitstream, but not its bytes.
        const uint32_t size = uint32_t(fixture->WaveletFrame(name, 0)->size());
        CRefPtr<CCacheObject> broken;
        cache->OpenCacheObject(StudyKey(), pump->MakeAddress(), "img", broken);
        ASSERT_TRUE(broken);
        ASSERT_TRUE(broken->AllocateMapping(size, true));
        uint8_t* view = broken->MapView();
        ASSERT_NE(view, nullptr);
        std::fill(view, view + size, uint8_t('X'));
        broken->ReleaseView();
        broken->SetValidLength(size);
    }
    host.image->Add(new CLoadTask(CRefPtr<CHttpPump>(pump.Get()), pump->GetLoadPriority(), &host));
    ASSERT_TRUE(end.WaitFor(1, 240s));
    if (args.retryLimit == 0) {
        EXPECT_EQ(pump->State(), kPumpFailed);
        EXPECT_EQ(fixture->Count(EFixtureKind::Wavelet), 0u);
        EXPECT_EQ(PixelsOf(*image), "");
    } else {
        ASSERT_TRUE(window.WaitFinals(1));
        list.Wait(7, true, -3);
        EXPECT_EQ(pump->Retries(), 1);
        EXPECT_EQ(pump->GetExtraHeaders(), "QVReprocess: true\r\n");
        EXPECT_EQ(fixture->Count(EFixtureKind::Wavelet), 1u);
        EXPECT_TRUE(PixelsOf(*image) == expected);
    }
    bool invalid = false, final = false;
    for (const std::string& error : app.errors) {
        invalid |= error.find("Invalid wavelet header") != std::string::npos;
        final |= error.find("Wavelet Error [1]") != std::string::npos;
    }
    EXPECT_TRUE(invalid);
    EXPECT_EQ(final, args.retryLimit == 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, ImagePumpRetryTest,
                         ::testing::Values(SRetryCase{"NoRetry", 0}, SRetryCase{"OneRetry", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds a scheduler's dispatching for a scope, so that a failed assertion
// does not leave it held (the fixture waits for every pump at its end).
class CDispatchHold {
public:
    explicit CDispatchHold(CScheduler& scheduler) : m_scheduler(scheduler) { m_scheduler.HoldDispatch(false); }
    ~CDispatchHold() { Release(); }
    void Release() {
        if (std::exchange(m_held, false)) m_scheduler.HoldDispatch(true);
    }

private:
    CScheduler& m_scheduler;
    bool m_held = true;
};

// A decode dropped before it ran (its document closes while decodes wait)
// ends its pump: nothing else would, and closing waits for every pump.
TEST_F(ImagePumpRecordTest, ADecodeDroppedUnrunEndsItsPump) {
    StartFixture();
    const std::string name = "DICOM/MR/MR0003";
    CRecordWindowDouble window;
    CDcvImage* image = NewImage();
    CPumpedPixels* pixels = CPumpedPixels::Create(256, 256, 1, 16, 16);
    SImagePumpArgs args = Args(name, image, pixels);
    CSignalCount end;
    CRefPtr<CSphtPump> pump = CImagePump::Make<CEndingSphtPump>(list, connection, *cache, window, args, end);
    pixels->Release();
    {
        // The whole bitstream is in the cache already: the start queues its decode.
        const std::string bitstream = *fixture->WaveletFrame(name, 0);
        CRefPtr<CCacheObject> cached;
        cache->OpenCacheObject(StudyKey(), pump->MakeAddress(), "img", cached);
        ASSERT_TRUE(cached);
        ASSERT_TRUE(cached->AllocateMapping(uint32_t(bitstream.size()), true));
        uint8_t* view = cached->MapView();
        ASSERT_NE(view, nullptr);
        std::copy(bitstream.begin(), bitstream.end(), view);
        cached->ReleaseView();
        cached->SetValidLength(uint32_t(bitstream.size()));
    }
    CDispatchHold hold(*host.image);
    pump->Start();
    ASSERT_EQ(host.image->Count(kTaskMaskAll, 0), 1);
    host.image->CancelAll(kTaskMaskAll, 0);
    hold.Release();
    ASSERT_TRUE(end.WaitFor(1, 240s));
    EXPECT_TRUE(pump->Done());
    EXPECT_EQ(pump->State(), kPumpDone);
    EXPECT_EQ(fixture->Count(EFixtureKind::Wavelet), 0u);
    EXPECT_TRUE(app.errors.empty());
}

// A pump the list marked cancelled (its document closes) leaves the list when
// its read comes back, or when its read is dropped unrun: closing waits for
// every pump of the document to leave.
TEST_F(ImagePumpRecordTest, ACancelledPumpLeavesTheListWhenItsReadEnds) {
    StartFixture();
    for (const bool dropRead : {false, true}) {
        SCOPED_TRACE(dropRead ? "read dropped" : "read came back");
        const std::string name = dropRead ? "DICOM/MR/MR0004" : "DICOM/MR/MR0003";
        CRecordWindowDouble window;
        CDcvImage* image = NewImage();
        CPumpedPixels* pixels = CPumpedPixels::Create(256, 256, 1, 16, 16);
        CSignalCount end;
        CRefPtr<CEndingSphtPump> pump =
            CImagePump::Make<CEndingSphtPump>(list, connection, *cache, window, Args(name, image, pixels), end);
        pixels->Release();
        CDispatchHold hold(*host.http);
        pump->Start();
        // Its read waits (the last case's read may still be finishing).
        ASSERT_NE(pump->m_currentTask.load(), nullptr);
        list.Cancel(kPumpForeground | kPumpBackground, pump->OwnerDocument());
        EXPECT_EQ(pump->State(), kPumpDone);
        EXPECT_FALSE(pump->Done());
        if (dropRead) host.http->CancelAll(kTaskMaskAll, 0);
        hold.Release();
        ASSERT_TRUE(end.WaitFor(1, 240s));
        EXPECT_TRUE(pump->Done());
        EXPECT_EQ(pump->EndsUnderItsLock(), 0);
        int32_t left = 0;
        {
            std::lock_guard<CCriticalSection> hold(list.Lock());
            list.CountKinds(pump->OwnerDocument(), kPumpForeground | kPumpBackground, left);
        }
        EXPECT_EQ(left, 0);
        list.EndClosing(pump->OwnerDocument());
    }
}

// A view that pins the frame's pixels at the first coarse stage and keeps
// reading them, as a paint on the interface thread does while the decode
// thread works on the next stage.
class CPinningWindowDouble : public CRecordWindowDouble {
public:
    void SendImageMessage(uint32_t message, const SPumpMessageData& data) override {
        if (message == kMsgCompressionInfo && data.partial && !pinned && data.pixelObject) {
            if (CDicomImage* image = CDicomImagePixels::ImageOf(data.pixelObject.Get())) {
                image->Refresh();
                if (image->GetData()) {
                    pinned = image;
                    pinnedData = image->GetData();
                    size = size_t(image->GetByteSize());
                    firstStage.assign(reinterpret_cast<const char*>(pinnedData), size);
                } else {
                    image->Clear();
                }
            }
        }
        CRecordWindowDouble::SendImageMessage(message, data);
    }
    CDicomImage* pinned = nullptr;
    const uint8_t* pinnedData = nullptr;
    size_t size = 0;
    std::string firstStage;
};

// The finer stages and the final pixels never land in the memory a view is
// reading: what it pinned stays the coarse stage it saw, and its next paint
// draws the exact pixels.
TEST_F(ImagePumpRecordTest, ACoarseStageStaysWholeUnderAViewWhileFinerOnesAreDecoded) {
    StartFixture();
    const std::string name = "DICOM/MR/MR0005";
    const std::string expected = ArchiveFrame(name, 0);
    auto stream = fixture->WaveletFrame(name, 0);
    ASSERT_TRUE(stream);
    const SWaveletHeader header =
        WaveletDecoder(reinterpret_cast<const uint8_t*>(stream->data()), stream->size()).Header();
    // A slow line: the first stage is decoded while the rest still arrives.
    host.blockSize = 32768;
    fixture->Trickle(2048, 20000);
    CPinningWindowDouble window;
    CDcvImage* image = NewImage();
    CPumpedPixels* pixels = CPumpedPixels::Create(header.width, header.height, 1, 16, 16);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(size_t(pixels->ByteSize()), expected.size());
    SImagePumpArgs args = Args(name, image, pixels);
    args.boost = 100;  // the views look at it
    CSignalCount end;
    CRefPtr<CSphtPump> pump = CImagePump::Make<CEndingSphtPump>(list, connection, *cache, window, args, end);
    pixels->Release();
    host.image->Add(new CLoadTask(CRefPtr<CHttpPump>(pump.Get()), pump->GetLoadPriority(), &host));
    ASSERT_TRUE(end.WaitFor(1, 240s));
    ASSERT_TRUE(window.WaitFinals(1));
    list.Wait(7, true, -3);
    fixture->Trickle(0, 0);
    ASSERT_NE(window.pinned, nullptr) << "no coarse stage was shown";
    EXPECT_GE(window.counts[kMsgCompressionInfo], 2);
    EXPECT_FALSE(window.firstStage == expected);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(window.pinnedData), window.size) == window.firstStage);
    window.pinned->Clear();
    EXPECT_TRUE(PixelsOf(*image) == expected);
}

}  // namespace
