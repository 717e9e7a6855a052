/*
 * Decides whether a text sent to the microphone's topics reaches the external-command handler, and
 * reports the outcome. AnswerMicrophoneTopic works out engine readiness and supplies the handler;
 * HandleMicrophoneExecute runs the checks in order and stops at the first refusal, whose reason
 * goes to the log and the reply.
 */
#include "reports/dictation/MicrophoneTopics.h"

#include "app/shell/QVApp.h"
#include "app/shell/ReportWindow.h"
#include "settings/LogWriter.h"

SExecuteAnswer HandleMicrophoneExecute(uint32_t topic, std::string_view data, bool engineReady,
                                       const std::function<bool(const std::string& text)>& handle) {
    if (topic == kExecuteTopicSetupStop) return {false, "nothing to do on setupstop"};
    if (topic != kExecuteTopicControl) return {false, "unknown topic"};
    // The limit counts the whole payload, including bytes after a NUL that are cut off below.
    if (data.size() > kMaxControlText) return {false, "text too long"};
    const size_t end = data.find('\0');
    // "abc\0xyz" is handed on as "abc"; a payload starting with NUL becomes empty and is refused
    // below.
    const std::string text(data.substr(0, end == std::string_view::npos ? data.size() : end));
    if (!engineReady) return {false, "no speech engine takes the microphone's commands"};
    if (text.empty()) return {false, "empty text"};
    if (!handle || !handle(text)) return {false, "the viewer did not carry the text out"};
    return {true, {}};
}

void AnswerMicrophoneTopic(CQVApp& app, uint32_t topic, const std::string& payload,
                           const std::function<void(bool taken, const std::string& reason)>& reply) {
    IReportWindowHost* host = app.ReportWindow().Host();
    const bool engineReady = host && host->UsableSpeechEngine() == kSpeechEngineControl && host->HasEngineControl();
    const SExecuteAnswer answer = HandleMicrophoneExecute(topic, payload, engineReady, [&app](const std::string& text) {
        // Any result other than these three counts as not carried out.
        const EExternalResult result = app.HandleExternalCommand(text);
        return result == EExternalResult::kMicrophone || result == EExternalResult::kPosted ||
               result == EExternalResult::kSteps;
    });
    if (!answer.taken) LogPerfEvent(("microphone text not taken: " + answer.reason).c_str());
    if (reply) reply(answer.taken, answer.reason);
}
