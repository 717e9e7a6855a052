/*
 * Runs the speech commands against a fake speech service and real settings. The update commands
 * ask the service what is there, build a list text and store it under a "Local/" path; the
 * microphone command also corrects the stored choice under "Settings/". The remaining commands
 * just pass a request to the service, and once uninstalled they all leave service and settings
 * alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/SpeechCommands.h"
#include "settings/PropertyManager.h"
#include "tests/commands/CommandTestSupport.h"

namespace {

struct CFakeSpeech final : ISpeechCommandServices {
    unsigned ConnectedMikeTypes() override { return mikes; }
    std::vector<SListedEngine> UsableSpeechEngines() override { return engines; }
    std::vector<SListedEngine> InstalledReportingTools() override { return tools; }
    void ReconnectDragon() override { calls.push_back("reconnect"); }
    void DownloadFromServer(const std::string& path) override { calls.push_back("download " + path); }
    void ExportVoiceCommands() override { calls.push_back("voice commands"); }
    unsigned mikes = 0;
    std::vector<SListedEngine> engines, tools;
    std::vector<std::string> calls;
};

struct CSpeechFixture : CRegistryFixture {
    CSpeechFixture() { InstallSpeechCommands(*registry, &settings, &speech); }
    void Run(const char* name) {
        Corvane::ICommand* command = registry->FindByName(name);
        ASSERT_NE(command, nullptr) << name;
        // The commands are run without an argument record and must still return 0.
        EXPECT_EQ(command->Run(nullptr), 0) << name;
    }
    std::string Text(const char* path) {
        std::string text;
        settings.GetString(path, text, true);
        return text;
    }
    int32_t Int(const char* path) {
        // Stays -99 when the setting can't be read, so a missing value isn't mistaken for a stored
        // 0.
        int32_t value = -99;
        settings.GetInt(path, value, false);
        return value;
    }
    CPropertyManager settings;
    CFakeSpeech speech;
};

TEST(SpeechCommands, MicrophoneTypesListTheConnectedOnesAndResetAChoiceThatIsGone) {
    const struct {
        // `connected` is a set of bits, 1 for the push buttons and 2 for the 4-position switch, so
        // 3 lists both. When the choice isn't among the listed types, type and mode both go to 0:
        // connected 1 with choice 2 ends as 0 and 0.
        unsigned connected;
        int32_t chosen;
        const char* list;
        int32_t chosenAfter, modeAfter;
    } cases[] = {
        {1, 2, ";1;Push buttons;", 0, 0},                          // the chosen switch is not connected
        {1, 1, ";1;Push buttons;", 1, 3},                          // the connected choice stays
        {3, 2, ";1;Push buttons;;2;4-position switch;", 2, 3},
        {0, 0, "", 0, 0},                                          // "None" is never listed and always reset
        {2, 0, ";2;4-position switch;", 0, 0},
    };
    for (const auto& c : cases) {
        CSpeechFixture f;
        f.speech.mikes = c.connected;
        f.settings.SetInt("Settings/Audio/SpeechMikeType", c.chosen, false);
        // Starts from a mode other than 0, so that a reset can be told from a mode left alone.
        f.settings.SetInt("Settings/Audio/SpeechMikeMode", 3, false);
        f.Run("UpdateSpeechMikeTypes");
        EXPECT_EQ(f.Text("Local/Audio/SpeechMikeTypes"), c.list) << c.connected << "/" << c.chosen;
        EXPECT_EQ(f.Int("Settings/Audio/SpeechMikeType"), c.chosenAfter) << c.connected << "/" << c.chosen;
        EXPECT_EQ(f.Int("Settings/Audio/SpeechMikeMode"), c.modeAfter) << c.connected << "/" << c.chosen;
    }
}

TEST(SpeechCommands, EngineAndToolListsStartOrEndWithNoneAndKeepNamesInsideTheirItems) {
    CSpeechFixture f;
    f.Run("UpdateSpeechRecogEngines");
    EXPECT_EQ(f.Text("Local/SpeechRecog/Engines"), ";-1;None;;");
    f.Run("UpdateExternalReportingTools");
    EXPECT_EQ(f.Text("Local/ExternalReporting/Tools"), ";-1;None;;");
    // Semicolons part the pieces of an item, so those inside names become blanks: "Evil;9;x" is
    // stored as "Evil 9 x" and can't pass for further items. The engines keep "None" in front of
    // the found ones, whereas the tools show "None" only when none are found.
    f.speech.engines = {{4, "Dragon NaturallySpeaking", "dns"}, {9, "Evil;9;x", "a;b"}};
    f.speech.tools = {{3, "PowerScribe", "PowerScribe 360"}};
    f.Run("UpdateSpeechRecogEngines");
    EXPECT_EQ(f.Text("Local/SpeechRecog/Engines"), ";-1;None;;;4;Dragon NaturallySpeaking;dns/;;9;Evil 9 x;a b/;");
    f.Run("UpdateExternalReportingTools");
    EXPECT_EQ(f.Text("Local/ExternalReporting/Tools"), ";3;PowerScribe;PowerScribe 360/;");
}

TEST(SpeechCommands, MaintenanceActionsGoToTheSpeechServicesAndUninstalledDoNothing) {
    CSpeechFixture f;
    f.Run("ReconnectDragon");
    f.Run("DownloadFluencyDefaultDomain");
    f.Run("DownloadDNSCommands");
    EXPECT_EQ(f.speech.calls, (std::vector<std::string>{"reconnect",
                                                        "download /download/FluencyDirect-RadiologyRecognizer.msi",
                                                        "voice commands"}));
    InstallSpeechCommands(*f.registry, nullptr, nullptr);
    f.Run("ReconnectDragon");
    f.Run("DownloadDNSCommands");
    f.Run("UpdateSpeechRecogEngines");
    EXPECT_EQ(f.speech.calls.size(), 3u);
    // This fixture never updated the engines while installed, so the empty text shows that the
    // uninstalled command wrote nothing.
    EXPECT_EQ(f.Text("Local/SpeechRecog/Engines"), "");
}

}  // namespace
