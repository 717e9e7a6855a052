#pragma once
// The dictation microphone's execute requests on the local channel: an
// execute frame names its topic in its argument, "control" (1) or
// "setupstop" (2). On "control" the microphone driver's command texts
// ("{speechmike 3}" …) go to the application's external-command handler,
// but only while the speech engine that drives the microphone this way is
// the usable one and its control exists. Anything not carried out is
// answered "not taken", so the driver never takes an ignored text for done.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

enum : uint32_t { kExecuteTopicSystem = 0, kExecuteTopicControl = 1, kExecuteTopicSetupStop = 2 };
constexpr size_t kMaxControlText = 4096;

struct SExecuteAnswer {
    bool taken = false;
    std::string reason;  // why not, for the sender
};

// `data` is the frame's payload as sent: the text ends at its first NUL or at
// its length, whichever comes first. `handle` answers whether the text was
// carried out; one it refused is "not taken" too.
SExecuteAnswer HandleMicrophoneExecute(uint32_t topic, std::string_view data, bool engineReady,
                                       const std::function<bool(const std::string& text)>& handle);

class CQVApp;

// An execute on one of the microphone's topics as the viewer answers it:
// the "control" texts go to the application's external commands while the
// engine that drives the microphone this way is usable and its control
// exists; `reply` (when set) hears whether the text was carried out.
void AnswerMicrophoneTopic(CQVApp& app, uint32_t topic, const std::string& payload,
                           const std::function<void(bool taken, const std::string& reason)>& reply);
