// The sample study imported with the pixel pipeline installed: every image
// record holds the pixels DCMTK decodes from its file, and a processed copy
// and the skin line of a sample mammogram run on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimgle/diutils.h>
#include <dcmtk/oflog/oflog.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/StudySet.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/GeneratorStore.h"
#include "imaging/ProcessedCopyAdapter.h"
#include "imaging/ProcessingRun.h"
#include "settings/Scheduler.h"
#include "tools/SampleStudy.h"

namespace fs = std::filesystem;

namespace {

// The sample study written and imported once for the whole suite.
struct SImportedSample {
    fs::path folder;
    std::map<std::string, std::string> pathOfSop;  // SOP instance UID -> file
    CStudySet document;
    CDicomPump* pump = nullptr;
    CImportedPixelsFactory factory;
    std::string error;
};

SImportedSample* g_sample = nullptr;

double InterValue(const DiPixel& data, size_t i) {
    const void* p = data.getData();
    switch (data.getRepresentation()) {
        case EPR_Uint8: return static_cast<const Uint8*>(p)[i];
        case EPR_Sint8: return static_cast<const Sint8*>(p)[i];
        case EPR_Uint16: return static_cast<const Uint16*>(p)[i];
        case EPR_Sint16: return static_cast<const Sint16*>(p)[i];
        case EPR_Uint32: return static_cast<const Uint32*>(p)[i];
        case EPR_Sint32: return static_cast<const Sint32*>(p)[i];
    }
    return 0;
}

class ImportedPixelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace({});
        g_sample = new SImportedSample;
        std::string pattern = (fs::temp_directory_path() / "qv-pixels-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            g_sample->error = "no temporary folder";
            return;
        }
        g_sample->folder = pattern;
        const SSampleStudy sample = WriteSampleStudy(pattern);
        g_sample->error = sample.error;
        if (!sample.error.empty()) return;
        SetImagePixelsFactory(&g_sample->factory);
        g_sample->pump = new CDicomPump();
        g_sample->pump->document = &g_sample->document;
        for (const SSampleFile& file : sample.files) {
            const std::string path = (g_sample->folder / file.path).string();
            g_sample->pathOfSop[file.sopInstanceUID] = path;
            CDicomObjectImport import(g_sample->pump, nullptr, 0, 0);
            import.sourcePath = path;
            import.objectName = fs::path(path).filename().string();
            if (import.ImportDicomObject(1) != 0) g_sample->error = "import failed: " + file.path;
        }
        SetImagePixelsFactory(nullptr);
    }
    static void TearDownTestSuite() {
        if (g_sample->pump) g_sample->pump->Release();
        g_sample->document.Clear();
        std::error_code ignored;
        if (!g_sample->folder.empty()) fs::remove_all(g_sample->folder, ignored);
        delete g_sample;
        g_sample = nullptr;
    }
    void SetUp() override { ASSERT_EQ(g_sample->error, ""); }

    static std::vector<CDcvImage*> Images() {
        std::vector<CDcvImage*> images;
        for (CDcvStudy* study : g_sample->document.Studies())
            for (CDcvGroup* group : study->Groups())
                if (!group->IsVirtual())
                    for (CDcvImage* image : group->GetImages()) images.push_back(image);
        return images;
    }
    static CDcvGroup* GroupOfModality(const char* modality) {
        for (CDcvStudy* study : g_sample->document.Studies())
            for (CDcvGroup* group : study->Groups())
                if (!group->IsVirtual() && group->GetImageCount() > 0) {
                    std::string text;
                    if (group->GetImage(0)->GetTagString(0x00080060, text) && text == modality) return group;
                }
        return nullptr;
    }
};

// Holds a pixel object locked for a scope.
class CLocked {
public:
    explicit CLocked(IImagePixels* pixels) : m_pixels(pixels) { m_locked = pixels && pixels->LockPixels(buffer); }
    ~CLocked() {
        if (m_locked) m_pixels->UnlockPixels();
    }
    CLocked(const CLocked&) = delete;
    CLocked& operator=(const CLocked&) = delete;
    explicit operator bool() const { return m_locked; }
    IImagePixels::SBuffer buffer;

private:
    IImagePixels* m_pixels;
    bool m_locked = false;
};

uint32_t Sample(const IImagePixels::SBuffer& b, int64_t i) {
    if (b.pixelKind == 2) {
        uint16_t v;
        std::memcpy(&v, b.data + 2 * i, 2);
        return v;
    }
    return b.data[i];
}

TEST_F(ImportedPixelsTest, EveryImageRecordHoldsThePixelsDcmtkDecodesFromItsFile) {
    const std::vector<CDcvImage*> images = Images();
    ASSERT_EQ(images.size(), 40u + 20u + 2u + 4u + 2u + 24u);  // the XA run gives a record per frame
    for (CDcvImage* image : images) {
        SCOPED_TRACE(image->GetObjectName() + " frame " + std::to_string(image->GetFrameNumber()));
        IImagePixels* pixels = image->GetPixelObject();
        ASSERT_NE(pixels, nullptr);
        EXPECT_TRUE(pixels->CheckSize());
        EXPECT_EQ(image->GetLoaded(), 1);
        EXPECT_EQ(pixels->GetDecodedRows(), image->GetRows());
        ASSERT_NE(image->GetThumbnailObject(), nullptr) << "the preview is the thumbnail";
        EXPECT_EQ(image->GetThumbnailObject()->GetRows(), 128);

        // DCMTK's decode of the record's frame (records count frames from 1),
        // in modality values (rescale applied).
        DicomImage reference(g_sample->pathOfSop.at(image->GetSopInstanceUid()).c_str(), 0,
                             static_cast<unsigned long>(std::max(0, image->GetFrameNumber() - 1)), 1);
        ASSERT_EQ(reference.getStatus(), EIS_Normal);
        const DiPixel* inter = reference.getInterData();
        ASSERT_NE(inter, nullptr);

        CLocked locked(pixels);
        ASSERT_TRUE(locked);
        const IImagePixels::SBuffer& b = locked.buffer;
        ASSERT_EQ(b.width, image->GetColumns());
        ASSERT_EQ(b.height, image->GetRows());
        ASSERT_EQ(int64_t(b.width) * b.height, int64_t(inter->getCount()));
        int64_t mismatches = 0, first = -1;
        if (inter->getPlanes() == 3) {
            // Colour: packed red, green, blue against DCMTK's three planes.
            EXPECT_EQ(b.pixelKind, 0);
            ASSERT_EQ(inter->getRepresentation(), EPR_Uint8);
            const auto* planes = static_cast<const Uint8* const*>(inter->getData());
            for (int64_t i = 0; i < int64_t(inter->getCount()); ++i)
                for (int k = 0; k < 3; ++k)
                    if (b.data[3 * i + k] != planes[k][i] && ++mismatches == 1) first = i;
            EXPECT_EQ(mismatches, 0) << "first at " << first;
            continue;
        }
        EXPECT_EQ(b.pixelKind, image->GetBitsStored() > 8 ? 2 : 1);
        // The record reads its buffer through its own modality conversion:
        // what it shows and measures must be what the file says.
        for (int64_t i = 0; i < int64_t(inter->getCount()); ++i) {
            if (image->ToModalityValueInt(int(Sample(b, i))) != InterValue(*inter, size_t(i))) {
                if (first < 0) first = i;
                ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << "first at " << first << ": "
                                 << (first >= 0 ? image->ToModalityValueInt(int(Sample(b, first))) : 0) << " vs "
                                 << (first >= 0 ? InterValue(*inter, size_t(first)) : 0);
    }
}

// The automatic window of a CT slice comes from its real pixels: the
// phantom's air, water and bone span a wide range, inside the slice's values.
TEST_F(ImportedPixelsTest, AutomaticWindowOfASliceIsTakenFromItsPixels) {
    CDcvGroup* ct = GroupOfModality("CT");
    ASSERT_NE(ct, nullptr);
    CDcvImage* slice = ct->GetImage(ct->GetImageCount() / 2);
    ASSERT_TRUE(slice->HasLightData());
    const CLightSetting* window = slice->ComputeHistogramWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_GT(window->width, 500.0);
    EXPECT_LE(window->width, slice->GetModalityMaximum() - slice->GetModalityMinimum());
    EXPECT_GT(window->centre, slice->GetModalityMinimum());
    EXPECT_LT(window->centre, slice->GetModalityMaximum());
}

TEST_F(ImportedPixelsTest, SkinLineOfASampleMammogramFindsTheBreast) {
    CDcvGroup* mg = GroupOfModality("MG");
    ASSERT_NE(mg, nullptr);
    ASSERT_EQ(mg->GetImageCount(), 4);
    for (CDcvImage* image : mg->GetImages()) {
        std::string laterality;
        ASSERT_TRUE(image->GetTagString(0x00200062, laterality));
        SCOPED_TRACE(image->GetObjectName() + " " + laterality);
        image->BuildRenderOperations(0);
        ASSERT_TRUE(image->IsSkinLineDone());
        EXPECT_FALSE(image->GetSkinLinePatches().empty());
        RECT rect{};
        ASSERT_TRUE(image->GetBreastRect(rect));
        std::string view;
        ASSERT_TRUE(image->GetTagString(0x00185101, view));
        const bool mlo = view == "MLO";
        // The phantom: the chest wall on the side of the breast's laterality,
        // the breast reaching 72 % (CC) or 75 % (MLO) of the width across and
        // rows -0.62..0.62 (CC) or -0.6..0.8 (MLO) of the half height around
        // the middle; the oblique views' pectoral muscle reaches the top. The
        // rectangle keeps a tenth of the breast's width beyond its outer edge
        // and about a 64th of the height above and below.
        const double w = image->GetColumns(), h = image->GetRows();
        const double reach = (mlo ? 0.75 : 0.72) * w * 1.1;
        const double top = mlo ? 0.0 : (1 - 0.62) * h / 2 - h / 64;
        const double bottom = (1 + (mlo ? 0.8 : 0.62)) * h / 2 + h / 64;
        const double tolerance = w / 40;
        if (laterality == "R") {
            EXPECT_EQ(rect.right, image->GetColumns());
            EXPECT_NEAR(rect.left, w - reach, tolerance);
        } else {
            EXPECT_EQ(rect.left, 0);
            EXPECT_NEAR(rect.right, reach, tolerance);
        }
        EXPECT_NEAR(rect.top, top, tolerance);
        EXPECT_NEAR(rect.bottom, bottom, tolerance);
    }
}

// The four views side by side: the union of their breast rectangles, found
// from the previews while the skin lines are not computed yet.
TEST_F(ImportedPixelsTest, MammogramGroupBoundsCoverEveryViewAndGiveItsAspect) {
    CDcvGroup* mg = GroupOfModality("MG");
    ASSERT_NE(mg, nullptr);
    const RECT bounds = mg->GetBounds();
    EXPECT_TRUE(mg->boundsValid);
    for (CDcvImage* image : mg->GetImages()) {
        RECT rect{};
        ASSERT_TRUE(image->GetBreastRect(rect)) << image->GetObjectName();
        EXPECT_LE(bounds.left, rect.left);
        EXPECT_LE(bounds.top, rect.top);
        EXPECT_GE(bounds.right, rect.right);
        EXPECT_GE(bounds.bottom, rect.bottom);
    }
    // Right and left breasts reach both edges; the oblique views' pectoral
    // muscle the top, their lower edge (0.8 of the half height below the
    // middle) the bottom.
    const double h = 1280, tolerance = 1024 / 40.0;
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.right, 1024);
    EXPECT_NEAR(bounds.top, 0, tolerance);
    EXPECT_NEAR(bounds.bottom, 1.8 * h / 2 + h / 64, tolerance);
    EXPECT_DOUBLE_EQ(mg->GetAspect(), double(bounds.right - bounds.left) / (bounds.bottom - bounds.top));
    EXPECT_LT(mg->GetAspect(), 1024.0 / 1280 * 1.2);

    // A CT series has no skin lines: its aspect is its first image's.
    CDcvGroup* ct = GroupOfModality("CT");
    ASSERT_NE(ct, nullptr);
    EXPECT_DOUBLE_EQ(ct->GetAspect(), 1.0);
    EXPECT_FALSE(ct->boundsValid);
}

// The completion of a processed copy's run, as the application's message
// window would receive it.
struct SCompletion : IProcessingCompletionSink {
    std::mutex lock;
    std::condition_variable done;
    int count = 0;
    void PostProcessingDone(SImageProcessingData* record) override {
        record->Release();
        std::lock_guard<std::mutex> hold(lock);
        ++count;
        done.notify_all();
    }
};

TEST_F(ImportedPixelsTest, ProcessedCopyOfASampleMammogramFiltersItsPixels) {
    CDcvGroup* mg = GroupOfModality("MG");
    ASSERT_NE(mg, nullptr);
    CDcvImage* image = mg->GetImage(0);
    ASSERT_NE(image, nullptr);

    CIPGeneratorStore store;
    store.Populate();
    CScheduler scheduler(12, 4, 4, 0, true);
    SCompletion completion;
    SProcessingEnvironment environment;
    environment.scheduler = &scheduler;
    environment.completion = &completion;
    environment.store = &store;
    CProcessedCopyFactory factory(environment);
    SetProcessedCopyFactory(&factory);
    const int32_t handle = image->AddProcessedCopy();
    SetProcessedCopyFactory(nullptr);
    ASSERT_NE(handle, 0);
    CProcessedCopyAdapter* copy = CProcessedCopyAdapter::From(image->FindProcessedData(handle));
    ASSERT_NE(copy, nullptr);
    // Until a run has finished the record's own pixels stand in.
    EXPECT_EQ(image->GetProcessedOutput(handle), image->GetPixelObject());

    // Smoothing "Medium", the preset the enhancement tests use as well.
    IImageProcessingGeneratorData* smoothing = store.GetGeneratorAt(store.GetGeneratorPosition(1));
    ASSERT_TRUE(copy->Data().AddPresetFilters(smoothing->GetPresetAt(smoothing->GetPresetPosition(1))));
    copy->Data().SetCompletionRecord(CRefPtr<SImageProcessingData>(new SImageProcessingData).Get());
    copy->Data().StartProcessing();
    {
        std::unique_lock<std::mutex> wait(completion.lock);
        ASSERT_TRUE(completion.done.wait_for(wait, std::chrono::seconds(60), [&] { return completion.count > 0; }));
    }
    copy->Data().CancelProcessing();  // waits until its last task is gone
    copy->Data().MakeResultCurrent();

    IImagePixels* output = image->GetProcessedOutput(handle);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(output, image->GetPixelObject());
    // The same filter applied to the record's pixel image by hand.
    CDicomImage* source = CDicomImagePixels::ImageOf(image->GetPixelObject());
    ASSERT_NE(source, nullptr);
    CDicomImage* expected = source->CreateTempImage();
    ASSERT_NE(expected, nullptr);
    expected->SetStoredDepth(source->GetStoredDepth());
    {
        const CRefPtr<SIPFilterData> filter = copy->Data().GetFilter(0);
        auto processor = filter->generator->CreateFilter(filter->parameters.Get(), *source);
        ASSERT_TRUE(processor.Get() != nullptr);
        std::atomic<int32_t> state{0};
        int32_t l = 0, t = 0, w = source->GetWidth(), h = source->GetHeight();
        ASSERT_TRUE(processor->Process(nullptr, *source, *expected, filter.Get(), l, t, w, h, state));
    }
    {
        CLocked result(output);
        CLocked original(image->GetPixelObject());
        ASSERT_TRUE(result);
        ASSERT_TRUE(original);
        CPixelPin pin(*expected);
        ASSERT_EQ(result.buffer.byteSize, expected->GetByteSize());
        EXPECT_EQ(std::memcmp(result.buffer.data, expected->GetData(), size_t(expected->GetByteSize())), 0);
        EXPECT_NE(std::memcmp(result.buffer.data, original.buffer.data, size_t(expected->GetByteSize())), 0)
            << "smoothing changed the mammogram";
    }
    expected->Release();
    image->ReleaseProcessedCopy(handle);
    EXPECT_EQ(image->GetProcessedCopyCount(), 0u);
}

TEST_F(ImportedPixelsTest, FramesOfTheWrongSizeGiveNoPixelObject) {
    auto bytes = std::shared_ptr<uint8_t[]>(new uint8_t[100]());
    struct Case {
        int64_t size;
        int32_t width, height;
        bool made;
        int kind;
    } cases[] = {{100, 10, 10, true, 1}, {100, 5, 10, true, 2}, {99, 3, 11, true, 0},
                 {100, 3, 11, false, 0}, {100, 0, 10, false, 0}, {80, 5, 4, false, 0}};
    CImportedPixelsFactory factory;
    for (const Case& c : cases) {
        SImportedFrame frame;
        frame.bytes = bytes;
        frame.byteSize = c.size;
        frame.width = c.width;
        frame.height = c.height;
        frame.bitsStored = 12;
        IImagePixels* pixels = factory.CreateFramePixels(frame);
        EXPECT_EQ(pixels != nullptr, c.made) << c.size << " " << c.width << "x" << c.height;
        if (!pixels) continue;
        EXPECT_TRUE(pixels->CheckSize());
        EXPECT_EQ(CDicomImagePixels::ImageOf(pixels)->GetPixelKind(), c.kind);
        pixels->Release();
    }
}

}  // namespace
