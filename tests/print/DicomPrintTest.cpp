#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmpstat/dvpscf.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "print/DicomPrintBackEnd.h"
#include "print/DicomPrintJob.h"
#include "print/DicomPrintOptions.h"
#include "print/PrintLayout.h"
#include "settings/NotificationMessage.h"
#include "settings/TextHelpers.h"
#include "tests/common/RecordingNotifications.h"

namespace fs = std::filesystem;

namespace {

// A folder that lives as long as the object. A copy would remove the same folder when it dies, so
// there should be one object for each folder, and code that uses the path has to finish within its
// scope.
struct STempFolder {
    STempFolder() {
        char name[] = "/tmp/qvprint-dicom-XXXXXX";
        // A failed mkdtemp leaves the path empty, and the destructor then removes nothing.
        path = mkdtemp(name) != nullptr ? name : "";
    }
    ~STempFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string path;
};

// Replaces an existing file, which lets a loop reuse one name. The stream closes on return, so the
// text is complete on disk before the code under test reads it.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Splits a field list by taking one field after the other off the front of the view; the caller's
// text stays as it is. It stops at the first field that does not read, so a damaged list shows as
// missing entries in the comparison.
std::vector<std::string> DecodeFields(std::string_view list) {
    std::vector<std::string> fields;
    std::string field;
    while (!list.empty() && ReadTextField(list, field)) fields.push_back(field);
    return fields;
}

// The inverse of DecodeFields, for tests that need a list as the job would hand it on.
std::string Fields(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& f : fields) WriteTextField(out, f);
    return out;
}

}  // namespace

// Constructing the object is enough to create the four folders, since nothing else here does. The
// spooler's log file has no name until one is set.
TEST(DicomPrintBackEnd, TheFoldersLieUnderDicomprintWithOrWithoutATrailingSlash) {
    STempFolder temp;
    const DicomPrintFolders plain(temp.path), slashed(temp.path + "/");
    for (const DicomPrintFolders* f : {&plain, &slashed}) {
        EXPECT_EQ(f->GetSpoolFolder(), temp.path + "/dicomprint/spool");
        EXPECT_EQ(f->GetLogFolder(), temp.path + "/dicomprint/log");
        EXPECT_EQ(f->GetDatabaseFolder(), temp.path + "/dicomprint/database");
        EXPECT_EQ(f->GetLutFolder(), temp.path + "/dicomprint/lut");
        EXPECT_TRUE(f->SpoolerLogFile().empty());
        for (const std::string& folder : {f->GetSpoolFolder(), f->GetLogFolder(), f->GetDatabaseFolder(), f->GetLutFolder()})
            EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
}

// DCMTK itself reads the job's copy: the archive's own folders are replaced
// and the missing sections added.
TEST(DicomPrintBackEnd, TheJobsConfigurationCarriesTheFolderSetAsDcmtkReadsIt) {
    STempFolder temp;
    const DicomPrintFolders folders(temp.path);
    // Each case holds exactly one printer, on which the count of targets below relies.
    const std::string cases[] = {
        // folders of the archive's own
        "[[GENERAL]]\n[PRINT]\nDirectory = /etc\nLogDirectory=/etc\nSleep = 3\n[DATABASE]\nDirectory=/\n"
        "[LUT]\nDirectory = /var\n[[COMMUNICATION]]\n[P1]\nType = PRINTER\nHostname = h\nPort = 104\n",
        // no section for the folders
        "[[GENERAL]]\n[NETWORK]\nAETitle = ME\n[[COMMUNICATION]]\n[P1]\nType = PRINTER\n",
        // no GENERAL at all
        "[[COMMUNICATION]]\n[P1]\nType = PRINTER\n",
        // a line DCMTK would take the sections after it into
        "[[COMMUNICATION]]\n[P1]\nType = PRINTER\nno equals sign\n[[GENERAL]]\n[LUT]\nDirectory = /var\n"};
    for (const std::string& text : cases) {
        const std::string source = temp.path + "/source.cfg";
        WriteFile(source, text);
        const std::string job = WriteJobConfiguration(source, folders);
        // An empty result is the sign of failure, and the path is needed for DCMTK to open the
        // file.
        ASSERT_FALSE(job.empty());
        DVConfiguration config(job.c_str());
        EXPECT_EQ(std::string(config.getSpoolFolder()), folders.GetSpoolFolder()) << text;
        EXPECT_EQ(std::string(config.getDatabaseFolder()), folders.GetDatabaseFolder()) << text;
        EXPECT_EQ(std::string(config.getLUTFolder()), folders.GetLutFolder()) << text;
        // The log folder is looked up in the rewritten text itself and not through
        // DVConfiguration, as the other three are.
        EXPECT_EQ(ConfigurationValue(ApplyFoldersToConfiguration(text, folders), "GENERAL", "PRINT", "LOGDIRECTORY"),
                  folders.GetLogFolder());
        EXPECT_EQ(config.getNumberOfTargets(DVPSE_printRemote), 1u) << "the printer stays";
    }
    // Rewriting touches only the folders: the Sleep = 3 of the first case, in the same section as
    // two replaced folders, is still there.
    EXPECT_EQ(SpoolerSleepValue(ApplyFoldersToConfiguration(cases[0], folders), false), 3u) << "other values stay";
}

// The limit is held between 1 and 100, whatever is asked for: 0 keeps one file and 500 keeps 100
// of 101. At exactly the limit, 25 of 25, nothing goes; one more file costs the oldest.
TEST(DicomPrintBackEnd, LogTrimmingKeepsTheNewestWithinTheLimitAndNeverTheSpoolersLog) {
    struct SCase {
        int files, limit, kept;
    };
    for (const SCase& c : {SCase{3, 0, 1}, SCase{101, 500, 100}, SCase{25, 25, 25}, SCase{26, 25, 25}}) {
        STempFolder temp;
        DicomPrintFolders folders(temp.path);
        // Numbers from 1000 up have four digits throughout, so the order of the names is the order
        // of writing. log1000 is the oldest, and the newest is 1000 + files - 1.
        for (int i = 0; i < c.files; ++i) WriteFile(folders.GetLogFolder() + "/log" + std::to_string(1000 + i), "x");
        TrimDicomPrintLogs(folders, c.limit);
        int left = 0;
        // The comparison with true or false adds 1 or 0, so only regular files are counted.
        for (const auto& entry : fs::directory_iterator(folders.GetLogFolder())) left += entry.is_regular_file();
        EXPECT_EQ(left, c.kept) << c.files << " files, limit " << c.limit;
        // The newest stay.
        EXPECT_TRUE(fs::exists(folders.GetLogFolder() + "/log" + std::to_string(1000 + c.files - 1)));
        if (c.kept < c.files) {
            EXPECT_FALSE(fs::exists(folders.GetLogFolder() + "/log1000"));
        }
    }
    {
        // The spooler's log of this job is the oldest: the next oldest goes.
        STempFolder temp;
        DicomPrintFolders folders(temp.path);
        for (int i = 0; i < 26; ++i) WriteFile(folders.GetLogFolder() + "/log" + std::to_string(1000 + i), "x");
        folders.SetSpoolerLogFile(folders.GetLogFolder() + "/log1000");
        // 26 files against a limit of 25 means one must go. log1000 would be next but belongs to
        // the running job, so log1001 goes in its place, and the answer is the number of files
        // removed.
        EXPECT_EQ(TrimDicomPrintLogs(folders, 25), 1);
        EXPECT_TRUE(fs::exists(folders.GetLogFolder() + "/log1000"));
        EXPECT_FALSE(fs::exists(folders.GetLogFolder() + "/log1001"));
    }
    {
        // A spooler log that is not there: still only the oldest beyond the limit.
        STempFolder temp;
        DicomPrintFolders folders(temp.path);
        for (int i = 0; i < 27; ++i) WriteFile(folders.GetLogFolder() + "/log" + std::to_string(1000 + i), "x");
        folders.SetSpoolerLogFile(folders.GetLogFolder() + "/gone.log");
        // The missing file must not take up a place among those kept: 27 - 25 = 2 go, log1000 and
        // log1001, and log1002 is the oldest left.
        EXPECT_EQ(TrimDicomPrintLogs(folders, 25), 2);
        EXPECT_TRUE(fs::exists(folders.GetLogFolder() + "/log1002"));
    }
}

TEST(DicomPrintBackEnd, TheFieldListGivesOneEntryAFieldAndAnEmptyFieldFails) {
    ArgumentVector args;
    ASSERT_TRUE(args.FromFieldList(Fields({"--spool", "--config", "/a b/c.cfg"})));
    // The program name is put in front as entry 0 although the list does not hold it, as in an
    // argv. The path with a blank stays one entry.
    EXPECT_EQ(args.Entries(), (std::vector<std::string>{"dcmprtsv", "--spool", "--config", "/a b/c.cfg"}));
    // The list fails as a whole: the four entries from the call before are gone and none of the
    // readable fields is kept.
    EXPECT_FALSE(args.FromFieldList(Fields({"--spool", "", "--config"})));
    EXPECT_EQ(args.Count(), 0);
    EXPECT_FALSE(args.FromFieldList("6 --spo"));  // shorter than its length
    EXPECT_FALSE(args.Allocate(0));
    ASSERT_TRUE(args.Allocate(3));
    EXPECT_EQ(args.Count(), 3);
}

TEST(DicomPrintBackEnd, TheSpoolersSleepValue) {
    struct SCase {
        const char* config;
        bool noWait;
        unsigned sleep;
    };
    // A missing, zero or negative Sleep gives 1, so the spooler still pauses between looks. Only
    // noWait gives 0, and it wins over a configured 7.
    for (const SCase& c : {SCase{"[[GENERAL]]\n[PRINT]\n", false, 1}, SCase{"[[GENERAL]]\n[PRINT]\nSleep = 0\n", false, 1},
                           SCase{"[[GENERAL]]\n[PRINT]\nSleep = 7\n", false, 7},
                           SCase{"[[GENERAL]]\n[PRINT]\nSleep = 7\n", true, 0},
                           SCase{"[[GENERAL]]\n[PRINT]\nSleep = -2\n", false, 1}})
        EXPECT_EQ(SpoolerSleepValue(c.config, c.noWait), c.sleep) << c.config;
}

// A printer id holding quotes, blanks and "--" stays one entry of the
// spooler's vector; the argument text is only what the log shows.
TEST(DicomPrintBackEnd, APrinterIdWithQuotesAndBlanksStaysOneEntryOfTheSpoolersVector) {
    // The id imitates further options, to show that an entry is never split or read again as
    // command text.
    const std::string printer = "P\" --config /etc/evil.cfg --x \"";
    const std::string config = "[[GENERAL]]\n[PRINT]\nDetailedLog = true\n";
    // DetailedLog = true is what adds --verbose and --dump. The sleep of 1 follows from a
    // configuration without Sleep and noWait being false.
    const ArgumentVector args = SpoolerArgumentVector("1234", printer, "/my folder/dpr.cfg", config, false);
    EXPECT_EQ(args.Entries(), (std::vector<std::string>{"dcmprtsv", "--verbose", "--dump", "--spool", "1234",
                                                        "--printer", printer, "--config", "/my folder/dpr.cfg",
                                                        "--sleep", "1"}));
    SDicomSpoolerOptions options;
    std::string error;
    // Reading the vector back shows that the --config inside the printer id did not replace the
    // real configuration path.
    ASSERT_TRUE(ParseDicomSpoolerOptions(args, options, error)) << error;
    EXPECT_EQ(options.printer, printer);
    EXPECT_EQ(options.config, "/my folder/dpr.cfg");
    EXPECT_TRUE(options.verbose);
    std::string text;
    ASSERT_TRUE(BuildSpoolerArguments(text, "1234", "P1", "/c.cfg", config, true));
    // The configuration path is quoted even without a blank in it, and noWait turns the sleep into
    // 0.
    EXPECT_EQ(text, "--verbose --dump --spool 1234 --printer P1 --config \"/c.cfg\" --sleep 0");
    // Job id, printer and configuration are each required; an empty one gives false.
    EXPECT_FALSE(BuildSpoolerArguments(text, "", "P1", "/c.cfg", config, true));
    EXPECT_FALSE(BuildSpoolerArguments(text, "1", "", "/c.cfg", config, true));
    EXPECT_FALSE(BuildSpoolerArguments(text, "1", "P1", "", config, true));
}

// Each case fills a fresh layout, so attributes it does not name must give no option. The result
// is compared field by field, and the order counts.
TEST(DicomPrintOptions, TheLayoutsOptionsInOrder) {
    struct SCase {
        int orientation;
        std::vector<std::pair<int, std::string>> texts;
        std::vector<std::pair<int, int>> numbers;
        std::vector<std::string> fields;
    };
    // Orientation 0 is portrait, 1 landscape, and 2 gives neither option. A missing column count
    // becomes 1, as ",4" shows. Texts lose their outer blanks, and a text of blanks only is left
    // out together with its option name. For attribute 34 only 1 means trim and other values mean
    // no trim; for 35 an unknown value such as 7 falls back to the default request. A flag set to
    // 0, like 38, writes nothing.
    const SCase cases[] = {
        {0, {{16, "2"}}, {}, {"--portrait", "--layout", "1", "1"}},
        {0, {{16, "2,3"}}, {}, {"--portrait", "--layout", "2", "3"}},
        // The text is the grid as the film lies: landscape keeps its order.
        {1, {{16, "3,2"}}, {}, {"--landscape", "--layout", "3", "2"}},
        {0, {{16, ",4"}}, {}, {"--portrait", "--layout", "1", "4"}},
        // No orientation: no film order, so no "--layout" to swallow the next options.
        {2, {{16, "2,3"}, {22, "14INX17IN"}}, {}, {"--filmsize", "14INX17IN"}},
        {0, {{15, " FILMS "}, {19, "  "}, {22, "14INX17IN"}}, {}, {"--portrait", "--printer", "FILMS", "--filmsize", "14INX17IN"}},
        {0, {}, {{34, 1}}, {"--portrait", "--trim"}},
        {0, {}, {{34, 2}}, {"--portrait", "--no-trim"}},
        {0, {}, {{34, 0}}, {"--portrait", "--no-trim"}},
        {0, {}, {{35, 7}}, {"--portrait", "--default-request"}},
        {0, {}, {{35, 0}}, {"--portrait", "--default-request"}},
        {0, {}, {{35, 2}}, {"--portrait", "--request-crop"}},
        {0, {}, {{40, 2}}, {"--portrait", "--copies", "2"}},
        {0, {}, {{38, 0}, {41, 1}}, {"--portrait", "--print-date"}},
        {0, {}, {{36, 2500}, {37, 12}}, {"--portrait", "--illumination", "2500", "--reflection", "12"}},
    };
    for (const SCase& c : cases) {
        CDICOMPrintLayout layout;
        layout.orientation = c.orientation;
        for (const auto& [id, text] : c.texts) layout.SetTextAttribute(id, text);
        for (const auto& [id, value] : c.numbers) layout.SetNumberAttribute(id, value);
        EXPECT_EQ(DecodeFields(BuildDicomPrintOptions(layout)), c.fields);
    }
    // The known ids run up to 43, here checked with one on either side: 14 and 44 have no option
    // and give an empty text.
    EXPECT_EQ(GetDicomPrintOption(15), "--printer");
    EXPECT_EQ(GetDicomPrintOption(43), "--print-lighting");
    EXPECT_EQ(GetDicomPrintOption(14), "");
    EXPECT_EQ(GetDicomPrintOption(44), "");
}

// The options read back give what the layout asked for, values that look
// like options included.
TEST(DicomPrintOptions, TheFilmJobReadsBackWhatTheLayoutAsked) {
    CDICOMPrintLayout layout;
    layout.orientation = 1;
    layout.SetTextAttribute(15, "FILMS");
    layout.SetTextAttribute(16, "2,3");
    // This value is spelled like an option that also occurs in the list. It has to end up as the
    // owner, while the real --copies from attribute 40 still gives 2.
    layout.SetTextAttribute(19, "--copies");
    layout.SetTextAttribute(22, "14INX17IN");
    layout.SetTextAttribute(31, "BILINEAR");
    layout.SetNumberAttribute(34, 1);
    layout.SetNumberAttribute(35, 1);
    layout.SetNumberAttribute(40, 2);
    layout.SetNumberAttribute(43, 1);
    std::string list;
    WriteTextField(list, "--spool");
    WriteTextField(list, "--config");
    WriteTextField(list, "/x y/dpr.cfg");
    // Two field lists can simply be joined, because each field carries its own length and needs no
    // separator from the next.
    list += BuildDicomPrintOptions(layout);
    ArgumentVector args;
    ASSERT_TRUE(args.FromFieldList(list));
    // Filled by the parser; what the list does not mention keeps its default, as printDate shows
    // below.
    SDicomFilmOptions o;
    std::string error;
    ASSERT_TRUE(ParseDicomFilmOptions(args, o, error)) << error;
    EXPECT_TRUE(o.spool);
    EXPECT_EQ(o.config, "/x y/dpr.cfg");
    EXPECT_EQ(o.printer, "FILMS");
    EXPECT_EQ(o.orientation, 1);
    EXPECT_EQ(o.layoutColumns, 2);
    EXPECT_EQ(o.layoutRows, 3);
    EXPECT_EQ(o.owner, "--copies");
    EXPECT_EQ(o.filmSize, "14INX17IN");
    EXPECT_EQ(o.imageMagnification, "BILINEAR");
    EXPECT_EQ(o.trim, 1);
    EXPECT_EQ(o.decimateCrop, 1);
    EXPECT_EQ(o.copies, 2);
    EXPECT_TRUE(o.printLighting);
    EXPECT_FALSE(o.printDate);
    // A value that does not read is refused, not taken as something else.
    ArgumentVector bad;
    // The list itself is well formed, so splitting succeeds and only the parser can refuse the
    // value.
    ASSERT_TRUE(bad.FromFieldList(Fields({"--copies", "many"})));
    EXPECT_FALSE(ParseDicomFilmOptions(bad, o, error));
    // DCMTK's own command line takes an argument starting with @ as a file of further arguments.
    // Here such an entry is refused and no file is read in its place.
    ASSERT_TRUE(bad.FromFieldList(Fields({"@/etc/passwd"})));
    EXPECT_FALSE(ParseDicomFilmOptions(bad, o, error)) << "no command files";
}

TEST(DicomPrintJob, TheFilmGridTheImageBoxAndTheFilms) {
    struct SGrid {
        const char* text;
        int columns, rows;
    };
    // Whatever does not read as a positive number counts as 1, so a grid has at least one place
    // and the division into films cannot divide by zero.
    for (const SGrid& g : {SGrid{"3,4", 3, 4}, SGrid{"0,4", 1, 4}, SGrid{"1,1", 1, 1}, SGrid{"x", 1, 1}, SGrid{"", 1, 1},
                           SGrid{"2", 2, 1}}) {
        int columns = 0, rows = 0;
        FilmGrid(g.text, columns, rows);
        EXPECT_EQ(columns, g.columns) << g.text;
        EXPECT_EQ(rows, g.rows) << g.text;
    }
    // 30 figures at 3 × 4 fill two films of 12 and leave 6. No figures give no films, not an empty
    // one.
    EXPECT_EQ(FilmSizes(30, 3, 4), (std::vector<int>{12, 12, 6}));
    EXPECT_EQ(FilmSizes(7, 2, 2), (std::vector<int>{4, 3}));
    EXPECT_TRUE(FilmSizes(0, 2, 2).empty());
    // 14INX17IN at 2 × 3: the box is (14/2) wide over (17/3) high in
    // portrait; at 3 × 2 on the film lying, (17/3) wide over (14/2) high.
    EXPECT_NEAR(ImageBoxAspect(true, 17.0 / 14, 2, 3, 0), (14.0 / 2) / (17.0 / 3), 1e-9);
    EXPECT_NEAR(ImageBoxAspect(true, 17.0 / 14, 3, 2, 1), (17.0 / 3) / (14.0 / 2), 1e-9);
    // 0 stands for an unknown aspect; FilmImageSize then leaves the image's proportions alone.
    EXPECT_EQ(ImageBoxAspect(false, 17.0 / 14, 2, 3, 0), 0);
    EXPECT_EQ(ImageBoxAspect(true, 0, 2, 3, 0), 0);
    // The 64 × 48 image is narrower than the box, so it is widened to 72 × 48. Bringing the short
    // side to 512 makes that 768 × 512.
    const SIZE wide = FilmImageSize(64, 48, 1.5, 512);
    EXPECT_EQ(wide.cx, 768);
    EXPECT_EQ(wide.cy, 512);
    // Here the box is the narrower one: 64 × 48 grows to 64 × 128, and with a short side of 512 to
    // 512 × 1024.
    const SIZE tall = FilmImageSize(64, 48, 0.5, 512);
    EXPECT_EQ(tall.cx, 512);
    EXPECT_EQ(tall.cy, 1024);
    // With neither an aspect nor a minimum the image keeps its own size.
    const SIZE own = FilmImageSize(64, 48, 0, 0);
    EXPECT_EQ(own.cx, 64);
    EXPECT_EQ(own.cy, 48);
}

// A clock a second ahead at every look: no update is held back.
uint64_t SecondsClock() {
    // The count runs on through the whole process, so time does not jump back between the cases.
    static uint64_t now = 0;
    return now += 1000;
}

// The job with a stand-in for the print client: which figures go on which
// film, the progress notification in films, and the answer after a failure.
TEST(DicomPrintJob, AFailedFilmStopsTheJobAndTheJobAnswersFalseWithOneMessage) {
    SRecordingNotifications notifications;
    // The queue is a local object of this test, so the pointer has to be cleared before the test
    // ends.
    SetNotificationQueue(&notifications);
    CNotificationMessage::SetClock(&SecondsClock);
    STempFolder temp;
    const std::string config = temp.path + "/dpr.cfg";
    WriteFile(config, "[[COMMUNICATION]]\n");
    struct SCase {
        int figures, failAt;  // failAt: film number that fails, 0 none
        bool result;
        int filmsTried;
        bool reportedByClient;
        int messages;
    };
    // At 3 × 4 the 30 figures make three films. A failure at film 2 leaves film 3 untried, and one
    // message results whether the job or the client gives it. A job without figures succeeds
    // without a film.
    for (const SCase& c : {SCase{30, 0, true, 3, false, 0}, SCase{30, 2, false, 2, false, 1},
                           SCase{30, 2, false, 2, true, 1}, SCase{0, 0, true, 0, false, 0}}) {
        SDicomPrintRequest request;
        request.configPath = config;
        request.displayFormat = "3,4";
        request.baseFolder = temp.path;
        std::vector<CFigureData*> figures;
        for (int i = 0; i < c.figures; ++i) figures.push_back(reinterpret_cast<CFigureData*>(static_cast<uintptr_t>(0x1000 + 16 * i)));
        request.figures = figures;
        SDicomPrintJobHost host;
        std::vector<int> sizes;
        int messages = 0;
        host.client.message = [&](const std::string& text, const std::string&, unsigned) {
            // The job's own message comes once the progress has closed and
            // the frames are back.
            if (text != "told") {
                // True and then false means that the frames were blocked and released again. The
                // client's own "told" is exempt, because it comes in the middle of a film, while
                // the progress is still open.
                EXPECT_EQ(notifications.inertChanges, (std::vector<bool>{true, false}));
            }
            ++messages;
        };
        // The recorder serves all cases, so what the previous one left has to go first.
        notifications.records.clear();
        notifications.inertChanges.clear();
        size_t next = 0;
        bool inOrder = true;
        host.filmJob = [&](const SDicomFilmJobInputs& in, SDicomPrintClientHost& client) {
            sizes.push_back(static_cast<int>(in.figures.size()));
            // `next` runs on across the films, so this covers the order within a film as well as
            // from one film to the next.
            for (CFigureData* f : in.figures) inOrder = inOrder && f == figures[next++];
            // The size was pushed just above, so a count of one means that this is the first call.
            EXPECT_EQ(in.firstFilm, sizes.size() == 1);
            if (static_cast<int>(sizes.size()) == c.failAt) {
                if (c.reportedByClient) {
                    client.message("told", "", 0);
                    // Tells the job that the user already knows; without it the job would add its
                    // own message and the count would be two.
                    client.errorReported = true;
                }
                // Zero is a failed film; the 1 below lets the job go on.
                return 0;
            }
            return 1;
        };
        EXPECT_EQ(PrintDicomFilms(request, host), c.result);
        EXPECT_EQ(static_cast<int>(sizes.size()), c.filmsTried);
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(messages, c.messages);
        // The notification: its texts, films sent of films in the job before
        // each film, and "Done" at 100 once the job ends.
        std::vector<int> progress;
        for (const SNotificationMsgData& record : notifications.records) progress.push_back(record.progress);
        ASSERT_GE(notifications.records.size(), 2u);
        EXPECT_EQ(notifications.records.front().title, "DICOM Printing");
        EXPECT_EQ(notifications.records.front().text, "Printing in progress...");
        EXPECT_EQ(notifications.records.back().text, "Done");
        EXPECT_TRUE(notifications.records.back().closeFlag);
        EXPECT_EQ(notifications.inertChanges, (std::vector<bool>{true, false}));
        if (c.figures == 30 && c.failAt == 0) {
            EXPECT_EQ(sizes, (std::vector<int>{12, 12, 6}));
            // The first 0 is the notification as it opens. Then come the films already sent, out
            // of three, before each film: 0, 1/3 = 33 and 2/3 = 66, rounded down. The 100 comes
            // with "Done".
            EXPECT_EQ(progress, (std::vector<int>{0, 0, 33, 66, 100}));
        }
        if (c.figures == 30 && c.failAt == 2) {
            // The failure at film 2 cuts out the 66, yet the notification still closes with "Done"
            // at 100. Success shows in the job's answer, not in the progress.
            EXPECT_EQ(progress, (std::vector<int>{0, 0, 33, 100}));
        }
    }
    CNotificationMessage::SetClock(nullptr);
    SetNotificationQueue(nullptr);
    SDicomPrintRequest noConfiguration;
    SDicomPrintJobHost host;
    int films = 0;
    host.filmJob = [&](const SDicomFilmJobInputs&, SDicomPrintClientHost&) { return ++films; };
    EXPECT_FALSE(PrintDicomFilms(noConfiguration, host));
    EXPECT_EQ(films, 0);
}
