#pragma once
// The dictation and speech commands that prepare the settings window's
// choices and its maintenance actions: "UpdateSpeechMikeTypes",
// "UpdateSpeechRecogEngines" and "UpdateExternalReportingTools" write the
// choices found on this station as list texts into the settings tree (items
// ";number;name;"), from which the settings window builds its drop lists;
// "ReconnectDragon", "DownloadFluencyDefaultDomain" and
// "DownloadDNSCommands" ask the speech services. What is connected and installed comes from ISpeechCommandServices,
// which the program installs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ITQCom;
class IPropertyManager;

struct SListedEngine {
    int id = -1;
    std::string name;     // vendor or tool name
    std::string display;  // short or display name
};

class ISpeechCommandServices {
public:
    virtual ~ISpeechCommandServices() = default;
    // The dictation-microphone types connected: bit 0 push buttons, bit 1 a
    // four-position switch.
    virtual unsigned ConnectedMikeTypes() = 0;
    // The installed and usable speech engines, in the registry's order.
    virtual std::vector<SListedEngine> UsableSpeechEngines() = 0;
    // The installed external reporting tools, in the registry's order.
    virtual std::vector<SListedEngine> InstalledReportingTools() = 0;
    // Closes a running Dragon engine and starts it again.
    virtual void ReconnectDragon() = 0;
    // Fetches the recogniser's installer from the archive at `path`.
    virtual void DownloadFromServer(const std::string& path) = 0;
    // "Download voice commands": the voice command file saved where the user chooses.
    virtual void ExportVoiceCommands() = 0;
};

// Gives the commands of `registry` their bodies over `settings` and
// `services`, which must outlive the registry or be uninstalled with
// nullptr.
void InstallSpeechCommands(ITQCom& registry, IPropertyManager* settings, ISpeechCommandServices* services);

// One item of a settings list: ";id;name;" or, with a display name,
// ";id;name;display/;"; every ";" inside a name becomes a blank so that a
// name cannot add items.
std::string SpeechListItem(int id, std::string_view name);
std::string SpeechListItem(int id, std::string_view name, std::string_view display);

inline constexpr int32_t kCommandUpdateSpeechMikeTypes = 42666, kCommandUpdateSpeechRecogEngines = 42677,
                         kCommandUpdateExternalReportingTools = 42678, kCommandReconnectDragon = 42877,
                         kCommandDownloadFluencyDefaultDomain = 42673, kCommandDownloadDNSCommands = 42665;
