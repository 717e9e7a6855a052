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
#include <dcmtk/dcmdata/dcvrobow.h>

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

// Runs the real program (or a copy of it) with its output in files of a
// folder of its own.
SRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
    char folder[] = "/tmp/qvoptionsXXXXXX";
    SRun run;
    if (!mkdtemp(folder)) return run;
    const std::filesystem::path root(folder);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (root / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (root / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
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

SRun RunQvstation(const std::vector<std::string>& args) { return RunProgram(QVSTATION_BIN, args); }

// qvstation answers its tool options alone and hands anything else to the
// viewer beside its own file: a copy of it in a folder without the viewer
// still answers "--version" and "--check" and says why the viewer does not
// start; a link to it from elsewhere still reaches the viewer, which answers
// "--profile" (an option only the viewer knows).
TEST(CommandLineOptions, TheLauncherAnswersItsToolsAloneAndFindsTheViewerBesideItsOwnFile) {
    char folder[] = "/tmp/qvlauncherXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path root(folder);
    std::filesystem::create_directories(root / "alone");
    std::filesystem::create_directories(root / "linked");
    const std::filesystem::path alone = root / "alone" / "qvstation";
    std::filesystem::copy_file(QVSTATION_BIN, alone);
    std::filesystem::permissions(alone, std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(QVSTATION_BIN, root / "linked" / "qvstation");

    SRun run = RunProgram(alone.string(), {"--version"});
    EXPECT_EQ(run.code, kExitOk) << run.err;
    EXPECT_EQ(run.out, "qvstation 0.1.0\n");
    run = RunProgram(alone.string(), {"--check"});
    EXPECT_EQ(run.code, kExitUsage);
    EXPECT_NE(run.err.find("usage: qvstation"), std::string::npos) << run.err;

    const std::string missing = (root / "no-such-profile.xml").string();
    run = RunProgram(alone.string(), {"--profile", missing});
    EXPECT_EQ(run.code, kExitViewerMissing);
    EXPECT_NE(run.err.find("cannot start the viewer " + (root / "alone" / "qvstation-viewer").string() +
                           ": No such file or directory"),
              std::string::npos)
        << run.err;

    run = RunProgram((root / "linked" / "qvstation").string(), {"--profile", missing});
    EXPECT_EQ(run.code, kExitUsage) << run.err;
    EXPECT_NE(run.err.find("the profile " + missing), std::string::npos) << run.err;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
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

// "--check" says what the viewer would say: DCMTK reads 24-bit samples, but
// the viewer does not show them, and the check does not call them good;
// 32-bit samples it narrows to 16 bits and shows, as the import does.
TEST(CommandLineOptions, CheckRefusesWhatTheViewerCannotShow) {
    char folder[] = "/tmp/qvcheckXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path root(folder);
    for (const Uint16 bits : {Uint16(16), Uint16(24), Uint16(32)}) {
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
    const struct {
        const char* file;
        int code;
        const char* line;
    } cases[] = {
        {"bits16.dcm", kExitOk, "bits16.dcm: OT, 4 columns × 4 rows, 1 frame, Little Endian Explicit: decoded\n"},
        {"bits32.dcm", kExitOk, "bits32.dcm: OT, 4 columns × 4 rows, 1 frame, Little Endian Explicit: decoded\n"},
        {"bits24.dcm", kExitCheckFailed,
         "bits24.dcm: OT, 4 columns × 4 rows, 1 frame, Little Endian Explicit: decoded, but the viewer cannot show "
         "it: Bits Allocated 24\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const SRun run = RunQvstation({"--check", (root / c.file).string()});
        EXPECT_EQ(run.code, c.code) << run.out;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// A Modality written with the unknown VR (UN), as some dose and capture
// objects carry it: "--check" prints its text, not the bytes in hex.
TEST(CommandLineOptions, CheckPrintsAModalityOfUnknownVrAsItsText) {
    char folder[] = "/tmp/qvcheckXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path root(folder);
    const struct {
        const char* name;
        const char* bytes;  // the element's value, padded to an even length
        const char* printed;
    } cases[] = {
        {"rtdose", "RTDOSE", ": RTDOSE, 4 columns"},
        {"padded", "CT", ": CT, 4 columns"},
        {"odd", "OT ", ": OT, 4 columns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DcmFileFormat file;
        DcmDataset& ds = *file.getDataset();
        char uid[100];
        ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
        ds.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
        auto* modality = new DcmOtherByteOtherWord(DcmTag(DCM_Modality, EVR_UN));
        std::string bytes = c.bytes;
        if (bytes.size() % 2) bytes += ' ';
        ASSERT_TRUE(modality->putUint8Array(reinterpret_cast<const Uint8*>(bytes.data()), bytes.size()).good());
        ASSERT_TRUE(ds.insert(modality, true).good());
        ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        ds.putAndInsertUint16(DCM_Rows, 4);
        ds.putAndInsertUint16(DCM_Columns, 4);
        ds.putAndInsertUint16(DCM_BitsAllocated, 8);
        ds.putAndInsertUint16(DCM_BitsStored, 8);
        ds.putAndInsertUint16(DCM_HighBit, 7);
        ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
        std::vector<Uint8> pixels(16, 7);
        ds.putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
        const std::filesystem::path path = root / (std::string(c.name) + ".dcm");
        ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
        const SRun run = RunQvstation({"--check", path.string()});
        EXPECT_EQ(run.code, kExitOk) << run.out;
        EXPECT_NE(run.out.find(std::string(c.name) + ".dcm" + c.printed), std::string::npos) << run.out;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace command_line_options
