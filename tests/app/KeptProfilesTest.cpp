#include "app/settings/KeptProfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

class KeptProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qvkeptXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_root = dir;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    std::filesystem::path m_root;
};

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each archive and user has a name of its own, plain enough for any file
// system and inside the folder; only the host's case does not count.
TEST_F(KeptProfilesTest, EveryArchiveAndUserHasANameOfItsOwn) {
    const std::vector<SKeptProfileKey> keys = {
        {"archive.example", 8080, "reader"},
        {"archive.example", 8081, "reader"},
        {"other.example", 8080, "reader"},
        {"archive.example", 8080, "second"},
        {"archive.example", 8080, "Reader"},
        // Separators inside the parts never make another key's name.
        {"b_1", 2, "a"},
        {"b", 1, "a@b_1"},
        {"host", 80, "a%40b"},
        {"host", 80, "a@b"},
        {"host", 80, ""},
        {"", 0, ""},
        {"host", 80, "."},
        {"host", 80, ".."},
        {"host", 80, "../../escape"},
        {"host/../..", 80, "x"},
        {"host", 80, std::string("nul\0byte", 8)},
        {"host", 80, "ümlaut name"},
        {"host", 80, std::string(300, 'u')},
        {"host", 80, std::string(300, 'u') + "v"},
        {std::string(300, 'h'), 80, "x"},
    };
    std::set<std::string> names;
    for (const SKeptProfileKey& key : keys) {
        const std::string name = CKeptProfiles::FileName(key);
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second) << "two keys share a name";
        EXPECT_LE(name.size(), CKeptProfiles::kLongestName);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find('\0'), std::string::npos);
        EXPECT_NE(name.front(), '.') << "no hidden name, never \".\" or \"..\"";
        for (unsigned char c : name) EXPECT_TRUE(c > 0x20 && c < 0x7F) << int(c);
        EXPECT_EQ(std::filesystem::path(name).filename().string(), name);
    }
    EXPECT_EQ(CKeptProfiles::FileName({"Archive.Example", 8080, "reader"}),
              CKeptProfiles::FileName({"archive.example", 8080, "reader"}));
    EXPECT_EQ(CKeptProfiles::FileName({"archive.example", 8080, "reader"}), "reader@archive.example_8080.xml");
}

// A layer kept for one archive and user is read for that key only, and
// goes when removed; writing one key leaves the others as they were.
TEST_F(KeptProfilesTest, ALayerIsReadOnlyForItsOwnArchiveAndUser) {
    const CKeptProfiles kept(m_root / "kept-profiles");
    const SKeptProfileKey first{"a.example", 80, "x"}, otherUser{"a.example", 80, "y"}, otherArchive{"b.example", 80, "x"};
    std::string problem;
    ASSERT_TRUE(kept.Write(first, "<user>x on a</user>", &problem)) << problem;
    ASSERT_TRUE(kept.Write(otherArchive, "<user>x on b</user>", &problem)) << problem;
    EXPECT_EQ(kept.Read(first), "<user>x on a</user>");
    EXPECT_EQ(kept.Read(otherArchive), "<user>x on b</user>");
    EXPECT_EQ(kept.Read(otherUser, &problem), "");
    EXPECT_TRUE(problem.empty()) << "a missing layer is no problem: " << problem;
    // The folder is the user's own.
    struct stat info {};
    ASSERT_EQ(stat(kept.Folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    ASSERT_EQ(stat(kept.PathOf(first).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    ASSERT_TRUE(kept.Write(first, "<user>changed</user>", &problem)) << problem;
    EXPECT_EQ(kept.Read(first), "<user>changed</user>");
    EXPECT_FALSE(std::filesystem::exists(kept.PathOf(first).string() + ".new"));
    kept.Remove(first);
    EXPECT_EQ(kept.Read(first), "");
    EXPECT_EQ(kept.Read(otherArchive), "<user>x on b</user>");
}

// What stands in a kept file's place and is no regular file is not read
// (nor waited on), and is named; a link left where the file is written
// aside is replaced, never written through.
TEST_F(KeptProfilesTest, WhatIsNoRegularFileIsNotReadAndNoLinkIsWrittenThrough) {
    const CKeptProfiles kept(m_root / "kept-profiles");
    const SKeptProfileKey fifo{"a", 1, "fifo"}, link{"a", 1, "link"}, folder{"a", 1, "folder"}, large{"a", 1, "large"};
    ASSERT_TRUE(kept.Write({"a", 1, "plain"}, "x"));
    ASSERT_EQ(mkfifo(kept.PathOf(fifo).c_str(), 0600), 0);
    const std::filesystem::path target = m_root / "elsewhere.xml";
    std::ofstream(target) << "<user>not this</user>";
    std::filesystem::create_symlink(target, kept.PathOf(link));
    std::filesystem::create_directory(kept.PathOf(folder));
    std::ofstream(kept.PathOf(large), std::ios::binary) << std::string(CKeptProfiles::kLargest + 1, ' ');
    for (const SKeptProfileKey& key : {fifo, link, folder, large}) {
        SCOPED_TRACE(key.user);
        std::string problem;
        EXPECT_EQ(kept.Read(key, &problem), "");
        EXPECT_NE(problem.find(kept.PathOf(key).string()), std::string::npos) << problem;
    }
    // A link where the new text is written first: the text goes to the kept
    // file, the link's target stays as it was.
    const SKeptProfileKey aside{"a", 1, "aside"};
    std::filesystem::create_symlink(target, kept.PathOf(aside).string() + ".new");
    std::string problem;
    ASSERT_TRUE(kept.Write(aside, "<user>kept</user>", &problem)) << problem;
    EXPECT_EQ(kept.Read(aside), "<user>kept</user>");
    EXPECT_EQ(FileText(target), "<user>not this</user>");
    // Writing over the link itself replaces the link, not its target.
    ASSERT_TRUE(kept.Write(link, "<user>own</user>", &problem)) << problem;
    EXPECT_EQ(kept.Read(link), "<user>own</user>");
    EXPECT_EQ(FileText(target), "<user>not this</user>");
    // A folder in the file's place cannot be replaced: said, nothing lost.
    EXPECT_FALSE(kept.Write(folder, "<user>x</user>", &problem));
    EXPECT_NE(problem.find("cannot be replaced"), std::string::npos) << problem;
    EXPECT_TRUE(std::filesystem::is_directory(kept.PathOf(folder)));
}

}  // namespace
