#pragma once
// Command texts of partner software (the dictation microphone's driver, the
// script bridge of the report pages): "{speechmike n}" hands n to the
// microphone, "{masterfrm n}", "{reportfrm n}", "{reportpnl n}" and
// "{modal n}" post command n to that window, "[cmd:{steps}]" runs macro
// steps; n is hexadecimal after "0x", else decimal. The texts come from
// outside: at most 4 KiB, numbers 1-0xFFFF, a command is posted only when
// the target takes that id, steps run through the registry's own commands.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Types.h"

class ITQCom;

enum class EExternalTarget { kMasterFrame, kReportFrame, kReportPanel, kModal };

// The viewer's side: the targets and what they take. Each is asked only
// for a text that names it.
class IExternalCommandTargets {
public:
    virtual ~IExternalCommandTargets() = default;
    virtual void MicrophoneEvent(uint32_t code) = 0;
    // The target's window; null when there is none now.
    virtual HWND TargetWindow(EExternalTarget target) = 0;
    // Whether the window's command map knows the id.
    virtual bool TakesCommand(EExternalTarget target, uint32_t id) = 0;
    virtual void PostCommand(HWND window, uint32_t id) = 0;
    // The registry the steps' commands are found in (null: none).
    virtual ITQCom* Registry() = 0;
    // String 41161 with the text (cut to 200 characters).
    virtual void ShowUnknown(const std::string& message) = 0;
};

enum class EExternalResult {
    kMicrophone,  // the number went to the microphone
    kPosted,      // the command went to the target
    kNoTarget,    // the target is not there now: nothing happens
    kRefused,     // a number out of range, an id the target does not take, a text too long
    kSteps,       // the steps ran
    kUnknown,     // the box for an unknown command was shown
};

constexpr size_t kExternalCommandLimit = 4096, kUnknownCommandShown = 200;

EExternalResult HandleExternalCommand(std::string_view text, IExternalCommandTargets& targets);
