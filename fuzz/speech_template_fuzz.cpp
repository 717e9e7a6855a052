// A message template comes from the archive and the values put into it from
// the study and the user. Any bytes are filled without a crash; a template
// that is well-formed XML stays well-formed whatever the values hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "reports/dictation/SpeechTemplates.h"
#include "server/StudyOpenInfoParser.h"

namespace {

bool IsWellFormed(const std::string& text) {
    CStudyOpenInfoParser reader;
    return CStudyOpenInfoParser::ParseStudyOpenInfo(reader, text);
}

class CSilentUser final : public ISpeechFileUser {
public:
    void Show(const std::string&, const std::string&) override {}
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxSpeechTemplate) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CSpeechEngineSettings settings;
    settings.serverEngineList = "RIS,t.xml";
    settings.ApplyServerEngineList();
    settings.values.Set("RIS", "UN", "a<b>&\"c'");
    if (!SetTemplateText(settings, "main/data/t.xml", text)) __builtin_trap();

    SSpeechStudy study;
    study.hasImage = size % 2 == 0;
    const std::string awkward = "</x><y a=\"1\">&amp;\x01\xE9";
    for (uint32_t tag : {0x00080050u, 0x00100010u, 0x00100020u}) study.fields[tag] = awkward;
    study.modalitiesInStudy = awkward;
    study.imageValue = [&](uint16_t, uint16_t, bool) -> std::optional<std::string> { return awkward; };

    CSilentUser user;
    CSpeechErrorLog log("/nonexistent-folder-of-the-fuzz-target");
    CSpeechMessageWriter writer(settings, user, log, "qvstation <&>");
    SSpeechTemplateMessage message;
    message.text = text;
    message.kind = "XMLDROP";
    message.engineId = settings.FindEngineIdByName("RIS");
    message.engineName = "RIS";
    const std::string filled = writer.FillTemplate(study, message);
    if (IsWellFormed(text) && !IsWellFormed(filled)) __builtin_trap();
    return 0;
}
