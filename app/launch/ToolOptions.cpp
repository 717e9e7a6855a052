/*
 * Answers the command line options that need no viewer and gives back the exit code for them; an
 * empty result tells the caller to start the viewer. Only the first argument decides. For
 * "--check" it builds up the log and DICOM support around CheckDicomFiles and takes them down
 * again afterwards.
 */
#include "app/launch/ToolOptions.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/launch/CheckFiles.h"
#include "app/shell/QVApp.h"
#include "dicom/DicomCodecs.h"
#include "dicom/DicomLog.h"
#include "dicom/QVPrivateBlock.h"
#include "settings/LogWriter.h"

// Usage that was asked for goes to stdout; usage shown after a mistake goes to stderr, apart from
// regular output.
void PrintUsage(bool toError) {
    std::fputs("usage: qvstation [FILE|FILE.dcm|FOLDER] [-standby] [-setup] [-finalclear] [-dlldebug PLUGIN...]\n"
               "       qvstation -defaultprofile | -dp     write the built-in profile to default_profile.xml\n"
               "       qvstation -createsnapshot | -csh    ask the running viewer for a memory snapshot\n"
               "       qvstation --check FILE...           read DICOM files and decode their pixel data\n"
               "       qvstation --snapshot FOLDER FILE    headless: open FILE, save a PNG per monitor into FOLDER\n"
               "       qvstation --print-profile [FILE]    print the user settings as they would be saved\n"
               "       qvstation --profile FILE            the same for FILE, which must be readable\n"
               "       qvstation --help | --version\n"
               "A second start hands its request to the running viewer and ends.\n",
               toError ? stderr : stdout);
}

namespace {

int CheckTool(int argc, char** argv) {
    std::vector<std::string> files;
    // Points at "--check" itself, as TakeCheckArguments expects.
    int i = 1;
    // Checked before anything is set up, so a usage mistake needs no teardown.
    if (std::string error; !TakeCheckArguments(argc, argv, i, files, error)) {
        std::fprintf(stderr, "qvstation: %s\n", error.c_str());
        PrintUsage(true);
        return kExitUsage;
    }
    // The check's log is whole once it ends; waiting on the disk at each pass
    // would cost more than reading a small file.
    TheLogWriter().SetSyncEachPass(false);
    StartLogWriterInLogsFolder(kProgramVersion);
    // The sink writes to the log writer, so it is set after the writer starts and taken away
    // before the writer shuts down.
    SetDicomLogSink([](const std::string& line) { LogPerfEvent(line.c_str()); });
    // Must come before the check, since compressed pixel data can be decoded only with its codec
    // registered.
    RegisterDicomCodecs();
    RegisterQVPrivateDictionary();
    const bool allGood = CheckDicomFiles(files);
    SetDicomLogSink({});
    UnregisterDicomCodecs();
    ShutdownLogWriter();
    return allGood ? kExitOk : kExitCheckFailed;
}

}  // namespace

std::optional<int> RunToolOption(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        PrintUsage(false);
        return kExitOk;
    }
    if (std::strcmp(first, "--version") == 0) {
        std::printf("qvstation %s\n", kProgramVersion);
        return kExitOk;
    }
    if (std::strcmp(first, "--check") == 0) return CheckTool(argc, argv);
    // An unknown option is no error here; the viewer gets the same arguments and deals with it.
    return std::nullopt;
}
