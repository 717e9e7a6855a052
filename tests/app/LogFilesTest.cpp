// The logs folder's upkeep: which files rotation deletes, which go to the
// archive and in what order, the body that carries them (read back by
// Python's email package), and the renaming after a good upload.

#include "app/shell/LogFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/MultipartBody.h"

namespace fs = std::filesystem;
using namespace logfiles;

namespace {

// 2026-03-15 12:00:00 local, the tests' "now".
const int64_t kNow = StampTime({2026, 3, 15, 12, 0, 0});
// Ticks are units of 100 nanoseconds, as the division by 10000000 in StampOf shows, so an hour is
// 36,000,000,000 of them, too many for a 32-bit int.
constexpr int64_t kHour = kTicksPerDay / 24;

// The civil date and time of a file time (days since 1601 through the
// days-to-civil rule of the proleptic Gregorian calendar).
SLogStamp StampOf(int64_t ticks) {
    const int64_t seconds = ticks / 10000000;
    // Tick 0 gives z = 584694, which is day 306 of era 4. The steps below turn that into year 1600
    // + 1, month 1, day 1, so 1601-01-01.
    int64_t z = seconds / 86400 - 134774 + 719468;  // days from 0000-03-01
    // An era is 400 years of 146097 days, after which the calendar repeats. Integer division
    // rounds toward zero, so this finds the era only while z is not negative, which holds for
    // every file time from 1601 on.
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    // The year within the era, 0 to 399. The leap days passed so far are taken out first, with the
    // century exceptions put back, so that dividing by 365 does not drift into the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years start in March here, which puts the leap day last and lets one linear formula give the
    // month. Day 306 gives (1530 + 2) / 153 = 10, which the next lines turn into January.
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a year that began in March, so they belong to the following civil
    // year.
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    const int64_t daySeconds = seconds % 86400;
    return {year, month, day, int(daySeconds / 3600), int(daySeconds / 60 % 60), int(daySeconds % 60)};
}

// A name dated `ticksAgo` before kNow: "<prefix><word>_YYYY_MM_DD_hh_mm_ss<suffix>".
std::string Dated(std::string_view prefix, std::string_view word, int64_t ticksAgo, std::string_view suffix) {
    // A negative ticksAgo gives a time after kNow. The offset must be a whole number of seconds,
    // because the stamp holds nothing finer and the check below would fail.
    const int64_t target = kNow - ticksAgo;
    const SLogStamp d = StampOf(target);
    char stamp[80];  // room for any int in each field
    std::snprintf(stamp, sizeof stamp, "_%04d_%02d_%02d_%02d_%02d_%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    std::string name(prefix);
    name += word;
    name += stamp;
    name += suffix;
    // Proves that StampOf undoes StampTime for this very name, so a slip in the date arithmetic
    // shows up here and not as a puzzling rotation result. EXPECT is used because ASSERT cannot
    // return from a function with a result.
    EXPECT_EQ(StampTime(d), target) << name;
    return name;
}

// Gives each test an empty folder of its own, so the exact lists the tests expect cannot be
// disturbed by files from elsewhere.
class LogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qvlogfilesXXXXXX";
        // mkdtemp writes the unique name into the array itself, so dir must be a writable array
        // and not a pointer to a literal. A failure here keeps the test body from running.
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
    }
    void TearDown() override {
        // The error_code form reports a failure without throwing, so cleaning up cannot turn a
        // finished test into an exception.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path Write(const std::string& name, const std::string& bytes = "line\n") {
        const fs::path path = folder / name;
        // The unnamed stream closes at the end of this statement, so the bytes are on file before
        // the path is returned. Binary mode keeps them exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Directory order is unspecified; the set sorts the names so that they can be compared with a
    // fixed list.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }
    // Keeps the order of the paths, because several tests check the order and not just the
    // members.
    static std::vector<std::string> FileNames(const std::vector<fs::path>& paths) {
        std::vector<std::string> names;
        for (const fs::path& p : paths) names.push_back(p.filename().string());
        return names;
    }
    fs::path folder;
};

}  // namespace

TEST_F(LogFolder, AFileWithoutAStampIsDatedByItsBirth) {
    // The name below carries a date, but not in the _YYYY_MM_DD_hh_mm_ss form, so its 2026-01-02
    // must be ignored. The two clock readings bracket the moment the file was made.
    const int64_t before = LocalNow();
    const fs::path path = Write("log-2026-01-02--3-04-05-1.txt");
    const int64_t after = LocalNow();
    const int64_t time = GetLogFileTime(path);
    // File systems keep times in their own grain: a second either side.
    EXPECT_GE(time, before - 10000000);
    EXPECT_LE(time, after + 10000000);
    // A proper stamp wins over the file's own birth time: this file is made now, yet dated 2020.
    EXPECT_EQ(GetLogFileTime(Write("word_2020_05_06_07_08_09.txt")), StampTime({2020, 5, 6, 7, 8, 9}));
    // Zero is the answer for a file that is not there.
    EXPECT_EQ(GetLogFileTime(folder / "gone.txt"), 0);
}

TEST_F(LogFolder, FamiliesMatchRegularFilesOnly) {
    Write("log-a.txt");
    Write("log-b.txt.sent");
    Write("log-.txt");
    Write("Log-c.txt");
    Write("log-d.txt.old");
    Write("crashinfo-e.txt");
    fs::create_directory(folder / "log-folder.txt");
    // The link's name fits the session log pattern, so only its being a link keeps it out. The
    // folder above is turned away in the same way for its type.
    fs::create_symlink("/etc/hostname", folder / "log-link.txt");
    // Of the seven files and folders named log-, two remain. The part after the dash may be empty,
    // case counts, and an ending after .txt puts a name outside this family. The unstamped files
    // come back in name order.
    EXPECT_EQ(FileNames([&] {
                  std::vector<fs::path> p;
                  for (const SLogFile& f : FindLogFiles(folder, kSessionLogs)) p.push_back(f.path);
                  return p;
              }()),
              (std::vector<std::string>{"log-.txt", "log-a.txt"}));
    EXPECT_EQ(FindLogFiles(folder, kSentSessionLogs).size(), 1u);
    EXPECT_EQ(FindLogFiles(folder, kCrashRecords).size(), 1u);
    EXPECT_TRUE(FindLogFiles(folder / "missing", kSessionLogs).empty());
}

// The limits are, in order, the days an unsent file may stay, the days a sent one may stay, and
// how many of each family are kept. Zero switches a limit off.
TEST_F(LogFolder, RotationDeletesByAgeAndCountEachFamilyApart) {
    struct SCase {
        const char* what;
        SLogLimits limits;
        std::vector<std::string> files;
        std::vector<std::string> deleted;
    };
    const std::string log1 = Dated("log-", "a", 1 * kHour, ".txt"), log2 = Dated("log-", "b", 2 * kHour, ".txt"),
                      log3 = Dated("log-", "c", 3 * kHour, ".txt"), log4 = Dated("log-", "d", 4 * kHour, ".txt"),
                      log5 = Dated("log-", "e", 5 * kHour, ".txt");
    const std::string old31 = Dated("log-", "old", 31 * kTicksPerDay, ".txt");
    // Eleven hours before noon is still the same date, so this file is 30 days old by elapsed days
    // and by calendar days alike, and a limit of 30 keeps it.
    const std::string edge30 = Dated("log-", "edge", 30 * kTicksPerDay + 11 * kHour, ".txt");
    const std::string sent4 = Dated("log-", "s", 4 * kTicksPerDay, ".txt.sent");
    const std::string sent3 = Dated("log-", "t", 3 * kTicksPerDay + 11 * kHour, ".txt.sent");
    const std::string future = Dated("log-", "f", -5 * kTicksPerDay, ".txt");
    // In the last case old31 goes by age, then a count of 1 keeps log1 as the newest and drops
    // log2. In the case before it, the future file takes the only place, so log1 goes.
    const SCase cases[] = {
        {"count 3 over five logs: the two oldest", {0, 0, 3}, {log1, log2, log3, log4, log5}, {log4, log5}},
        {"no limits: nothing", {0, 0, 0}, {log1, log2, log3, log4, log5}, {}},
        {"31 days old goes though few files", {30, 3, 25}, {log1, old31}, {old31}},
        {"30 days and hours stays", {30, 3, 25}, {log1, edge30}, {}},
        {"sent 4 days goes, 3 and hours stays", {30, 3, 25}, {sent4, sent3, log1}, {sent4}},
        {"age only, no count", {30, 0, 0}, {old31, log1, log2}, {old31}},
        {"a time after now is new", {0, 0, 1}, {future, log1}, {log1}},
        {"the age rule first, then the count", {30, 0, 1}, {old31, log2, log1}, {old31, log2}},
    };
    for (const SCase& c : cases) {
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
        for (const std::string& name : c.files) Write(name);
        std::vector<std::string> deleted = FileNames(SelectRotation(folder, c.limits, kNow));
        std::vector<std::string> expected = c.deleted;
        // Both lists are sorted because the order in which rotation names its files is not part of
        // this check.
        std::sort(deleted.begin(), deleted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(deleted, expected) << c.what;
    }
}

TEST_F(LogFolder, TwentyFiveUnsentAndTwentyFiveSentCrashRecordsAllStay) {
    for (int i = 0; i < 25; ++i) {
        // Ages run from 1 to 25 minutes, so no age limit applies and only the count of 25 could
        // delete something. Counted together, the 50 records would exceed it.
        Write(Dated("crashinfo-", "u" + std::to_string(i), int64_t(i + 1) * 60 * 10000000, ".txt"));
        Write(Dated("crashinfo-", "s" + std::to_string(i), int64_t(i + 1) * 60 * 10000000, ".txt.sent"));
    }
    Write(Dated("netDump-", "n", kHour, ".txt"));
    EXPECT_TRUE(SelectRotation(folder, {30, 3, 25}, kNow).empty());
    // One more unsent record: only the oldest unsent one goes.
    Write(Dated("crashinfo-", "u25", 11 * kHour, ".txt"));
    // The 26th unsent record is 11 hours old, older than all the others in its family. The sent
    // records and the net dump are unaffected by it.
    EXPECT_EQ(FileNames(SelectRotation(folder, {30, 3, 25}, kNow)),
              (std::vector<std::string>{Dated("crashinfo-", "u25", 11 * kHour, ".txt")}));
}

TEST_F(LogFolder, EqualTimesKeepNameOrderWhenCounted) {
    // With a count of 2, c is kept as the newest (7) and one place is left for three files of time
    // 5. The earliest in the list, a, takes it, so b and d go. The age limit of 0 is off.
    std::vector<SLogFile> files = {{"a", 5}, {"b", 5}, {"c", 7}, {"d", 5}};
    std::vector<fs::path> deleted;
    SelectExpiredLogFiles(files, 0, 2, 10, deleted);
    EXPECT_EQ(FileNames(deleted), (std::vector<std::string>{"b", "d"}));
}

TEST_F(LogFolder, DeletingSkipsWhatCannotGo) {
    const fs::path a = Write("log-a.txt");
    // The file is listed twice and can be deleted once, and one path never existed. The result
    // counts real deletions, so it is 1.
    EXPECT_EQ(DeleteFiles({a, folder / "log-gone.txt", a}), 1u);
    EXPECT_FALSE(fs::exists(a));
}

TEST_F(LogFolder, EachCrashRecordTakesTheTwoLogsBeforeIt) {
    struct SCase {
        const char* what;
        std::vector<std::string> files;
        bool netDumps;
        std::vector<std::string> upload;
    };
    // Names are built from whole hours before kNow, so a larger number means an older file.
    auto at = [](std::string_view prefix, std::string_view word, int hoursAgo, std::string_view suffix = ".txt") {
        return Dated(prefix, word, hoursAgo * kHour, suffix);
    };
    const std::string c1 = at("crashinfo-", "1", 5), c2 = at("crashinfo-", "2", 1), n1 = at("netDump-", "n", 3);
    const std::string l9 = at("log-", "9", 9), l8 = at("log-", "8", 8), l7 = at("log-", "7", 7),
                      l6 = at("log-", "6", 6), l5 = at("log-", "5", 5), l4 = at("log-", "4", 4),
                      l2 = at("log-", "2", 2);
    // A log with exactly the record's time counts as before it: c1 and l5 are both 5 hours old and
    // l5 is taken. A log may be listed under two records, as l6 is under c1 and n1.
    const SCase cases[] = {
        {"five earlier logs: the two latest, newest first", {c1, l9, l8, l7, l6, l5}, false, {c1, l5, l6}},
        {"a record before every log gets none", {at("crashinfo-", "0", 10), l9, l8}, false,
         {at("crashinfo-", "0", 10)}},
        {"two records, logs before each; net dumps off",
         {c1, c2, n1, l6, l5, l4, l2},
         false,
         {c1, l5, l6, c2, l2, l4}},
        {"net dumps follow the crash records", {c1, n1, l6, l4}, true, {c1, l6, n1, l4, l6}},
        {"nothing to send", {l9, l8}, true, {}},
        {"sent logs are not sent again", {c1, at("log-", "s", 6, ".txt.sent")}, false, {c1}},
    };
    for (const SCase& c : cases) {
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
        for (const std::string& name : c.files) Write(name);
        EXPECT_EQ(FileNames(SelectCrashUpload(folder, c.netDumps)), c.upload) << c.what;
    }
}

TEST_F(LogFolder, EqualTimesNeverDisplaceAKeptLog) {
    const std::string c = Dated("crashinfo-", "c", kHour, ".txt");
    const std::string a = Dated("log-", "a", 2 * kHour, ".txt"), b = Dated("log-", "b", 2 * kHour, ".txt"),
                      d = Dated("log-", "d", 2 * kHour, ".txt");
    for (const std::string& name : {c, a, b, d}) Write(name);
    // All three logs have the same time and only two places exist. The first two by name hold
    // them, and d, no newer, does not push one out.
    EXPECT_EQ(FileNames(SelectCrashUpload(folder, false)), (std::vector<std::string>{c, a, b}));
}

TEST_F(LogFolder, SessionLogUploadListsEveryUnsentLog) {
    Write("log-b.txt");
    Write("log-a.txt");
    Write("log-c.txt.sent");
    Write("crashinfo-a.txt");
    EXPECT_EQ(FileNames(SelectSessionLogUpload(folder)), (std::vector<std::string>{"log-a.txt", "log-b.txt"}));
}

TEST_F(LogFolder, BodyPartsAreNamedByCrashRecordAndReadBackWhole) {
    struct SFile {
        std::string name, bytes;
    };
    struct SCase {
        const char* what;
        std::vector<SFile> files;
        std::vector<std::string> parts;  // name, the file's name
    };
    // The length is given because a plain literal would end at the zero byte. The text also holds
    // a line break with two dashes, the start of a delimiter, and a byte that is not valid UTF-8.
    const std::string binary("a\0b\r\n--c\xff", 9);
    // Logs are numbered within the crash record before them, or in a three-digit series when no
    // record has come yet. A net dump is numbered like a log here. Files left out use up no
    // number, so log-2.txt becomes cLogFile_001 in the last case.
    const SCase cases[] = {
        {"two records with two logs each",
         {{"crashinfo-1.txt", "crash one"}, {"log-1.txt", "l1"}, {"log-2.txt", binary},
          {"crashinfo-2.txt", "crash two"}, {"log-3.txt", "l3"}, {"netDump-4.txt", "n4"}},
         {"cCrashInfo_01", "cLogFile_01_1", "cLogFile_01_2", "cCrashInfo_02", "cLogFile_02_1", "cLogFile_02_2"}},
        {"logs alone", {{"log-1.txt", "a"}, {"log-2.txt", "b"}, {"log-3.txt", "c"}},
         {"cLogFile_001", "cLogFile_002", "cLogFile_003"}},
        {"an empty or missing record counts nothing",
         {{"crashinfo-0.txt", ""}, {"log-0.txt", "x"}, {"crashinfo-1.txt", "one"}, {"log-1.txt", "y"}},
         {"cLogFile_001", "cCrashInfo_01", "cLogFile_01_1"}},
        {"a file holding the boundary is left out",
         {{"log-1.txt", std::string("x\r\n--") + kUploadBoundary}, {"log-2.txt", "fine"}},
         {"cLogFile_001"}},
    };
    for (const SCase& c : cases) {
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
        std::vector<fs::path> list;
        std::vector<std::string> kept;
        for (const SFile& f : c.files) {
            list.push_back(Write(f.name, f.bytes));
            // Repeats the rule for leaving files out, so that kept[i] lines up with c.parts[i].
            if (!f.bytes.empty() && f.bytes.find(kUploadBoundary) == std::string::npos) kept.push_back(f.name);
        }
        // Adds a path without a file to each case. It must leave no part and shift no number. Each
        // case has at least two files, so begin() + 1 is a valid position.
        list.insert(list.begin() + 1, folder / "log-missing.txt");
        const std::string body = BuildLogUploadBody(list);
        const fs::path bodyFile = folder / "body.bin";
        std::ofstream(bodyFile, std::ios::binary) << body;
        // The archive reads the body as a multipart form: so does Python's email package.
        const std::string script =
            "import sys,email.parser,email.policy\n"
            "raw=open(sys.argv[1],'rb').read()\n"
            "head=b'Content-Type: multipart/form-data; boundary=\"'+sys.argv[2].encode()+b'\"\\r\\n\\r\\n'\n"
            "m=email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head+raw)\n"
            "for p in m.iter_parts():\n"
            "  n=p.get_param('name',header='content-disposition')\n"
            "  f=p.get_filename()\n"
            "  b=p.get_payload(decode=True)\n"
            "  sys.stdout.write(n+'|'+f+'|'+b.hex()+'|'+p.get_content_type()+'\\n')\n";
        const fs::path scriptFile = folder / "parse.py";
        std::ofstream(scriptFile) << script;
        const std::string command =
            "python3 " + scriptFile.string() + " " + bodyFile.string() + " '" + kUploadBoundary + "'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        // pclose waits for Python to end and returns its status, so an exception in the script
        // stops the test here with whatever was printed.
        ASSERT_EQ(pclose(pipe), 0) << c.what << "\n" << out;
        fs::remove(bodyFile);
        fs::remove(scriptFile);
        std::string expected;
        // This has to stop the test, because the loop below uses i as an index into both lists.
        ASSERT_EQ(kept.size(), c.parts.size()) << c.what;
        for (size_t i = 0; i < kept.size(); ++i) {
            std::string bytes;
            for (const SFile& f : c.files)
                if (f.name == kept[i]) bytes = f.bytes;
            // The script prints contents as hex so that zero bytes and line breaks survive the
            // text pipe. The content "a" is expected as cLogFile_001|log-1.txt|61|text/plain.
            std::string hex;
            for (unsigned char ch : bytes) {
                char h[3];
                std::snprintf(h, sizeof h, "%02x", ch);
                hex += h;
            }
            expected += c.parts[i] + "|" + kept[i] + "|" + hex + "|text/plain\n";
        }
        EXPECT_EQ(out, expected) << c.what;
        EXPECT_TRUE(body.ends_with(std::string("\r\n--") + kUploadBoundary + "--\r\n")) << c.what;
    }
}

TEST_F(LogFolder, SentFilesAreRenamedOnceAndNeverOverASentOne) {
    const fs::path a = Write("log-a.txt", "new a");
    const fs::path b = Write("log-b.txt", "new b");
    Write("log-b.txt.sent", "old b");
    // The second a finds its file already renamed, and b finds its target name taken. Neither may
    // stop the rest of the list or overwrite anything.
    MarkFilesSent({a, a, b, folder / "log-gone.txt"});
    EXPECT_EQ(Names(), (std::set<std::string>{"log-a.txt.sent", "log-b.txt", "log-b.txt.sent"}));
    std::ifstream in(folder / "log-b.txt.sent");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "old b");
}
