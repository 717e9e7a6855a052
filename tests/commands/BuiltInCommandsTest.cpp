/*
 * Checks the registry's table of built-in commands against fixed expectations, then runs some of
 * the commands. Each test builds its own CRegistryFixture and reaches the commands through its
 * registry, by table order, by name or by number. The later tests go from data to behaviour: a
 * command is run with an argument object, and the test looks at the return value, the log lines,
 * the recorded macro or a replaced body.
 */
#include <gtest/gtest.h>

#include <set>

#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

TEST(BuiltInCommands, AllRowsAreFoundByNameAndNumber) {
    CRegistryFixture f;
    const auto& rows = f.registry->BuiltIns();
    // A wrong count ends the test here, because front(), back() and rows[6] below need those rows
    // to exist.
    ASSERT_EQ(rows.size(), 192u);
    std::set<std::string> names;
    std::set<int32_t> ids;
    for (ICommand* c : rows) {
        EXPECT_EQ(f.registry->FindByName(c->GetName()), c) << c->GetName();
        EXPECT_EQ(f.registry->FindById(c->GetId()), c) << c->GetName();
        names.insert(c->GetName());
        ids.insert(c->GetId());
    }
    // The sets drop duplicates, so a size equal to the row count shows that no two rows share a
    // name or a number.
    EXPECT_EQ(names.size(), 192u);
    EXPECT_EQ(ids.size(), 192u);
    EXPECT_EQ(rows.front()->GetName(), "Login");
    EXPECT_EQ(rows[6]->GetName(), "DoNothing");
    EXPECT_EQ(rows.back()->GetName(), "SetSeriesOrder");
    EXPECT_EQ(f.registry->FindById(0x6C6F6769)->GetName(), "Login");
    EXPECT_EQ(f.registry->FindById(1885697394)->GetName(), "ParseCorvaneURLCommand");
    EXPECT_NE(f.registry->GetLogger(), nullptr);
}

TEST(BuiltInCommands, RowsCarryTheirFlagsAndLabels) {
    CRegistryFixture f;
    // One expected table row. The labels are pairs of name and type code in argument order; their
    // index is not stored because it follows from the position.
    struct Row {
        const char* name;
        int32_t id;
        uint32_t flags;
        std::vector<std::pair<std::string, int32_t>> labels;
    };
    const Row rows[] = {
        {"DoNothing", 0, 3, {}},
        {"StepActiveImageFrame", 42712, 1, {{"Step", 10}}},
        {"RecordMacro", 963, 2, {{"StartStop", 10}}},
        {"SetHangingProtocol", 1566, 11, {{"HPName", 2}}},
        {"SetWindowToSelImage", 1562, 9, {{"Window", 4}}},
        {"SetGridMode", 1265, 3, {{"X", 10}, {"Y", 10}, {"Mode", 10}}},
        {"SetTileMode", 1267, 3, {{"X", 10}, {"Y", 10}}},
        {"SnapProgression", 1317, 3, {{"Mode", 10}, {"Step", 10}}},
        {"SetPrefetchList", 1654, 3, {{"Name", 1}}},
        {"PutReportIntoCell", 0x70726963, 3, {{"CommandString", 1}, {"WindowPointer", 15}}},
        {"Login", 0x6C6F6769, 3,
         {{"ServerHTTP", 1}, {"ServerName", 1}, {"ServerPort", 8}, {"UserName", 1}, {"SessionID", 3}, {"UserPassword", 3}}},
    };
    for (const Row& row : rows) {
        ICommand* c = f.registry->FindByName(row.name);
        ASSERT_NE(c, nullptr) << row.name;
        EXPECT_EQ(c->GetId(), row.id) << row.name;
        EXPECT_EQ(c->GetFlags(), row.flags) << row.name;
        // The counts must agree before the loop, which indexes the command's labels by the
        // expected count.
        ASSERT_EQ(c->GetLabels().size(), row.labels.size()) << row.name;
        for (size_t i = 0; i < row.labels.size(); ++i) {
            EXPECT_EQ(c->GetLabels()[i]->name, row.labels[i].first);
            EXPECT_EQ(c->GetLabels()[i]->type, row.labels[i].second);
            // Label indices count from 1: for SetGridMode, X has 1, Y has 2 and Mode has 3.
            EXPECT_EQ(c->GetLabels()[i]->index, static_cast<int32_t>(i + 1));
        }
    }
}

TEST(BuiltInCommands, PlainCommandsReturnZeroAndRecordingCommandsBehave) {
    CRegistryFixture f;
    for (const char* name : {"DoNothing", "SetWindowLevel", "SetPermanentRecordSel", "SetPrefetchList"}) {
        ICommand* c = f.registry->FindByName(name);
        // NewData() supplies the argument, so each command gets the data type it creates for
        // itself.
        EXPECT_EQ(c->Run(c->NewData()), 0) << name;
    }
    // Logging must be on before the first RecordMacro run, or its line would be missing from the
    // log compared at the end.
    f.registry->GetLogger()->SetLogMode(1);
    std::unique_ptr<CMacroData> recorded;
    // The finished macro arrives as a unique_ptr, so it is moved out to outlive the callback.
    f.registry->m_onMacroRecorded = [&](std::unique_ptr<CMacroData> d) { recorded = std::move(d); };
    ICommand* record = f.registry->FindByName("RecordMacro");
    record->Run(new CCD_Data<int32_t>(1));
    ICommand* window = f.registry->FindByName("SetWindowToSelImage");
    // Three runs in a row end up as one recorded line with the last value, 300, while the two
    // steps below, 1 and -1, keep a line each. In the table above the window command has flags 9
    // and the step command 1.
    for (double w : {100.0, 200.0, 300.0}) window->Run(new CCD_Data<double>(w));
    ICommand* step = f.registry->FindByName("StepActiveImageFrame");
    step->Run(new CCD_Data<int32_t>(1));
    step->Run(new CCD_Data<int32_t>(-1));
    record->Run(new CCD_Data<int32_t>(0));
    ASSERT_TRUE(recorded);
    std::string text;
    recorded->WriteText(text);
    EXPECT_EQ(text, "SetWindowToSelImage( 300.000000);\nStepActiveImageFrame( 1);\nStepActiveImageFrame( -1);\n");
    // RecordMacro logs but never records itself; the others record but do not log.
    EXPECT_EQ(f.log, (std::vector<std::string>{"Cmd:RecordMacro( 1);", "Cmd:RecordMacro( 0);"}));
}

TEST(BuiltInCommands, RunByNameHelpersRunTheirCommand) {
    CRegistryFixture f;
    std::string seen;
    // The replaced body keeps what the helper passed. Its cast is unchecked and relies on the
    // argument being a CCD_Data<std::string>.
    f.BuiltIn("SetHangingProtocol")->SetBody([&](ICommandData* d) {
        seen = static_cast<CCD_Data<std::string>*>(d)->value;
        return 0;
    });
    // The last two bytes lie outside ASCII, so the comparison also shows that the text arrives
    // byte for byte.
    f.registry->RunSetHangingProtocol("Chest \xCE\xB1");
    EXPECT_EQ(seen, "Chest \xCE\xB1");
}
