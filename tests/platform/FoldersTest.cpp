/*
 * Checks where the program's folders are looked up, and how folders are created and deleted, by
 * calling the real functions on a prepared environment and real directories. The lookups depend on
 * environment variables, which belong to the whole process, so CEnvOverride changes them for a
 * scope and puts them back. The disk tests build a root of their own under the temporary folder,
 * named by process ID or by mkdtemp, and remove it as their last step. An assertion that ends a
 * test early leaves that root behind.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Folders.h"

namespace {

// Sets or clears an environment variable for one scope.
class CEnvOverride {
public:
    // Keeps the pointer and not a copy of the name, so the name must outlive the object; string
    // literals do. The old value is copied before setenv, which may invalidate what getenv
    // returned.
    CEnvOverride(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~CEnvOverride() {
        // A variable that was set but empty holds a value in m_old and is set to empty again; only
        // one that was unset is removed.
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(Folders, XdgVariablesWinAndRelativeOrMissingOnesFallBackToHome) {
    // Stays in force for the whole test, since the fallback rows expect paths below this home.
    CEnvOverride home("HOME", "/home/reader");
    struct SCase {
        const char* variable;
        const char* value;
        std::filesystem::path (*folder)();
        const char* expected;
    };
    const SCase cases[] = {
        {"XDG_CONFIG_HOME", "/x/config", folders::ConfigFolder, "/x/config/qvstation"},
        {"XDG_CONFIG_HOME", "relative", folders::ConfigFolder, "/home/reader/.config/qvstation"},
        {"XDG_CONFIG_HOME", nullptr, folders::ConfigFolder, "/home/reader/.config/qvstation"},
        {"XDG_CACHE_HOME", "/x/cache", folders::CacheFolder, "/x/cache/qvstation"},
        {"XDG_CACHE_HOME", nullptr, folders::CacheFolder, "/home/reader/.cache/qvstation"},
        {"XDG_STATE_HOME", "/x/state", folders::LogsFolder, "/x/state/qvstation/logs"},
        {"XDG_STATE_HOME", "", folders::LogsFolder, "/home/reader/.local/state/qvstation/logs"},
        {"XDG_RUNTIME_DIR", "/run/user/1", folders::RuntimeFolder, "/run/user/1/qvstation"},
    };
    for (const SCase& c : cases) {
        // Lives for one round, so the next row starts from the environment as it was.
        CEnvOverride env(c.variable, c.value);
        EXPECT_EQ(c.folder(), std::filesystem::path(c.expected)) << c.variable << "=" << (c.value ? c.value : "(unset)");
    }
    CEnvOverride runtime("XDG_RUNTIME_DIR", nullptr);
    // Without a runtime folder: a folder of its own in the per-user temporary folder.
    EXPECT_EQ(folders::RuntimeFolder(), folders::UserTempFolder() / "run");
    EXPECT_EQ(folders::UserTempFolder().filename().string(), "qvstation-" + std::to_string(getuid()));
}

// The per-user temporary folder lies in a folder every user can write to:
// anything there that is not this user's private directory is refused.
TEST(Folders, UserTempFolderIsCreatedPrivateAndRefusesWhatOthersCouldHavePlaced) {
    // Taken before TMPDIR is overridden below, so the root lies in the real temporary folder. The
    // process ID keeps test runs that overlap apart.
    auto root = std::filesystem::temp_directory_path() / ("qv-usertemp-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    CEnvOverride tmp("TMPDIR", root.c_str());
    const auto mine = root / ("qvstation-" + std::to_string(getuid()));
    std::string why;

    EXPECT_EQ(folders::UserTempFolder(&why), mine);  // created
    // The mask drops the set-ID and sticky bits; what remains must be exactly 0700.
    EXPECT_EQ(std::filesystem::status(mine).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(folders::UserTempFolder(), mine);  // and found again

    struct SCase {
        const char* name;
        void (*place)(const std::filesystem::path& at, const std::filesystem::path& root);
        const char* reason;
    };
    const SCase cases[] = {
        {"open to others", [](const auto& at, const auto&) {
             std::filesystem::create_directory(at);
             // The mode is set in a step of its own, because the umask takes bits away from a
             // newly created directory.
             std::filesystem::permissions(at, std::filesystem::perms::all);
         }, "other users have access to it"},
        {"a link", [](const auto& at, const auto& r) {
             std::filesystem::create_directory(r / "elsewhere");
             // The target is private to this user, so the folder can be refused only for being
             // reached through a link.
             std::filesystem::permissions(r / "elsewhere", std::filesystem::perms::owner_all);
             std::filesystem::create_directory_symlink(r / "elsewhere", at);
         }, "it is a symbolic link"},
        {"a file", [](const auto& at, const auto&) { std::FILE* f = std::fopen(at.c_str(), "w"); std::fclose(f); },
         "it is not a directory"},
    };
    for (const SCase& c : cases) {
        std::filesystem::remove_all(mine);
        // Removing the link above leaves its target in place, so the target is removed separately.
        std::filesystem::remove_all(root / "elsewhere");
        c.place(mine, root);
        // Cleared so that the reason of the row before cannot satisfy this one.
        why.clear();
        EXPECT_TRUE(folders::UserTempFolder(&why).empty()) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        EXPECT_NE(why.find(mine.string()), std::string::npos) << c.name;
    }
    std::filesystem::remove_all(root);
}

TEST(Folders, EnsureFolderCreatesMissingParentsForTheUserOnly) {
    auto root = std::filesystem::temp_directory_path() / ("qv-folders-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    auto deep = root / "a" / "b" / "logs";
    EXPECT_TRUE(folders::EnsureFolder(deep));
    EXPECT_TRUE(folders::EnsureFolder(deep));  // existing is fine
    // Looks at the topmost folder inside the root, not the deepest: the parents made on the way
    // must be private too.
    auto perms = std::filesystem::status(root / "a").permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    // A file in the way is a failure, not a crash.
    std::filesystem::path file = root / "file";
    { std::FILE* f = std::fopen(file.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    EXPECT_FALSE(folders::EnsureFolder(file / "sub"));
    EXPECT_FALSE(folders::EnsureFolder(""));
    std::filesystem::remove_all(root);
}

// A tree with a read-only file, a folder its owner may not write, and a
// link to a folder outside it: all of it goes, the link as a link, and what
// it points to stays. A folder that is not there, and a link given as the
// folder, give false and touch nothing.
TEST(Folders, DeleteFolderTreeRemovesEverythingButWhatLinksPointTo) {
    namespace fs = std::filesystem;
    char dir[] = "/tmp/qvtreeXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const fs::path base = dir, tree = base / "tree", outside = base / "outside";
    fs::create_directories(tree / "locked" / "deeper");
    fs::create_directories(outside);
    std::ofstream(outside / "kept.txt") << "kept";
    std::ofstream(tree / "plain.txt") << "x";
    std::ofstream(tree / "locked" / "inner.txt") << "y";
    std::ofstream(tree / "locked" / "deeper" / "read-only.txt") << "z";
    // Removing a file needs write permission on its folder, not on the file; the harder case is
    // the folder changed next, whose entries cannot be removed until it is made writable.
    fs::permissions(tree / "locked" / "deeper" / "read-only.txt", fs::perms::owner_read);
    // Comes after the files inside are written, since a folder without write permission takes no
    // new entries.
    fs::permissions(tree / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directory_symlink(outside, tree / "link");
    fs::create_directory_symlink(outside, base / "link-to-outside");

    EXPECT_FALSE(DeleteFolderTree((base / "missing").string()));
    EXPECT_FALSE(DeleteFolderTree((base / "link-to-outside").string()));
    EXPECT_TRUE(fs::exists(outside / "kept.txt"));
    // The trailing slash must be accepted as the same folder.
    EXPECT_TRUE(DeleteFolderTree(tree.string() + "/"));
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside / "kept.txt")) << "the link was removed, not followed";
    fs::remove_all(base);
}

}  // namespace
