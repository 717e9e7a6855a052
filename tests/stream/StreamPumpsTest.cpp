// The stream scheduler joined to the real image pumps: frames of a study
// whose connection offers the websocket stream are asked for over "/ws/"
// and decode to the stored pixels; with streaming off, or without a
// connection for the study, they come by HTTP.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/StudySet.h"
#include "server/ImageMessageHandler.h"
#include "server/ImagePump.h"
#include "server/LoadTask.h"
#include "server/PumpedPixels.h"
#include "server/SphtPump.h"
#include "stream/StreamScheduler.h"
#include "tests/server/FixtureSessionTest.h"
#include "tests/server/SampleFiles.h"
#include "tests/stream/StreamTestSupport.h"
#include "tools/FixtureServer.h"
#include "tools/FixtureWebSocket.h"

namespace {

using namespace std::chrono_literals;

// Stands in for the viewer window: the pumps post their messages here, from whatever thread they
// run on, and the test waits on the count of final completions. One mutex covers the handling and
// both counters.
class CStreamPixelsWindowDouble : public IImagePumpMessages {
public:
    // The message is handled before it is counted and under the same lock, so a test that wakes on
    // the count finds the pixels already taken over. Partial completions are handled too but leave
    // the counters alone.
    void SendImageMessage(uint32_t message, const SPumpMessageData& data) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        HandleImageMessage(message, data);
        if (message == kMsgPumpCompletion && !data.partial) {
            ++(data.thumbnail ? thumbnailFinals : finals);
            m_changed.notify_all();
        }
    }
    // The counts run from the window's creation and are compared with "at least". The result is
    // false when 240 seconds pass first.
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

// One row of the transport table. Frames are expected by websocket only when both streaming and
// registered are set; wavelet picks the pump class.
struct SStreamCase {
    const char* name;
    bool wavelet;
    bool streaming;
    bool registered;  // the study has a stream connection
};

class StreamPumpsTest : public FixtureSessionTest, public ::testing::WithParamInterface<SStreamCase> {
protected:
    static void SetUpTestSuite() { PrepareDicomImport(); }
    // Users go before what they use: the pumps hold pointers to images of the document and a
    // reference to the cache, so the waits and the scheduler shutdowns come first, and the
    // document and the cache go last.
    ~StreamPumpsTest() override {
        list.Wait(7, true, -3);
        scheduler.reset();
        // This holds the address that scheduler.get() gave, which is no longer valid after the
        // reset.
        host.stream = nullptr;
        streamHost.DrainSchedulers();
        host.StopSchedulers();
        document.Clear();
        cache.reset();
    }

    CStudySet document;
    CStreamHostDouble streamHost;
    std::unique_ptr<CStreamScheduler> scheduler;
};

TEST_P(StreamPumpsTest, FramesOfAStreamedStudyDecodeToTheStoredPixels) {
    const SStreamCase& param = GetParam();
    StartFixture();
    // A fatal assertion inside StartFixture returns only from that function, so the test has to
    // stop itself here.
    if (HasFatalFailure()) return;

    // The study's records, from its objects as headers only.
    const std::vector<std::string> names = {"DICOM/CT/CT0001", "DICOM/MR/MR0003", "DICOM/US/US0001",
                                            "DICOM/XA/XA0001"};
    auto* importPump = new CDicomPump();
    importPump->document = &document;
    for (const std::string& name : names) {
        // Only headers are imported, so the pixels compared at the end can have come from nowhere
        // but the pumps.
        const std::string bytes = FixtureHeadersOnly(SampleFileBytes(name));
        CDicomObjectImport import(importPump, bytes.data(), uint32_t(bytes.size()), 0);
        import.objectName = name;
        ASSERT_EQ(import.ImportDicomObject(1), 0) << name;
    }
    importPump->Release();
    ASSERT_EQ(document.Studies().size(), 1u);
    CDcvStudy* study = document.Studies().front();

    // The scheduler reads the session from its host for the hellos, so it is set before any study
    // registers.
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
        // The stream is up before the first load, so that the expected zero HTTP frames does not
        // depend on how long the set-up takes.
        ASSERT_TRUE(scheduler->ConnectionOfStudy(study)->WaitConnected(10s));
    }

    CStreamPixelsWindowDouble window;
    int pumps = 0;
    for (CDcvGroup* group : study->Groups()) {
        // Virtual groups start no pumps and do not add to the 27 below, yet the comparison at the
        // end walks their images as well.
        if (group->IsVirtual()) continue;
        for (CDcvImage* image : group->GetImages()) {
            // Image frame numbers count from 1, while the sample files and the pump arguments
            // count from 0.
            const std::string frame = SampleFrame(image->GetObjectName(), image->GetFrameNumber() - 1);
            const bool colour = image->GetObjectName().find("US") != std::string::npos;
            // One byte a pixel means 8 bits: 65536 bytes for 256 by 256 gives 8, 131072 bytes
            // gives 16. A colour frame also lands on 16 here, which is why Create gets a fixed 8
            // for colour.
            const int32_t depth = frame.size() == size_t(image->GetColumns()) * image->GetRows() ? 8 : 16;
            CPumpedPixels* pixels =
                CPumpedPixels::Create(image->GetColumns(), image->GetRows(), colour ? 3 : 1, colour ? 8 : depth, 0);
            ASSERT_NE(pixels, nullptr);
            SImagePumpArgs args;
            args.cacheStudyKey = ServerKey() + "/" + fixture->StudyUid();
            args.serverBase = fixture->BaseUrl();
            args.objectName = image->GetObjectName();
            args.frame = image->GetFrameNumber() - 1;
            args.byteSize = uint32_t(frame.size());
            args.image = image;
            args.pixels = pixels;
            CRefPtr<CImagePump> pump;
            if (param.wavelet) pump = CImagePump::Make<CSphtPump>(list, connection, *cache, window, args);
            else pump = CImagePump::Make<CRawPump>(list, connection, *cache, window, args);
            // Drops the reference that Create returned. It comes after the pump is made, because
            // args carries only a bare pointer.
            pixels->Release();
            host.image->Add(new CLoadTask(CRefPtr<CHttpPump>(pump.Get()), pump->GetLoadPriority(), &host));
            ++pumps;
        }
    }
    // The waits and the HTTP count below rest on this number of frames, so a changed sample set
    // fails here first.
    ASSERT_EQ(pumps, 27);
    ASSERT_TRUE(window.WaitFinals(pumps));
    list.Wait(7, true, -3);

    const uint64_t byHttp = fixture->Count(EFixtureKind::Frame) + fixture->Count(EFixtureKind::Wavelet);
    if (param.streaming && param.registered) {
        EXPECT_EQ(byHttp, 0u);
        EXPECT_FALSE(fixture->WebSocket().Requests().empty());
    } else {
        // At least one request for each of the 27 pumps; a pump may need more than one, so the
        // count is not exact.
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
            // The bytes are copied while the lock is held, because the buffer pointer is not to be
            // used after UnlockPixels.
            const std::string got(reinterpret_cast<const char*>(buffer.data), size_t(buffer.byteSize));
            pixels->UnlockPixels();
            // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing two whole
            // frames of binary data.
            EXPECT_TRUE(got == ArchiveFrame(image->GetObjectName(), image->GetFrameNumber() - 1));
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
