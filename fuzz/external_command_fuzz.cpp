// Command texts of partner software (the microphone driver, the report
// pages) over target doubles and the built-in command table: any text is
// refused, posted, run as steps or shown as unknown, never more.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/ExternalCommand.h"
#include "fuzz/FuzzCommands.h"

namespace {

struct SFuzzTargets final : IExternalCommandTargets {
    ITQCom* registry = nullptr;
    bool windows = true;
    void MicrophoneEvent(uint32_t code) override {
        if (code == 0 || code > 0xFFFF) std::abort();
    }
    HWND TargetWindow(EExternalTarget) override { return windows ? reinterpret_cast<HWND>(uintptr_t(1)) : nullptr; }
    bool TakesCommand(EExternalTarget, uint32_t id) override { return registry && registry->FindById(int32_t(id)); }
    void PostCommand(HWND, uint32_t id) override {
        if (id == 0 || id > 0xFFFF) std::abort();
    }
    ITQCom* Registry() override { return registry; }
    void ShowUnknown(const std::string& message) override {
        if (message.size() > kUnknownCommandShown + 40) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CFuzzCommands& commands = ReusedFuzzCommands(false);
    SFuzzTargets targets;
    targets.registry = &commands.registry;
    HandleExternalCommand(text, targets);
    targets.windows = false;
    HandleExternalCommand(text, targets);
    return 0;
}
