/*
 * Moves prefetch and cache settings between a registry file in a temporary folder and a property
 * tree. A load reads the setup key, clamps or converts what it finds, and fills both a plain
 * struct and the tree; a store is handed the struct but prefers a value the tree holds. Within the
 * first two tests the steps build on each other, each starting from the registry and tree values
 * the earlier ones left. The third test leaves the settings object alone and runs the static
 * folder checks on real files with scripted answers.
 */
#include "app/settings/PrefetchCacheSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Registry.h"
#include "settings/PropertyManager.h"

namespace {

const std::string kSetup = "HKLM\\Software\\Corvane\\Corvane PACS Viewer v7 Setup";
const std::string kUser = "HKCU\\Software\\Corvane\\Corvane PACS Viewer v7";

class PrefetchCacheSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/qvpcsXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // The fall-back cache folder is looked up below this variable; without it the refused
        // paths would lead to the user's real cache folder.
        setenv("XDG_CACHE_HOME", (m_dir / "xdgcache").c_str(), 1);
        m_store = std::make_unique<CRegistryStore>(m_dir / "registry.ini");
        m_settings = std::make_unique<CPrefetchCacheSettings>(*m_store, kSetup, kUser, m_tree);
    }
    void TearDown() override {
        // Gives the owner write access back, so that remove_all can clear whatever lies in the
        // folder. Where a test never made "locked", the call fails and changes nothing.
        chmod((m_dir / "locked").c_str(), 0700);
        std::filesystem::remove_all(m_dir);
    }
    // Members are destroyed in reverse order, so the settings object goes before the store and the
    // tree it was built on.
    std::filesystem::path m_dir;
    CPropertyManager m_tree;
    std::unique_ptr<CRegistryStore> m_store;
    std::unique_ptr<CPrefetchCacheSettings> m_settings;
};

TEST_F(PrefetchCacheSettingsTest, PrefetchValuesAndTheirClamps) {
    SPrefetchSettings p;
    m_settings->LoadPrefetch(p);  // nothing stored: the defaults, no user values
    EXPECT_EQ(p.cycleMinutes, 5);
    EXPECT_EQ(p.port, 80);
    EXPECT_FALSE(m_tree.HasUserValues("Local/Prefetch/CycleTime"));

    // The cycle is held to 1 to 999 minutes: 0 becomes 1, 5000 becomes 999 and 30 passes. The two
    // standard ports override the stored scheme, 443 turning "http" into "https" and 80 turning
    // "https" into "http", while 8080 leaves "ftp" as it is.
    struct {
        uint32_t time;
        int32_t cycle;
        const char* scheme;
        uint32_t port;
        const char* expectedScheme;
    } cases[] = {{0, 1, "http", 443, "https"}, {5000, 999, "https", 80, "http"}, {30, 30, "ftp", 8080, "ftp"}};
    for (const auto& c : cases) {
        m_store->WriteDword(kSetup, "PrefetchTime", c.time);
        m_store->WriteString(kSetup, "PrefetchHTTP", c.scheme);
        m_store->WriteString(kSetup, "PrefetchServer", "pacs.example");
        m_store->WriteDword(kSetup, "PrefetchPort", c.port);
        m_settings->LoadPrefetch(p);
        EXPECT_EQ(p.cycleMinutes, c.cycle) << c.time;
        EXPECT_EQ(p.scheme, c.expectedScheme) << c.port;
        EXPECT_EQ(p.port, c.port);
        int32_t cycle = 0;
        // The tree receives the clamped minutes, not the stored ones.
        ASSERT_TRUE(m_tree.GetInt("Local/Prefetch/CycleTime", cycle, false));
        EXPECT_EQ(cycle, c.cycle);
    }
    std::string server;
    // The tree keeps scheme, host and port as one address, here the values of the last case.
    ASSERT_TRUE(m_tree.GetString("Local/Prefetch/Server", server, true));
    EXPECT_EQ(server, "ftp://pacs.example:8080");
    // A host name of 256 bytes or more is no host: port 80, plain HTTP.
    m_store->WriteString(kSetup, "PrefetchServer", std::string(256, 'h'));
    // The setup key still holds "ftp" and 8080 from the last case, so an unusable host resets port
    // and scheme as well.
    m_settings->LoadPrefetch(p);
    EXPECT_EQ(p.host, "");
    EXPECT_EQ(p.port, 80);
    EXPECT_EQ(p.scheme, "http");

    // Without a setup key the user's "Prefetch" section is read.
    m_store->DeleteKey(kSetup);
    m_store->WriteDword(kUser + "\\Prefetch", "PrefetchEnable", 1);
    m_settings->LoadPrefetch(p);
    EXPECT_TRUE(p.enabled);

    // Stored from the tree where it holds a value.
    m_tree.SetInt("Local/Prefetch/CycleTime", 12, false);
    p.host = "prefetch.example";
    p.port = 443;
    p.scheme = "https";
    // The struct never held 12 minutes, so 12 in the registry can only come from the tree. The
    // store also writes the deleted setup key anew, which is where the load below finds its
    // values.
    m_settings->StorePrefetch(p);
    uint32_t value = 0;
    ASSERT_TRUE(m_store->ReadDword(kSetup, "PrefetchTime", value));
    EXPECT_EQ(value, 12u);
    SPrefetchSettings back;
    m_settings->LoadPrefetch(back);
    EXPECT_EQ(back.host, "prefetch.example");
    EXPECT_EQ(back.scheme, "https");
    EXPECT_TRUE(back.enabled);
}

TEST_F(PrefetchCacheSettingsTest, CacheValuesMigrationAndExpansion) {
    setenv("QV_TEST_CACHE_ROOT", (m_dir / "root").c_str(), 1);
    m_store->WriteString(kSetup, "cache", "%QV_TEST_CACHE_ROOT%/images");
    m_store->WriteDword(kSetup, "clearcacheonoff", 1);
    m_store->WriteDword(kSetup, "safetyMB", 100);
    m_store->WriteDword(kSetup, "safetyPC", 40);
    SCacheSettings c;
    m_settings->LoadCache(c);
    // The name between percent signs is replaced from the environment, and a closing slash is
    // added.
    EXPECT_EQ(c.folder, (m_dir / "root" / "images").string() + "/");
    // Only the older value: mode 2 is written as "clearcache", the old one deleted.
    EXPECT_EQ(c.clearMode, 2);
    uint32_t value = 0;
    EXPECT_TRUE(m_store->ReadDword(kSetup, "clearcache", value));
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(m_store->ReadDword(kSetup, "clearcacheonoff", value));
    EXPECT_EQ(c.safetyPercent, 10);  // at most 10
    // No size is stored, so the default holds: 0x500000000 is 5 times 4 GiB, that is 20 GiB. As a
    // mere default it does not enter the tree's user values, checked below.
    EXPECT_EQ(c.size, 0x500000000ull);
    int32_t safety = -1;
    ASSERT_TRUE(m_tree.GetInt("Local/Cache/SafetySize", safety, false));
    EXPECT_EQ(safety, 0);  // 100 MB is stored as 0 GiB
    EXPECT_FALSE(m_tree.HasUserValues("Local/Cache/Size"));

    // A path that is not absolute (a share name, an unset variable) is refused.
    for (const char* refused : {"server/share/cache", "%QV_UNSET_VARIABLE_X%/c"}) {
        m_store->WriteString(kSetup, "cache", refused);
        m_settings->LoadCache(c);
        // rfind from position 0 can match only at the front, so a result of 0 means that the
        // folder starts with the XDG cache folder.
        EXPECT_EQ(c.folder.rfind((m_dir / "xdgcache").string(), 0), 0u) << refused << " -> " << c.folder;
        EXPECT_EQ(c.folder.back(), '/');
    }

    // Stored back from the tree.
    m_tree.SetInt("Local/Cache/Size", 3, false);
    m_tree.SetString("Local/Cache/Path", "/data/qvcache", false);
    // The struct was loaded with 20 GiB, yet the tree's 3 GiB are what gets stored.
    m_settings->StoreCache(c);
    // The size is split into two 32-bit halves: 3 GiB give 0 in the high one and 0xC0000000 in the
    // low one. Starting both at 9 shows up a half that was not read.
    uint32_t high = 9, low = 9;
    ASSERT_TRUE(m_store->ReadDword(kSetup, "csizeh", high));
    ASSERT_TRUE(m_store->ReadDword(kSetup, "csizel", low));
    EXPECT_EQ((uint64_t{high} << 32) | low, uint64_t{3} << 30);
    std::string folder;
    ASSERT_TRUE(m_store->ReadString(kSetup, "cache", folder));
    EXPECT_EQ(folder, "/data/qvcache/");

    // Text comes back unchanged when there is no closing percent sign, when the name is empty even
    // with a minimum of 0, when "%A%" meets a minimum of 5, and when there is no percent sign.
    struct {
        const char* text;
        size_t min;
        std::string expected;
    } expansions[] = {{"%QV_TEST_CACHE_ROOT%/x", 2, (m_dir / "root").string() + "/x"},
                      {"%QV_TEST_CACHE_ROOT", 2, "%QV_TEST_CACHE_ROOT"},
                      {"%%", 0, "%%"},
                      {"%A%", 5, "%A%"},
                      {"/plain", 2, "/plain"}};
    for (const auto& e : expansions) EXPECT_EQ(CPrefetchCacheSettings::ExpandPercentName(e.text, e.min), e.expected) << e.text;
}

TEST_F(PrefetchCacheSettingsTest, FolderChecksOnATemporaryTree) {
    const std::string missing = (m_dir / "new" / "cache").string();
    int asked = 0;
    auto no = [&](const std::string&) { return ++asked, false; };
    // Agrees only to a question saying that the folder doesn't exist; any other question is
    // counted too, but answered with no.
    auto yes = [&](const std::string& q) {
        ++asked;
        return q.find("doesn't exist") != std::string::npos;
    };
    EXPECT_EQ(CPrefetchCacheSettings::CheckCacheFolder("", false, yes), kCacheFolderUnusable);
    EXPECT_EQ(CPrefetchCacheSettings::CheckCacheFolder(missing, false, no), kCacheFolderDeclined);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(CPrefetchCacheSettings::CheckCacheFolder(missing, false, yes), kCacheFolderUsable);
    EXPECT_TRUE(std::filesystem::is_directory(missing));
    // Three calls but two questions: an empty path is turned down unasked, and the declined folder
    // is asked about again because the first answer left it uncreated.
    EXPECT_EQ(asked, 2);
    std::ofstream(m_dir / "afile") << "x";
    EXPECT_EQ(CPrefetchCacheSettings::CheckCacheFolder((m_dir / "afile").string(), false, yes), kCacheFolderUnusable);
    std::filesystem::create_directories(m_dir / "locked");
    chmod((m_dir / "locked").c_str(), 0500);
    // Root may write whatever the mode bits say, so the locked folder is unusable only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_EQ(CPrefetchCacheSettings::CheckCacheFolder((m_dir / "locked").string(), true, yes), kCacheFolderUnusable);
    }
    // Under a file nothing can be created: the fall-back folder is used.
    std::string folder = (m_dir / "afile" / "cache").string();
    std::string error;
    // The caller's string is changed in place to the fall-back with a slash added, and the error
    // callback stays silent because one of the two folders works.
    EXPECT_TRUE(CPrefetchCacheSettings::EnsureCacheFolder(folder, (m_dir / "program" / "Cache").string(), yes,
                                                          [&](const std::string& t) { error = t; }));
    EXPECT_EQ(folder, (m_dir / "program" / "Cache").string() + "/");
    EXPECT_TRUE(error.empty());
    // Neither usable: the message says so.
    folder = (m_dir / "afile" / "cache").string();
    EXPECT_FALSE(CPrefetchCacheSettings::EnsureCacheFolder(folder, (m_dir / "afile" / "fallback").string(), yes,
                                                           [&](const std::string& t) { error = t; }));
    EXPECT_EQ(error, "Cache directory doesn't exist");
    if (::geteuid() != 0) {
        // A folder that was to be created but could not be names itself.
        folder = (m_dir / "locked" / "cache").string();
        // The parent is a real folder this time, so the creation is agreed to and then fails. The
        // fall-back lies under a plain file and cannot step in.
        EXPECT_FALSE(CPrefetchCacheSettings::EnsureCacheFolder(folder, (m_dir / "afile" / "fallback").string(), yes,
                                                               [&](const std::string& t) { error = t; }));
        EXPECT_EQ(error, "Cache directory\n" + (m_dir / "locked" / "cache").string() + "\ncouldn't create");
    }
    // Declined: no fall-back.
    folder = (m_dir / "other").string();
    // No error callback is passed: a user's no is an answer, not an error, and nothing may be
    // created elsewhere after it.
    EXPECT_FALSE(CPrefetchCacheSettings::EnsureCacheFolder(folder, (m_dir / "program2").string(), no, {}));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "program2"));
}

}  // namespace
