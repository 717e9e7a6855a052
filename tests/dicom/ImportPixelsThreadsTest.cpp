// The sample study imported on several workers with a pixel-object factory
// installed: every image gets its frame and its preview, each pixel object
// is counted exactly, and closing the study lets every one of them go.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "DicomTestSupport.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/StudySet.h"
#include "tools/SampleStudy.h"

namespace fs = std::filesystem;

namespace {

// Pixel objects over the frames, counted; the last release deletes one.
class CCountingFactory final : public IImagePixelsFactory {
public:
    // Carries its own copy of the frame description, so the test can compare width, height and
    // byte size long after the import object that supplied them has gone.
    class CPixels final : public IImagePixels {
    public:
        CPixels(CCountingFactory& factory, const SImportedFrame& frame) : m_factory(factory), m_frame(frame) {}
        void AddRef() override { m_refs.fetch_add(1); }
        void Release() override {
            // fetch_sub returns the old value, so exactly one of several threads releasing at once
            // sees 1 and deletes. The live counter is lowered first, because m_factory cannot be
            // reached once the object is deleted.
            if (m_refs.fetch_sub(1) == 1) {
                m_factory.live.fetch_sub(1);
                delete this;
            }
        }
        bool CheckSize() const override {
            // Two bytes per pixel are expected: 128 by 128 needs 32768. The cast comes before the
            // first multiplication, so the whole product is computed in 64 bits.
            return m_frame.byteSize == int64_t(m_frame.width) * m_frame.height * 2;
        }
        void SetOwnerImage(CDcvImage*) override {}
        void SetOutputBits(int) override {}
        void SetValueShift(int) override {}
        int GetDecodedRows() const override { return m_frame.height; }
        int GetRows() const override { return m_frame.height; }
        // Answers that there is no cache and leaves both sizes as the caller had them.
        bool GetCacheSizes(int64_t&, int64_t&) const override { return false; }
        void MarkCacheForReload() override {}
        bool AnalyseWindow(const RECT&, int, double&, double&, double&, double&) override { return false; }
        const SImportedFrame& Frame() const { return m_frame; }

    private:
        CCountingFactory& m_factory;
        SImportedFrame m_frame;
        std::atomic<int32_t> m_refs{1};
    };

    IImagePixels* CreateFramePixels(const SImportedFrame& frame) override {
        // Workers create pixel objects at the same time, so both counters are atomic. made only
        // grows, while live falls again with each deletion. The object starts with a count of 1,
        // which the caller receives.
        made.fetch_add(1);
        live.fetch_add(1);
        return new CPixels(*this, frame);
    }

    std::atomic<int> made{0};
    std::atomic<int> live{0};
};

TEST(ImportPixelsThreads, EveryImageGetsItsFrameAndClosingLetsThemAllGo) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    // Logging, dictionary and trace are set up on this thread before any worker exists, so the
    // workers find them in place.
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace({});
    // mkdtemp writes the unique name over the six X characters, so it needs the string's writable
    // buffer. Afterwards pattern holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "qv-import-threads-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const SSampleStudy sample = WriteSampleStudy(folder.string());
    ASSERT_EQ(sample.error, "");
    std::vector<std::vector<uint8_t>> objects;
    for (const SSampleFile& file : sample.files)
        if (file.modality == "CT" || file.modality == "MR" || file.modality == "MG")
            objects.push_back(ReadWholeFile((folder / file.path).string()));
    std::error_code ignored;
    // The objects are in memory by now, so the import does not need the folder. The error_code
    // overload reports a failed removal without throwing.
    fs::remove_all(folder, ignored);
    ASSERT_EQ(objects.size(), 40u + 20u + 4u);

    // Declared before the document, hence destroyed after it. Pixel objects reach back into the
    // factory on their last release, so it must still exist while the document lets its images go.
    CCountingFactory factory;
    SetImagePixelsFactory(&factory);
    CStudySet document;
    CDicomPump* pump = new CDicomPump();
    pump->document = &document;
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    auto work = [&] {
        // Each fetch_add hands an index to one thread, so no object is imported twice. With 64
        // objects and four threads, each thread ends on one index past the end, 64 to 67, and next
        // stops at 68.
        for (size_t i; (i = next.fetch_add(1)) < objects.size();) {
            CDicomObjectImport import(pump, objects[i].data(), uint32_t(objects[i].size()), 0);
            import.objectName = std::to_string(i);
            if (import.ImportDicomObject(1) != 0) failures.fetch_add(1);
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) workers.emplace_back(work);
    // The test thread works too, which makes four importers with the three workers.
    work();
    // Joining makes everything the workers wrote visible here. The factory may be taken out and
    // the plain fields below read only after this.
    for (std::thread& worker : workers) worker.join();
    SetImagePixelsFactory(nullptr);
    EXPECT_EQ(failures.load(), 0);

    int images = 0;
    ASSERT_EQ(document.Studies().size(), 1u);
    for (CDcvGroup* group : document.Studies().front()->Groups()) {
        for (CDcvImage* image : group->GetImages()) {
            ++images;
            auto* pixels = dynamic_cast<CCountingFactory::CPixels*>(image->GetPixelObject());
            auto* thumbnail = dynamic_cast<CCountingFactory::CPixels*>(image->GetThumbnailObject());
            // The cast gives null for a missing object as well as for one of another class. The
            // assertion ends the test before the pointer is used.
            ASSERT_NE(pixels, nullptr) << image->GetObjectName();
            ASSERT_NE(thumbnail, nullptr) << image->GetObjectName();
            EXPECT_EQ(pixels->Frame().width, image->GetColumns());
            EXPECT_EQ(pixels->Frame().height, image->GetRows());
            EXPECT_EQ(pixels->Frame().byteSize, int64_t(image->GetColumns()) * image->GetRows() * 2);
            EXPECT_EQ(thumbnail->Frame().width, 128);
            EXPECT_EQ(image->GetLoaded(), 1);
        }
    }
    EXPECT_EQ(images, int(objects.size()));
    // One object for the frame and one for the preview of each image: 64 images make 128. More
    // would mean a repeated creation, fewer a missing one.
    EXPECT_EQ(factory.made.load(), 2 * images);
    EXPECT_EQ(factory.live.load(), 2 * images) << "the records hold one count each, the import none";

    // The pump holds a plain pointer to the document on this stack, so it is released while the
    // document is still there. It is counted, hence Release and not delete.
    pump->Release();
    document.Clear();
    EXPECT_EQ(factory.live.load(), 0);
}

// The strip and the corner texts read the tags of every listed image on the
// interface thread while workers file the study's objects: an image is
// listed in its series only with its parsed object, so each listed image
// answers its tags at once (ThreadSanitizer reports the holder set after
// the listing).
TEST(ImportPixelsThreads, AListedImageAnswersItsTagsWhileTheImportFilesTheOthers) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace({});
    std::string pattern = (fs::temp_directory_path() / "qv-import-tags-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const SSampleStudy sample = WriteSampleStudy(folder.string());
    ASSERT_EQ(sample.error, "");
    std::vector<std::vector<uint8_t>> objects;
    for (const SSampleFile& file : sample.files)
        if (file.modality == "CT" || file.modality == "MR" || file.modality == "MG")
            objects.push_back(ReadWholeFile((folder / file.path).string()));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    ASSERT_FALSE(objects.empty());

    CStudySet document;
    CDicomPump* pump = new CDicomPump();
    pump->document = &document;
    std::atomic<size_t> next{0};
    // Equals the number of threads started below. The test thread does not import here; it keeps
    // reading the lists until this reaches 0.
    std::atomic<int> working{3};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < objects.size();) {
                CDicomObjectImport import(pump, objects[i].data(), uint32_t(objects[i].size()), 0);
                import.objectName = std::to_string(i);
                import.ImportDicomObject(1);
            }
            // Lowered after the thread's last import, so 0 means that no import is still running.
            working.fetch_sub(1);
        });
    size_t looks = 0, mute = 0, seen = 0;
    for (bool last = false; !last;) {
        // Read before the sweep, not after it. Once it is 0 nothing more can be filed, so the
        // sweep that follows sees the finished lists; read afterwards, an image filed behind the
        // sweep could be missed.
        last = working.load() == 0;
        // Starts again with each sweep, so at the end it holds the count of the last one alone.
        // looks and mute add up over all sweeps.
        seen = 0;
        for (CDcvStudy* study : document.Studies())
            for (CDcvGroup* group : study->Groups())
                for (CDcvImage* image : group->GetImages()) {
                    std::string uid;
                    ++looks;
                    ++seen;
                    // 0x00080018 is the SOP Instance UID, which each of these objects must have. A
                    // refused lookup and an empty answer both count as mute, and a single one in
                    // any sweep fails the test.
                    if (!image->GetTagString(0x00080018u, uid) || uid.empty()) ++mute;
                }
    }
    for (std::thread& worker : workers) worker.join();
    // Import results are not checked in the workers; an object that failed to arrive shows up here
    // as a lower count.
    EXPECT_EQ(seen, objects.size());
    EXPECT_EQ(mute, 0u) << "of " << looks << " looks at listed images";
    pump->Release();
    document.Clear();
}

}  // namespace
