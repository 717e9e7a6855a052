#include "reports/dictation/MicrophoneTopics.h"

SExecuteAnswer HandleMicrophoneExecute(uint32_t topic, std::string_view data, bool engineReady,
                                       const std::function<void(const std::string& text)>& handle) {
    if (topic == kExecuteTopicSetupStop) return {false, "nothing to do on setupstop"};
    if (topic != kExecuteTopicControl) return {false, "unknown topic"};
    if (data.size() > kMaxControlText) return {false, "text too long"};
    const size_t end = data.find('\0');
    const std::string text(data.substr(0, end == std::string_view::npos ? data.size() : end));
    if (!engineReady) return {false, "no speech engine takes the microphone's commands"};
    if (text.empty()) return {false, "empty text"};
    if (handle) handle(text);
    return {true, {}};
}
