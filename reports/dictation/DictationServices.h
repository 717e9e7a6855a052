#pragma once
// The application's speech services at start-up: the audio control (made
// with the commands, so nothing is needed here), the speech wrapper library,
// and the voice command file the one-shot word writes into the current folder.

#include <filesystem>
#include <functional>
#include <string>

#include "app/shell/AppServices.h"
#include "reports/dictation/SpeechWrapper.h"

class CDictationServices final : public ISpeechServices {
public:
    bool CreateAudioControl() override { return true; }
    void LoadSpeechWrapper() override;
    // "dragon_commands.xml" in the current folder; false (and said on
    // stderr) when it cannot be written.
    bool ExportDictationCommands() override;

    // The program's folder, whose trust files check the wrapper's signature.
    std::function<std::filesystem::path()> programFolder;
    CSpeechWrapperLaunchpad& Wrapper() { return m_wrapper; }
    // Hears why a wrapper that is there was not loaded (a sentence for the reader).
    std::function<void(const std::string& why)> refused;

private:
    CSpeechWrapperLaunchpad m_wrapper;
};
