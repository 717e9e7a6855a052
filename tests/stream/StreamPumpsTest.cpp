// The stream scheduler joined to the real image pumps: frames of a study
// whose connection offers the websocket stream are asked for over "/ws/"
// and decode to the stored pixels; with streaming off, or without a
// connection for the study, they come by HTTP.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/oflog/oflog.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/StudySet.h"
#include "server/ImageMessageHandler.h"
#include "server/ImagePump.h"
#include "server/LoadTask.h"
#include "server/PumpList.h"
#include "server/PumpedPixels.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "server/SphtPump.h"
#include "stream/StreamScheduler.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/server/ServerAppDouble.h"
#include "tests/server/TransferHostDouble.h"
#include "tests/stream/StreamTestSupport.h"
#include "tools/FixtureServer.h"
#include "tools/FixtureWebSocket.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The application's read queue: foreground image reads go to the stream
// scheduler, prefetch reads to HTTP.
class CStreamingTransferHostDouble : public CTransferHostDouble {
public:
    CScheduler* ReadScheduler(bool background) override {
        return background || !stream ? HttpScheduler() : stream;
    }
    CScheduler* stream = nullptr;
};

class CStreamPixelsWindowDouble : public IImagePumpMessages {
public:
    void SendImageMessage(uint32_t message, const SPumpMessageData& data) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        HandleImageMessage(message, data);
        if (message == kMsgPumpCompletion && !data.partial) {
            ++(data.thumbnail ? thumbnailFinals : finals);
            m_changed.notify_all();
        }
    }
    bool WaitFinals(int count, int thumbnails = 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 240s, [&] { return finals >= count && thumbnailFinals >= thumbnails; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int finals = 0;
    int thumbnailFinals = 0;
};

std::string ReadSample(const std::string& name) {
    std::ifstream in(fs::path(QV_BUILT_SAMPLES) / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string StoredFrame(const std::string& name, int frame) {
    DcmFileFormat format;
    EXPECT_TRUE(format.loadFile((fs::path(QV_BUILT_SAMPLES) / name).c_str()).good()) << name;
    DcmDataset* data = format.getDataset();
    Uint16 rows = 0, columns = 0, bits = 0, samples = 1;
    data->findAndGetUint16(DCM_Rows, rows);
    data->findAndGetUint16(DCM_Columns, columns);
    data->findAndGetUint16(DCM_BitsAllocated, bits);
    data->findAndGetUint16(DCM_SamplesPerPixel, samples);
    const size_t size = size_t(rows) * columns * samples * ((bits + 7) / 8);
    const Uint8* bytes = nullptr;
    unsigned long count = 0;
    data->findAndGetUint8Array(DCM_PixelData, bytes, &count);
    if (!bytes || count < size * size_t(frame + 1)) return {};
    return std::string(reinterpret_cast<const char*>(bytes) + size * size_t(frame), size);
}

struct SStreamCase {
    const char* name;
    bool wavelet;
    bool streaming;
    bool registered;  // the study has a stream connection
};

class StreamPumpsTest : public ::testing::TestWithParam<SStreamCase> {
protected:
    static void SetUpTestSuite() {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace({});
    }
    StreamPumpsTest() : engine(app, EngineConfig()), connection(engine, app), list(app) {
        cache = std::make_unique<CQVCacheManager>(cacheHost, temp.Root(), 8ull << 30);
        cache->m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
        connection.SetTransferHost(&host);
    }
    ~StreamPumpsTest() override {
        list.Wait(7, true, -3);
        scheduler.reset();
        streamHost.DrainSchedulers();
        host.StopSchedulers();
        document.Clear();
        cache.reset();
    }
    static SEngineConfig EngineConfig() {
        SEngineConfig config;
        config.timeoutMs = 10000;
        return config;
    }

    CServerAppDouble app;
    CRequestEngine engine;
    CServerConnection connection;
    CPumpList list;
    CTempFolder temp;
    CCacheHostDouble cacheHost;
    std::unique_ptr<CQVCacheManager> cache;
    std::unique_ptr<CFixtureServer> fixture;
    CStudySet document;
    CStreamHostDouble streamHost;
    std::unique_ptr<CStreamScheduler> scheduler;
    CStreamingTransferHostDouble host;  // last: its schedulers stop first
};

TEST_P(StreamPumpsTest, FramesOfAStreamedStudyDecodeToTheStoredPixels) {
    const SStreamCase& param = GetParam();
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    fixture = std::make_unique<CFixtureServer>(options);
    std::string error;
    ASSERT_TRUE(fixture->Start(error)) << error;
    connection.SetServerUrl(fixture->BaseUrl() + "/cases/kesto.jsp");
    SLoginDialogAnswer answer;
    answer.signOn = true;
    answer.userName = "reader";
    answer.password = "secret";
    app.loginAnswers.push_back(answer);
    ASSERT_TRUE(connection.GetServerData(false));

    // The study's records, from its objects as headers only.
    const std::vector<std::string> names = {"DICOM/CT/CT0001", "DICOM/MR/MR0003", "DICOM/US/US0001",
                                            "DICOM/XA/XA0001"};
    auto* importPump = new CDicomPump();
    importPump->document = &document;
    for (const std::string& name : names) {
        const std::string bytes = FixtureHeadersOnly(ReadSample(name));
        CDicomObjectImport import(importPump, bytes.data(), uint32_t(bytes.size()), 0);
        import.objectName = name;
        ASSERT_EQ(import.ImportDicomObject(1), 0) << name;
    }
    importPump->Release();
    ASSERT_EQ(document.Studies().size(), 1u);
    CDcvStudy* study = document.Studies().front();

    streamHost.session = connection.SessionId();
    scheduler = std::make_unique<CStreamScheduler>(streamHost);
    scheduler->SetStreaming(param.streaming);
    scheduler->SetReceiveTimeout(300);
    host.stream = scheduler.get();
    SStreamStudy registration;
    registration.study = study;
    registration.streamKey = fixture->StudyUid();
    registration.scheme = "http";
    registration.host = "127.0.0.1";
    registration.serverPort = fixture->Port();
    registration.jettyPort = fixture->Port();
    if (param.registered) {
        ASSERT_TRUE(scheduler->RegisterStudy(registration));
        ASSERT_TRUE(scheduler->ConnectionOfStudy(study)->WaitConnected(10s));
    }

    CStreamPixelsWindowDouble window;
    int pumps = 0;
    for (CDcvGroup* group : study->Groups()) {
        if (group->IsVirtual()) continue;
        for (CDcvImage* image : group->GetImages()) {
            const std::string frame = StoredFrame(image->GetObjectName(), image->GetFrameNumber() - 1);
            const bool colour = image->GetObjectName().find("US") != std::string::npos;
            const int32_t depth = frame.size() == size_t(image->GetColumns()) * image->GetRows() ? 8 : 16;
            CPumpedPixels* pixels =
                CPumpedPixels::Create(image->GetColumns(), image->GetRows(), colour ? 3 : 1, colour ? 8 : depth, 0);
            ASSERT_NE(pixels, nullptr);
            SImagePumpArgs args;
            args.cacheStudyKey = "http:127.0.0.1:" + std::to_string(fixture->Port()) + "/" + fixture->StudyUid();
            args.serverBase = fixture->BaseUrl();
            args.objectName = image->GetObjectName();
            args.frame = image->GetFrameNumber() - 1;
            args.byteSize = uint32_t(frame.size());
            args.image = image;
            args.pixels = pixels;
            CRefPtr<CImagePump> pump;
            if (param.wavelet) pump = new CSphtPump(list, connection, *cache, window, args);
            else pump = new CRawPump(list, connection, *cache, window, args);
            pixels->Release();
            host.image->Add(new CLoadTask(CRefPtr<CHttpPump>(pump.Get()), pump->GetLoadPriority(), &host));
            ++pumps;
        }
    }
    ASSERT_EQ(pumps, 27);
    ASSERT_TRUE(window.WaitFinals(pumps));
    list.Wait(7, true, -3);

    const uint64_t byHttp = fixture->Count(EFixtureKind::Frame) + fixture->Count(EFixtureKind::Wavelet);
    if (param.streaming && param.registered) {
        EXPECT_EQ(byHttp, 0u);
        EXPECT_FALSE(fixture->WebSocket().Requests().empty());
    } else {
        EXPECT_GE(byHttp, 27u);
        EXPECT_TRUE(fixture->WebSocket().Requests().empty());
    }
    for (CDcvGroup* group : study->Groups())
        for (CDcvImage* image : group->GetImages()) {
            SCOPED_TRACE(image->GetObjectName() + " " + std::to_string(image->GetFrameNumber()));
            IImagePixels* pixels = image->GetPixelObject();
            ASSERT_NE(pixels, nullptr);
            IImagePixels::SBuffer buffer;
            ASSERT_TRUE(pixels->LockPixels(buffer));
            const std::string got(reinterpret_cast<const char*>(buffer.data), size_t(buffer.byteSize));
            pixels->UnlockPixels();
            EXPECT_TRUE(got == StoredFrame(image->GetObjectName(), image->GetFrameNumber() - 1));
        }
}

INSTANTIATE_TEST_SUITE_P(Transports, StreamPumpsTest,
                         ::testing::Values(SStreamCase{"WaveletStreamed", true, true, true},
                                           SStreamCase{"RawStreamed", false, true, true},
                                           // Streaming off, or no connection for the study: HTTP.
                                           SStreamCase{"WaveletStreamingOff", true, false, false},
                                           SStreamCase{"RawWithoutConnection", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
