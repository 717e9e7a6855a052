// The viewer program (qvstation-viewer, which the qvstation launcher starts,
// and qvdisc). Without tool options it starts the viewer
// (headless until the frames exist), opens the launch file, DICOM file or
// folder it was given, and runs until told to exit: the exit command, a
// window close, or SIGTERM/SIGINT/SIGHUP. "--snapshot" runs headless and
// ends once the study is shown. The tool options check DICOM files or print
// the settings and end.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Resources.h"
#include "app/launch/ToolOptions.h"
#include "app/shell/CmdLineInfo.h"
#include "app/settings/ProfileLoader.h"
#include "app/shell/QVApp.h"
#include "app/program/Program.h"
#include "app/settings/SettingsCatalogue.h"
#include "platform/Folders.h"
#include "platform/web/WebViews.h"
#include "platform/AppFolder.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#ifdef QV_DISC
#include "app/program/disc/ProgramDisc.h"
#endif

namespace {

int PrintProfileTool(const std::string& path) {
    CPropertyManager settings;
    SAppOptions options;
    RegisterSettingsDefaults(settings, 32, nullptr);
    CProfileLoader loader(settings, options);
    loader.SetBuiltInProfile(DefaultProfileResource());
    loader.SetLocalProfilePath(path.empty() ? folders::ConfigFolder() / "profile.xml" : std::filesystem::path(path));
    const int32_t error = loader.LoadUserProfile(kProfileLocalFile);
    if (!loader.LocalProfileProblem().empty()) std::fprintf(stderr, "qvstation: %s\n", loader.LocalProfileProblem().c_str());
    if (error != 0) std::fprintf(stderr, "qvstation: profile read up to an error (code %d)\n", error);
    std::printf("%s\n", settings.SaveProfile().c_str());
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef QV_DISC
    // qvdisc runs beside a qvstation: folders and single-instance channel of its own.
    folders::SetAppFolderName("qvdisc");
#endif
    if (const std::optional<int> code = RunToolOption(argc, argv)) return *code;
    std::vector<std::string> args(argv, argv + argc);
    if (argc > 1) {
        const std::string first = args[1];
        if (first == "--print-profile") return PrintProfileTool(argc > 2 ? args[2] : std::string());
        if (first == "--profile") {
            // Checked without opening it for reading: a FIFO would hold the
            // start until something wrote to it.
            std::string bytes;
            const EFileRead read = argc < 3 ? EFileRead::kMissing
                                            : ReadWholeFile(args[2], CProfileLoader::kLargestLocalProfile, bytes, true);
            if (read != EFileRead::kRead) {
                std::fprintf(stderr, "qvstation: the profile %s %s\n", argc < 3 ? "" : args[2].c_str(),
                             argc < 3 ? "is not given" : FileReadProblem(read, CProfileLoader::kLargestLocalProfile).c_str());
                return kExitUsage;
            }
            return PrintProfileTool(args[2]);
        }
    }
    // A headless run that saves the monitors once the study is shown.
    SProgramOptions options;
    options.trayNotices = true;
#ifdef QV_DISC
    CProgramDiscEdition disc;
    options.edition = &disc;
#endif
    if (args.size() > 1 && args[1] == "--snapshot") {
        if (args.size() < 4) {
            std::fprintf(stderr, "qvstation: --snapshot needs a folder and a file\n");
            PrintUsage(true);
            return kExitUsage;
        }
        options.snapshotFolder = args[2];
        // The pictures show the study, not the connection's notice.
        options.trayNotices = false;
        args.erase(args.begin() + 1, args.begin() + 3);
        setenv("QV_DISPLAY", "headless", 1);
    }
    // An option the viewer does not know is a mistake to show, not to pass over.
    if (FindOneShotWord(args) == kOneShotNone) {
        CCmdLineInfo line;
        line.Parse(args);
        if (!line.m_unknownFlags.empty()) {
            std::fprintf(stderr, "qvstation: unknown option %s\n", line.m_unknownFlags.front().c_str());
            PrintUsage(true);
            return kExitUsage;
        }
    }
    // Before any thread starts: only the loop's signal thread takes SIGTERM.
    BlockTerminationSignals();
    CProgram program(options);
    int code = program.Start(args) ? program.Run() : program.ExitCode();
    program.Shutdown();
    // The web thread ends before the process's exit handlers, in which the
    // libraries it draws with free their tables.
    web::EndWebViews();
    return code;
}
