// The DICOM print configuration: the holder's file, which belongs to it alone,
// and the read of the archive's text.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "server/DicomPrintConfig.h"
#include "tests/server/FixtureSessionTest.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a match with a non-empty text also
// proves that the file exists.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DicomPrintConfigHolder, EachTextHasAFileOfItsOwnThatGoesWithTheHolder) {
    CTempFolder temp;
    const fs::path folder = temp.path / "dicomprint";
    fs::path first, second;
    {
        CRefPtr<CQVDprCfg> a(new CQVDprCfg("pacs", 80, folder));
        EXPECT_TRUE(a->File().empty()) << "nothing is written before a text came";
        // The explicit lengths carry the NUL into the string: 18 bytes up to and including the
        // line end, then 5 for the NUL and "tail", 23 in all. Without them the literal would end
        // at its NUL and the cut would go untested.
        const std::string text = std::string("[printer]\nname=\xCE\xB1\n", 18) + std::string("\0tail", 5);
        ASSERT_TRUE(a->SetConfig(&text));
        first = a->File();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first.parent_path(), folder);
        EXPECT_EQ(Read(first), "[printer]\nname=\xCE\xB1\n") << "the bytes up to a NUL";
        // The mask leaves the owner's bits out; the check demands that group and others have no
        // access at all.
        EXPECT_EQ(fs::status(first).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
        {
            // Another server's holder, made while this one lives.
            CRefPtr<CQVDprCfg> b(new CQVDprCfg("other", 8080, folder));
            const std::string empty;
            ASSERT_TRUE(b->SetConfig(&empty));
            // Kept outside the block so that the path can still be looked up after the holder is
            // gone.
            second = b->File();
            EXPECT_NE(second, first);
            EXPECT_TRUE(fs::exists(second)) << "an empty text still writes an empty file";
            EXPECT_EQ(fs::file_size(second), 0u);
        }
        EXPECT_FALSE(fs::exists(second));
        EXPECT_EQ(Read(first), "[printer]\nname=\xCE\xB1\n") << "the other holder left this file alone";
        // A new text replaces the holder's file; none clears it.
        const std::string next = "[printer]\nname=B\n";
        ASSERT_TRUE(a->SetConfig(&next));
        // The new text went to a file under a new name, so a path taken from File() is stale after
        // the next SetConfig and has to be fetched again.
        EXPECT_FALSE(fs::exists(first));
        first = a->File();
        EXPECT_EQ(Read(first), next);
        // Null differs from the empty text above: it succeeds too, but leaves the holder with no
        // file and an empty path.
        EXPECT_TRUE(a->SetConfig(nullptr));
        EXPECT_FALSE(fs::exists(first));
        EXPECT_TRUE(a->File().empty());
        // Gives the holder a file again; after the null text there would be nothing left for its
        // release to delete.
        ASSERT_TRUE(a->SetConfig(&next));
        first = a->File();
    }
    EXPECT_FALSE(fs::exists(first)) << "the last release deletes the file";
}

TEST(DicomPrintConfigHolder, AFolderThatCannotBeMadeFallsBackToTheTemporaryFolder) {
    CTempFolder temp;
    const fs::path blocker = temp.path / "file";
    // The temporary stream closes at the end of the statement. A plain file in the parent's place
    // makes creating the folder fail whatever rights the user has.
    std::ofstream(blocker) << "x";
    CRefPtr<CQVDprCfg> config(new CQVDprCfg("pacs", 80, blocker / "dicomprint"));
    const std::string text = "[printer]\n";
    ASSERT_TRUE(config->SetConfig(&text));
    EXPECT_NE(config->File().parent_path(), blocker / "dicomprint");
    EXPECT_EQ(Read(config->File()), text);
    EXPECT_EQ(config->Text(), text);
}

class CPrintConfigSinkDouble final : public IDicomPrintConfigSink {
public:
    void DicomPrintConfigArrived(CRefPtr<CQVDprCfg> arrived) override {
        {
            // The lock ends before the signal, so a woken test can take the mutex at once, and a
            // counted outcome means that config is already set.
            std::lock_guard lock(mutex);
            config = arrived;
        }
        outcomes.Add();
    }
    std::mutex mutex;
    CRefPtr<CQVDprCfg> config;
    CSignalCount outcomes;
};

// The start-up's clean-up: the file of a viewer killed while it held one
// goes, and so does one nobody holds; the files of running holders, files of
// other names and what is no plain file stay.
TEST(DicomPrintConfigHolder, TheCleanUpRemovesOnlyTheFilesOfViewersThatNoLongerRun) {
    CTempFolder temp;
    const fs::path folder = temp.path / "dicomprint";
    // A viewer that got its configuration and was killed.
    int pipe[2];
    // Made before the fork so that both processes share it; the path written to it outlives the
    // child.
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        CRefPtr<CQVDprCfg> held(new CQVDprCfg("pacs", 80, folder));
        const std::string text = "[printer]\nname=killed\n";
        // The newline ends the path for the reader. If SetConfig fails the child sends the newline
        // alone, and the parent stops at its check for an empty path.
        const std::string path = held->SetConfig(&text) ? held->File().string() + "\n" : "\n";
        if (::write(pipe[1], path.data(), path.size()) < 0) _exit(2);
        ::raise(SIGKILL);
        // Reached only if the signal did not end the child. Like the exit above, it keeps the
        // child from running on into the parent's half of the test, and WIFSIGNALED then fails.
        _exit(3);
    }
    ::close(pipe[1]);
    std::string killed;
    char c;
    while (::read(pipe[0], &c, 1) == 1 && c != '\n') killed += c;
    ::close(pipe[0]);
    int status = 0;
    // Waiting reaps the child, so its process is really gone before the clean-up judges its file.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(killed.empty());
    ASSERT_TRUE(fs::exists(killed)) << "a killed viewer leaves its file";

    CRefPtr<CQVDprCfg> running(new CQVDprCfg("pacs", 80, folder));
    const std::string text = "[printer]\nname=running\n";
    ASSERT_TRUE(running->SetConfig(&text));
    struct Case {
        const char* name;
        fs::path path;
        bool stays;
    };
    // Six characters stand between "dpr" and ".cfg" here, as in the folder's and the link's names
    // below, so those two stay for what they are and not for their names. "AbC1234" has seven.
    std::ofstream(folder / "dprAbC123.cfg") << "nobody holds it";
    std::ofstream(folder / "dprnotes.txt") << "another kind of file";
    std::ofstream(folder / "dprAbC1234.cfg") << "another name";
    fs::create_directory(folder / "dprDir000.cfg");
    fs::create_symlink(running->File(), folder / "dprLink00.cfg");
    const Case cases[] = {
        {"the killed viewer's", killed, false},
        {"one nobody holds", folder / "dprAbC123.cfg", false},
        {"a running holder's", running->File(), true},
        {"another suffix", folder / "dprnotes.txt", true},
        {"a longer name", folder / "dprAbC1234.cfg", true},
        {"a folder", folder / "dprDir000.cfg", true},
        {"a link", folder / "dprLink00.cfg", true},
    };
    // Two of the seven cases go: the killed viewer's file and dprAbC123.cfg.
    EXPECT_EQ(RemoveDeadPrintConfigs(folder), 2);
    // symlink_status looks at the link itself; following it would report on the running holder's
    // file instead.
    for (const Case& c : cases) EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), c.stays) << c.name;
    EXPECT_EQ(Read(running->File()), text) << "the running holder's file is whole";
    EXPECT_EQ(RemoveDeadPrintConfigs(temp.path / "missing"), 0) << "a missing folder: nothing to do";
}

class DicomPrintConfigTest : public FixtureSessionTest {
protected:
    void SetUp() override { StartFixture(); }
    // Runs before the base class's members are destroyed, so the schedulers stop while what they
    // use still exists.
    ~DicomPrintConfigTest() override { host.StopSchedulers(); }
};

TEST_F(DicomPrintConfigTest, TheArchivesTextReachesTheHolderAndItsFile) {
    fixture->SetDicomPrintConfig("[printer]\nname=Ward 3\n");
    const SServerAddress server = connection.Connected();
    CPrintConfigSinkDouble sink;
    CRefPtr<CQVDprCfg> config(new CQVDprCfg(server.host, server.port, temp.path / "dicomprint"));
    {
        // The block drops the test's own reference right after the start, so the arrival must not
        // depend on the test keeping the pump.
        CRefPtr<CDprCfgPump> pump(new CDprCfgPump(list, connection, *cache,
                                                  DicomPrintConfigAddress(server.scheme, server.host, server.port),
                                                  config, sink));
        EXPECT_EQ(pump->GetPriority(), CDprCfgPump::kPriority);
        pump->Start();
    }
    ASSERT_TRUE(sink.outcomes.WaitFor(1));
    std::lock_guard lock(sink.mutex);
    // Compares the pointers: the sink gets the very holder the pump was given, not a copy with the
    // same text.
    EXPECT_EQ(sink.config.Get(), config.Get());
    EXPECT_EQ(config->Text(), "[printer]\nname=Ward 3\n");
    EXPECT_EQ(Read(config->File()), "[printer]\nname=Ward 3\n");
    EXPECT_EQ(fixture->Count(EFixtureKind::PrintConfig), 1u);
}

}  // namespace
