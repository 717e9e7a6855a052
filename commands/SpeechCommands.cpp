/*
 * Binds six command ids to small lambdas over the settings tree and the speech services. Three ask
 * the services what is present, build one list text with SpeechListItem and store it under a
 * "Local/" path; the other three pass the request straight on. Each body ignores its argument and
 * returns 0, so a caller cannot tell from the result whether anything was found.
 */
#include "commands/SpeechCommands.h"

#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "commands/ViewerCommands.h"
#include "settings/PropertyManager.h"

using namespace Corvane;

namespace {

constexpr const char* kMikeTypeNames[] = {"None", "Push buttons", "4-position switch"};
constexpr char kChosenMikeType[] = "Settings/Audio/SpeechMikeType";
constexpr char kMikeMode[] = "Settings/Audio/SpeechMikeMode";
constexpr char kFluencyInstaller[] = "/download/FluencyDirect-RadiologyRecognizer.msi";

std::string Clean(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (c == ';') c = ' ';
    return text;
}

// Types count from 1 but the connected bits from 0, so type 2 tests bit 1: connected = 2 gives the
// list ";2;4-position switch;".
void UpdateMikeTypes(IPropertyManager& settings, ISpeechCommandServices& services) {
    const unsigned connected = services.ConnectedMikeTypes();
    int32_t chosen = 0;
    if (!settings.GetInt(kChosenMikeType, chosen, false)) chosen = 0;
    std::string list;
    for (int type = 0; type < 3; ++type) {
        // Type 0 is never connected: a chosen "None" resets the choice.
        const bool available = type > 0 && (connected & (1u << (type - 1))) != 0;
        if (available) {
            list += SpeechListItem(type, kMikeTypeNames[type]);
        } else if (chosen == type) {
            // Type and mode fall back together: with type 1 chosen and connected = 2, both
            // settings become 0.
            settings.SetInt(kChosenMikeType, 0, false);
            settings.SetInt(kMikeMode, 0, false);
        }
    }
    // Written even when the list is empty, so that an earlier list does not remain.
    settings.SetString("Local/Audio/SpeechMikeTypes", list, true);
}

}  // namespace

std::string SpeechListItem(int id, std::string_view name) {
    return ";" + std::to_string(id) + ";" + Clean(name) + ";";
}

std::string SpeechListItem(int id, std::string_view name, std::string_view display) {
    return ";" + std::to_string(id) + ";" + Clean(name) + ";" + Clean(display) + "/;";
}

void InstallSpeechCommands(ITQCom& registry, IPropertyManager* settings, ISpeechCommandServices* services) {
    const int32_t ids[] = {kCommandUpdateSpeechMikeTypes, kCommandUpdateSpeechRecogEngines,
                           kCommandUpdateExternalReportingTools, kCommandReconnectDragon,
                           kCommandDownloadFluencyDefaultDomain, kCommandDownloadDNSCommands};
    // One null pointer takes away all six bodies, including those that use only the services.
    if (!services || !settings) {
        for (int32_t id : ids) SetCommandBody(registry, id, nullptr);
        return;
    }
    // Capturing these references binds to the objects themselves, so the lambdas stay valid after
    // this function returns.
    IPropertyManager& p = *settings;
    ISpeechCommandServices& s = *services;
    SetCommandBody(registry, kCommandUpdateSpeechMikeTypes, [&p, &s](ICommandData*) {
        UpdateMikeTypes(p, s);
        return 0;
    });
    SetCommandBody(registry, kCommandUpdateSpeechRecogEngines, [&p, &s](ICommandData*) {
        // "None" is listed first here whatever is found: engine 4 named X and shown as Y gives
        // ";-1;None;;;4;X;Y/;".
        std::string list = SpeechListItem(-1, "None") + ";";
        for (const SListedEngine& engine : s.UsableSpeechEngines())
            list += SpeechListItem(engine.id, engine.name, engine.display);
        p.SetString("Local/SpeechRecog/Engines", list, true);
        return 0;
    });
    SetCommandBody(registry, kCommandUpdateExternalReportingTools, [&p, &s](ICommandData*) {
        std::string list;
        for (const SListedEngine& tool : s.InstalledReportingTools())
            list += SpeechListItem(tool.id, tool.name, tool.display);
        // Unlike in the engine list, "None" stands here only when no tool was found.
        if (list.empty()) list = SpeechListItem(-1, "None") + ";";
        p.SetString("Local/ExternalReporting/Tools", list, true);
        return 0;
    });
    SetCommandBody(registry, kCommandReconnectDragon, [&s](ICommandData*) {
        s.ReconnectDragon();
        return 0;
    });
    SetCommandBody(registry, kCommandDownloadFluencyDefaultDomain, [&s](ICommandData*) {
        s.DownloadFromServer(kFluencyInstaller);
        return 0;
    });
    SetCommandBody(registry, kCommandDownloadDNSCommands, [&s](ICommandData*) {
        s.ExportVoiceCommands();
        return 0;
    });
}
