#pragma once
// The machine settings' speech half over the application's engine objects:
// the engine chosen on the settings page ("Local/SpeechRecog/ActiveEngine",
// an engine number) becomes the dictation engine, the engine's user name and
// password go into its values, and the two messages that start the engines
// and update the report page's own speech reach the message window. Set-up
// files an engine still needs are read from the archive once each.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/settings/MachineSettings.h"

class CQVApp;

class CSpeechSettingsLink final : public ISpeechEngineSettings {
public:
    explicit CSpeechSettingsLink(CQVApp& app) : m_app(app) {}

    // Starts the read of one set-up file ("main/data/..."); false when it
    // could not start (no archive yet): it is asked for again next time.
    std::function<bool(const std::string& name)> download;
    // Every set-up file a triggered engine needs and that was not asked for
    // yet in this run (the built-in templates are installed on the way).
    void DownloadSetupFiles();

    std::vector<std::string> EngineNames() override;
    int ActiveEngine() override;
    std::vector<std::string> ConfiguredEngines() override;
    // No external reporting tool is installed on this viewer.
    std::vector<std::string> ExternalEngines() override { return {}; }
    void Set(const std::string& engine, const std::string& key, const std::string& value) override;
    std::string SettingsKey(const std::string& engine) override;
    std::string Snapshot() override;
    // 0-3: "N", "O", "R", "C".
    std::string ProcessUponName(int index) override;
    void SetEngineName(const std::string& name) override;
    void Post(UINT message) override;
    void DownloadMissingFiles() override { DownloadSetupFiles(); }

private:
    // Engine numbers beyond this are the server's own and are not chosen by number.
    static constexpr int kMaxEngineNumber = 64;
    CQVApp& m_app;
    std::set<std::string> m_asked;
};
