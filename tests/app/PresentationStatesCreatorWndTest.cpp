// The presentation-state creator window driven by clicks: one mode always
// chosen, Upload is OK that sends at once, kept choices go through the
// application's copies (a save writes them back), choices not kept leave
// the stored ones, and each stored flag is read alone.

#include "tests/app/DialogAppTest.h"
#include "tests/app/DialogClicks.h"
#include "tests/common/DialogFrames.h"
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include <gtest/gtest.h>

#include <memory>

#include "app/dialogs/PresentationStatesCreatorWnd.h"
#include "app/settings/OptionKeys.h"
#include "app/settings/ProfileLoader.h"
#include "platform/WindowObject.h"
#include "settings/PropertyManager.h"
#include "widgets/Label.h"
#include "widgets/ToolbarMetrics.h"

namespace {

using dialog_test::Centre;
using dialog_test::Click;
using dialog_test::WidgetCentre;

// The label's edit as a label that shows the text, its data kept to type into.
struct CLabelEditDouble {
    CLabelEditDouble() {
        SetUIWidgetMaker(EUIControlKind::TextInput, [this](SUIItemData& item, ITQToolbar& toolbar) -> ITQToolbarItem* {
            edit = &item;
            auto label = std::make_unique<CTQLabel>();
            return label->Create(item, SLabelStyle{}, toolbar, -1.0f, 1.0f) ? label.release() : nullptr;
        });
    }
    ~CLabelEditDouble() { SetUIWidgetMaker(EUIControlKind::TextInput, nullptr); }
    SUIItemData* edit = nullptr;
};

class PresentationStatesCreatorWndTest : public dialog_test::CDialogAppTest {
protected:
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<CPropertyManager> m_tree = std::make_unique<CPropertyManager>();
    SAppOptions m_options;
    CModalSteps m_steps;
};

}  // namespace

// Each flag is read alone: a missing one is off and never repeats the one
// read before it.
TEST_F(PresentationStatesCreatorWndTest, EachStoredFlagIsReadAlone) {
    struct SCase {
        int sendSC, keep;  // -1: missing
        bool createSC, keepSettings;
    } cases[] = {{1, -1, true, false}, {-1, 1, false, true}, {0, 1, false, true}, {-1, -1, false, false}};
    for (const SCase& c : cases) {
        CPropertyManager tree;
        if (c.sendSC >= 0) tree.SetInt("Settings/PresentationState/PS_SendSCImage", c.sendSC, false);
        if (c.keep >= 0) tree.SetInt("Settings/PresentationState/KeepPSMenuChanges", c.keep, false);
        SAppOptions options;
        options.psSend = 1;
        const SPresentationStateChoice choice = CPresentationStatesCreatorWnd::LoadChoice(tree, options);
        EXPECT_TRUE(choice.queueToUpload);
        EXPECT_EQ(choice.createSC, c.createSC) << c.sendSC << " " << c.keep;
        EXPECT_EQ(choice.keepSettings, c.keepSettings) << c.sendSC << " " << c.keep;
    }
}

// The only chosen mode stays on; another mode switches it off; the label
// typed and "Keep settings" go through the application's copies with
// Upload, so the save after it writes the new label.
TEST_F(PresentationStatesCreatorWndTest, UploadKeepsTheChoicesThroughTheApplicationsCopies) {
    m_options.psName = u"OLD LABEL";
    m_options.psMode = 1;
    m_options.psSend = 0;
    CLabelEditDouble edits;
    CPresentationStatesCreatorWnd dialog(&m_metrics, Frame(), *m_tree, m_options);
    int afterOff = -1, frameAfterAll = -1, allAfterAll = -1;
    std::string shownLabel;
    m_steps.Then([&] {
        ASSERT_TRUE(edits.edit && edits.edit->textData);
        shownLabel = edits.edit->textData->GetValue();
        Click(WidgetCentre(dialog, "", CPresentationStatesCreatorWnd::kSelectedFrame));  // the chosen one: stays
    });
    m_steps.Then([&] {
        afterOff = dialog.CurrentCheck(CPresentationStatesCreatorWnd::kSelectedFrame);
        Click(WidgetCentre(dialog, "", CPresentationStatesCreatorWnd::kAllFrames));
    });
    m_steps.Then([&] {
        frameAfterAll = dialog.CurrentCheck(CPresentationStatesCreatorWnd::kSelectedFrame);
        allAfterAll = dialog.CurrentCheck(CPresentationStatesCreatorWnd::kAllFrames);
        Click(WidgetCentre(dialog, "", CPresentationStatesCreatorWnd::kQueueToUpload));
    });
    m_steps.Then([&] { Click(WidgetCentre(dialog, "", CPresentationStatesCreatorWnd::kKeepSettings)); });
    m_steps.Then([&] {
        edits.edit->textData->Set("Chest follow-up");
        RedrawWindow(dialog.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(dialog.GetSafeHwnd(), "test_presentation_state_dialog.png");
        Click(WidgetCentre(dialog, "Upload"));
    });
    EXPECT_EQ(m_app->Modal().RunModalDialog(dialog, Frame()), kIdOk);
    EXPECT_EQ(shownLabel, "OLD LABEL");
    EXPECT_EQ(afterOff, 1);
    EXPECT_EQ(frameAfterAll, 0);
    EXPECT_EQ(allAfterAll, 1);
    const SPresentationStateChoice& choice = dialog.Choice();
    EXPECT_TRUE(choice.uploadNow);
    EXPECT_EQ(choice.label, "Chest follow-up");
    EXPECT_EQ(choice.mode, 2);
    EXPECT_TRUE(choice.queueToUpload);
    EXPECT_TRUE(choice.keepSettings);
    EXPECT_EQ(m_options.psName, u"Chest follow-up");
    EXPECT_EQ(m_options.psMode, 2);
    EXPECT_EQ(m_options.psSend, 1);
    // A save writes the application's copies back: the new label stays.
    StoreOptionKeysAfterViewer(m_options, *m_tree);
    std::u16string stored;
    ASSERT_TRUE(m_tree->GetStringW("Settings/PresentationState/PS_Name", stored, false));
    EXPECT_EQ(stored, u"Chest follow-up");
}

// OK without "Keep settings" stores only that choice; Cancel stores nothing.
TEST_F(PresentationStatesCreatorWndTest, ChoicesNotKeptLeaveTheStoredOnes) {
    m_options.psName = u"OLD LABEL";
    m_options.psMode = 0;
    CLabelEditDouble edits;
    {
        CPresentationStatesCreatorWnd dialog(&m_metrics, Frame(), *m_tree, m_options);
        m_steps.Then([&] {
            edits.edit->textData->Set("NEW");
            Click(WidgetCentre(dialog, "OK"));
        });
        EXPECT_EQ(m_app->Modal().RunModalDialog(dialog, Frame()), kIdOk);
        EXPECT_EQ(dialog.Choice().label, "NEW");
        EXPECT_FALSE(dialog.Choice().uploadNow);
    }
    EXPECT_EQ(m_options.psName, u"OLD LABEL");
    int32_t keep = -1;
    ASSERT_TRUE(m_tree->GetInt("Settings/PresentationState/KeepPSMenuChanges", keep, false));
    EXPECT_EQ(keep, 0);
    {
        CPresentationStatesCreatorWnd dialog(&m_metrics, Frame(), *m_tree, m_options);
        m_steps.Then([&] { Click(WidgetCentre(dialog, "Cancel")); });
        EXPECT_EQ(m_app->Modal().RunModalDialog(dialog, Frame()), kIdCancel);
        EXPECT_EQ(dialog.Choice().label, "OLD LABEL");  // the next opening shows the stored label
    }
}
