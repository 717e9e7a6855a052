// The study view tabs of a main frame over the document manager's slots:
// "+" opens an empty slot and keeps the shown document's grid, a study
// opened there gets a tab of its own, a click on the first tab brings that
// document back with its grid, closing a tab closes its document.
#include "tests/common/MessagePump.h"
#include <gtest/gtest.h>

#include <memory>

#include "DocumentDoubles.h"
#include "app/frames/StudyViewTabs.h"
#include "documents/DicomDoc.h"
#include "app/program/DocumentStudyViews.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowObject.h"

namespace {

class CSlotTabsHost : public CWindowObject {
public:
    CSlotTabsHost() {
        EnsureClass("QvSlotTabsHost");
        CreateEx(0, "QvSlotTabsHost", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 1200, 40}, nullptr);
    }
    ~CSlotTabsHost() override { DestroyWindow(); }
};

std::vector<std::string> SlotTabTexts(const CTabControl& tabs) {
    std::vector<std::string> texts;
    for (TabPosition t = tabs.GetFirstTab(); t; t = tabs.GetNextTab(t)) texts.push_back(t->text);
    return texts;
}

class StudyViewSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        transfers.manager = &manager;
        ASSERT_TRUE(tabs.Create(RECT{0, 0, 1000, 32}, host.GetSafeHwnd()));
    }
    void TearDown() override {
        strip.reset();
        DrainThreadMessages();
        ResetInput();
    }
    CDicomDoc* Open(const std::string& key) {
        CDicomDoc* doc = manager.CreateDocument();
        EXPECT_TRUE(doc->OpenLaunchText("#FrameRequest: /f\n#SessionID: S\n#Compression: c\n#StudyURL: http://h/s?f=" +
                                            key + "\n#PackedNo: 1\n",
                                        false));
        DrainThreadMessages();
        return doc;
    }
    void Click(TabPosition tab) {
        ASSERT_NE(tab, nullptr);
        POINT p{tabs.GetTabX(tab) + 12, 16};
        ClientToScreen(tabs.GetSafeHwnd(), &p);
        InjectMouseMove(p);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        DrainThreadMessages();
    }

    CSlotTabsHost host;
    CTabControl tabs;
    CRecordingHost documentsHost;
    CRecordingTransfers transfers;
    CMultiDicomDocManager manager{documentsHost, transfers};
    CDocumentStudyViews views{manager, "Corvane Viewer", true};
    std::unique_ptr<CStudyViewTabs> strip;
};

}  // namespace

TEST_F(StudyViewSlotsTest, TabsSwitchDocumentsAndEachComesBackWithItsGrid) {
    CDicomDoc* first = Open("CT1");
    manager.OnLoadingEnded(first->Id());
    strip = std::make_unique<CStudyViewTabs>(tabs, views);
    EXPECT_EQ(SlotTabTexts(tabs), (std::vector<std::string>{"CT1", "+"}));

    // "+": an empty study view, the first document's grid kept.
    Click(strip->PlusTab());
    EXPECT_EQ(manager.SlotCount(), 2);
    EXPECT_EQ(manager.CurrentDocument(), nullptr);
    EXPECT_EQ(first->KeptLayout().layoutText, "grid of " + std::to_string(first->Id()));
    EXPECT_EQ(SlotTabTexts(tabs), (std::vector<std::string>{"CT1", "Corvane Viewer", "+"}));
    EXPECT_EQ(tabs.GetSelectedTab(), strip->TabOf(1));

    // The next study opens into it and names its tab.
    CDicomDoc* second = Open("MR2");
    manager.OnLoadingEnded(second->Id());
    EXPECT_EQ(manager.SlotDocument(1), second);
    EXPECT_EQ(manager.SlotDocument(0), first) << "the first document stays open in its slot";
    EXPECT_EQ(SlotTabTexts(tabs), (std::vector<std::string>{"CT1", "MR2", "+"}));

    // A click on the first tab: the second keeps its grid, the first gets its own back.
    documentsHost.layoutCalls.clear();
    Click(strip->TabOf(0));
    EXPECT_EQ(manager.ActiveSlot(), 0);
    EXPECT_EQ(manager.CurrentDocument(), first);
    const std::string a = std::to_string(first->Id()), b = std::to_string(second->Id());
    EXPECT_EQ(documentsHost.layoutCalls, (std::vector<std::string>{"keep " + b, "activate " + a + " in state 5",
                                                                   "restore " + a + ": grid of " + a}));
    EXPECT_EQ(tabs.GetSelectedTab(), strip->TabOf(0));

    // Closing the tab of the document not shown closes that document only.
    const int secondId = second->Id();
    views.CloseStudyView(1);
    DrainThreadMessages();
    EXPECT_EQ(manager.FindDocument(secondId), nullptr);
    EXPECT_EQ(manager.CurrentDocument(), first);
    EXPECT_EQ(SlotTabTexts(tabs), (std::vector<std::string>{"CT1", "+"}));
}

TEST_F(StudyViewSlotsTest, WithoutSeveralStudyViewsThereIsNoPlusTab) {
    CDocumentStudyViews single{manager, "Corvane Viewer", false};
    strip = std::make_unique<CStudyViewTabs>(tabs, single);
    EXPECT_EQ(SlotTabTexts(tabs), std::vector<std::string>{"Corvane Viewer"});
    single.NewStudyView();
    EXPECT_EQ(manager.SlotCount(), 1);
    Open("CT1");
    EXPECT_EQ(SlotTabTexts(tabs), std::vector<std::string>{"CT1"});
}
