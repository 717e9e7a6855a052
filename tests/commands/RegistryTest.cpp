/*
 * Checks how the registry finds, hides, numbers and deletes commands and macros. Commands of one
 * name form a chain with the latest in front, while ids are kept in a separate map, so removing a
 * command can affect the two lookups differently. Several tests remove with deletion, after which
 * the removed pointer must not be followed. The last test has no value to compare: it passes if
 * tearing down the registry touches no freed memory.
 */
#include <gtest/gtest.h>

#include "tests/commands/CommandTestSupport.h"

using Corvane::ICommand;

TEST(Registry, LaterCommandOfANameHidesTheEarlierUntilRemoved) {
    CRegistryFixture f(false);
    auto* first = new CCountingCommand("Same", 10);
    auto* second = new CCountingCommand("Same", 11);
    auto* third = new CCountingCommand("Same", 12);
    f.registry->AddCommand(first);
    f.registry->AddCommand(second);
    f.registry->AddCommand(third);
    EXPECT_EQ(f.registry->FindByName("Same"), third);
    // Taking out the middle must link third to first; otherwise the removal of third below would
    // lead to a deleted command.
    f.registry->RemoveCommand(second, true);  // drops out of the middle of the chain
    EXPECT_EQ(f.registry->FindByName("Same"), third);
    f.registry->RemoveCommand(third, true);
    EXPECT_EQ(f.registry->FindByName("Same"), first);
    // The earliest command hides nothing, so the chain ends here.
    EXPECT_EQ(first->GetHidden(), nullptr);
    EXPECT_EQ(f.registry->FindByName("same"), nullptr);  // case-sensitive
}

TEST(Registry, IdsMapTheLastCommandAndRemovingEitherRemovesTheId) {
    CRegistryFixture f(false);
    auto* a = new CCountingCommand("A", 5);
    auto* b = new CCountingCommand("B", 5);
    f.registry->AddCommand(a);
    f.registry->AddCommand(b);
    EXPECT_EQ(f.registry->FindById(5), b);
    // The id maps to b, yet removing a drops the id altogether. Command b stays registered and can
    // still be found by name.
    f.registry->RemoveCommand(a, true);
    EXPECT_EQ(f.registry->FindById(5), nullptr);
    EXPECT_FALSE(f.registry->HasId(5));
    EXPECT_EQ(f.registry->FindByName("B"), b);
}

TEST(Registry, AutomaticIdsCountUpWithBit31Set) {
    CRegistryFixture f(false);
    // An id of -1 asks for an automatic one. It is given on construction, before any AddCommand,
    // from the same counter that NewAutoId uses, which is why the next number is 3.
    CCountingCommand a("A", -1), b("B", -1);
    // Compared as unsigned, because bit 31 is the sign bit of a 32-bit int.
    EXPECT_EQ(static_cast<uint32_t>(a.GetId()), 0x80000001u);
    EXPECT_EQ(static_cast<uint32_t>(b.GetId()), 0x80000002u);
    EXPECT_EQ(static_cast<uint32_t>(f.registry->NewAutoId()), 0x80000003u);
}

TEST(Registry, HeldCommandIsRefusedWithoutLogLine) {
    CRegistryFixture f;
    // Logging is switched on first, so the empty log below is due to the refusal and not to a
    // silent logger.
    f.registry->GetLogger()->SetLogMode(1);
    auto* command = new CCountingCommand("Held", 77);
    f.registry->AddCommand(command);
    auto hold = command->GetDisableGroup().CreateItem();
    hold->Disable();
    // -1 comes from the refusal: Execute is not reached, as the run counter shows. After Enable
    // the same command returns its own 7.
    EXPECT_EQ(command->Run(nullptr), -1);
    EXPECT_EQ(command->runs, 0);
    EXPECT_TRUE(f.log.empty());
    hold->Enable();
    EXPECT_EQ(command->Run(nullptr), 7);
    EXPECT_EQ(f.log, std::vector<std::string>{"Cmd:Held();"});
}

TEST(Registry, RemoveWithDeleteDeletesACommandNeverAdded) {
    CRegistryFixture f(false);
    struct CNoted final : ICommand {
        explicit CNoted(bool* d) : ICommand("Noted", 1, 3), deleted(d) {}
        ~CNoted() override { *deleted = true; }
        int Execute(Corvane::ICommandData*) override { return 0; }
        // Points to a flag outside the object, so it can still be read once the command is gone.
        bool* deleted;
    };
    bool deleted = false;
    f.registry->RemoveCommand(new CNoted(&deleted), true);
    EXPECT_TRUE(deleted);
}

TEST(Registry, ReuseMacroNameMovesTheHighestNumberIntoTheFreedName) {
    CRegistryFixture f;
    auto add = [&](const std::string& name) {
        auto* macro = new CCM_Macro(name, -1, std::make_unique<Corvane::CMacroData>());
        // AddMacro receives just the name, so the macro is registered under it beforehand.
        f.registry->GetMacros().Register(macro, -1);
        f.registry->AddMacro(name);
        return macro;
    };
    add("MacroID1");
    f.registry->RemoveMacro("MacroID1", true);
    f.registry->ReuseMacroName("MacroID1");  // no number 2: nothing
    EXPECT_EQ(f.registry->FindByName("MacroID1"), nullptr);

    add("MacroID1");
    CCM_Macro* two = add("MacroID2");
    CCM_Macro* three = add("MacroID3");
    f.registry->RemoveMacro("MacroID1", true);
    // Number 1 is free and 3 is the highest, so macro 3 becomes MacroID1. MacroID2 stays put, and
    // the numbers run without a gap again.
    f.registry->ReuseMacroName("MacroID1");
    EXPECT_EQ(f.registry->FindByName("MacroID1"), three);
    EXPECT_EQ(f.registry->FindByName("MacroID3"), nullptr);
    EXPECT_EQ(f.registry->FindByName("MacroID2"), two);
    EXPECT_TRUE(f.registry->GetMacros().Contains(three));
    // Names without a number at the end have nothing to count from; these two calls need only
    // return.
    f.registry->ReuseMacroName("NoDigits");
    f.registry->ReuseMacroName("ID");
}

TEST(Registry, DeleteAllDeletesMacrosBeforeTheCommandsTheirStepsUse) {
    CRegistryFixture f;
    auto data = std::make_unique<Corvane::CMacroData>();
    // The step refers to a command that the registry holds, which is what makes the order of
    // deletion matter.
    data->AddStep(f.registry->FindByName("DoNothing"), nullptr);
    auto* macro = new CCM_Macro("UsesDoNothing", 1000000, std::move(data));
    f.registry->AddCommand(macro);
    // Deleting the registry must not leave the macro's listener on a freed group
    // (ASan would tell).
    f.registry.reset();
    SUCCEED();
}
