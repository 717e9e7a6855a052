// The clearing of the viewer's own files: names matched as the archive
// writes them, only regular files deleted, nothing reached through a link,
// and nothing of the launch file's folder but the launch file itself.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/LocalFiles.h"

namespace fs = std::filesystem;

namespace {

class LocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qvlocalfilesXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path Write(const fs::path& relative) {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }
    fs::path root;
};

TEST(LocalFileNames, MasksMatchAsTheArchiveWritesNames) {
    struct SCase {
        const char* name;
        const char* mask;
        bool matches;
    };
    const SCase cases[] = {
        {"dcm12.tmp", "dcm*.tmp", true},  {"DCM12.TMP", "dcm*.tmp", true}, {"dcm.tmp", "dcm*.tmp", true},
        {"xdcm1.tmp", "dcm*.tmp", false}, {"dcm1.tmp.bak", "dcm*.tmp", false},
        {"getqvs.jsp", "getqvs*.*", true}, {"getqvs", "getqvs*.*", false},
        {"anything", "*.*", true},        {".hidden", "*.*", true},        {"a[1].qvs", "*.qvs", true},
        {"", "*.*", false},
    };
    for (const SCase& c : cases) EXPECT_EQ(FileNameMatches(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

TEST_F(LocalFilesTest, OnlyMatchingRegularFilesGoAndLinksAreNeverFollowed) {
    const fs::path hit = Write("t/dcm1.tmp");
    const fs::path miss = Write("t/notes.txt");
    const fs::path deeper = Write("t/sub/dcm2.tmp");
    // The user's file, reached by a link with a matching name: neither goes.
    const fs::path users = Write("home/precious.wav");
    fs::create_symlink(users, root / "t" / "linked.wav");
    // A linked folder is not walked even when recursing.
    fs::create_directory_symlink(root / "home", root / "t" / "linkedfolder");
    ASSERT_EQ(mkfifo((root / "t" / "pipe.wav").c_str(), 0600), 0);

    EXPECT_EQ(DeleteFilesByMasks(root / "t", {"dcm*.tmp", "*.wav"}, false), 1);
    EXPECT_FALSE(fs::exists(hit));
    EXPECT_TRUE(fs::exists(miss));
    EXPECT_TRUE(fs::exists(deeper)) << "not recursive";
    EXPECT_TRUE(fs::exists(users));
    EXPECT_TRUE(fs::is_symlink(root / "t" / "linked.wav"));
    EXPECT_TRUE(fs::exists(fs::symlink_status(root / "t" / "pipe.wav")));

    EXPECT_EQ(DeleteFilesByMasks(root / "t", {"*.*"}, true), 2);  // notes.txt and sub/dcm2.tmp
    EXPECT_FALSE(fs::exists(deeper));
    EXPECT_TRUE(fs::exists(users)) << "a linked folder is not walked";
    EXPECT_EQ(DeleteFilesByMasks(root / "missing", {"*.*"}, true), 0);
    EXPECT_EQ(DeleteFilesByMasks({}, {"*.*"}, true), 0);
}

TEST_F(LocalFilesTest, TheLaunchFileGoesButNotItsFolder) {
    struct SCase {
        const char* launch;
        bool goes;
    };
    const SCase cases[] = {
        {"dl/getqvs7.jsp", true},
        {"dl/study.QVS", true},
        {"dl/report.pdf", false},  // not a launch file's name: the viewer did not write it
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.launch);
        const fs::path launch = Write(c.launch);
        const fs::path beside = Write("dl/other.qvs");
        const fs::path sub = Write("dl/inner/frame1.jpg");
        SLocalFiles files;
        files.launchFile = launch.string();
        EXPECT_EQ(DeleteLocalFiles(files), c.goes ? 1 : 0);
        EXPECT_EQ(fs::exists(launch), !c.goes);
        EXPECT_TRUE(fs::exists(beside));
        EXPECT_TRUE(fs::exists(sub));
    }
    // A launch "file" that is a link to the user's file stays, and so does the file.
    const fs::path target = Write("dl/mine.txt");
    fs::create_symlink(target, root / "dl" / "link.qvs");
    SLocalFiles linked;
    linked.launchFile = (root / "dl" / "link.qvs").string();
    EXPECT_EQ(DeleteLocalFiles(linked), 0);
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(LocalFilesTest, LogsGoWholeAndTempFilesByTheirNames) {
    const fs::path log = Write("logs/viewer.log");
    const fs::path logSub = Write("logs/old/viewer.log");
    const fs::path temp = Write("tmp/psg3.tmp");
    const fs::path lock = Write("tmp/viewer.lock");
    SLocalFiles files;
    files.logsFolder = root / "logs";
    files.tempFolder = root / "tmp";
    EXPECT_EQ(DeleteLocalFiles(files), 2);
    EXPECT_FALSE(fs::exists(log));
    EXPECT_TRUE(fs::exists(logSub));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::exists(lock));
}

}  // namespace
