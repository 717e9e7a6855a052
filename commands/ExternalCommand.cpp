/*
 * Turns one command text into at most one action on the targets and reports which it was. The
 * number forms are tried first, table row by table row; a text that fits none is tried as macro
 * steps, and what is left is shown as unknown. A text of a known form with a bad number is refused
 * at once and does not fall through to the later attempts.
 */
#include "commands/ExternalCommand.h"

#include "commands/CommandsContainer.h"
#include "commands/Macro.h"

namespace {

// "<prefix>0x<hex>}" or "<prefix><decimal>}", the whole text; the number
// in 1..0xFFFF. 0: not of this form; -1: of the form but out of range.
int ParseNumberForm(std::string_view text, std::string_view prefix, uint32_t& number) {
    // The two extra characters are at least one digit and the closing brace, so the length taken
    // for the digits below cannot go negative.
    if (text.substr(0, prefix.size()) != prefix || text.size() < prefix.size() + 2 || text.back() != '}') return 0;
    std::string_view digits = text.substr(prefix.size(), text.size() - prefix.size() - 1);
    unsigned base = 10;
    // "{modal 0x1F}" gives base 16 and 31. "{modal 0x}" has no digit after the mark, stays
    // decimal, and fails at the x as not of this form.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) return 0;
    uint32_t value = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9') d = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
        else return 0;
        value = value * base + d;
        if (value > 0xFFFF) return -1;  // before it could overflow
    }
    if (value == 0) return -1;
    number = value;
    return 1;
}

struct SForm {
    std::string_view prefix;
    bool microphone;
    EExternalTarget target;
};
// Each prefix ends in its space and none begins another, so at most one row fits a text. The
// microphone row returns before its target is read.
constexpr SForm kForms[] = {
    {"{speechmike ", true, EExternalTarget::kMasterFrame},
    {"{masterfrm ", false, EExternalTarget::kMasterFrame},
    {"{reportfrm ", false, EExternalTarget::kReportFrame},
    {"{reportpnl ", false, EExternalTarget::kReportPanel},
    {"{modal ", false, EExternalTarget::kModal},
};

// The steps of "[cmd:{...}]": the text up to the brace that closes the
// first one, when "]" ends the text right after it.
bool StepText(std::string_view text, std::string_view& steps) {
    constexpr std::string_view kOpen = "[cmd:{";
    if (text.substr(0, kOpen.size()) != kOpen) return false;
    // The brace inside kOpen is already counted. For "[cmd:{a{b}c}]" the depth goes 1, 2, 1, 0 and
    // the steps are "a{b}c".
    int depth = 1;
    for (size_t i = kOpen.size(); i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        else if (text[i] == '}' && --depth == 0) {
            if (i + 1 >= text.size() || text[i + 1] != ']') return false;
            steps = text.substr(kOpen.size(), i - kOpen.size());
            return true;
        }
    }
    return false;
}

}  // namespace

EExternalResult HandleExternalCommand(std::string_view text, IExternalCommandTargets& targets) {
    if (text.size() > kExternalCommandLimit) return EExternalResult::kRefused;
    for (const SForm& form : kForms) {
        uint32_t number = 0;
        const int parsed = ParseNumberForm(text, form.prefix, number);
        if (parsed == 0) continue;
        if (parsed < 0) return EExternalResult::kRefused;
        if (form.microphone) {
            targets.MicrophoneEvent(number);
            return EExternalResult::kMicrophone;
        }
        HWND window = targets.TargetWindow(form.target);
        // An absent window is reported before the id is checked, so kNoTarget says nothing about
        // whether the target would take the number.
        if (!window) return EExternalResult::kNoTarget;
        if (!targets.TakesCommand(form.target, number)) return EExternalResult::kRefused;
        targets.PostCommand(window, number);
        return EExternalResult::kPosted;
    }
    std::string_view steps;
    if (StepText(text, steps)) {
        Corvane::CMacroData macro;
        macro.ParseText(steps, targets.Registry());
        // Steps without a command are skipped and results are not looked at: kSteps is answered
        // even when nothing ran.
        for (const Corvane::SCommandData& step : macro.Steps())
            if (step.command) step.command->Run(step.data.Get());
        return EExternalResult::kSteps;
    }
    std::string shown(text.substr(0, kUnknownCommandShown));
    targets.ShowUnknown("Unknown DDE script command: " + shown);
    return EExternalResult::kUnknown;
}
