// qvstation: the viewer program. For now it starts the settings store as the
// viewer will: built-in defaults, then the local profile, and reports on them.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Resources.h"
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
    std::puts("usage: qvstation [--profile FILE] [--print-profile]\n"
              "  --profile FILE   read this settings file instead of the local profile.xml\n"
              "  --print-profile  print the user settings as they would be saved");
}

}  // namespace

int main(int argc, char** argv) {
    std::string profilePath = ConfigFolder() + "/profile.xml";
    bool print = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--profile" && i + 1 < argc) {
            profilePath = argv[++i];
        } else if (arg == "--print-profile") {
            print = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "qvstation: unknown argument \"%s\"\n", arg.c_str());
            Usage();
            return 2;
        }
    }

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
    std::printf("The image display is not built yet: this program only loads the settings.\n");
    return 0;
}
