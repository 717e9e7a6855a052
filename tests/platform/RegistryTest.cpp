#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>

#include "platform/Registry.h"

namespace {

class Registry : public testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() / ("qv-registry-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::filesystem::path File() const { return m_folder / "config" / "registry.ini"; }
    std::filesystem::path m_folder;
};

TEST_F(Registry, ValuesSurviveAReopenWithTheirTypes) {
    {
        CRegistryStore store(File());
        EXPECT_TRUE(store.WriteString("Software\\Corvane\\Viewer", "SettingsPath", "/srv/profile.xml"));
        EXPECT_TRUE(store.WriteString("Software\\Corvane\\Viewer", "Odd", "a=b\n[c]%d"));
        EXPECT_TRUE(store.WriteString("Software\\Corvane\\Viewer", "Empty", ""));
        EXPECT_TRUE(store.WriteDword("Software\\Corvane\\Viewer\\Restart", "Pending", 1));
    }
    CRegistryStore store(File());
    std::string text;
    uint32_t number = 0;
    ERegistryType type{};
    EXPECT_TRUE(store.ReadString("software\\corvane\\viewer\\", "settingspath", text));  // keys ignore case
    EXPECT_EQ(text, "/srv/profile.xml");
    EXPECT_TRUE(store.ReadString("Software\\Corvane\\Viewer", "Odd", text));
    EXPECT_EQ(text, "a=b\n[c]%d");
    EXPECT_TRUE(store.ReadDword("Software\\Corvane\\Viewer\\Restart", "Pending", number));
    EXPECT_EQ(number, 1u);
    EXPECT_TRUE(store.QueryType("Software\\Corvane\\Viewer\\Restart", "Pending", type));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_FALSE(store.ReadString("Software\\Corvane\\Viewer\\Restart", "Pending", text));  // wrong type

    // ReadRegistryString wants a non-empty text value.
    EXPECT_TRUE(ReadRegistryString(store, "Software\\Corvane\\Viewer", "SettingsPath", text));
    EXPECT_FALSE(ReadRegistryString(store, "Software\\Corvane\\Viewer", "Empty", text));
    EXPECT_FALSE(ReadRegistryString(store, "Software\\Corvane\\Viewer\\Restart", "Pending", text));
    EXPECT_FALSE(ReadRegistryString(store, "Software\\Nothing", "x", text));

    EXPECT_TRUE(store.DeleteValue("Software\\Corvane\\Viewer", "Odd"));
    EXPECT_FALSE(store.DeleteValue("Software\\Corvane\\Viewer", "Odd"));
    EXPECT_TRUE(store.DeleteKey("Software\\Corvane\\Viewer"));
    store.Reload();
    EXPECT_FALSE(store.ReadDword("Software\\Corvane\\Viewer\\Restart", "Pending", number));
}

TEST_F(Registry, DamagedFileLinesAreIgnored) {
    std::filesystem::create_directories(File().parent_path());
    std::ofstream(File()) << "garbage\nname=sz:before any key\n[Key]\nA=sz:ok\nB=dword:zz\nC=weird:1\n[broken\n";
    CRegistryStore store(File());
    std::string text;
    uint32_t number = 0;
    EXPECT_TRUE(store.ReadString("Key", "A", text));
    EXPECT_EQ(text, "ok");
    EXPECT_FALSE(store.ReadDword("Key", "B", number));
    EXPECT_FALSE(store.ReadString("Key", "C", text));
}

}  // namespace

namespace {

// Runs `work` on a thread and waits for it on its future; a work that blocks
// (an open of a FIFO nobody writes) is released by writing to the FIFO, so
// the test fails instead of hanging.
template <typename Work>
bool EndsWithoutAWriter(Work work, const std::filesystem::path& fifo) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
    std::ofstream(fifo) << "x";
    done.wait();
    return false;
}

}  // namespace

// What is no regular file in the store's place is named and left as it is:
// a FIFO is not waited on, a file over the limit is not read, and neither is
// written over by a change of the run. A link to a regular file is read.
TEST_F(Registry, AFileThatIsNoRegularFileOrTooLargeIsNamedAndNeverWrittenOver) {
    namespace fs = std::filesystem;
    enum class EPlace { Fifo, Folder, TooLarge, LinkToFile };
    const struct {
        const char* name;
        EPlace place;
        const char* problem;  // empty: the file is read
    } cases[] = {
        {"FIFO", EPlace::Fifo, "is not a regular file"},
        {"folder", EPlace::Folder, "is not a regular file"},
        {"over the limit", EPlace::TooLarge, "is larger than 4 MiB"},
        {"link to a regular file", EPlace::LinkToFile, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_folder);
        fs::create_directories(File().parent_path());
        const std::string value = "[Software\\Corvane]\nName=sz:kept\n";
        switch (c.place) {
            case EPlace::Fifo: ASSERT_EQ(mkfifo(File().c_str(), 0600), 0); break;
            case EPlace::Folder: fs::create_directory(File()); break;
            case EPlace::TooLarge: {
                std::ofstream out(File(), std::ios::binary);
                out << value;
                for (size_t written = value.size(); written <= CRegistryStore::kLargestFile; written += value.size())
                    out << value;
                break;
            }
            case EPlace::LinkToFile:
                std::ofstream(m_folder / "real.ini") << value;
                fs::create_symlink(m_folder / "real.ini", File());
                break;
        }
        std::unique_ptr<CRegistryStore> store;
        ASSERT_TRUE(EndsWithoutAWriter([&] { store = std::make_unique<CRegistryStore>(File()); }, File()));
        std::string text;
        const std::string problem = store->LoadProblem();
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "");
            EXPECT_TRUE(store->ReadString("Software\\Corvane", "Name", text));
            EXPECT_EQ(text, "kept");
            continue;
        }
        EXPECT_NE(problem.find(File().string() + " " + c.problem), std::string::npos) << problem;
        EXPECT_NE(problem.find("not saved"), std::string::npos) << problem;
        EXPECT_FALSE(store->ReadString("Software\\Corvane", "Name", text));
        const fs::file_type before = fs::symlink_status(File()).type();
        const auto size = c.place == EPlace::TooLarge ? fs::file_size(File()) : 0;
        // The run keeps its changes in memory and leaves the file as it found it.
        EXPECT_FALSE(store->WriteString("Software\\Corvane", "Name", "new"));
        EXPECT_TRUE(store->ReadString("Software\\Corvane", "Name", text));
        EXPECT_EQ(text, "new");
        EXPECT_EQ(fs::symlink_status(File()).type(), before);
        if (c.place == EPlace::TooLarge) {
            EXPECT_EQ(fs::file_size(File()), size);
        }
    }
}

// The start writes back values it has just read: a write that changes
// nothing leaves the file alone (each rewrite costs the whole file), a
// write that changes a value rewrites it.
TEST_F(Registry, AnUnchangedValueIsNotWrittenAgain) {
    CRegistryStore store(File());
    ASSERT_TRUE(store.WriteString("Software\\Corvane", "Folder", "/srv"));
    ASSERT_TRUE(store.WriteDword("Software\\Corvane", "Size", 7));
    const auto inode = [this] {
        struct stat info {};
        return ::stat(File().c_str(), &info) == 0 ? info.st_ino : 0;
    };
    const auto first = inode();
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(store.WriteString("Software\\Corvane", "Folder", "/srv"));
    EXPECT_TRUE(store.WriteDword("software\\corvane", "size", 7));
    EXPECT_EQ(inode(), first) << "an unchanged value rewrote the file";
    // A value of the other type, or a new one, is a change.
    EXPECT_TRUE(store.WriteString("Software\\Corvane", "Size", "7"));
    EXPECT_NE(inode(), first);
    CRegistryStore reread(File());
    std::string text;
    EXPECT_TRUE(reread.ReadString("Software\\Corvane", "Size", text));
    EXPECT_EQ(text, "7");
}

namespace {

std::string WholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The settings saved at exit are hundreds of values: inside a batch each
// write is in the table at once, the file is rewritten once when the
// outermost batch ends, and a batch that changed nothing leaves the file be.
TEST_F(Registry, ABatchOfWritesRewritesTheFileOnceAtItsEnd) {
    CRegistryStore store(File());
    ASSERT_TRUE(store.WriteDword("Software\\Corvane", "Size", 7));
    const std::string before = WholeFile(File());
    ASSERT_FALSE(before.empty());
    {
        CRegistryStore::CBatch outer(store);
        {
            CRegistryStore::CBatch inner(store);
            for (uint32_t i = 0; i < 500; ++i)
                EXPECT_TRUE(store.WriteDword("Software\\Corvane\\Many", "V" + std::to_string(i), i));
        }
        EXPECT_EQ(WholeFile(File()), before) << "the file was written before the outermost batch ended";
        uint32_t value = 0;
        EXPECT_TRUE(store.ReadDword("Software\\Corvane\\Many", "V499", value));
        EXPECT_EQ(value, 499u);
    }
    {
        CRegistryStore reread(File());
        for (uint32_t i = 0; i < 500; ++i) {
            uint32_t value = 0;
            EXPECT_TRUE(reread.ReadDword("Software\\Corvane\\Many", "V" + std::to_string(i), value)) << i;
            EXPECT_EQ(value, i);
        }
    }
    const auto inode = [this] {
        struct stat info {};
        return ::stat(File().c_str(), &info) == 0 ? info.st_ino : 0;
    };
    CRegistryStore again(File());
    const auto first = inode();
    {
        CRegistryStore::CBatch batch(again);
        EXPECT_TRUE(again.WriteDword("Software\\Corvane", "Size", 7));
    }
    EXPECT_EQ(inode(), first) << "a batch without a change rewrote the file";
}

}  // namespace
