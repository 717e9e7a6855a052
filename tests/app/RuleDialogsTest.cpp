// The rule list and the rule editor driven as a user drives them: the last
// failing check's message wins, names are trimmed and conditions kept as
// typed, a new rule comes first, moves stop at the ends, a rule naming a
// lost layout still shows it, and two rules of one name are told apart by
// their rows; the reset question answers all modalities, the current one
// (greyed for "Default") or none.

#include "tests/app/DialogAppTest.h"
#include "tests/app/DialogClicks.h"
#include "tests/common/DialogFrames.h"
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ScreenReference.h"
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/RuleDialogs.h"
#include "app/shell/QVApp.h"
#include "hanging/HangingProtocols.h"
#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "settings/ModalityTable.h"
#include "widgets/IconManager.h"
#include "widgets/Label.h"
#include "widgets/UIControlContainer.h"
#include "widgets/ToolbarMetrics.h"

namespace {

using dialog_test::Click;
using dialog_test::WidgetCentre;

// Stands in for the message box so that a check which complains does not stop a scripted dialog.
// Show keeps the text in order of arrival and answers at once; title, buttons and icon are
// ignored.
struct CRuleBox : IMessageBox {
    int Show(const std::string& text, const std::string&, EButtons, EIcon) override {
        shown.push_back(text);
        return answer;
    }
    std::vector<std::string> shown;
    // Yes by default, so "Delete all" in the list test passes its question without a further step.
    int answer = IDYES;
};

class RuleDialogsTest : public dialog_test::CDialogAppTest {
protected:
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& rule : m_protocols.Rules().Rules()) names.push_back(rule->name);
        return names;
    }

    // The 32 unit is the 100 % scale of the picture tests below; they set a second metrics object
    // with 64 beside it for 200 %.
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CModalSteps m_steps;
    CRuleBox m_box;
    CHangingProtocols m_protocols;
};

}  // namespace

// The steps are only queued here and run one after another inside RunModalDialog. Everything they
// capture by reference, the editor included, therefore has to live until that call has returned.
TEST_F(RuleDialogsTest, TheEditorShowsTheLastFailingCheckAndStoresTrimmedNamesAndTheConditionAsTyped) {
    // "Lost layout" is deliberately absent from the layouts handed to the editor on the next line,
    // so the editor itself has to add it to its list.
    CComposedRule rule(&m_protocols.Rules(), "Old", "$mod=\"mr\"", "Lost layout");
    CRuleEditor editor(&rule, {"Chest", "Spine"}, m_box, &m_metrics, Frame());
    std::vector<std::string> layouts;
    // -2 is neither a row nor the -1 used below for no choice, so a first step that never ran
    // cannot pass for a real answer.
    int chosenLayout = -2;
    m_steps.Then([&] {
        layouts = editor.ListRows(CRuleEditor::kLayout);
        chosenLayout = editor.CurrentListChoice(CRuleEditor::kLayout);
        // Empty name, a condition that is no condition, no layout.
        editor.ShowText(CRuleEditor::kName, "  ");
        // With all three fields bad, one click gives one message, and it is the name's: the name
        // is checked last and its text replaces those of the condition and the layout.
        editor.ShowText(CRuleEditor::kCondition, "abc");
        editor.ChooseListRow(CRuleEditor::kLayout, -1);
        Click(WidgetCentre(editor, "OK"));
    });
    m_steps.Then([&] {
        // The name and the condition are now good, while the layout is still unchosen from the
        // step before. That leaves the layout as the one failing check, which gives the second
        // message.
        editor.ShowText(CRuleEditor::kName, "Knee");
        editor.ShowText(CRuleEditor::kCondition, " $mod=\"ct\" ");
        Click(WidgetCentre(editor, "OK"));
    });
    m_steps.Then([&] {
        // Row 0 is "Chest". The spaces round the name are there to be trimmed, unlike those round
        // the condition, which stay from the previous step.
        editor.ShowText(CRuleEditor::kName, "  Knee  ");
        editor.ChooseListRow(CRuleEditor::kLayout, 0);
        // RDW_UPDATENOW paints before the call returns; without it the saved picture could show
        // the state before the edits.
        RedrawWindow(editor.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(editor.GetSafeHwnd(), "test_rule_editor.png");
        Click(WidgetCentre(editor, "OK"));
    });
    // 1 is the result of an OK that passed its checks. The two refused clicks must leave the
    // dialog running, or the third step would have no editor to work on.
    EXPECT_EQ(m_app->Modal().RunModalDialog(editor, Frame()), 1);
    // The added layout stands in its alphabetical place between the two known ones, which makes it
    // row 1, the row that has to be chosen on opening.
    EXPECT_EQ(layouts, (std::vector<std::string>{"Chest", "Lost layout", "Spine"})) << "a lost layout still shows";
    EXPECT_EQ(chosenLayout, 1);
    // Three clicks on OK give exactly two messages: name, then layout, then none. A message per
    // failing check would make the first click alone add three.
    EXPECT_EQ(m_box.shown, (std::vector<std::string>{"The name of the rule must not be empty",
                                                     "Layout name must not be empty"}));
    EXPECT_EQ(rule.name, "Knee");
    EXPECT_EQ(rule.condition, " $mod=\"ct\" ") << "kept as typed";
    EXPECT_EQ(rule.layout, "Chest");
}

namespace {

// The editor's text inputs as declared, doubled by labels: what each asks
// the kit for (lines, height) and its value to type into.
struct CRuleEditDouble {
    // Has to be built before the editor's controls are made, because only widgets made after this
    // call go through the double.
    CRuleEditDouble() {
        SetUIWidgetMaker(EUIControlKind::TextInput, [this](SUIItemData& item, ITQToolbar& toolbar) -> ITQToolbarItem* {
            edits.push_back(&item);
            auto label = std::make_unique<CTQLabel>();
            // A label that fails to be created is freed by the unique_ptr and reported as null;
            // one that succeeds is released to the caller, which owns it from then on.
            return label->Create(item, SLabelStyle{}, toolbar, -1.0f, 1.0f) ? label.release() : nullptr;
        });
    }
    // The maker captures this object, so it must be taken out before the object goes, or the next
    // text input made would call into a dead one.
    ~CRuleEditDouble() { SetUIWidgetMaker(EUIControlKind::TextInput, nullptr); }
    // Finds an input by the id of its text data, passing over items that have none, and gives null
    // when the id is unknown. The pointers belong to the dialog's items, so they may be used only
    // while the dialog exists.
    SUIItemData* Edit(int id) const {
        for (SUIItemData* e : edits)
            if (e->textData && static_cast<int>(e->textData->GetId()) == id) return e;
        return nullptr;
    }
    std::vector<SUIItemData*> edits;
};

}  // namespace

// A learned condition is long: the editor shows it in a box of lines, and a
// condition typed over several lines is kept as typed.
TEST_F(RuleDialogsTest, TheEditorShowsTheConditionInABoxOfLines) {
    // Seven comparisons joined by "&", long enough that a single line or a cut value would show up
    // in the comparison with what the box holds.
    const std::string learned =
        "$mod=\"mg\" & $studynumber=2 & $monitornumber=2 & $monitortype=\"portrait\" & $bodypart=\"breast\" & "
        "$studytype=\"s\" & $presinttype=\"p\"";
    CComposedRule rule(&m_protocols.Rules(), "1", learned, "Chest");
    CRuleEditDouble inputs;
    CRuleEditor editor(&rule, {"Chest"}, m_box, &m_metrics, Frame());
    // -1 differs from both expected flags. The name's flag is expected to be 0, so a start value
    // of 0 would hide a step that never ran.
    int nameFlag = -1, conditionFlag = -1;
    float nameHeight = 0, conditionHeight = 0;
    std::string shown;
    const std::string typed = "$mod=\"mg\" &\r\n$studynumber=2";
    m_steps.Then([&] {
        SUIItemData* name = inputs.Edit(CRuleEditor::kName);
        SUIItemData* condition = inputs.Edit(CRuleEditor::kCondition);
        ASSERT_TRUE(name && condition && condition->textData);
        nameFlag = name->textFlag;
        conditionFlag = condition->textFlag;
        nameHeight = name->height;
        conditionHeight = condition->height;
        shown = condition->textData->GetValue();
        // The text goes straight into the item's data, as the double is a label and takes no keys.
        // OK must read it back from there with its line break intact.
        condition->textData->Set(typed);
        Click(WidgetCentre(editor, "OK"));
    });
    EXPECT_EQ(m_app->Modal().RunModalDialog(editor, Frame()), 1);
    EXPECT_EQ(nameFlag, 0) << "the name is one line";
    EXPECT_EQ(conditionFlag, kTextFieldMultiLine);
    EXPECT_GE(conditionHeight, 3 * nameHeight) << "room for several lines";
    EXPECT_EQ(shown, learned) << "the whole condition is in the box";
    EXPECT_EQ(rule.condition, typed);
}

// Walks one list through new, move, delete and delete all. Each step reads the rows left by the
// step before, so the order of the steps is part of the test.
TEST_F(RuleDialogsTest, TheListAddsFirstMovesWithinItsEndsAndActsOnTheChosenRowOfTwoOfOneName) {
    m_protocols.Rules().ParseRules("");
    m_protocols.Rules().InsertFirst(std::make_unique<CComposedRule>(nullptr, "Twin", "$mod=\"mr\"", "B"));
    // InsertFirst puts each rule in front, so the list ends up in reverse order of the calls: row
    // 0 is the CT rule with layout A, row 1 the MR rule with layout B.
    m_protocols.Rules().InsertFirst(std::make_unique<CComposedRule>(nullptr, "Twin", "$mod=\"ct\"", "A"));
    int saves = 0, edits = 0;
    CRulesList list(&m_protocols.Rules(), m_box, &m_metrics, Frame());
    list.save = [&] { ++saves; };
    list.deleteAll = [&] { m_protocols.Rules().RemoveModalityRules(""); };
    // Takes the place of the rule editor: it fills in the rule it is given and returns true, as if
    // the user had pressed OK.
    list.editRule = [&](CComposedRule& rule) {
        ++edits;
        rule.name = "Fresh";
        rule.condition = "$studynumber=2";
        rule.layout = "C";
        return true;
    };
    std::vector<std::string> rows, afterNew, afterUpTop, afterDown;
    std::string described, secondLayout;
    m_steps.Then([&] {
        rows = list.ListRows(CRulesList::kList);
        // Both rows read "Twin", so a lookup by name would find row 0. The description must speak
        // of "mr" and layout B, which only row 1 has.
        list.ChooseListRow(CRulesList::kList, 1);
        described = list.Description();
        Click(WidgetCentre(list, "New rule"));
    });
    m_steps.Then([&] {
        afterNew = list.ListRows(CRulesList::kList);
        // No row is chosen before this click, so it also shows that the new rule is the chosen
        // one: with a "Twin" still chosen, the move would change the order.
        Click(WidgetCentre(list, "Move up"));  // the first row: nothing
    });
    m_steps.Then([&] {
        afterUpTop = list.ListRows(CRulesList::kList);
        // The rows are now Fresh, Twin (A), Twin (B). Deleting row 2 must leave the rule with
        // layout A at index 1; going by the name would leave B there.
        list.ChooseListRow(CRulesList::kList, 2);  // the second "Twin"
        Click(WidgetCentre(list, "Delete rule"));
    });
    m_steps.Then([&] {
        secondLayout = m_protocols.Rules().RuleAt(1) ? m_protocols.Rules().RuleAt(1)->layout : "";
        list.ChooseListRow(CRulesList::kList, 0);
        // Fresh goes from row 0 to row 1, past the one "Twin" that is left.
        Click(WidgetCentre(list, "Move down"));
    });
    m_steps.Then([&] {
        afterDown = list.ListRows(CRulesList::kList);
        RedrawWindow(list.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(list.GetSafeHwnd(), "test_rules_list.png");
        Click(WidgetCentre(list, "Delete all"));
    });
    // "Delete all" leaves the list open, so closing it takes a step of its own.
    m_steps.Then([&] { Click(WidgetCentre(list, "Close")); });
    m_app->Modal().RunModalDialog(list, Frame());
    EXPECT_EQ(rows, (std::vector<std::string>{"Twin", "Twin"}));
    EXPECT_NE(described.find("\"mr\""), std::string::npos) << "the second row's own rule: " << described;
    EXPECT_NE(described.find("then apply layout B"), std::string::npos) << described;
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(afterNew, (std::vector<std::string>{"Fresh", "Twin", "Twin"})) << "a new rule comes first";
    EXPECT_EQ(afterUpTop, afterNew);
    EXPECT_EQ(secondLayout, "A") << "the chosen row's rule went, not the first of its name";
    EXPECT_EQ(afterDown, (std::vector<std::string>{"Twin", "Fresh"}));
    // One question in the whole run: "Delete all" asks, while deleting a single rule does not.
    EXPECT_EQ(m_box.shown, std::vector<std::string>{"Are you sure?"});
    EXPECT_TRUE(m_protocols.Rules().Rules().empty());
    // New, delete, move down and delete all change the list here. The lower bound does not fix the
    // exact number of saves.
    EXPECT_GE(saves, 3);
}

TEST(RuleCollection, ModalityRulesGoByTheLowerCasedCodeAndEveryRuleForNone) {
    CHangingProtocols protocols;
    CCompRuleCollection& rules = protocols.Rules();
    rules.InsertFirst(std::make_unique<CComposedRule>(nullptr, "a", "$mod=\"ct\" & $studynumber=1", "A"));
    rules.InsertFirst(std::make_unique<CComposedRule>(nullptr, "b", "$mod=\"mr\"", "B"));
    rules.InsertFirst(std::make_unique<CComposedRule>(nullptr, "c", "$studynumber=2", "C"));
    // The inserts leave the order c, b, a. Removing "ct" takes a, although its condition goes on
    // after the modality, and leaves c, b.
    EXPECT_EQ(rules.RemoveModalityRules("ct"), 1u) << "the rule of the lower-cased code";
    EXPECT_EQ(rules.Rules().size(), 2u);
    // The second argument is the step. Row 1 is the last one and cannot go down, row 0 cannot go
    // up; both calls report false and leave the order alone.
    EXPECT_FALSE(rules.MoveRule(1, 1));
    EXPECT_FALSE(rules.MoveRule(0, -1));
    // Turns c, b into b, c, which the name at index 0 confirms.
    EXPECT_TRUE(rules.MoveRule(0, 1));
    EXPECT_EQ(rules.RuleAt(0)->name, "b");
    EXPECT_EQ(rules.RemoveModalityRules(""), 2u);
}

// Which conditions a modality's reset removes: only the exact '$mod="<code>"'
// that learning writes, with the code as given.
TEST(RuleCollection, AModalityResetRemovesOnlyTheExactModalityComparison) {
    // The comparison is one of text: other case, spaces round "=" or another operator do not
    // match, and the closing quote keeps "ctx" apart from "ct". Where in the condition the text
    // stands does not matter. An empty code removes any rule.
    const struct {
        const char* code;
        const char* condition;
        bool removed;
    } kCases[] = {
        {"ct", "$mod=\"ct\"", true},
        {"ct", "$mod=\"ct\" & $studynumber=1", true},
        {"ct", "$studynumber=1 & $mod=\"ct\"", true},
        {"ct", "$mod=\"CT\"", false},
        {"ct", "$mod = \"ct\"", false},
        {"ct", "$mod!=\"ct\"", false},
        {"ct", "$mod=\"mr\" & $studydescription=\"ct\"", false},
        {"ct", "$mod=\"ctx\"", false},
        {"ct", "$studynumber=2", false},
        {"CT", "$mod=\"CT\"", true},
        {"CT", "$mod=\"ct\"", false},
        {"", "$studynumber=2", true},
    };
    for (const auto& c : kCases) {
        // A new collection for each case, so the number removed can only be 1 or 0 and no rule is
        // carried over from the case before.
        CHangingProtocols protocols;
        CCompRuleCollection& rules = protocols.Rules();
        rules.InsertFirst(std::make_unique<CComposedRule>(nullptr, "r", c.condition, "A"));
        EXPECT_EQ(rules.RemoveModalityRules(c.code), c.removed ? 1u : 0u) << c.code << ": " << c.condition;
        EXPECT_EQ(rules.Rules().empty(), c.removed) << c.code << ": " << c.condition;
    }
}

// The reset question as the user answers it: each button's answer, and for
// "Default" the current modality's button greyed and deaf.
TEST_F(RuleDialogsTest, TheResetQuestionAnswersAllTheModalityOrNoneAndGreysTheModalityForDefault) {
    const struct {
        const char* what;
        // The index of the current modality, with 0 for "Default".
        int index;
        std::vector<const char*> clicks;
        // The answer expected: 0 for all modalities, the modality's own index for the current one,
        // -1 for none.
        int choice;
    } cases[] = {
        {"all", kModalityCT, {"Yes for all modalities"}, 0},
        {"the modality", kModalityCT, {"Yes for the current modality"}, kModalityCT},
        {"no", kModalityCT, {"No"}, -1},
        {"Default: the modality's button does nothing", 0, {"Yes for the current modality", "No"}, -1},
        {"Default: all", 0, {"Yes for the current modality", "Yes for all modalities"}, 0},
    };
    for (const auto& c : cases) {
        CResetRulesDialog dialog(c.index, &m_metrics, Frame());
        bool currentEnabled = false;
        std::vector<bool> open;
        m_steps.Then([&] { currentEnabled = dialog.IsControlEnabled(CResetRulesDialog::kCurrent); });
        for (const char* button : c.clicks) {
            // The button is captured by value because the step runs only later, inside
            // RunModalDialog, when this loop variable is gone. The dialog outlives the run and can
            // be captured by reference.
            m_steps.Then([&dialog, button] { Click(WidgetCentre(dialog, button)); });
            // Notes after each click whether the dialog still runs. For "Default" the first entry
            // follows the click on the greyed button and must be true.
            m_steps.Then([&] { open.push_back(dialog.IsRunning()); });
        }
        // Choice turns the modal result into the answer, so the test need not know the result
        // codes of the single buttons.
        EXPECT_EQ(dialog.Choice(m_app->Modal().RunModalDialog(dialog, Frame())), c.choice) << c.what;
        EXPECT_EQ(currentEnabled, c.index > 0) << c.what;
        if (c.index == 0) {
            ASSERT_FALSE(open.empty());
            EXPECT_TRUE(open.front()) << c.what << ": still asking";
        }
    }
}

TEST_F(RuleDialogsTest, TheResetQuestionLooksTheSameAt100And200Percent) {
    // Twice the unit of m_metrics, with the other values unchanged: 64 against 32 is 200 %.
    CToolbarMetrics unit64{&m_colors, 64, 4, 0.75f, 0.48f};
    for (CToolbarMetrics* metrics : {&m_metrics, &unit64}) {
        // Index 0 is "Default", so both pictures show the button for the current modality greyed.
        CResetRulesDialog dialog(0, metrics, Frame());
        m_steps.Then([&] {
            RedrawWindow(dialog.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            EXPECT_TRUE(program_test::MatchesPictureReference(*GetWindowSurface(dialog.GetSafeHwnd()),
                                                              metrics == &m_metrics ? "reset-rules-100" : "reset-rules-200", 1));
            Click(WidgetCentre(dialog, "No"));
        });
        EXPECT_EQ(dialog.Choice(m_app->Modal().RunModalDialog(dialog, Frame())), -1);
    }
}

// The rule editor over a rule and the rule list over two rules, each at 100 %
// and 200 %, against their reference pictures.
TEST_F(RuleDialogsTest, TheEditorAndTheListLookTheSameAt100And200Percent) {
    CToolbarMetrics unit64{&m_colors, 64, 4, 0.75f, 0.48f};
    // Starts from an empty list, so that the two rules inserted next are the only ones in the
    // picture. Chest, inserted last, is row 0.
    m_protocols.Rules().ParseRules("");
    m_protocols.Rules().InsertFirst(std::make_unique<CComposedRule>(nullptr, "Knee", "$bodypart~\"knee\"", "Spine"));
    m_protocols.Rules().InsertFirst(std::make_unique<CComposedRule>(nullptr, "Chest", "$mod=\"ct\" & $studynumber=2", "Chest"));
    for (CToolbarMetrics* metrics : {&m_metrics, &unit64}) {
        const std::string scale = metrics == &m_metrics ? "-100" : "-200";
        // A rule of its own, not the list's "Chest", built anew for each scale. What the editor
        // does to it cannot reach the picture of the list.
        CComposedRule rule(&m_protocols.Rules(), "Chest", "$mod=\"ct\" & $studynumber=2", "Chest");
        CRuleEditor editor(&rule, {"Chest", "Spine"}, m_box, metrics, Frame());
        m_steps.Then([&] {
            RedrawWindow(editor.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            EXPECT_TRUE(program_test::MatchesPictureReference(*GetWindowSurface(editor.GetSafeHwnd()), "rule-editor" + scale, 1));
            Click(WidgetCentre(editor, "Cancel"));
        });
        // Cancel must not give 1, the result that stands for an accepted edit.
        EXPECT_NE(m_app->Modal().RunModalDialog(editor, Frame()), 1);

        CRulesList list(&m_protocols.Rules(), m_box, metrics, Frame());
        m_steps.Then([&] {
            // Choosing a row before painting makes the picture independent of which row the list
            // starts with.
            list.ChooseListRow(CRulesList::kList, 0);
            RedrawWindow(list.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            EXPECT_TRUE(program_test::MatchesPictureReference(*GetWindowSurface(list.GetSafeHwnd()), "rules-list" + scale, 1));
            Click(WidgetCentre(list, "Close"));
        });
        m_app->Modal().RunModalDialog(list, Frame());
    }
    // Neither cancelling the editor nor closing the list may ask or complain, at either scale.
    EXPECT_TRUE(m_box.shown.empty());
}
