/*
 * Drives the cache manager against a temporary root folder and checks what survives in its files:
 * the index CACHE7.MAP, the study.map in a study's folder, and the object files. Tests fill the
 * root through one manager, save, and often build a second manager on the same root to stand for
 * the next program start. Malformed texts go straight to ReadIndexText or a study's ReadText,
 * which need no file. A host double supplies values such as the prefetch cycle and collects
 * reported messages, so a test steers the manager and reads its complaints through the same
 * object. ReloadIndex has to run before a new manager is asked about studies an earlier one left.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>

#include "settings/MapCStringKey.h"
#include "stream/cache/CacheFolders.h"
#include "stream/cache/CacheFoldersTesting.h"
#include "stream/cache/CacheFormat.h"
#include "stream/cache/CacheObject.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"

namespace {

// Study keys are this prefix, a slash and the study's identifier. The port is written out even
// when it is 80, because WriteCacheInfo selects studies by scheme, server and port against the
// start of the key.
const std::string kServer = "http:pacs.example:80";

// Binary mode keeps the CR LF line ends, which the byte comparisons and the searches for "\r\n"
// rely on. A file that cannot be opened gives an empty string, so a missing index shows up as a
// failed comparison and not as an error here.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// GoogleTest builds a new fixture for each test, so every test starts with its own root and host.
// Managers made within one test share both, which is what lets a second manager find the first
// one's files.
class CacheIndexTest : public ::testing::Test {
protected:
    // The manager keeps using the fixture's host after construction (the rank and rate tests
    // change host fields later and see the effect), so it must not outlive the fixture. The
    // constructor already looks at the root folder: a test may check host.Reported right after
    // this call.
    std::unique_ptr<CQVCacheManager> NewManager() {
        auto manager = std::make_unique<CQVCacheManager>(host, temp.Root(), 8ull << 30);
        // Reports 100 GiB free whatever the real disk holds, so results do not depend on the
        // machine. The query is set only after the constructor has run, so it cannot influence
        // anything decided there.
        manager->m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
        return manager;
    }
    // An object with data, released again.
    static void Store(CQVCacheManager& manager, const std::string& key, const std::string& url, const std::string& data,
                      int32_t type = 3) {
        // The ASSERT macros return from the function they stand in, so this helper has to be void;
        // a failure ends Store but not the calling test. The object must be new: opening one that
        // already has its data returns true and fails the first assertion.
        CRefPtr<CCacheObject> object;
        ASSERT_FALSE(manager.OpenCacheObject(key, url, "DCM", object));
        ASSERT_TRUE(object->AllocateMapping(uint32_t(data.size()), false));
        ASSERT_EQ(object->Append(data.data(), uint32_t(data.size())), data.size());
        // The type decides how ComputeRate counts the object: 2 goes into the thumbnail share, 3
        // into the image share.
        static_cast<CQVCacheObject*>(object.Get())->m_type = type;
    }
    // Tells through found whether the cache already had the object, and returns its bytes. An
    // object that is new, or has no valid bytes, gives an empty text, so callers check both
    // results to tell a miss from a hit.
    static std::string Fetch(CQVCacheManager& manager, const std::string& key, const std::string& url, bool& found) {
        CRefPtr<CCacheObject> object;
        found = manager.OpenCacheObject(key, url, "DCM", object);
        if (!object || !object->ValidLength()) return {};
        uint8_t* data = object->MapView();
        if (!data) return {};
        // The bytes are copied before ReleaseView, since the mapped view may not be read
        // afterwards.
        std::string text(reinterpret_cast<char*>(data), object->ValidLength());
        object->ReleaseView();
        return text;
    }

    // Members are destroyed in reverse order, so the host goes before the temporary folder.
    // Managers are locals of the test bodies and are gone before either.
    CTempFolder temp;
    CCacheHostDouble host;
};

// Pins the exact shapes and digest values. They are part of what is on disk: a changed digest
// would give other names, and objects cached earlier would no longer be found under their URL.
TEST(CacheFormatTest, DigestsAndNameShapes) {
    // The folder has 20 characters: two one-character levels with their slashes (4), eight digest
    // characters (up to 12), then an underscore, six digits and the closing slash. Later tests cut
    // the name at these positions.
    const std::string folder = cachefmt::StudyFolderName(kServer + "/1.2.3", 0);
    EXPECT_TRUE(cachefmt::IsStudyFolderName(folder)) << folder;
    EXPECT_EQ(folder.substr(12), "_000000/");
    EXPECT_EQ(cachefmt::ObjectNameDigest("").size(), 10u);
    EXPECT_EQ(cachefmt::ObjectNameDigest(""), "QQQQQQQQQQ");
    // 'a' adds 26 to accumulators 0..4: index 26 is '1'; the rest stay 'Q'.
    EXPECT_EQ(cachefmt::ObjectNameDigest("a"), "11111QQQQQ");
    const std::string name = cachefmt::ObjectFileName("http://x/y", "DCM", 3);
    EXPECT_TRUE(cachefmt::IsObjectFileName(name)) << name;
    // Besides paths that climb or start at the root, these miss the shape by one detail each: an
    // extension unlike the folder's, lower-case digest characters, five digits where six belong,
    // and the empty name.
    for (const char* bad : {"../x", "/etc/passwd", "DCM/../../x_000000.DCM", "DCM/QQQQQQQQQQ_000000.TMP",
                            "DCM/qqqqqqqqqq_000000.DCM", "DCM/QQQQQQQQQQ_00000.DCM", ""})
        EXPECT_FALSE(cachefmt::IsObjectFileName(bad)) << bad;
    // The near misses here are a missing closing slash, seven digest characters followed by a
    // slash, and backslashes as separators.
    for (const char* bad : {"../../../etc/", "/etc/x/", "Q/Q/QQQQQQQQ_000000", "Q/Q/QQQQQQQ/_000000/",
                            "Q\\Q\\QQQQQQQQ_000000\\"})
        EXPECT_FALSE(cachefmt::IsStudyFolderName(bad)) << bad;
    // The map key: accumulators i mod 4 and (i+1) mod 4 take each character plus one.
    EXPECT_EQ(SMapCStringKey::HashInput("A"), 0x00004242u);
    // 'A' plus one is 0x42 and goes to bytes 0 and 1; 'B' plus one is 0x43 and goes to bytes 1 and
    // 2. Byte 1 holds 0x42 + 0x43 = 0x85, which gives 0x00438542.
    EXPECT_EQ(SMapCStringKey::HashInput("AB"), 0x00438542u);
    EXPECT_EQ(SMapCStringKey::Step(1), 16807u);
    // 127773 x 16807 = 2147480811 is the largest such product below 2^31 - 1, so it comes out
    // unreduced. It sits at the edge where a step computed by quotient and remainder has a zero
    // remainder and a negative intermediate, -2836, to which the modulus must be added back.
    EXPECT_EQ(SMapCStringKey::Step(127773), 2147480811u);
}

TEST_F(CacheIndexTest, IndexAndStudyMapRoundTrip) {
    std::string first;
    {
        // The block destroys this manager before the second one reads the same root, as a program
        // end would.
        auto manager = NewManager();
        Store(*manager, kServer + "/1.1", "http://pacs.example/o/1", "first object");
        Store(*manager, kServer + "/1.1", "http://pacs.example/o/2", "thumb", 2);
        SStudyDetails details;
        details.studyUid = "1.1";
        // Two values are taken out of this URL: the parameter t becomes the study's version, "v7",
        // and host with port becomes the ServerName line of study.map.
        details.packedUrl = "https://pacs.example:8443/cases/kes.cgi?s=1&t=v7";
        details.patientName = "Doe^Jane";
        details.modality = "CT";
        details.local = true;
        details.accessionNumber = "A1";
        manager->RegisterStudy(kServer + "/1.1", details);
        manager->StudyOf(kServer + "/1.1")->SetUsage(1, 1, 0);
        Store(*manager, kServer + "/2.2", "http://pacs.example/o/3", "second");
        manager->StudyOf(kServer + "/2.2")->SetUsage(5, 2, 40);
        // Redirecting a key not yet known creates a study for it, which is why the reloaded index
        // counts three studies although only two hold objects.
        ASSERT_TRUE(manager->SetRedirect(kServer + "/3.3", kServer + "/1.1"));
        manager->StudyOf(kServer + "/3.3")->SetUsage(1, 3, 0);
        ASSERT_TRUE(manager->SaveIndex());
        first = ReadText(temp.Root() + "CACHE7.MAP");
    }
    auto manager = NewManager();
    EXPECT_TRUE(manager->ReloadIndex());
    EXPECT_EQ(manager->StudyCount(), 3u);
    CQVCachedStudy* study = manager->StudyOf(kServer + "/1.1");
    ASSERT_TRUE(study);
    EXPECT_EQ(study->m_studyUid, "1.1");
    EXPECT_EQ(study->m_version, "v7");
    EXPECT_EQ(study->GetUsage(), 1);
    EXPECT_EQ(manager->StudyOf(kServer + "/2.2")->GetUsage(), 2);
    EXPECT_EQ(manager->StudyOf(kServer + "/3.3")->Redirect(), kServer + "/1.1");
    // A lookup that follows redirects gives the very study object of 1.1, not a copy.
    EXPECT_EQ(manager->FindGroup(kServer + "/3.3", true), study);
    // Three objects, each counted with 458 bytes on top of its data: 12 for "first object", 5 for
    // "thumb" and 6 for "second". The redirected study adds nothing.
    EXPECT_EQ(manager->UsedBytes(), int64_t(3 * 458 + 12 + 5 + 6));
    ASSERT_TRUE(manager->SaveIndex());
    // Saving what was just read must give the same bytes. A field lost or reformatted on reading
    // would show here even if no assertion above names it.
    EXPECT_EQ(ReadText(temp.Root() + "CACHE7.MAP"), first);

    // study.map: the details and the objects come back the same.
    const std::string map = ReadText(temp.Root() + study->Folder() + "study.map");
    EXPECT_NE(map.find("Local TRUE\r\n"), std::string::npos);
    EXPECT_NE(map.find("ServiceType 4107\r\nServerName pacs.example:8443\r\n"), std::string::npos);
    EXPECT_NE(map.find("CacheObjectCount 2\r\n"), std::string::npos);
    // The copy starts with an empty key, so the key compared below can only come from the
    // StudyIdentifier line.
    CQVCachedStudy copy(*manager, {}, study->Folder());
    ASSERT_TRUE(copy.ReadText(map));
    EXPECT_EQ(copy.Key(), kServer + "/1.1");
    EXPECT_TRUE(copy.m_local);
    EXPECT_EQ(copy.m_patientsName, "Doe^Jane");
    EXPECT_EQ(copy.ObjectCount(), 2u);
    std::string again;
    copy.WriteText(again);
    EXPECT_EQ(again, map);
}

// Each fixture names the fault it pins.
TEST_F(CacheIndexTest, MalformedIndexes) {
    // Real folder names are needed because the reader rejects a folder of another shape; a made-up
    // name would fail a case for a reason other than the one it names.
    const std::string folder1 = cachefmt::StudyFolderName("k1", 0), folder2 = cachefmt::StudyFolderName("k2", 0);
    auto head = [](int count) { return "Version TQS001\r\nStudyCount " + std::to_string(count) + "\r\n"; };
    auto record = [](const std::string& key, const std::string& folder, const std::string& extra = {}) {
        return key + "\n" + folder + "\nTIMETAG 100\nSIZE 0\nUID u\n" + extra;
    };
    // The flag is what ReadIndexText must return, the keys are the studies that must remain. The
    // two are independent: a fault may keep the records read before it, and a redirect to an
    // unknown study drops its record while the text still counts as consistent. In the
    // out-of-range case, head(0) has its first "0\r" in the count line, since the version line
    // ends in "1\r", so only the count is replaced.
    struct Case {
        const char* fault;
        std::string text;
        bool consistent;
        std::vector<std::string> keys;
    } cases[] = {
        {"another version tag", "Version TQS002\r\nStudyCount 0\r\n", false, {}},
        {"no study count", "Version TQS001\r\nStudies 1\r\n" + record("k1", folder1), false, {}},
        {"count out of range", head(0).replace(head(0).find("0\r"), 1, "99999999999") + record("k1", folder1), false, {}},
        {"count that disagrees", head(2) + record("k1", folder1), false, {"k1"}},
        {"a time tag that is no number ends the reading, keeps what was read",
         head(2) + record("k1", folder1) + "k2\n" + folder2 + "\nTIMETAG soon\n", false, {"k1"}},
        {"a size beyond any disk", head(1) + "k1\n" + folder1 + "\nTIMETAG 1\nSIZE 99999999999999999999999\n", false, {}},
        {"a tag without its value", head(1) + "k1\n" + folder1 + "\nTIMETAG\n", false, {}},
        {"a folder that climbs out of the root", head(1) + record("k1", "../../../etc/"), false, {}},
        {"an absolute folder", head(1) + record("k1", "/etc/cron.d/"), false, {}},
        {"a folder of another shape", head(1) + record("k1", "Q/Q/QQQQQQQQ_000000"), false, {}},
        {"the same key twice", head(2) + record("k1", folder1) + record("k1", folder2), false, {"k1"}},
        {"the same folder twice", head(2) + record("k1", folder1) + record("k2", folder1), false, {"k1"}},
        {"a redirect to itself is none", head(1) + record("k1", folder1, "REDIR k1\n"), true, {"k1"}},
        {"a redirect to a missing study goes", head(1) + record("k1", folder1, "REDIR k9\n"), true, {}},
        {"CR LF line ends", head(1) + "k1\r\n" + folder1 + "\r\nTIMETAG 5\r\nSIZE 7\r\nUID\r\n", true, {"k1"}},
        {"a rate out of range", head(1) + record("k1", folder1, "RATE 1e308\n"), false, {}},
        {"a key with a control character", head(1) + record("k\r1", folder1), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // A new manager for each case, so no study read for an earlier case can satisfy a later
        // one.
        auto manager = NewManager();
        EXPECT_EQ(manager->ReadIndexText(c.text), c.consistent);
        auto keys = manager->StudyKeys();
        // Sorting makes the comparison independent of the order in which the manager lists its
        // studies.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, c.keys);
        // Cases that keep no k1 skip this check. For the self-redirect it proves that the REDIR
        // line was dropped while the study stayed.
        if (CQVCachedStudy* study = manager->StudyOf("k1")) {
            EXPECT_TRUE(study->Redirect().empty());
        }
    }
}

// The values follow the order opened 1, prefetched 2, bookmarked 3. A record without a USAGE line
// counts as opened, while one with an unknown word gets 0; neither makes the index inconsistent.
TEST_F(CacheIndexTest, UsageLines) {
    const std::string folder = cachefmt::StudyFolderName("k", 0);
    struct Case {
        const char* line;
        int32_t usage;
    } cases[] = {{"", 1}, {"USAGE BookMarked\n", 3}, {"USAGE prefetched\n", 2}, {"USAGE opened\n", 1}, {"USAGE odd\n", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto manager = NewManager();
        EXPECT_TRUE(manager->ReadIndexText("Version TQS001\r\nStudyCount 1\r\nk\n" + folder + "\nTIMETAG 1\n" + c.line));
        ASSERT_TRUE(manager->StudyOf("k"));
        EXPECT_EQ(manager->StudyOf("k")->GetUsage(), c.usage);
    }
}

// The folder's name has a valid shape here, so the text alone cannot give it away: the reader has
// to look at the disk to see that the last level is a link.
TEST_F(CacheIndexTest, FolderLinkedOutOfTheRootIsNotUsed) {
    const std::string folder = cachefmt::StudyFolderName("k1", 0);
    const auto outside = temp.path / "outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "not the cache's";
    auto manager = NewManager();
    const auto link = std::filesystem::path(temp.Root()) / folder.substr(0, 4);
    std::filesystem::create_directories(link);
    // Characters 4 to 18 are the last level without its closing slash, so the link takes the exact
    // place of the study's folder.
    std::filesystem::create_directory_symlink(outside, link / folder.substr(4, 15));
    EXPECT_FALSE(manager->ReadIndexText("Version TQS001\r\nStudyCount 1\r\nk1\n" + folder + "\nTIMETAG 1\n"));
    EXPECT_EQ(manager->StudyCount(), 0u);
    // Clearing the cache deletes study folders, so this is the step that would reach through the
    // link if the record had been accepted.
    manager->ClearCache();
    EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
}

TEST_F(CacheIndexTest, MalformedStudyMaps) {
    auto manager = NewManager();
    const std::string good = "QQQ/QQQQQQQQQQ_000000.QQQ";
    auto map = [&](const std::string& body) { return "StudyIdentifier k1\r\n" + body + "StudyEnd ====\r\n"; };
    // Two kinds of fault are told apart. When the count and the lines disagree, reading fails but
    // keeps the objects already read; when a single object line has an unusable name or size, only
    // that line is dropped and reading succeeds. The numbers are hexadecimal: the size 100000000
    // is 2^32, one more than 32 bits hold, and a valid length of 11 in a size of 10 means 17 of 16
    // bytes.
    struct Case {
        const char* fault;
        std::string text;
        bool ok;
        size_t objects;
    } cases[] = {
        {"a count of 2 with one object line", map("CacheObjectCount 2\r\nCO 10 10 0 3 " + good + "\r\n"), false, 1},
        {"a line that is no object line inside the count", map("CacheObjectCount 1\r\nStudyUID x\r\n"), false, 0},
        {"a negative count", map("CacheObjectCount -1\r\n"), false, 0},
        {"a count far beyond the lines", map("CacheObjectCount 2147483647\r\n"), false, 0},
        {"a name that climbs out", map("CacheObjectCount 1\r\nCO 10 10 0 3 ../../../../etc/passwd\r\n"), true, 0},
        {"an object above 4 GiB", map("CacheObjectCount 1\r\nCO 100000000 0 0 3 " + good + "\r\n"), true, 0},
        {"a valid length above the size", map("CacheObjectCount 1\r\nCO 10 11 0 3 " + good + "\r\n"), true, 0},
        {"an object of size 0", map("CacheObjectCount 1\r\nCO 0 0 0 3 " + good + "\r\n"), true, 0},
        {"a good object", map("CacheObjectCount 1\r\nCO a 5 1f 2 " + good + "\r\n"), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        CQVCachedStudy study(*manager, {}, cachefmt::StudyFolderName("k1", 0));
        EXPECT_EQ(study.ReadText(c.text), c.ok);
        EXPECT_EQ(study.ObjectCount(), c.objects);
    }
    CQVCachedStudy study(*manager, {}, cachefmt::StudyFolderName("k1", 0));
    // The first StudyIdentifier wins, so a later line cannot move the map to another key. The
    // flags need the exact word TRUE: "true" leaves MultiPart false.
    ASSERT_TRUE(study.ReadText("StudyIdentifier first\r\nStudyIdentifier second\r\nMultiPart true\r\nLocal TRUE\r\n"));
    EXPECT_EQ(study.Key(), "first");
    EXPECT_FALSE(study.m_multiPart);
    EXPECT_TRUE(study.m_local);
}

// Both files are read line by line, so a line break inside a patient name or identifier would
// start a line of its own and be read back as a redirect or an object count. The XML summary has
// the same need for its markup characters.
TEST_F(CacheIndexTest, ServerTextsCannotForgeLines) {
    auto manager = NewManager();
    Store(*manager, kServer + "/9.9", "http://pacs.example/o/9", "x");
    SStudyDetails details;
    details.studyUid = "9.9\nREDIR evil";
    details.packedUrl = "http://pacs.example/p";
    details.patientName = "A\r\nCacheObjectCount 99";
    details.accessionNumber = "<A&B>";
    manager->RegisterStudy(kServer + "/9.9", details);
    ASSERT_TRUE(manager->SaveIndex());
    const std::string index = ReadText(temp.Root() + "CACHE7.MAP");
    EXPECT_EQ(index.find("\nREDIR"), std::string::npos);
    const std::string map = ReadText(temp.Root() + manager->StudyOf(kServer + "/9.9")->Folder() + "study.map");
    EXPECT_EQ(map.find("\r\nCacheObjectCount 99"), std::string::npos);
    const std::string xml = manager->WriteCacheInfo("http", nullptr, 80, {}, 1);
    EXPECT_NE(xml.find("<AccessionNumber>&lt;A&amp;B&gt;</AccessionNumber>"), std::string::npos) << xml;
}

TEST_F(CacheIndexTest, ObjectsAreFoundAgainByTheirUrl) {
    auto manager = NewManager();
    const std::string key = kServer + "/4.4";
    // Characters 10 apart feed the same accumulators: the digests collide.
    const std::string a = "http://x/abcdefghijklmnopqrstu", b = "http://x/kbcdefghijalmnopqrstu";
    // Guards the test itself: if the digests differed, the rest would pass without a collision
    // ever being handled.
    ASSERT_EQ(cachefmt::ObjectNameDigest(a), cachefmt::ObjectNameDigest(b));
    Store(*manager, key, a, "object a");
    Store(*manager, key, b, "object b");
    // A URL of 220 characters or more is kept as a digest and found too.
    const std::string longUrl = "http://pacs.example/cases/frame.jsp?f=" + std::string(300, 'z');
    Store(*manager, key, longUrl, "long");
    bool found = false;
    EXPECT_EQ(Fetch(*manager, key, a, found), "object a");
    EXPECT_TRUE(found);
    EXPECT_EQ(Fetch(*manager, key, b, found), "object b");
    EXPECT_TRUE(found);
    EXPECT_EQ(Fetch(*manager, key, longUrl, found), "long");
    EXPECT_TRUE(found);
    CRefPtr<CCacheObject> object;
    // The second URL with the same digest got the next number in its file name. Only the full URL
    // kept with the object tells the two apart.
    manager->OpenCacheObject(key, b, "DCM", object);
    EXPECT_NE(object->Name().find("_000001.DCM"), std::string::npos) << object->Name();
}

// A study of the index reads its descriptor when first used: a second start
// opens it without a download.
TEST_F(CacheIndexTest, ASecondStartFindsTheObjects) {
    const std::string key = kServer + "/5.5";
    {
        auto manager = NewManager();
        Store(*manager, key, "http://pacs.example/o/5", "kept bytes");
        ASSERT_TRUE(manager->SaveIndex());
    }
    auto manager = NewManager();
    ASSERT_TRUE(manager->ReloadIndex());
    bool found = false;
    EXPECT_EQ(Fetch(*manager, key, "http://pacs.example/o/5", found), "kept bytes");
    EXPECT_TRUE(found);
    // One object: 458 bytes on top of the 10 of "kept bytes".
    EXPECT_EQ(manager->UsedBytes(), int64_t(458 + 10));
    // A damaged object file is skipped and made anew.
    CRefPtr<CCacheObject> object;
    manager->OpenCacheObject(key, "http://pacs.example/o/5", "DCM", object);
    const std::string path = object->FilePath();
    // The reference and then the manager are released before the file is cut, so nothing still
    // holds the object while its file shrinks.
    object.Reset();
    manager.reset();
    // 100 bytes is less than even the 458 counted for an object beyond its data, so the file
    // cannot be whole.
    std::filesystem::resize_file(path, 100);
    manager = NewManager();
    ASSERT_TRUE(manager->ReloadIndex());
    EXPECT_EQ(Fetch(*manager, key, "http://pacs.example/o/5", found), "");
    EXPECT_FALSE(found);
}

// The steps build on each other: the redirect made in the first block is counted in the second and
// closed to a cycle in the third.
TEST_F(CacheIndexTest, RedirectsAndSummaries) {
    auto manager = NewManager();
    Store(*manager, kServer + "/1", "http://pacs.example/o/a", "a");
    Store(*manager, "http:pacs.example:8080/2", "http://pacs.example:8080/o/b", "b");
    manager->StudyOf(kServer + "/1")->m_studyUid = "1";
    manager->StudyOf("http:pacs.example:8080/2")->m_studyUid = "2";
    {
        SCOPED_TRACE("a new key redirected to a known study");
        ASSERT_TRUE(manager->SetRedirect(kServer + "/7", kServer + "/1"));
        // The new key takes over the target's identifier, and the target remembers who points to
        // it. A redirect to an unknown study is refused.
        EXPECT_EQ(manager->StudyOf(kServer + "/7")->m_studyUid, "1");
        EXPECT_EQ(manager->StudyOf(kServer + "/1")->RedirectedFrom(), kServer + "/7");
        EXPECT_EQ(manager->FindGroup(kServer + "/7", true), manager->StudyOf(kServer + "/1"));
        EXPECT_FALSE(manager->SetRedirect(kServer + "/8", kServer + "/nothing"));
    }
    {
        SCOPED_TRACE("the whole prefix: port 80 is not 8080");
        const std::string server = "pacs.example";
        const std::string text = manager->WriteCacheInfo("http", &server, 80, {}, 0);
        // Study 1 appears twice because its own key and the redirected key /7 both start with this
        // server's prefix. The study on port 8080 stays out, as the port is compared whole. The
        // last argument picks the form: 0 for lines, 1 for XML.
        EXPECT_EQ(text, "Version TQS001\r\nWorkstationID 10.0.0.7\r\nStudyCount 2\r\n"
                        "StudyUID 1\r\nStudyRate 80\r\nStudyUID 1\r\nStudyRate 80\r\n");
        // The identifier list is separated by semicolons. "9" matches no study and is passed over,
        // and studycount gives the studies written, not the identifiers asked for.
        const std::string filtered = manager->WriteCacheInfo("http", &server, 8080, "2;9", 1);
        EXPECT_EQ(filtered, "<CacheInfo version=\"TQS001\" workstationid=\"10.0.0.7\" studycount=\"1\">"
                            "<StudyInfo><StudyUID>2</StudyUID><StudyRate>80</StudyRate><AccessionNumber>"
                            "</AccessionNumber><PatientID></PatientID></StudyInfo></CacheInfo>");
        // Without a server the redirected study /7 is left out, so the count is 2 again but for
        // studies 1 and 2.
        const std::string all = manager->WriteCacheInfo("http", nullptr, 0, {}, 0);
        EXPECT_NE(all.find("StudyCount 2\r\n"), std::string::npos) << "studies with a redirect are left out";
    }
    {
        SCOPED_TRACE("a cycle of redirects ends nowhere");
        ASSERT_TRUE(manager->SetRedirect(kServer + "/1", kServer + "/7"));
        // Now /7 leads to /1 and /1 back to /7. The lookup must stop and give null; following the
        // links without a limit would never return.
        EXPECT_EQ(manager->FindGroup(kServer + "/7", true), nullptr);
    }
}

// SetUsage takes the cycle or generation, the usage and the usage value, in that order. Rank is
// more than a getter: it can turn a prefetched study into an opened one, so each block sets the
// usage again first.
TEST_F(CacheIndexTest, Ranks) {
    auto manager = NewManager();
    Store(*manager, kServer + "/r", "http://pacs.example/o/r", "r");
    CQVCachedStudy* study = manager->StudyOf(kServer + "/r");
    const uint32_t now = cachefmt::CacheMinutesNow();
    host.prefetchCycle = 10;
    {
        SCOPED_TRACE("prefetched, two cycles behind: opened, aged by its usage value");
        study->SetUsage(8, 2, 600);
        const uint32_t rank = study->Rank();
        EXPECT_EQ(study->GetUsage(), 1);
        // The new time tag lies 600 minutes back, the usage value. The tolerance of one covers a
        // minute that passes between taking now and the call.
        EXPECT_NEAR(double(study->TimeTag()), double(now - 600), 1.0);
        // Both terms compared as unsigned: a cycle past the use generation wraps.
        EXPECT_EQ(rank, std::max(600u, 5u * uint32_t(1 - 8)));
    }
    {
        SCOPED_TRACE("prefetched in the current cycle: its value");
        study->SetUsage(10, 2, 33);
        EXPECT_EQ(study->Rank(), 33u);
    }
    {
        SCOPED_TRACE("opened with the time tag 0xFFFFFFFF");
        study->SetUsage(1, 1, 0);
        study->SetTimeTag(0xFFFFFFFFu);
        // The tag lies beyond the present. A plain unsigned subtraction would make the age now + 1
        // and rank the study as very old, so the expected result is 0.
        EXPECT_EQ(study->Rank(), 0u);
    }
    {
        SCOPED_TRACE("bookmarked");
        study->SetUsage(1, 3, 0);
        EXPECT_EQ(study->Rank(), 0u);
    }
}

TEST_F(CacheIndexTest, RateCountsThumbnailsAndImages) {
    auto manager = NewManager();
    const std::string key = kServer + "/rate";
    Store(*manager, key, "http://pacs.example/t1", "tt", 2);
    Store(*manager, key, "http://pacs.example/t2", "tt", 2);
    {
        CRefPtr<CCacheObject> image;
        manager->OpenCacheObject(key, "http://pacs.example/i1", "DCM", image);
        ASSERT_TRUE(image->AllocateMapping(10, false));
        // Five of the ten allocated bytes make the image 50 percent valid, the 50 in the sums
        // below.
        image->Append("12345", 5);
        static_cast<CQVCacheObject*>(image.Get())->m_type = 3;
        CQVCachedStudy* study = manager->StudyOf(key);
        // 0.1 x 100 (thumbnails) + 0.8 x 50 x 1/2 (one image of two thumbnails)
        EXPECT_DOUBLE_EQ(study->ComputeRate(), 10.0 + 20.0);
        host.pixelClass = 128;  // not local: reads as 2
        host.levelCount = 3;
        // The thumbnail share stays at 10. The image share is now divided by 4 where it was 2,
        // giving 10 for a total of 20.
        EXPECT_DOUBLE_EQ(study->ComputeRate(), 10.0 + 0.8 * 50.0 / 4.0);
    }
}

// A writer ended at any step of an index write leaves the old or the new index whole.
TEST_F(CacheIndexTest, AnIndexWriteCutAtAnyStepLeavesOneWholeIndex) {
    auto manager = NewManager();
    Store(*manager, kServer + "/old", "http://pacs.example/o/old", "old");
    ASSERT_TRUE(manager->SaveIndex());
    const std::string before = ReadText(temp.Root() + "CACHE7.MAP");
    Store(*manager, kServer + "/new", "http://pacs.example/o/new", "new");
    const std::string after = manager->IndexText();
    // With equal texts the check in the loop could not tell an old index from a new one.
    ASSERT_NE(before, after);
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        // Being static, the variable can be read in the hook's lambda without a capture. The
        // static is set in a separate statement because its initialiser would run only in the
        // first pass.
        static int s_step;
        s_step = step;
        // The cut is played in a child process, which ends inside the write while this process
        // keeps its manager and reads the result. A child that gets past the replacement leaves
        // the new index for the later passes; both comparisons still hold then.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SetAtomicWriteStepHook([](int at) {
                // _exit ends the child at once, without destructors or exit handlers, much as a
                // killed program would stop. The child's copies of the manager and the fixture
                // therefore never touch the shared folder.
                if (at == s_step) _exit(0);
            });
            manager->SaveIndex();
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string now = ReadText(temp.Root() + "CACHE7.MAP");
        EXPECT_TRUE(now == before || now == after) << now;
        // By the last step the new index must already be in place; at the earlier ones either text
        // is accepted.
        if (step == 5) {
            EXPECT_EQ(now, after);
        }
    }
}

}  // namespace

namespace {

// A root with two cached studies, left by a manager that wrote its index.
void FillRoot(CQVCacheManager& manager, const std::string& key1, const std::string& key2) {
    // One reference serves both rounds and is reset after each, so no object is still open when
    // the index is saved.
    CRefPtr<CCacheObject> object;
    for (const auto& [key, url, data] : {std::tuple{key1, "http://pacs.example/o/1", "first study's object"},
                                          std::tuple{key2, "http://pacs.example/o/2", "second"}}) {
        ASSERT_FALSE(manager.OpenCacheObject(key, url, "DCM", object));
        ASSERT_TRUE(object->AllocateMapping(uint32_t(std::strlen(data)), false));
        ASSERT_EQ(object->Append(data, uint32_t(std::strlen(data))), std::strlen(data));
        object.Reset();
    }
    ASSERT_TRUE(manager.SaveIndex());
}

}  // namespace

// An index deleted by hand is made again from the study folders at the next
// start: the root stays the cache's, its studies and their bytes are counted,
// and their objects are found again.
TEST_F(CacheIndexTest, ADeletedIndexIsRebuiltFromTheStudyFolders) {
    const std::string key1 = kServer + "/7.1", key2 = kServer + "/7.2";
    int64_t used = 0;
    {
        auto manager = NewManager();
        FillRoot(*manager, key1, key2);
        used = manager->UsedBytes();
    }
    // Without this, a manager that counted nothing before and after would pass the comparison of
    // used bytes below.
    ASSERT_GT(used, 0);
    // Only the index goes; the study folders with their study.map descriptors stay and are the
    // source of the rebuild.
    ASSERT_TRUE(std::filesystem::remove(temp.Root() + "CACHE7.MAP"));
    auto manager = NewManager();
    EXPECT_FALSE(host.Reported(kMsgIndexNotWritten)) << "the cache's own folder was taken for another program's";
    EXPECT_TRUE(manager->ReloadIndex());
    EXPECT_EQ(manager->StudyCount(), 2u);
    EXPECT_EQ(manager->UsedBytes(), used);
    // The file is read without a SaveIndex in between, so the rebuild itself must have written it.
    const std::string index = ReadText(temp.Root() + "CACHE7.MAP");
    EXPECT_NE(index.find(key1 + "\n"), std::string::npos) << index;
    EXPECT_NE(index.find(key2 + "\n"), std::string::npos) << index;
    bool found = false;
    EXPECT_EQ(Fetch(*manager, key1, "http://pacs.example/o/1", found), "first study's object");
    EXPECT_TRUE(found);
    // A later start reads the rebuilt index as any other.
    manager.reset();
    manager = NewManager();
    EXPECT_TRUE(manager->ReloadIndex());
    EXPECT_EQ(manager->StudyCount(), 2u);
}

// A folder that never was the cache's (files of another program, no study
// folder, no lock file) is still refused when it holds no index.
TEST_F(CacheIndexTest, AFolderOfAnotherProgramWithoutAnIndexIsNotTaken) {
    std::filesystem::create_directories(temp.Root());
    std::ofstream(temp.Root() + "notes.txt") << "someone's";
    std::filesystem::create_directories(temp.Root() + "Q/Q/QQQQQQQQ_000000");  // a study's shape, no descriptor
    auto manager = NewManager();
    EXPECT_TRUE(host.Reported(kMsgIndexNotWritten));
    EXPECT_FALSE(manager->ReloadIndex());
    EXPECT_FALSE(std::filesystem::exists(temp.Root() + "CACHE7.MAP"));
    EXPECT_TRUE(std::filesystem::exists(temp.Root() + "notes.txt"));
}

// A study folder (or a folder on its way) replaced by a link or a file is
// never followed: at the study's first use the entry is removed with the
// reason named, the study starts anew in a real folder, and what the link
// pointed to is left alone.
TEST_F(CacheIndexTest, AStudyFolderReplacedByALinkOrAFileIsDroppedAndMadeAnew) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        int step;    // 0 the study's folder, 1 the folder above it
        bool link;   // else a file
        const char* reason;
    } cases[] = {
        {"study folder is a link", 0, true, "is a symbolic link, which the cache does not follow"},
        {"folder above is a link", 1, true, "is a symbolic link, which the cache does not follow"},
        {"study folder is a file", 0, false, "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the root and the recorded errors are cleared by hand. A
        // message left from the case before would otherwise count for this one.
        fs::remove_all(temp.path);
        fs::create_directories(temp.Root());
        host.errors.clear();
        const std::string key1 = kServer + "/8.1", key2 = kServer + "/8.2";
        std::string folder;
        {
            auto manager = NewManager();
            FillRoot(*manager, key1, key2);
            folder = manager->StudyOf(key1)->Folder();
        }
        const fs::path outside = temp.path / "outside";
        fs::create_directories(outside);
        // For step 0 this is the whole name without its closing slash, since a path ending in a
        // slash would lead through a link and not name it. For step 1 the first three characters
        // are the two upper levels.
        fs::path replaced = fs::path(temp.Root()) / folder.substr(0, c.step == 0 ? folder.size() - 1 : 3);
        // The real folder is moved and not deleted, so the link leads to a complete study.
        // Following it would find the object, and the Fetch below would show that.
        fs::rename(replaced, outside / "moved");
        if (c.link) fs::create_directory_symlink(outside / "moved", replaced);
        else std::ofstream(replaced) << "x";

        auto manager = NewManager();
        // A folder through a link does not even read as a record of the index.
        EXPECT_EQ(manager->ReloadIndex(), !c.link);
        // Starts as true so that the false expected below must come from Fetch.
        bool found = true;
        EXPECT_EQ(Fetch(*manager, key1, "http://pacs.example/o/1", found), "");
        EXPECT_FALSE(found) << "the study is downloaded again";
        bool named = false;
        for (const auto& [message, text] : host.errors)
            named = named || (message == kMsgStudyFolderReplaced && text.find(replaced.string() + " of a study " + c.reason) != std::string::npos);
        EXPECT_TRUE(named);
        // The new object lands in a real folder below the root, the old
        // folder's bytes are no longer counted, and the moved files stay.
        CRefPtr<CCacheObject> object;
        ASSERT_FALSE(manager->OpenCacheObject(key1, "http://pacs.example/o/1", "DCM", object));
        ASSERT_TRUE(object->AllocateMapping(4, false));
        EXPECT_EQ(object->Append("anew", 4), 4u);
        // symlink_status looks at the entry itself; status would follow a link and report a folder
        // in both cases.
        EXPECT_EQ(fs::symlink_status(replaced).type(), fs::file_type::directory);
        EXPECT_TRUE(fs::exists(outside / "moved"));
        object.Reset();
        EXPECT_EQ(Fetch(*manager, key1, "http://pacs.example/o/1", found), "anew");
        EXPECT_TRUE(found);
    }
}
