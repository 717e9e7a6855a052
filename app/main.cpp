// qvstation: the viewer program. For now it starts what exists as the viewer
// will (log file, DICOM decoders, settings: built-in defaults, then the local
// profile), reports on it, and can check DICOM files: read, convert the text,
// decode every frame.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CheckFiles.h"
#include "Resources.h"
#include "dicom/DicomCodecs.h"
#include "dicom/DicomLog.h"
#include "dicom/QVPrivateBlock.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"

namespace {

std::string ConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/qvstation";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/qvstation";
    return ".";
}

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    text = buf.str();
    return true;
}

void RegisterSections(CPropertyManager& settings) {
    for (const char* section : {"Frame", "Frame/Warnings", "Report", "Settings", "Server"})
        settings.Create(section, kPropSection);
    settings.Create("Settings/Modality", kPropContainer);
}

void Usage() {
    std::puts("usage: qvstation [--profile FILE] [--print-profile] [--check FILE...]\n"
              "  --profile FILE   read this settings file instead of the local profile.xml\n"
              "  --print-profile  print the user settings as they would be saved\n"
              "  --check FILE...  read DICOM files and decode their pixel data");
}

}  // namespace

int main(int argc, char** argv) {
    std::string profilePath = ConfigFolder() + "/profile.xml";
    bool print = false;
    bool profileGiven = false;
    std::vector<std::string> checks;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--profile" && i + 1 < argc) {
            profilePath = argv[++i];
            profileGiven = true;
        } else if (arg == "--print-profile") {
            print = true;
        } else if (arg == "--check") {
            if (std::string error; !TakeCheckArguments(argc, argv, i, checks, error)) {
                std::fprintf(stderr, "qvstation: %s\n", error.c_str());
                Usage();
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "qvstation: unknown argument \"%s\"\n", arg.c_str());
            Usage();
            return 2;
        }
    }

    if (profileGiven && !std::ifstream(profilePath)) {
        std::fprintf(stderr, "qvstation: the profile %s cannot be read\n", profilePath.c_str());
        return 2;
    }

    StartLogWriterInLogsFolder("0.1.0");
    LogPerfEvent("qvstation started");
    SetDicomLogSink([](const std::string& line) { LogPerfEvent(line.c_str()); });
    RegisterDicomCodecs();
    RegisterQVPrivateDictionary();

    CPropertyManager settings;
    RegisterSections(settings);
    if (int32_t err = settings.LoadDefaults(DefaultProfileResource()); err != 0) {
        std::fprintf(stderr, "qvstation: the built-in defaults are damaged (error %d)\n", err);
        return 1;
    }
    std::printf("qvstation %s\n", "0.1.0");
    std::printf("built-in defaults loaded\n");

    std::string text;
    if (ReadFile(profilePath, text)) {
        const int32_t err = settings.LoadProfile(text);
        if (err != 0)
            std::printf("profile %s: read up to an error (code %d); what was read is kept\n", profilePath.c_str(), err);
        else
            std::printf("profile %s: read\n", profilePath.c_str());
    } else {
        std::printf("profile %s: none yet, using the defaults\n", profilePath.c_str());
    }
    std::printf("user settings: %u values\n", settings.Root().UserValueCount());
    if (print) std::printf("%s\n", settings.SaveProfile().c_str());

    const bool allGood = CheckDicomFiles(checks);
    if (checks.empty())
        std::printf("The image display is not built yet: this program loads the settings and checks DICOM files "
                    "(--check).\n");

    SetDicomLogSink({});
    UnregisterDicomCodecs();
    LogPerfEvent("qvstation ends");
    ShutdownLogWriter();
    return allGood ? 0 : 1;
}
