// The road to the archive in the running viewer: what a damaged reply does
// to a download, to the user's messages and to the cache.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>

#include "dicom/DicomFileBytes.h"
#include "platform/Registry.h"
#include "tests/common/DamagingProxy.h"
#include "tests/program/ProgramTestSupport.h"

namespace {

using namespace program_test;

size_t ImageCount(const SStudyModel& model) {
    size_t count = 0;
    for (const auto& series : model.series) count += series.size();
    return count;
}

// A study stream that stops anywhere but where its format may end is a
// broken download, whatever the HTTP level said: the user is told once,
// nothing of it is filed as complete, and the next start asks the archive
// again and gets the whole study.
TEST_F(ArchiveProgramTest, DamagedStudyReplyIsABrokenDownloadAndTheNextStartFetchesItAgain) {
    const SViewerRun local = RunViewer({QV_BUILT_SAMPLES}, EUntil::Loaded);
    ASSERT_TRUE(local.loaded);
    struct SCase {
        const char* name;
        EStudyDamage damage;
        const char* message;
        // The pauses between the study's attempts: a broken-off reply is
        // asked for three times, a reply that is no study stream once.
        std::vector<uint32_t> pauses;
    };
    const SCase cases[] = {
        {"half Content-Length", EStudyDamage::HalfLength, "The download of the study broke off", {300, 2000}},
        {"chunked reply cut inside its chunk", EStudyDamage::CutChunk, "The download of the study broke off",
         {300, 2000}},
        {"second part of random bytes", EStudyDamage::RandomSecondPart,
         "The download failed: the archive's reply is not a study stream", {}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        CViewerHome fresh;  // an empty cache for each case
        Archive().DamageStudies(test.damage);
        const SViewerRun cut = RunViewer({LaunchFile("cut.qvs")}, EUntil::Loaded);
        Archive().DamageStudies(EStudyDamage::None);
        ASSERT_TRUE(cut.loaded) << cut.AllMessages();
        EXPECT_FALSE(cut.timedOut);
        EXPECT_EQ(cut.code, 0);
        EXPECT_LT(ImageCount(cut.model), ImageCount(local.model));
        ASSERT_EQ(cut.messages.size(), 1u) << cut.AllMessages();
        EXPECT_NE(cut.messages[0].second.find(test.message), std::string::npos) << cut.AllMessages();
        EXPECT_EQ(cut.pauses, test.pauses);

        const uint64_t studies = Archive().Count(EFixtureKind::Study);
        const SViewerRun again = RunViewer({LaunchFile("again.qvs")}, EUntil::Loaded);
        EXPECT_TRUE(again.pauses.empty()) << "a whole study waits for nothing";
        ASSERT_TRUE(again.loaded) << again.AllMessages();
        EXPECT_TRUE(again.messages.empty()) << again.AllMessages();
        EXPECT_GT(Archive().Count(EFixtureKind::Study), studies) << "the cut stream was filed as whole";
        EXPECT_EQ(again.model, local.model);
    }
}

// Through a damaging proxy of the test's own, the archive's replies come
// short with an honest Content-Length: a second part that ends exactly
// between two records, or an empty part. The images that came are shown, the
// user is told the download broke off, nothing is filed as whole, and the
// next start asks the archive again and gets the whole study.
TEST_F(ArchiveProgramTest, AStudyShortOfWhatItAnnouncedIsNeverFiledAsWhole) {
    const SViewerRun local = RunViewer({QV_BUILT_SAMPLES}, EUntil::Loaded);
    ASSERT_TRUE(local.loaded);
    using test_proxy::EDamage;
    struct SCase {
        const char* name;
        const char* match;
        EDamage damage;
        size_t at;
        EUntil until;
        const char* message;
    };
    const SCase cases[] = {
        {"second part ends after its 10th record", "nPartMode=2", EDamage::CutAtRecord, 9, EUntil::Loaded,
         "The download of the study broke off; the images that arrived are shown"},
        {"empty second part", "nPartMode=2", EDamage::Empty, 0, EUntil::Loaded,
         "The download of the study broke off; the images that arrived are shown"},
        {"empty first part", "nPartMode=1", EDamage::Empty, 0, EUntil::Message,
         "The download of the study broke off before any image arrived"},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        CViewerHome fresh;  // an empty cache for each case
        test_proxy::CDamagingProxy proxy("127.0.0.1", Archive().Port());
        std::string error;
        ASSERT_TRUE(proxy.Start(error)) << error;
        auto routed = [&](const std::string& name) {
            const fs::path path = fresh.Root() / name;
            std::ofstream(path, std::ios::binary) << proxy.Route(Archive().LaunchText(), Archive().BaseUrl());
            return path.string();
        };
        proxy.Damage({test.match, test.damage, test.at});
        const SViewerRun cut = RunViewer({routed("cut.qvs")}, test.until);
        proxy.Clear();
        EXPECT_GE(proxy.Damaged(), 3u) << "every attempt met the damage";
        EXPECT_EQ(cut.pauses, (std::vector<uint32_t>{300, 2000})) << "the pauses between the study's three attempts";
        EXPECT_FALSE(cut.timedOut);
        ASSERT_FALSE(cut.messages.empty()) << "the short study came without a word";
        EXPECT_EQ(cut.messages.size(), 1u) << cut.AllMessages();
        EXPECT_NE(cut.messages[0].second.find(test.message), std::string::npos) << cut.AllMessages();
        if (test.until == EUntil::Loaded) {
            ASSERT_TRUE(cut.loaded) << cut.AllMessages();
            EXPECT_GT(ImageCount(cut.model), 0u);
            EXPECT_LT(ImageCount(cut.model), ImageCount(local.model));
        }

        const uint64_t studies = Archive().Count(EFixtureKind::Study);
        const SViewerRun again = RunViewer({routed("again.qvs")}, EUntil::Loaded);
        ASSERT_TRUE(again.loaded) << again.AllMessages();
        EXPECT_TRUE(again.messages.empty()) << again.AllMessages();
        EXPECT_GT(Archive().Count(EFixtureKind::Study), studies) << "the short stream was filed as whole";
        EXPECT_EQ(again.model, local.model);
    }
}

// The multi-frame object with only its first `kept` frames of pixel data;
// `recount` sets its Number of Frames to match, else it still says all.
// Empty when the object is not the 8-bit one-sample run it is made as.
std::string WithFewerFrames(const std::string& bytes, uint32_t kept, bool recount) {
    DcmInputBufferStream in;
    in.setBuffer(bytes.data(), offile_off_t(bytes.size()));
    in.setEos();
    DcmFileFormat file;
    file.transferInit();
    const OFCondition read = file.read(in);
    file.transferEnd();
    DcmDataset* dataset = file.getDataset();
    Uint16 rows = 0, columns = 0, bits = 0;
    const Uint8* pixels = nullptr;
    unsigned long length = 0;
    if (read.bad() || dataset->findAndGetUint16(DCM_Rows, rows).bad() ||
        dataset->findAndGetUint16(DCM_Columns, columns).bad() ||
        dataset->findAndGetUint16(DCM_BitsAllocated, bits).bad() || bits != 8 ||
        dataset->findAndGetUint8Array(DCM_PixelData, pixels, &length).bad() ||
        length < size_t(kept) * rows * columns)
        return {};
    const std::vector<Uint8> first(pixels, pixels + size_t(kept) * rows * columns);
    if (dataset->putAndInsertUint8Array(DCM_PixelData, first.data(), first.size()).bad()) return {};
    if (recount && dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(kept).c_str()).bad()) return {};
    std::string out;
    if (WriteDicomFileBytes(file, EXS_LittleEndianExplicit, out).bad()) return {};
    return out;
}

// The archive's thumbnails name 24 frames of the multi-frame run; through the
// damaging proxy its object comes whole as a record, but with fewer frames:
// its pixel data cut short, or its frame count lowered to match. The frames
// that came are shown, the user is told the download broke off, nothing is
// filed as whole, and the next start asks again and gets every frame.
TEST_F(ArchiveProgramTest, AMultiFrameObjectWithFewerFramesThanAnnouncedIsNeverFiledAsWhole) {
    const SViewerRun local = RunViewer({QV_BUILT_SAMPLES}, EUntil::Loaded);
    ASSERT_TRUE(local.loaded);
    struct SCase {
        const char* name;
        uint32_t kept;
        bool recount;
    };
    const SCase cases[] = {
        {"pixel data of 23 of 24 frames", 23, false},
        {"pixel data of 1 of 24 frames", 1, false},
        {"12 frames, counted as 12", 12, true},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        CViewerHome fresh;
        test_proxy::CDamagingProxy proxy("127.0.0.1", Archive().Port());
        std::string error;
        ASSERT_TRUE(proxy.Start(error)) << error;
        auto routed = [&](const std::string& name) {
            const fs::path path = fresh.Root() / name;
            std::ofstream(path, std::ios::binary) << proxy.Route(Archive().LaunchText(), Archive().BaseUrl());
            return path.string();
        };
        std::atomic<int> rewritten{0};
        test_proxy::SDamageRule rule{"kesto", test_proxy::EDamage::RewritePiece, 0, UINT32_MAX, {}};
        rule.rewrite = [&](const std::string& name, std::string& bytes) {
            if (name.find("/XA/") == std::string::npos) return false;
            std::string fewer = WithFewerFrames(bytes, test.kept, test.recount);
            if (fewer.empty()) return false;
            bytes = std::move(fewer);
            ++rewritten;
            return true;
        };
        proxy.Damage(rule);
        const SViewerRun cut = RunViewer({routed("cut.qvs")}, EUntil::Loaded);
        proxy.Clear();
        ASSERT_GT(rewritten.load(), 0) << "the multi-frame object was not in the replies";
        EXPECT_FALSE(cut.timedOut);
        ASSERT_TRUE(cut.loaded) << cut.AllMessages();
        EXPECT_NE(cut.AllMessages().find("The download of the study broke off; the images that arrived are shown"),
                  std::string::npos)
            << cut.AllMessages();
        EXPECT_EQ(ImageCount(cut.model), ImageCount(local.model) - (24 - test.kept));

        const uint64_t studies = Archive().Count(EFixtureKind::Study);
        const SViewerRun again = RunViewer({routed("again.qvs")}, EUntil::Loaded);
        ASSERT_TRUE(again.loaded) << again.AllMessages();
        EXPECT_TRUE(again.messages.empty()) << again.AllMessages();
        EXPECT_GT(Archive().Count(EFixtureKind::Study), studies) << "the object short of frames was filed as whole";
        EXPECT_EQ(again.model, local.model);
    }
}

// A download killed half way leaves a study folder the index does not list;
// the next start reclaims it, and only it: the cached study stays, and a
// link planted in the cache is removed without touching what it points to.
TEST_F(ArchiveProgramTest, FolderOfAKilledDownloadIsReclaimedAtTheNextStart) {
    const SViewerRun first = RunViewer({LaunchFile("study.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(first.loaded) << first.AllMessages();
    const fs::path root = CacheRoot(home);
    ASSERT_FALSE(root.empty());
    struct stat info {};
    ASSERT_EQ(stat(root.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the cache is the user's alone";
    // The study came through the study stream and is filed with its identity.
    {
        std::ifstream in(root / "CACHE7.MAP", std::ios::binary);
        const std::string index((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(index.find("UID " + Archive().StudyUid() + "\n"), std::string::npos) << index;
    }

    const fs::path orphan = root / "Q" / "W" / "QWERTYUI_000000";
    fs::create_directories(orphan / "dcm");
    std::ofstream(orphan / "dcm" / "half.dcm") << std::string(4096, 'x');
    const fs::path outside = home.Root() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "not the cache's";
    fs::create_directory_symlink(outside, root / "Q" / "W" / "ASDFGHJK_000001");

    const uint64_t studies = Archive().Count(EFixtureKind::Study);
    const SViewerRun again = RunViewer({LaunchFile("again.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(again.loaded) << again.AllMessages();
    EXPECT_EQ(again.model, first.model);
    EXPECT_EQ(Archive().Count(EFixtureKind::Study), studies) << "the listed study stays cached";
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "Q" / "W" / "ASDFGHJK_000001")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

// The cache index as text, and the folder of its first study.
std::string RoadIndexText(const fs::path& root) {
    std::ifstream in(root / "CACHE7.MAP", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string RoadFirstStudyFolder(const std::string& index) {
    // "Version …", "StudyCount …", then the key and the folder of each study.
    size_t at = 0;
    for (int line = 0; line < 3 && at != std::string::npos; ++line) at = index.find('\n', at) + 1;
    if (at == 0 || at >= index.size()) return {};
    return index.substr(at, index.find('\n', at) - at);
}

// An index deleted by hand is made again from the study folders at the next
// start, so the cache is the viewer's again and not "files of another
// program": the study is listed again (the launch key's redirect to it lived
// in the lost index alone, so that start asks the archive once more), and the
// start after it opens the study from the cache.
TEST_F(ArchiveProgramTest, ADeletedCacheIndexIsRebuiltAndTheCacheServesAgain) {
    const SViewerRun first = RunViewer({LaunchFile("study.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(first.loaded) << first.AllMessages();
    const fs::path root = CacheRoot(home);
    ASSERT_FALSE(root.empty());
    ASSERT_TRUE(fs::remove(root / "CACHE7.MAP"));

    const SViewerRun again = RunViewer({LaunchFile("again.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(again.loaded) << again.AllMessages();
    EXPECT_TRUE(again.messages.empty()) << again.AllMessages();
    EXPECT_EQ(again.model, first.model);
    ASSERT_TRUE(fs::exists(root / "CACHE7.MAP")) << "the index was not written again";
    EXPECT_NE(RoadIndexText(root).find("UID " + Archive().StudyUid() + "\n"), std::string::npos) << RoadIndexText(root);

    const uint64_t studies = Archive().Count(EFixtureKind::Study);
    const SViewerRun third = RunViewer({LaunchFile("third.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(third.loaded) << third.AllMessages();
    EXPECT_EQ(third.model, first.model);
    EXPECT_EQ(Archive().Count(EFixtureKind::Study), studies) << "the cache did not serve the study";
}

// A study folder replaced by a symbolic link is not followed: the next open
// removes the entry and downloads the study again into a folder of the
// cache's own, with no message per image, and what the link pointed to stays.
TEST_F(ArchiveProgramTest, AStudyFolderReplacedByALinkIsDownloadedAgain) {
    const SViewerRun first = RunViewer({LaunchFile("study.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(first.loaded) << first.AllMessages();
    const fs::path root = CacheRoot(home);
    ASSERT_FALSE(root.empty());
    std::string folder = RoadFirstStudyFolder(RoadIndexText(root));
    ASSERT_FALSE(folder.empty()) << RoadIndexText(root);
    folder.pop_back();  // its "/"
    const fs::path outside = home.Root() / "outside";
    fs::create_directories(outside);
    fs::rename(root / folder, outside / "study");
    fs::create_directory_symlink(outside / "study", root / folder);

    const uint64_t studies = Archive().Count(EFixtureKind::Study);
    const SViewerRun again = RunViewer({LaunchFile("again.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(again.loaded) << again.AllMessages();
    EXPECT_TRUE(again.messages.empty()) << again.AllMessages();
    EXPECT_EQ(again.model, first.model);
    EXPECT_GT(Archive().Count(EFixtureKind::Study), studies) << "the study was not downloaded again";
    EXPECT_NE(fs::symlink_status(root / folder).type(), fs::file_type::symlink);
    EXPECT_TRUE(fs::exists(outside / "study"));

    // And the start after it opens the new copy from the cache.
    const uint64_t downloaded = Archive().Count(EFixtureKind::Study);
    const SViewerRun third = RunViewer({LaunchFile("third.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(third.loaded) << third.AllMessages();
    EXPECT_EQ(third.model, first.model);
    EXPECT_EQ(Archive().Count(EFixtureKind::Study), downloaded);
}

// A registry file that is no regular file (a FIFO here) does not hold the
// start: the viewer names it once and runs on the defaults. The store is the
// process's, read once at its first use, so the test has it read again as a
// new process would at its start.
TEST_F(ArchiveProgramTest, ARegistryFileThatIsAFifoIsNamedOnceAndTheViewerStarts) {
    CRegistryStore& store = CRegistryStore::Default();
    const fs::path file = store.File();
    const fs::path kept = file.string() + ".kept";
    std::error_code ec;
    fs::rename(file, kept, ec);
    fs::create_directories(file.parent_path());
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [&] { store.Reload(); });
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::ofstream(file) << "x";  // releases the read, so that the test fails instead of hanging
        read.wait();
        ADD_FAILURE() << "the registry file's read waited on the FIFO";
    }
    const SViewerRun run = RunViewer({LaunchFile("study.qvs")}, EUntil::Loaded);
    fs::remove(file);
    if (fs::exists(kept)) fs::rename(kept, file);
    store.Reload();
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    size_t named = 0;
    for (const auto& [caption, text] : run.messages)
        if (text.find(file.string() + " is not a regular file") != std::string::npos) ++named;
    EXPECT_EQ(named, 1u) << run.AllMessages();
}

}  // namespace
