#pragma once
// The settings catalogue of the application: the branches of the settings
// tree, the built-in default of every setting the application registers, and
// the machine-level values of the registry section "Special" with their
// clamps, mirrored into the tree under "Local".

#include <cstdint>
#include <string>

class CPropertyManager;
class CProfileAccess;
struct ColorSet;

// Values of section "Special" (and "Frames") that start-up keeps.
struct SSpecialSettings {
    int32_t packetSize = 0;
    int32_t httpBounds[6] = {10, 200, 300, 590, 600, 700};
    int32_t cpuBounds[6] = {10, 200, 300, 500, 600, 700};
    double bestCorrection = 0.6;
    int32_t splitMonitors = 1;
    int32_t splitMonitorsV = 1;
    int32_t virtualMonitorIndex = 0;
    bool useProxy = true;
    // A file of certificate authorities the archive connections trust beside
    // the system's ("CAFile"); empty: the system's alone.
    std::string caFile;
    int32_t speechMikeType = 1;
    std::string debugLayout;
    int32_t debugMonitors = 0;
    std::string usedMonitors;
    int32_t debugDomeMode = 0;
    int32_t colorDomeMode = 0;
    uint32_t forcedGreyscaleMonitors = 0;
    uint32_t forcedColorMonitors = 0;
    uint32_t forcedBigMonitors = 0;
    float forcedBigPixel = 2.5f;
    bool debugAutoRange = false;
    bool disableRangeHeader = false;
    int32_t printerMemory = 2000;
    int32_t printedMinSize = 256;
    int32_t printedMaxSize = 2048;
    int32_t frameBaseSize = 32;
};

// The names of the branch containers, in creation order; "Plugins" and
// "Server" are never written back.
extern const char* const kSettingsBranches[];
extern const int kSettingsBranchCount;

// The default name format of "Server/guiformat/nameformat".
std::string DefaultNameFormat();

// Creates the branches and writes every built-in default into the default
// layer. `baseIconSize` comes from ReadSpecialSettings; `colors` may be null.
void RegisterSettingsDefaults(CPropertyManager& tree, int32_t baseIconSize, const ColorSet* colors);

// Reads section "Special" and "Frames/FrameBaseSize" through the profile
// readers, applying the clamps of the catalogue.
void ReadSpecialSettings(CProfileAccess& profile, SSpecialSettings& out);
// The dictation device type named by a text ("None", "Push buttons",
// "4-position switch", any case); 1 for anything else.
int32_t SpeechMikeTypeFromText(const std::string& text);
// A finite number parsed from the start of a text, else `fallback`.
double ParseFiniteDouble(const std::string& text, double fallback);
