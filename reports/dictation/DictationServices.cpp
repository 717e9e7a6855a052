#include "reports/dictation/DictationServices.h"

#include <cstdio>

#include "reports/dictation/DictationCommands.h"
#include "settings/LogWriter.h"

void CDictationServices::LoadSpeechWrapper() { LogPerfEvent("speech wrapper: none installed"); }

bool CDictationServices::ExportDictationCommands() {
    if (WriteDictationCommandFile(kDictationCommandFileName)) return true;
    std::fprintf(stderr, "qvstation: %s could not be written\n", kDictationCommandFileName);
    return false;
}
