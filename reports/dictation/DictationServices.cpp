#include "reports/dictation/DictationServices.h"

#include <cstdio>

#include "app/shell/AppFolders.h"
#include "reports/dictation/DictationCommands.h"
#include "settings/LogWriter.h"

void CDictationServices::LoadSpeechWrapper() {
    // The site's wrapper library in the user's plug-ins folder, signed by the
    // maker; without one the wrapper's engine is neither offered nor used.
    const std::filesystem::path program = programFolder ? programFolder() : std::filesystem::path();
    if (m_wrapper.LoadWrapper(PluginsFolder(), signature::SiteTrust(program)))
        LogPerfEvent("speech wrapper: loaded");
    else if (m_wrapper.Refusal().empty())
        LogPerfEvent("speech wrapper: none installed");
    else if (refused)
        refused(m_wrapper.Refusal());
}

bool CDictationServices::ExportDictationCommands() {
    if (WriteDictationCommandFile(kDictationCommandFileName)) return true;
    std::fprintf(stderr, "qvstation: %s could not be written\n", kDictationCommandFileName);
    return false;
}
