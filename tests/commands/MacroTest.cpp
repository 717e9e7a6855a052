/*
 * Tests macros from text to run: parsing and writing steps, running them with some disabled or
 * deleted, recording, and saving and loading through the settings. The registry finds commands by
 * name, CMacroData holds the steps, and CCM_Macro turns them into one command that can itself be
 * registered, disabled and recorded. Steps refer to the registry's commands, so the fixture is
 * created first in each test and outlives the data.
 */
#include <gtest/gtest.h>

#include "settings/PropertyManager.h"
#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {
// Parsing followed by this gives the normal form of a macro text, one step per line: "SetZoom( 3)"
// comes back as "SetZoom( 3.000000);" and a line end.
std::string TextOf(const CMacroData& data) {
    std::string out;
    data.WriteText(out);
    return out;
}

// A macro "AB" running the counting commands A and B, with A held disabled.
struct CHeldStepMacro {
    // Declared first so that it is destroyed last, after hold. The tests unpack these members by
    // position, so a new member or another order has to be carried over to them.
    CRegistryFixture f;
    CCountingCommand* a = new CCountingCommand("A", 501);
    CCountingCommand* b = new CCountingCommand("B", 502);
    CCM_Macro* macro = nullptr;
    std::unique_ptr<CDisableGUIItem> hold;
    CHeldStepMacro() {
        f.registry->AddCommand(a);
        f.registry->AddCommand(b);
        auto data = std::make_unique<CMacroData>();
        data->AddStep(a, nullptr);
        data->AddStep(b, nullptr);
        macro = new CCM_Macro("AB", 1000000, std::move(data));
        f.registry->AddCommand(macro);
        // Taken after the macro is registered, so the count of 1 shows that disabling a command
        // reaches a macro that already contains it.
        hold = a->GetDisableGroup().CreateItem();
        hold->Disable();
        EXPECT_EQ(macro->GetDisableCount(), 1);
    }
};
}  // namespace

TEST(Macro, ParseTextCases) {
    CRegistryFixture f;
    struct Case {
        std::string text;
        std::string steps;
    };
    // An unknown command is skipped and parsing goes on, but bad arguments stop it: after
    // "SetZoom( );" the valid DoNothing is lost too. A missing second number becomes 0, so
    // "SetTileMode( 4)" gives 4 and 0, while "SetZoom" without arguments gives no step.
    const Case cases[] = {
        {"DoNothing();", "DoNothing();\n"},
        {"Unknown( 1);DoNothing();", "DoNothing();\n"},
        {"SetZoom( 2.000000);\nSetTileMode( 2, 3);", "SetZoom( 2.000000);\nSetTileMode( 2, 3);\n"},
        {"DoNothing();SetZoom( 2", "DoNothing();\n"},           // last step lacks ")"
        {"SetZoom( 1);SetZoom( );DoNothing();", "SetZoom( 1.000000);\n"},  // malformed arguments end parsing
        {" ;; \n", ""},
        {"DoNothing", "DoNothing();\n"},  // a name alone is a step without arguments
        {"SetZoom", ""},
        {"(((", ""},
        {"SetTileMode( 4);SetZoom( 3);", "SetTileMode( 4, 0);\nSetZoom( 3.000000);\n"},
    };
    for (const Case& c : cases) {
        CMacroData data;
        data.ParseText(c.text);
        EXPECT_EQ(TextOf(data), c.steps) << c.text;
    }
}

TEST(Macro, CraftedTextArgumentCannotAddSteps) {
    CRegistryFixture f;
    CMacroData data;
    // The argument holds quotes, brackets and semicolons, which would end the call early if
    // written as they are. The writer must escape them so that reading back gives one step with
    // the same string.
    data.AddStep(f.registry->FindByName("SetPrefetchList"),
                 new CCD_Data<std::string>("x\");RecordMacro( 1);SetPrefetchList( \"y"));
    CMacroData back;
    back.ParseText(TextOf(data));
    ASSERT_EQ(back.Steps().size(), 1u);
    EXPECT_EQ(static_cast<CCD_Data<std::string>*>(back.Steps().front().data.Get())->value,
              "x\");RecordMacro( 1);SetPrefetchList( \"y");
}

TEST(Macro, ParsedStepKeepsItsArgumentAcrossRuns) {
    CRegistryFixture f;
    int runs = 0;
    std::string uid;
    // As the outside-request commands do: a reference while reading.
    f.BuiltIn("OpenStudy")->SetBody([&](ICommandData* d) {
        CommandDataPtr hold(d);
        uid = static_cast<StudyURLData*>(d)->studyUids;
        ++runs;
        return 1;
    });
    auto data = std::make_unique<CMacroData>();
    data->ParseText("OpenStudy( \"https\", \"srv\", \"1.2.3\", \"\", \"\", \"\", false);");
    ASSERT_EQ(data->Steps().size(), 1u);
    CCM_Macro macro("Open", 1000000, std::move(data));
    // The step's body returns 1 and the macro still returns 0, so the step's result is not passed
    // on.
    EXPECT_EQ(macro.Run(nullptr), 0);
    EXPECT_EQ(macro.Run(nullptr), 0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(uid, "1.2.3");
}

TEST(Macro, DisabledStepGreysTheMacroAndIsSkippedInARun) {
    CHeldStepMacro m;
    auto& [f, a, b, macro, hold] = m;
    // Run refuses with -1 while a step is disabled and runs nothing. Execute, used below, enters
    // the body without that check, so a disabled step can be met during the run.
    EXPECT_EQ(macro->Run(nullptr), -1);
    hold->Enable();
    EXPECT_EQ(macro->GetDisableCount(), 0);
    // A step held when the macro's body runs is skipped; the rest runs.
    hold->Disable();
    EXPECT_EQ(macro->Execute(nullptr), 0);
    EXPECT_EQ(a->runs, 0);
    EXPECT_EQ(b->runs, 1);
    hold->Enable();
    EXPECT_EQ(macro->Run(nullptr), 0);
    EXPECT_EQ(a->runs, 1);
}

TEST(Macro, DeletedStepCommandLeavesNoDanglingStepAndMacroCannotRunItself) {
    CHeldStepMacro m;
    auto& [f, a, b, macro, hold] = m;
    // After this the pointer a must not be used. The step's hold has to stop counting as well, or
    // the macro would stay disabled with no step left to enable.
    f.registry->RemoveCommand(a, true);  // held while deleted
    EXPECT_EQ(macro->GetData()->Steps().size(), 1u);
    EXPECT_EQ(macro->GetDisableCount(), 0);
    EXPECT_EQ(macro->Run(nullptr), 0);
    EXPECT_EQ(b->runs, 1);
    // A macro that names itself as a step runs its other steps once.
    auto self = std::make_unique<CMacroData>();
    // Created without data because its step needs the macro's own pointer; SetData hands the steps
    // over afterwards.
    auto* loop = new CCM_Macro("Loop", 1000001, nullptr);
    self->AddStep(loop, nullptr);
    self->AddStep(b, nullptr);
    loop->SetData(std::move(self));
    f.registry->AddCommand(loop);
    EXPECT_EQ(loop->Run(nullptr), 0);
    EXPECT_EQ(b->runs, 2);
}

TEST(Macro, RecordingNestedRunsAddNoStepAndLogWithTabs) {
    CRegistryFixture f;
    f.registry->GetLogger()->SetLogMode(1);
    auto data = std::make_unique<CMacroData>();
    data->ParseText("SetZoom( 2);");
    auto* macro = new CCM_Macro("Zoom2", 1000000, std::move(data));
    f.registry->AddCommand(macro);
    f.registry->GetLogger()->StartRecording();
    macro->Run(nullptr);
    auto recorded = f.registry->GetLogger()->StopRecording();
    // The outer call is the one recorded step, since replaying it runs SetZoom anyway. The log
    // still shows the nested call, indented by a tab.
    ASSERT_EQ(recorded->Steps().size(), 1u);
    EXPECT_EQ(recorded->Steps().front().command, macro);
    EXPECT_EQ(f.log, (std::vector<std::string>{"Cmd:Zoom2();", "Cmd:\tSetZoom( 2.000000);"}));
    EXPECT_EQ(f.registry->GetMacroLogger()->GetDepth(), 0);
}

TEST(Macro, SavedAndLoadedWithDefaultsKeptApart) {
    CRegistryFixture f;
    CPropertyManager settings;
    const std::string defaults =
        "<Macros><Macro><Name>Def</Name><Cmd><Name>Default macro</Name><Desc>d</Desc><Cmd>DoNothing();</Cmd></Cmd>"
        "</Macro></Macros>";
    // The last argument picks the layer: true writes the defaults, false the user's values.
    settings.SetXML("Settings/Macros", defaults, true);
    // Both layers define "Def": the default one is kept, and the log names the refused macro by
    // its display name, "Clash".
    const std::string user =
        "<Macros><Macro><Name>Def</Name><Cmd><Name>Clash</Name><Desc></Desc><Cmd></Cmd></Cmd></Macro>"
        "<Macro><Name>Mine</Name><Cmd><Name>\xCE\x9C\xCE\xB1\xCE\xBA\xCF\x81\xCE\xBF \xE3\x83\x9E\xE3\x82\xAF\xE3\x83\xAD</Name>"
        "<Desc>x</Desc><Cmd>SetZoom( 2.000000);\nSetPrefetchList( \"a&amp;#44;b\");</Cmd></Cmd></Macro></Macros>";
    settings.SetXML("Settings/Macros", user, false);
    std::vector<std::string> log;
    // Set before loading, since the clash is reported during the load.
    f.registry->GetMacros().m_log = [&](const std::string& line) { log.push_back(line); };
    f.registry->LoadMacros(&settings);
    EXPECT_EQ(log, std::vector<std::string>{"Macro is already defined: Clash"});
    ASSERT_EQ(f.registry->GetMacros().Macros().size(), 2u);
    auto* mine = dynamic_cast<CCM_Macro*>(f.registry->FindByName("Mine"));
    ASSERT_NE(mine, nullptr);
    EXPECT_GE(mine->GetId(), 1000000);
    EXPECT_EQ(mine->GetData()->m_name, "\xCE\x9C\xCE\xB1\xCE\xBA\xCF\x81\xCE\xBF \xE3\x83\x9E\xE3\x82\xAF\xE3\x83\xAD");
    EXPECT_EQ(mine->GetData()->Steps().size(), 2u);
    f.registry->SaveMacros(&settings);
    std::string saved;
    ASSERT_TRUE(settings.GetXML("Settings/Macros", saved, false));
    EXPECT_EQ(saved.find("Def"), std::string::npos);  // defaults stay in the default layer
    // Loading the saved text again gives the same document back.
    f.registry->LoadMacros(&settings);
    EXPECT_EQ(f.registry->GetMacros().WriteDocument(), saved);
    f.registry->RemoveMacro("Mine", true);
    EXPECT_EQ(f.registry->FindByName("Mine"), nullptr);

    // Text arguments in other scripts survive a save and a load.
    const std::string chest = "\xCE\x98\xCF\x8E\xCF\x81\xCE\xB1\xCE\xBA\xCE\xB1\xCF\x82 \xE8\x83\xB8\xE9\x83\xA8";
    auto data = std::make_unique<CMacroData>();
    data->AddStep(f.registry->FindByName("SetHangingProtocol"), new CCD_Data<std::string>(chest));
    auto* hp = new CCM_Macro("Chest", -1, std::move(data));
    f.registry->GetMacros().Register(hp, -1);
    f.registry->AddMacro("Chest");
    f.registry->SaveMacros(&settings);
    f.registry->LoadMacros(&settings);
    // The reload rebuilds the list from the settings, so the macro is found by name again instead
    // of through hp.
    auto* back = dynamic_cast<CCM_Macro*>(f.registry->FindByName("Chest"));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetData()->Steps().size(), 1u);
    EXPECT_EQ(static_cast<CCD_Data<std::string>*>(back->GetData()->Steps().front().data.Get())->value, chest);
}
