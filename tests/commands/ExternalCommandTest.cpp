// Partner command texts: each form with its numbers in hexadecimal and
// decimal, the bounds a text from outside must keep, step lists with their
// brace scan, and the unknown text's message.

#include "commands/ExternalCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/CommandTestSupport.h"

namespace {

// Plays the application's side of a command text. Microphone events, posted commands and messages
// all go into one list, so a single comparison covers what was called, in which order and with
// which number.
struct STargets final : IExternalCommandTargets {
    // Null unless a test sets it; of the tests here, the one for step lists does.
    ITQCom* registry = nullptr;
    // Both switches apply to every target at once: with windows off TargetWindow answers null,
    // with takes off TakesCommand refuses whatever id it is asked about.
    bool windows = true, takes = true;
    std::vector<std::string> calls;
    void MicrophoneEvent(uint32_t code) override { calls.push_back("mic " + std::to_string(code)); }
    HWND TargetWindow(EExternalTarget target) override {
        // No real window is behind these handles. Each is 0x100 plus the target's enum value, so
        // the target of value 0 does not come out as null. PostCommand takes the 0x100 off again:
        // value 2 becomes 0x102 and is logged as "post 2".
        return windows ? reinterpret_cast<HWND>(uintptr_t(0x100 + int(target))) : nullptr;
    }
    bool TakesCommand(EExternalTarget, uint32_t) override { return takes; }
    void PostCommand(HWND window, uint32_t id) override {
        calls.push_back("post " + std::to_string(uintptr_t(window) - 0x100) + " " + std::to_string(id));
    }
    ITQCom* Registry() override { return registry; }
    void ShowUnknown(const std::string& message) override { calls.push_back(message); }
};

using Calls = std::vector<std::string>;

// The log writes numbers in decimal, so both spellings of a number must give the same entry:
// 0x8023 is 32768 + 35 = 32803. A refused text leaves the log empty while an unknown one leaves
// its message there.
TEST(ExternalCommand, FormsNumbersAndBounds) {
    struct SCase {
        std::string text;
        EExternalResult result;
        Calls calls;
    } cases[] = {
        {"{speechmike 0x10}", EExternalResult::kMicrophone, {"mic 16"}},
        {"{speechmike 16}", EExternalResult::kMicrophone, {"mic 16"}},
        {"{masterfrm 32803}", EExternalResult::kPosted, {"post 0 32803"}},
        {"{masterfrm 0x8023}", EExternalResult::kPosted, {"post 0 32803"}},
        {"{reportfrm 7}", EExternalResult::kPosted, {"post 1 7"}},
        {"{reportpnl 0XfF}", EExternalResult::kPosted, {"post 2 255"}},
        {"{modal 1}", EExternalResult::kPosted, {"post 3 1"}},
        // Numbers outside 1-0xFFFF, however long, are refused without overflow.
        {"{masterfrm 0}", EExternalResult::kRefused, {}},
        {"{masterfrm 65536}", EExternalResult::kRefused, {}},
        {"{masterfrm 0x10000}", EExternalResult::kRefused, {}},
        {"{masterfrm 99999999999999999999999}", EExternalResult::kRefused, {}},
        {"{speechmike 0xFFFFFFFFFFFFFFFFFFFF1}", EExternalResult::kRefused, {}},
        // Not a number form at all: unknown.
        {"{masterfrm }", EExternalResult::kUnknown, {"Unknown DDE script command: {masterfrm }"}},
        {"{masterfrm 12", EExternalResult::kUnknown, {"Unknown DDE script command: {masterfrm 12"}},
        {"{masterfrm -3}", EExternalResult::kUnknown, {"Unknown DDE script command: {masterfrm -3}"}},
        {"{masterfrm 0x}", EExternalResult::kUnknown, {"Unknown DDE script command: {masterfrm 0x}"}},
        {"{masterfrm 12}x", EExternalResult::kUnknown, {"Unknown DDE script command: {masterfrm 12}x"}},
        {"", EExternalResult::kUnknown, {"Unknown DDE script command: "}},
        {"[cmd:{DoNothing();", EExternalResult::kUnknown, {"Unknown DDE script command: [cmd:{DoNothing();"}},
        {"[cmd:{a{b}]", EExternalResult::kUnknown, {"Unknown DDE script command: [cmd:{a{b}]"}},
        {"[cmd:{}", EExternalResult::kUnknown, {"Unknown DDE script command: [cmd:{}"}},
    };
    for (const SCase& c : cases) {
        // New targets for each row, or the calls of one row would show up in the comparison of the
        // next.
        STargets targets;
        EXPECT_EQ(HandleExternalCommand(c.text, targets), c.result) << c.text;
        EXPECT_EQ(targets.calls, c.calls) << c.text;
    }
}

TEST(ExternalCommand, AMissingTargetOrAnIdItDoesNotTakeDoesNothing) {
    STargets targets;
    targets.windows = false;
    EXPECT_EQ(HandleExternalCommand("{modal 5}", targets), EExternalResult::kNoTarget);
    // The switches are turned off one at a time, so each result has a single cause.
    targets.windows = true;
    targets.takes = false;
    EXPECT_EQ(HandleExternalCommand("{masterfrm 5}", targets), EExternalResult::kRefused);
    EXPECT_TRUE(targets.calls.empty());
    // Too long a text is refused before anything is read of it.
    EXPECT_EQ(HandleExternalCommand(std::string(kExternalCommandLimit + 1, '{'), targets), EExternalResult::kRefused);
    // A run of opening braces is no known form, so if the text had been examined its message would
    // be in the log.
    EXPECT_TRUE(targets.calls.empty());
    // The message of an unknown text shows its first 200 characters.
    const std::string unknown = "x" + std::string(300, 'y');
    EXPECT_EQ(HandleExternalCommand(unknown, targets), EExternalResult::kUnknown);
    // Ends the test here unless there is exactly one entry, because the next line reads the first
    // one.
    ASSERT_EQ(targets.calls.size(), 1u);
    // The text has 301 characters with its only x in front, so this also shows that the beginning
    // is kept and the end cut.
    EXPECT_EQ(targets.calls[0], "Unknown DDE script command: " + unknown.substr(0, kUnknownCommandShown));
}

TEST(ExternalCommand, StepListsRunTheirStepsInOrder) {
    CRegistryFixture f;
    auto* a = new CCountingCommand("StepA", 501);
    auto* b = new CCountingCommand("StepB", 502);
    f.registry->AddCommand(a);
    f.registry->AddCommand(b);
    STargets targets;
    targets.registry = f.registry.get();
    // StepA is listed twice and StepB once, which the counters must match. Both commands answer 7
    // from Execute, and the result is still kSteps.
    EXPECT_EQ(HandleExternalCommand("[cmd:{StepA();StepB();StepA();}]", targets), EExternalResult::kSteps);
    EXPECT_EQ(a->runs, 2);
    EXPECT_EQ(b->runs, 1);
    // Braces inside the steps are counted; an unknown step is passed by.
    EXPECT_EQ(HandleExternalCommand("[cmd:{Nobody({x});StepB();}]", targets), EExternalResult::kSteps);
    EXPECT_EQ(b->runs, 2);
    // Neither list posts anything or shows a message, not even for the step whose command does not
    // exist.
    EXPECT_TRUE(targets.calls.empty());
}

}  // namespace
