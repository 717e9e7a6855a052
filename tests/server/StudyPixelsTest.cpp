// A study whose stream carries headers only gets its pixels from the image
// pumps, frame by frame, into the image records: the real pumps against the
// fixture archive server, the real message handling, and the final pixels of
// every image compared with the sample files'. Also the LZS and zlib forms
// of the study stream through the study pump, against a direct import.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/StudySet.h"
#include "imaging/DicomImagePixels.h"
#include "server/ImageMessageHandler.h"
#include "server/PumpedPixels.h"
#include "server/StudyImportHandler.h"
#include "server/StudyImportPump.h"
#include "server/StudyPump.h"
#include "tests/server/FixtureSessionTest.h"
#include "tests/server/SampleFiles.h"
#include "tests/server/StudyModelSupport.h"
#include "tools/FixtureStreamForms.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A tile as the record tells it: what it was told, counted.
class CPixelsViewDouble final : public IImageView {
public:
    void Notify(int bits) override {
        if (bits & 256) ++newPixels;
    }
    bool HasWindow() const override { return true; }
    int GetPanelKind() const override { return 3; }
    void InvalidateWindow() override {}
    void ClearTextLayouts() override {}
    void UpdateInfoTextLine(int) override {}
    void RefreshIcons() override {}
    bool AnnotationsChanged() override { return false; }
    void RefreshTile() override {}
    void RefreshModifiedState() override {}
    int GetOrientationState() const override { return 0; }
    void SetOrientationState(int) override {}
    void Destroy() override {}
    bool IsInActivePanel() const override { return true; }
    int GetStackDistance() const override { return 0; }
    std::atomic<int> newPixels{0};
};

// The user-interface thread's message window: one message at a time, each
// handled by the real handler. The first image that gets pixels is given a
// tile, so that the test sees what the tile is told as finer stages arrive.
class CPixelsWindowDouble : public IImagePumpMessages {
public:
    void SendImageMessage(uint32_t message, const SPumpMessageData& data) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (message == kMsgFullImageReady && data.image && !watched) {
            watched = data.image.Get();
            watched->AddView(&view);
            // The tile shows it: its pumps get the views' priorities.
            watched->UpdateLoadPriority(true);
        }
        HandleImageMessage(message, data);
        ++counts[message];
        if (data.image.Get() == watched && message == kMsgCompressionInfo) ++watchedStages;
        if (message == kMsgPumpCompletion && !data.partial) {
            ++(data.thumbnail ? thumbnailFinals : finals);
            m_changed.notify_all();
        }
    }
    bool WaitFinals(int count, int thumbnails = 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 240s, [&] { return finals >= count && thumbnailFinals >= thumbnails; });
    }
    int ThumbnailFinals() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return thumbnailFinals;
    }
    void Forget() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (watched) watched->RemoveView(&view);
    }

    std::map<uint32_t, int> counts;
    int finals = 0;
    int thumbnailFinals = 0;
    CDcvImage* watched = nullptr;
    int watchedStages = 0;
    CPixelsViewDouble view;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

class StudyPixelsTest : public FixtureSessionTest {
protected:
    static void SetUpTestSuite() { PrepareDicomImport(); }
    StudyPixelsTest() { UseImportedPixels(); }
    ~StudyPixelsTest() override {
        // Every pump has let go of its image before the documents go.
        list.Wait(7, true, -3);
    }
    // A part of the sample study: the named files, in their folders.
    std::string Subset(const std::vector<std::string>& names) {
        const fs::path root = fs::path(temp.Root("subset"));
        for (const std::string& name : names) {
            fs::create_directories((root / name).parent_path());
            fs::copy_file(fs::path(QV_BUILT_SAMPLES) / name, root / name, fs::copy_options::overwrite_existing);
        }
        return root.string();
    }
    void Open(IStudyPieceHandler& handler) {
        CRefPtr<CStudyPump> pump = OpenStudy(handler, 240s);
        EXPECT_EQ(pump->State(), kPumpDone);
    }
};

struct SHeadersCase {
    const char* name;
    int32_t pixelClass;  // what the per-modality setting asks for
    EStudyStreamForm form;
    EFixtureKind frameKind;
};

class StudyPixelsHeadersTest : public StudyPixelsTest, public ::testing::WithParamInterface<SHeadersCase> {};

// Every frame of every image gets its pixels from its image pump; the final
// pixels equal the stored ones, and the tile that shows an image is told of
// each finer stage. The thumbnails come from the study's thumbnail section.
TEST_P(StudyPixelsHeadersTest, FramesArriveThroughImagePumpsAndEqualTheSampleFiles) {
    const SHeadersCase& param = GetParam();
    const std::vector<std::string> names = {"DICOM/CT/CT0001", "DICOM/CT/CT0002", "DICOM/MR/MR0001",
                                            "DICOM/US/US0001", "DICOM/XA/XA0001", "DICOM/CR/CR0001"};
    StartFixture(Subset(names), false);
    fixture->SetHeadersOnly(true);
    fixture->SetStudyForm(param.form);
    // A slow line: a wavelet frame the views want comes in stages.
    host.blockSize = 32768;

    CPixelsWindowDouble window;
    CStudySet document;
    SFramePumpSettings settings;
    settings.cacheStudyKey = ServerKey() + "/" + fixture->StudyUid();
    settings.serverBase = fixture->BaseUrl();
    const int32_t pixelClass = param.pixelClass;
    settings.compressionSetting = [pixelClass](const std::string&) { return pixelClass; };
    auto* pump = new CStudyImportPump(list, connection, *cache, window, settings);
    pump->document = &document;
    std::vector<uint32_t> errors;
    pump->onError = [&](uint32_t error, uint32_t) { errors.push_back(error); };
    int thumbnailsAtEnd = -1;
    {
        CStudyImportHandler handler(pump, *host.image, *cache, 2);
        handler.onFinalized = [&](CStudyPump&, int) { thumbnailsAtEnd = window.ThumbnailFinals(); };
        Open(handler);
    }
    // The study ended once every thumbnail was in, the 24 queued ones of the
    // XA's run too.
    EXPECT_EQ(thumbnailsAtEnd, 29);
    // 1 + 1 + 1 + 1 + 24 + 1 frames.
    ASSERT_EQ(pump->PumpsStarted(), 29);
    ASSERT_TRUE(window.WaitFinals(29, 29));
    EXPECT_TRUE(errors.empty());
    if (param.frameKind == EFixtureKind::Frame) {
        // The thumbnails came with the study's thumbnail section: no request.
        EXPECT_EQ(fixture->Count(EFixtureKind::Wavelet), 0u);
    }
    // At least one request a frame (ranges of the slow line's block size).
    EXPECT_GE(fixture->Count(param.frameKind), 29u);

    int checked = 0;
    for (CDcvStudy* study : document.Studies())
        for (CDcvGroup* group : study->Groups()) {
            if (group->IsVirtual()) continue;
            for (CDcvImage* image : group->GetImages()) {
                SCOPED_TRACE(image->GetObjectName() + " frame " + std::to_string(image->GetFrameNumber()));
                const std::string expected =
                    ArchiveFrame(image->GetObjectName(), image->GetFrameNumber() - 1);
                ASSERT_FALSE(expected.empty());
                IImagePixels* pixels = image->GetPixelObject();
                ASSERT_NE(pixels, nullptr);
                IImagePixels::SBuffer buffer;
                ASSERT_TRUE(pixels->LockPixels(buffer));
                const std::string got(reinterpret_cast<const char*>(buffer.data), size_t(buffer.byteSize));
                pixels->UnlockPixels();
                EXPECT_TRUE(got == expected);
                EXPECT_EQ(image->GetLoaded(), 1);
                IImagePixels* thumbnail = image->GetThumbnailObject();
                ASSERT_NE(thumbnail, nullptr);
                ASSERT_TRUE(thumbnail->LockPixels(buffer));
                EXPECT_EQ(buffer.width, 128);
                EXPECT_EQ(buffer.height, 128);
                thumbnail->UnlockPixels();
                EXPECT_EQ(image->GetDownloadProgress(), 100);
                ++checked;
            }
        }
    EXPECT_EQ(checked, 29);
    ASSERT_NE(window.watched, nullptr);
    // The tile was told of its new pixels with every stage after the first.
    EXPECT_GE(window.view.newPixels.load(), window.watchedStages);
    EXPECT_GE(window.watchedStages, 1);
    window.Forget();
    list.Wait(7, true, -3);
    pump->Release();
    document.Clear();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StudyPixelsHeadersTest,
    ::testing::Values(SHeadersCase{"WaveletPlain", 2, EStudyStreamForm::Plain, EFixtureKind::Wavelet},
                      SHeadersCase{"RawZlib", 0, EStudyStreamForm::Zlib, EFixtureKind::Frame}),
    [](const auto& info) { return std::string(info.param.name); });

// The pixels of every frame of a study, by object name and frame number.
std::map<std::pair<std::string, int>, std::string> FramePixelsOf(CStudySet& document, bool thumbnails = false) {
    std::map<std::pair<std::string, int>, std::string> out;
    for (CDcvStudy* study : document.Studies())
        for (CDcvGroup* group : study->Groups()) {
            if (group->IsVirtual()) continue;
            for (CDcvImage* image : group->GetImages()) {
                IImagePixels* pixels = thumbnails ? image->GetThumbnailObject() : image->GetPixelObject();
                IImagePixels::SBuffer buffer;
                if (!pixels || !pixels->LockPixels(buffer)) continue;
                out[{image->GetObjectName(), image->GetFrameNumber()}] =
                    std::string(reinterpret_cast<const char*>(buffer.data), size_t(buffer.byteSize));
                pixels->UnlockPixels();
            }
        }
    return out;
}

// A study whose stream carries whole objects: the frames are taken out into
// the package memory (temporary objects of the study in the cache) and the
// package pumps hand them to the images without a request. The images show
// the pixels a direct import gives, and hold the objects (and with them the
// study) until the document lets them go.
TEST_F(StudyPixelsTest, WholeObjectsAreHandedOverFromThePackageMemory) {
    const std::vector<std::string> names = {"DICOM/CT/CT0001", "DICOM/MR/MR0001", "DICOM/US/US0001",
                                            "DICOM/XA/XA0001"};
    const std::string folder = Subset(names);
    std::map<std::pair<std::string, int>, std::string> expected, expectedPreviews;
    {
        CStudySet document;
        auto* pump = new CDicomPump();
        pump->document = &document;
        for (const SStreamObject& object : ReadStreamObjects(folder)) {
            CDicomObjectImport import(pump, object.bytes.data(), uint32_t(object.bytes.size()), 0);
            import.objectName = object.name;
            EXPECT_EQ(import.ImportDicomObject(1), 0) << object.name;
        }
        expected = FramePixelsOf(document);
        expectedPreviews = FramePixelsOf(document, true);
        pump->Release();
        document.Clear();
    }
    // 1 + 1 + 1 + 24 frames.
    ASSERT_EQ(expected.size(), 27u);
    ASSERT_EQ(expectedPreviews.size(), 27u);

    StartFixture(folder, false);
    CPixelsWindowDouble window;
    CStudySet document;
    SFramePumpSettings settings;
    settings.cacheStudyKey = ServerKey() + "/" + fixture->StudyUid();
    settings.serverBase = fixture->BaseUrl();
    auto* pump = new CStudyImportPump(list, connection, *cache, window, settings);
    pump->document = &document;
    {
        CStudyImportHandler handler(pump, *host.image, *cache, 2);
        Open(handler);
    }
    EXPECT_EQ(pump->PumpsStarted(), 27);
    ASSERT_TRUE(window.WaitFinals(27, 27));
    list.Wait(7, true, -3);
    EXPECT_EQ(fixture->Count(EFixtureKind::Frame), 0u);
    EXPECT_EQ(fixture->Count(EFixtureKind::Wavelet), 0u);

    EXPECT_TRUE(FramePixelsOf(document) == expected) << "the same pixels as the heap store gave";
    EXPECT_TRUE(FramePixelsOf(document, true) == expectedPreviews);
    for (CDcvStudy* study : document.Studies())
        for (CDcvGroup* group : study->Groups())
            for (CDcvImage* image : group->GetImages()) {
                EXPECT_NE(dynamic_cast<CPumpedPixels*>(image->GetPixelObject()), nullptr)
                    << "the image reads its cache object";
                EXPECT_EQ(image->GetLoaded(), 1);
            }
    const size_t held = FrameObjectFiles(cache->Root());

    window.Forget();
    pump->Release();
    document.Clear();
    // The workers that posted the last frames may still hold their pumps:
    // they end with the schedulers.
    host.StopSchedulers();
    // What stays is the study's own (its thumbnail section).
    EXPECT_EQ(held - FrameObjectFiles(cache->Root()), 27u * 2u)
        << "a frame and a preview each, held by the images and gone with them";
}

struct SPumpFormCase {
    const char* name;
    EStudyStreamForm form;
    bool twoParts;
};

class StudyPixelsFormsTest : public StudyPixelsTest, public ::testing::WithParamInterface<SPumpFormCase> {};

// The study pump takes LZS and zlib study replies apart as it does plain
// ones: the model and the pixels equal a direct import of the sample files,
// and the second open is replayed from the cache without a request.
TEST_P(StudyPixelsFormsTest, CodedStudyReplyGivesTheModelOfADirectImport) {
    const SPumpFormCase& param = GetParam();
    SStudyModel expected;
    {
        CStudySet document;
        auto* pump = new CDicomPump();
        pump->document = &document;
        for (const SStreamObject& object : ReadStreamObjects(QV_BUILT_SAMPLES)) {
            CDicomObjectImport import(pump, object.bytes.data(), uint32_t(object.bytes.size()), 0);
            import.objectName = object.name;
            EXPECT_EQ(import.ImportDicomObject(1), 0) << object.name;
        }
        expected = StudyModelOf(document, *pump);
        pump->Release();
        document.Clear();
    }
    ASSERT_GE(expected.series.size(), 4u);

    StartFixture(QV_BUILT_SAMPLES, param.twoParts);
    fixture->SetStudyForm(param.form);
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open ? "replayed" : "downloaded");
        const uint64_t before = fixture->TotalRequests();
        CStudySet document;
        auto* pump = new CDicomPump();
        pump->document = &document;
        {
            CStudyImportHandler handler(pump, *host.image, *cache, 2);
            Open(handler);
        }
        EXPECT_EQ(StudyModelOf(document, *pump), expected);
        if (open == 0) EXPECT_EQ(fixture->Count(EFixtureKind::Study), param.twoParts ? 2u : 1u);
        else EXPECT_EQ(fixture->TotalRequests(), before);
        pump->Release();
        document.Clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, StudyPixelsFormsTest,
                         ::testing::Values(SPumpFormCase{"LzsOnePart", EStudyStreamForm::Lzs, false},
                                           SPumpFormCase{"LzsTwoParts", EStudyStreamForm::Lzs, true},
                                           SPumpFormCase{"ZlibOnePart", EStudyStreamForm::Zlib, false},
                                           SPumpFormCase{"ZlibTwoParts", EStudyStreamForm::Zlib, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
