#include "disc/DiscPaths.h"

#include <gtest/gtest.h>

#include "DiscFixtures.h"

namespace {

using discfix::TempFolder;
using discfix::WriteFile;
namespace fs = std::filesystem;

TEST(DiscPaths, DicomDirBesideTheProgram) {
    struct Case {
        const char* argv0;
        const char* path;
    } cases[] = {
        {"/media/cdrom/qvdisc", "/media/cdrom/DICOMDIR"},
        {"./qvdisc", "./DICOMDIR"},
        {"qvdisc", "DICOMDIR"},           // no folder: the current one
        {"/qvdisc", "/DICOMDIR"},
        {"/media/cd/bin/", "/media/cd/bin/DICOMDIR"},
        {"", "DICOMDIR"},
    };
    for (const Case& c : cases) EXPECT_EQ(DicomDirPathBesideProgram(c.argv0), c.path) << c.argv0;
    EXPECT_EQ(DicomDirPathBesideProgram(nullptr), "");  // no argv[0]: nothing to read
    EXPECT_EQ(DicomDirFolderOf("/media/cd/DICOMDIR"), "/media/cd/");
    EXPECT_EQ(DicomDirFolderOf("DICOMDIR"), "");
}

TEST(DiscPaths, FileIdsAreRelativePathsInsideTheDisc) {
    struct Case {
        std::string id;
        std::string relative;  // empty: refused
    } cases[] = {
        {"DICOM\\S01O0001", "DICOM/S01O0001"},
        {"F0000001", "F0000001"},
        {"DICOM/ST0/IM1", "DICOM/ST0/IM1"},
        {"", ""},
        {"\\etc\\passwd", ""},
        {"/etc/passwd", ""},
        {"DICOM\\..\\..\\canary", ""},
        {"..", ""},
        {".\\DICOM", ""},
        {"DICOM\\\\IM1", ""},   // empty component
        {"DICOM\\", ""},        // trailing separator: empty last component
        {std::string("DICOM\\IM\0X", 10), ""},
        {"DICOM\\IM\n1", ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& part : SafeFileIdComponents(c.id)) joined += (joined.empty() ? "" : "/") + part;
        EXPECT_EQ(joined, c.relative) << c.id;
        EXPECT_EQ(IsSafeFileId(c.id), !c.relative.empty()) << c.id;
    }
}

TEST(DiscPaths, ComponentsMatchAnIsoDiscShownInLowerCase) {
    TempFolder disc;
    WriteFile(disc.path / "dicom" / "s01o0001", "a");
    WriteFile(disc.path / "DICOM2" / "IM1;1", "b");
    WriteFile(disc.path / "Exact" / "IM", "c");
    WriteFile(disc.path / "twin" / "im", "d");
    WriteFile(disc.path / "twin" / "IM;1", "e");
    struct Case {
        const char* id;
        const char* found;  // relative to the disc; "" refused
    } cases[] = {
        {"DICOM\\S01O0001", "dicom/s01o0001"},
        {"dicom\\s01o0001", "dicom/s01o0001"},
        {"DICOM2\\IM1", "DICOM2/IM1;1"},
        {"Exact\\IM", "Exact/IM"},
        {"DICOM\\S01O0009", "dicom/S01O0009"},  // missing file: kept as written, fails at its load
        {"twin\\IM", ""},                        // two entries equal ignoring case: which one is meant is unknown
        {"..\\x", ""},
    };
    // Each ID alone, and all through one disc folder that keeps what it
    // listed: a kept listing gives the same answers.
    CDiscFolder shared(disc.path);
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            const auto at = round == 0 ? ResolveOnDisc(disc.path, c.id) : shared.Resolve(c.id);
            if (*c.found == 0) {
                EXPECT_FALSE(at) << c.id << " round " << round;
            } else {
                ASSERT_TRUE(at) << c.id << " round " << round;
                EXPECT_EQ(*at, disc.path / c.found) << c.id << " round " << round;
            }
        }
    }
}

TEST(DiscPaths, ASymbolicLinkOutOfTheDiscIsRefused) {
    TempFolder outside, disc;
    WriteFile(outside.path / "canary", "secret");
    WriteFile(disc.path / "DICOM" / "IM1", "x");
    fs::create_directory_symlink(outside.path, disc.path / "OUT");
    fs::create_symlink(outside.path / "canary", disc.path / "DICOM" / "IM2");
    fs::create_symlink(disc.path / "DICOM" / "IM1", disc.path / "DICOM" / "IM3");
    EXPECT_FALSE(ResolveOnDisc(disc.path, "OUT\\canary"));
    EXPECT_FALSE(ResolveOnDisc(disc.path, "OUT\\missing"));
    EXPECT_FALSE(ResolveOnDisc(disc.path, "DICOM\\IM2"));
    EXPECT_TRUE(ResolveOnDisc(disc.path, "DICOM\\IM3"));  // a link that stays on the disc is fine
    EXPECT_TRUE(ResolveOnDisc(disc.path, "DICOM\\IM1"));
    // One disc folder over all of them: the folder "DICOM" known to lie
    // inside after IM1 must not let its link IM2 out, nor the link OUT in.
    CDiscFolder shared(disc.path);
    EXPECT_TRUE(shared.Resolve("DICOM\\IM1"));
    EXPECT_FALSE(shared.Resolve("DICOM\\IM2"));
    EXPECT_TRUE(shared.Resolve("DICOM\\IM3"));
    EXPECT_FALSE(shared.Resolve("OUT\\canary"));
    EXPECT_FALSE(shared.Resolve("OUT\\missing"));
    EXPECT_TRUE(shared.Contains(disc.path / "DICOM"));
    EXPECT_FALSE(shared.Contains(disc.path / "OUT"));
    EXPECT_FALSE(shared.Contains(outside.path / "canary"));
    EXPECT_TRUE(shared.Contains(disc.path));
}

TEST(DiscPaths, TheCachesRemovalFollowsNoLink) {
    TempFolder outside, cache;
    WriteFile(outside.path / "keep" / "canary", "secret");
    const fs::path qvcd = cache.path / "QVCDCache";
    WriteFile(qvcd / "DICOM" / "S01O0001", "copy");
    fs::create_directory_symlink(outside.path / "keep", qvcd / "LINK");
    std::string error;
    EXPECT_TRUE(RemoveDiscCacheFolder(qvcd, &error)) << error;
    EXPECT_FALSE(fs::exists(qvcd));
    EXPECT_TRUE(fs::exists(outside.path / "keep" / "canary"));
    // The cache folder itself a link: the link goes, what it points at stays.
    fs::create_directory_symlink(outside.path / "keep", qvcd);
    EXPECT_TRUE(RemoveDiscCacheFolder(qvcd, &error)) << error;
    EXPECT_TRUE(fs::exists(outside.path / "keep" / "canary"));
    EXPECT_TRUE(RemoveDiscCacheFolder(qvcd));  // nothing there: nothing to do
}

}  // namespace
