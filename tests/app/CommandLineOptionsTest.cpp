// The program's own options as a user types them: an option it does not know
// ends the start with the usage text on standard error and code 2 (it never
// starts a viewer that ignores it); --help and --version answer on standard
// output and end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "app/shell/QVApp.h"

extern char** environ;

namespace command_line_options {

struct SRun {
    int code = -1;
    std::string out, err;
};

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the real program with its output in files of a folder of its own.
SRun RunQvstation(const std::vector<std::string>& args) {
    char folder[] = "/tmp/qvoptionsXXXXXX";
    SRun run;
    if (!mkdtemp(folder)) return run;
    const std::filesystem::path root(folder);
    std::vector<std::string> all{QVSTATION_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (root / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (root / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawn(&pid, QVSTATION_BIN, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadAll(root / "out");
    run.err = ReadAll(root / "err");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return run;
}

TEST(CommandLineOptions, UnknownOptionsAreRefusedAndHelpAndVersionAnswer) {
    struct SCase {
        std::vector<std::string> args;
        int code;
        const char* out;  // part of standard output ("" when it must stay empty)
        const char* err;  // part of standard error (likewise)
    } cases[] = {
        {{"--bogus-option"}, kExitUsage, "", "unknown option --bogus-option\nusage: qvstation"},
        {{"-x", "study.qvs"}, kExitUsage, "", "unknown option -x\n"},
        {{"--help"}, kExitOk, "usage: qvstation", ""},
        {{"-h"}, kExitOk, "usage: qvstation", ""},
        {{"--version"}, kExitOk, "qvstation 0.1.0\n", ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.args.front());
        const SRun run = RunQvstation(c.args);
        EXPECT_EQ(run.code, c.code) << run.err;
        if (*c.out) {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.out, "");
        }
        if (*c.err) {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
}

// "--check" says what the viewer would say: DCMTK reads 32-bit samples, but
// the viewer does not show them, and the check does not call them good.
TEST(CommandLineOptions, CheckRefusesWhatTheViewerCannotShow) {
    char folder[] = "/tmp/qvcheckXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path root(folder);
    for (const Uint16 bits : {Uint16(16), Uint16(32)}) {
        DcmFileFormat file;
        DcmDataset& ds = *file.getDataset();
        char uid[100];
        ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
        ds.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
        ds.putAndInsertString(DCM_Modality, "OT");
        ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        ds.putAndInsertUint16(DCM_Rows, 4);
        ds.putAndInsertUint16(DCM_Columns, 4);
        ds.putAndInsertUint16(DCM_BitsAllocated, bits);
        ds.putAndInsertUint16(DCM_BitsStored, bits);
        ds.putAndInsertUint16(DCM_HighBit, Uint16(bits - 1));
        ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
        std::vector<Uint8> bytes(size_t(4 * 4 * bits / 8), 7);
        ds.putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size()));
        ASSERT_TRUE(file.saveFile((root / ("bits" + std::to_string(bits) + ".dcm")).c_str(), EXS_LittleEndianExplicit).good());
    }
    const SRun good = RunQvstation({"--check", (root / "bits16.dcm").string()});
    EXPECT_EQ(good.code, kExitOk) << good.out;
    EXPECT_NE(good.out.find("bits16.dcm: OT, 4 columns × 4 rows, 1 frame, Little Endian Explicit: decoded\n"),
              std::string::npos)
        << good.out;
    const SRun wide = RunQvstation({"--check", (root / "bits32.dcm").string()});
    EXPECT_EQ(wide.code, kExitCheckFailed) << wide.out;
    EXPECT_NE(wide.out.find("bits32.dcm: OT, 4 columns × 4 rows, 1 frame, Little Endian Explicit: decoded, but the "
                            "viewer cannot show it: Bits Allocated 32\n"),
              std::string::npos)
        << wide.out;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace command_line_options
