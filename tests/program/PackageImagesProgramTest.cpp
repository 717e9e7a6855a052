// A study from the archive arrives as whole objects: the viewer takes their
// frames out into the package memory (temporary objects of the study in its
// cache), and the images read their pixels from there. They show what the
// same files opened from the disk show, and the package memory goes with the
// document.

#include <filesystem>
#include <string>

#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "server/PumpedPixels.h"
#include "tests/program/ProgramTestSupport.h"

namespace package_images {

using namespace program_test;

TEST_F(ArchiveProgramTest, StudyFromTheArchiveIsShownFromThePackageMemoryWithThePixelsOfTheFiles) {
    const SViewerRun local = RunViewer({QV_BUILT_SAMPLES}, EUntil::Loaded);
    ASSERT_TRUE(local.loaded) << local.AllMessages();
    EXPECT_EQ(FrameObjectFiles(home.Root()), 0u) << "files of the disk stay out of the cache";

    size_t images = 0, fromCache = 0, files = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram&, CDicomDoc& document) {
        for (CDcvStudy* study : document.Studies())
            for (CDcvGroup* group : study->Groups()) {
                if (group->IsVirtual()) continue;
                for (CDcvImage* image : group->GetImages()) {
                    ++images;
                    if (dynamic_cast<CPumpedPixels*>(image->GetPixelObject()) &&
                        dynamic_cast<CPumpedPixels*>(image->GetThumbnailObject()))
                        ++fromCache;
                }
            }
        files = FrameObjectFiles(CacheRoot(home));
        return true;
    };
    const uint64_t frames = Archive().Count(EFixtureKind::Frame) + Archive().Count(EFixtureKind::Wavelet);
    const SViewerRun run = RunViewer({LaunchFile("package.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
    EXPECT_EQ(run.model, local.model) << "the same pixels as the files opened from the disk";
    ASSERT_GT(images, 0u);
    EXPECT_EQ(fromCache, images) << "every image and thumbnail reads the cache";
    EXPECT_EQ(Archive().Count(EFixtureKind::Frame) + Archive().Count(EFixtureKind::Wavelet), frames)
        << "the frames came with the study, not one by one";
    // What stays is the study's own (its thumbnail section).
    EXPECT_EQ(files - FrameObjectFiles(CacheRoot(home)), 2 * images)
        << "a frame and its preview each, held by the images and gone with the document";
}

}  // namespace package_images
