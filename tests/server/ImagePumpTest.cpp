// Raw and wavelet-coded frames of the sample study through the image pumps
// against the fixture server, with a message window of the test's own that
// takes the pixels as the image records would.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dicom/KestoloProcess.h"
#include "server/ImagePump.h"
#include "server/KestoloPump.h"
#include "stream/cache/KestoloMemory.h"
#include "server/LoadTask.h"
#include "server/SphtPump.h"
#include "tests/server/FixtureSessionTest.h"
#include "tests/server/SampleFiles.h"

namespace {

using namespace std::chrono_literals;

// Handles the image messages as the application's message window does, and
// keeps a copy of the pixels each one points at.
class CMessageWindowDouble : public IImagePumpMessages {
public:
    struct SSeen {
        uint32_t message;
        SPumpMessageData data;
        std::string pixels;
    };
    void SendImageMessage(uint32_t message, const SPumpMessageData& data) override {
        SSeen seen{message, data, {}};
        if (data.pixels) {
            if (const uint8_t* view = data.pixels->MapView()) {
                seen.pixels.assign(reinterpret_cast<const char*>(view), data.pixels->ValidLength());
                data.pixels->ReleaseView();
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        messages.push_back(std::move(seen));
        m_changed.notify_all();
    }
    bool WaitFinal() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 120s, [&] {
            for (const auto& seen : messages)
                if ((seen.message == kMsgPumpCompletion || seen.message == kMsgImageComplete) &&
                    !seen.data.partial)
                    return true;
            return false;
        });
    }
    // The pump's completion, final or not.
    bool WaitCompletion() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 120s, [&] {
            for (const auto& seen : messages)
                if (seen.message == kMsgPumpCompletion || seen.message == kMsgImageComplete) return true;
            return false;
        });
    }
    std::vector<SSeen> Of(uint32_t message) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<SSeen> out;
        for (const auto& seen : messages)
            if (seen.message == message) out.push_back(seen);
        return out;
    }
    std::vector<SSeen> messages;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

class ImagePumpTest : public FixtureSessionTest {
protected:
    void SetUp() override { StartFixture(); }
    SImagePumpArgs Args(const std::string& name, uint32_t byteSize, int32_t boost = 0) {
        SImagePumpArgs args;
        args.cacheStudyKey = ServerKey() + "/study";
        args.serverBase = fixture->BaseUrl();
        args.objectName = name;
        args.byteSize = byteSize;
        args.boost = boost;
        return args;
    }
    template <typename Pump>
    CRefPtr<Pump> Load(CMessageWindowDouble& window, SImagePumpArgs args) {
        CRefPtr<Pump> pump(new Pump(list, connection, *cache, window, std::move(args)));
        host.study->Add(new CLoadTask(pump, pump->GetLoadPriority(), &host));
        EXPECT_TRUE(window.WaitFinal());
        return pump;
    }

};

TEST_F(ImagePumpTest, RawFrameReachesThePixelBufferAndIsCachedForTheNextOpen) {
    const std::string name = "DICOM/CT/CT0001";
    const std::string expected = ArchiveFrame(name, 0);
    CMessageWindowDouble window;
    auto pump = Load<CRawPump>(window, Args(name, uint32_t(expected.size())));
    EXPECT_EQ(pump->Key(), fixture->BaseUrl() + "/cases/frame.jsp?f=DICOM%2fCT%2fCT0001%5f0.raw");
    const auto ready = window.Of(kMsgFullImageReady);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_TRUE(ready[0].pixels == expected);
    EXPECT_EQ(window.Of(kMsgPumpCompletion).size(), 1u);
    EXPECT_EQ(fixture->Count(EFixtureKind::Frame), 1u);

    CMessageWindowDouble again;
    Load<CRawPump>(again, Args(name, uint32_t(expected.size())));
    EXPECT_EQ(fixture->Count(EFixtureKind::Frame), 1u);  // from the cache
    ASSERT_EQ(again.Of(kMsgFullImageReady).size(), 1u);
    EXPECT_TRUE(again.Of(kMsgFullImageReady)[0].pixels == expected);
}

// A frame the user looks at comes in stages; each stage is decoded, coarse
// first, and the last decode gives exactly the stored pixels.
TEST_F(ImagePumpTest, WaveletFrameIsDecodedStageByStage) {
    const std::string name = "DICOM/MR/MR0005";
    const std::string expected = ArchiveFrame(name, 0);
    // The block size of a connection whose rate is not known yet, on a slow
    // line: the first stage is decoded while the rest still arrives.
    host.blockSize = 32768;
    fixture->Trickle(2048, 20000);
    CMessageWindowDouble window;
    auto pump = Load<CSphtPump>(window, Args(name, uint32_t(expected.size()), 100));
    EXPECT_NE(pump->Key().find("MR0005%5f0.gw"), std::string::npos);
    const auto stages = window.Of(kMsgCompressionInfo);
    ASSERT_GE(stages.size(), 2u);
    for (size_t i = 1; i < stages.size(); ++i) EXPECT_GT(stages[i].data.received, stages[i - 1].data.received);
    EXPECT_TRUE(stages.front().data.partial);
    EXPECT_FALSE(stages.back().data.partial);
    EXPECT_FALSE(stages.front().pixels == expected);  // a coarse image first
    EXPECT_TRUE(stages.back().pixels == expected);
    EXPECT_GE(fixture->Count(EFixtureKind::Wavelet), 2u);
    EXPECT_EQ(window.Of(kMsgFullImageReady).size(), 1u);
    fixture->Trickle(0, 0);

    const uint64_t before = fixture->Count(EFixtureKind::Wavelet);
    CMessageWindowDouble again;
    Load<CSphtPump>(again, Args(name, uint32_t(expected.size()), 100));
    EXPECT_EQ(fixture->Count(EFixtureKind::Wavelet), before);
    // The decoded pixels are whole in the cache: one message, no decode.
    EXPECT_TRUE(again.Of(kMsgCompressionInfo).empty());
    const auto whole = again.Of(kMsgImageComplete);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_FALSE(whole[0].data.partial);
    EXPECT_TRUE(whole[0].pixels == expected);
}

// A modality loaded at several quality levels: the pump fetches and decodes
// only its level of the bitstream, and the image stays lossy; the next open
// shows that level from the cache in one message, and a load of the whole
// frame fetches only the rest.
TEST_F(ImagePumpTest, WaveletFrameOfSeveralLevelsStopsAtItsLevel) {
    const std::string name = "DICOM/MR/MR0005";
    const std::string expected = ArchiveFrame(name, 0);
    auto stream = fixture->WaveletFrame(name, 0);
    ASSERT_TRUE(stream);
    const uint64_t bitstream = stream->size();
    // Levels so that one level is at most a third of the bitstream.
    const int32_t levels = int32_t(expected.size() / (bitstream / 3) + 1);
    const uint64_t level = expected.size() / uint64_t(levels);
    auto load = [&](CMessageWindowDouble& window, int32_t levelCount) {
        SImagePumpArgs args = Args(name, uint32_t(expected.size()));
        args.levelCount = levelCount;
        CRefPtr<CSphtPump> pump = CImagePump::Make<CSphtPump>(list, connection, *cache, window, std::move(args));
        host.study->Add(new CLoadTask(pump, pump->GetLoadPriority(), &host));
        EXPECT_TRUE(window.WaitCompletion());
        list.Wait(7, true, -3);
        EXPECT_EQ(pump->State(), kPumpDone);
        return pump;
    };

    CMessageWindowDouble first;
    auto pump = load(first, levels);
    EXPECT_EQ(pump->GetLevelBytes(bitstream), level);
    const auto completions = first.Of(kMsgPumpCompletion);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_TRUE(completions[0].data.partial);
    const auto stages = first.Of(kMsgCompressionInfo);
    ASSERT_FALSE(stages.empty());
    EXPECT_GE(stages.back().data.received, level);
    EXPECT_LT(stages.back().data.received, bitstream);
    EXPECT_TRUE(stages.back().data.partial);
    EXPECT_FALSE(stages.back().pixels == expected);
    const uint64_t requests = fixture->Count(EFixtureKind::Wavelet);

    CMessageWindowDouble again;
    load(again, levels);
    EXPECT_EQ(fixture->Count(EFixtureKind::Wavelet), requests);
    const auto whole = again.Of(kMsgImageComplete);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(whole[0].data.partial);
    EXPECT_TRUE(whole[0].pixels == stages.back().pixels);

    CMessageWindowDouble all;
    load(all, 1);
    EXPECT_GT(fixture->Count(EFixtureKind::Wavelet), requests);
    const auto final = all.Of(kMsgPumpCompletion);
    ASSERT_EQ(final.size(), 1u);
    EXPECT_FALSE(final[0].data.partial);
    ASSERT_FALSE(all.Of(kMsgCompressionInfo).empty());
    EXPECT_TRUE(all.Of(kMsgCompressionInfo).back().pixels == expected);
}

// Out of sight the frame comes in one block and is decoded once.
TEST_F(ImagePumpTest, WaveletFrameOutOfSightComesWhole) {
    const std::string name = "DICOM/CT/CT0020";
    const std::string expected = ArchiveFrame(name, 0);
    CMessageWindowDouble window;
    Load<CSphtPump>(window, Args(name, uint32_t(expected.size())));
    EXPECT_EQ(fixture->Count(EFixtureKind::Wavelet), 1u);
    const auto stages = window.Of(kMsgCompressionInfo);
    ASSERT_FALSE(stages.empty());
    EXPECT_TRUE(stages.back().pixels == expected);
}

TEST_F(ImagePumpTest, LostSessionSignsInAndTheFrameStillArrives) {
    fixture->ExpireSessions();
    app.loginAnswers.push_back(Answer());
    const std::string name = "DICOM/CT/CT0003";
    const std::string expected = ArchiveFrame(name, 0);
    CMessageWindowDouble window;
    Load<CRawPump>(window, Args(name, uint32_t(expected.size())));
    ASSERT_EQ(window.Of(kMsgFullImageReady).size(), 1u);
    EXPECT_TRUE(window.Of(kMsgFullImageReady)[0].pixels == expected);
    EXPECT_EQ(fixture->Count(EFixtureKind::SignIn), 2u);
}

// A frame that came inside a study package reaches its pixel image from the
// package memory, with no request at all.
TEST_F(ImagePumpTest, PackageFramesNeedNoRequest) {
    const std::string name = "DICOM/MR/MR0007";
    const std::string expected = ArchiveFrame(name, 0);
    DcmFileFormat format;
    ASSERT_TRUE(format.loadFile((std::filesystem::path(QV_BUILT_SAMPLES) / name).c_str()).good());
    const std::string studyKey = "http:127.0.0.1:" + std::to_string(fixture->Port()) + "/study";
    CKestoloMemory memory(*cache, studyKey);
    ASSERT_EQ(CKestoloProcess(format.getDataset(), name, memory).Process(), 0);
    ASSERT_TRUE(memory.Image(1));
    const uint64_t before = fixture->TotalRequests();

    for (const bool thumbnail : {false, true}) {
        SCOPED_TRACE(thumbnail);
        CMessageWindowDouble window;
        SImagePumpArgs args = Args(name, uint32_t(expected.size()));
        args.thumbnail = thumbnail;
        CRefPtr<CKestoloPump> pump = CImagePump::Make<CKestoloPump>(list, connection, *cache, window, args);
        pump->SetPackageData(thumbnail ? memory.Thumbnail(1) : memory.Image(1),
                             thumbnail ? memory.ThumbnailSize(1) : memory.ImageSize(1));
        pump->Start();
        EXPECT_TRUE(pump->Done());
        const auto ready = window.Of(thumbnail ? kMsgThumbnailReady : kMsgFullImageReady);
        ASSERT_EQ(ready.size(), 1u);
        if (thumbnail) {
            EXPECT_EQ(ready[0].pixels.size(), 128u * 128u * 2u);
        } else {
            EXPECT_TRUE(ready[0].pixels == expected);
            EXPECT_FALSE(pump->HasHeader());
            ASSERT_EQ(window.Of(kMsgCompressionInfo).size(), 1u);  // 100 % once
            EXPECT_EQ(window.Of(kMsgCompressionInfo)[0].data.percent, 100);
        }
        EXPECT_EQ(window.Of(kMsgPumpCompletion).size(), 1u);
    }
    EXPECT_EQ(fixture->TotalRequests(), before);
}

}  // namespace
