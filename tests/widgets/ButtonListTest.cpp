/*
 * Drives a split button list and a drop list with injected mouse input and checks that their
 * pop-ups open, close and hand back a choice. The fixture builds real windows: a frame, a child
 * panel and a toolbar on which both widgets are created. Clicks are injected in screen
 * coordinates, and the message queue is pumped before the results are read. In the button list
 * test the list and its choices share one value, so picking a choice changes the label too. The
 * arrow's own value reports the pop-up: 1 while open, 0 while closed and -1 while there is nothing
 * to drop.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "widgets/ButtonList.h"
#include "widgets/IconManager.h"
#include "widgets/StateButton.h"
#include "widgets/ToolbarMetrics.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace qvtest;

namespace {

// A choice: a plain button that sets the shared value to its number.
struct CChoice : CTestItem, IToolbarWidgetFactory {
    // The choices get the address of the list's own value, so clicking the one numbered 12 writes
    // 12 where the list reads its label.
    CChoice(std::string n, int32_t i, SInputData<int32_t>* shared) : CTestItem(std::move(n), i, 1236, 1.0f), value(shared) {}
    ITQToolbarItem* CreateWidget(ITQToolbar& toolbar) override {
        auto* button = new CTQGivenStateButton(id);
        // A button that could not be created is deleted here and null returned, so the caller gets
        // either a working widget or nothing.
        if (!button->Create(*this, value, toolbar)) {
            delete button;
            return nullptr;
        }
        return button;
    }
    SInputData<int32_t>* value;
};


// Stands for a list with value id 50 that starts on choice 11.
struct CStateList : IButtonListItem {
    SInputData<int32_t> value{50, 11};
    std::string GetName() const override { return "Zoom"; }
    std::string GetDescription() const override { return "Zoom mode"; }
    int32_t GetId() const override { return 50; }
    int32_t GetIconId() const override { return 1236; }
    float GetWidth() const override { return 2.0f; }
    float GetHeight() const override { return 1.0f; }
    SInputData<int32_t>* GetValue() override { return &value; }
    // The -1 is no choice but a separator: four entries give three items and one line in the
    // pop-up.
    std::vector<int32_t> GetChoiceIds() const override { return {11, -1, 12, 13}; }
    // Worked out from the value on each call, so the label follows a choice without being stored:
    // 12 gives "Choice 12".
    std::string GetCurrentLabel() const override { return "Choice " + std::to_string(value.Get()); }
};

// Asks for a pop-up of 4 units under an 8 unit text part, so the test can see which of the two
// widths wins.
struct CDropItem : IDropListItem {
    CTQListDataContainer data{60, 61};
    std::string GetName() const override { return "Series"; }
    std::string GetDescription() const override { return "Series"; }
    int32_t GetId() const override { return 60; }
    int32_t GetIconId() const override { return 0; }
    float GetWidth() const override { return 8.0f; }
    float GetHeight() const override { return 1.0f; }
    CTQListDataContainer* GetListData() override { return &data; }
    float GetPopupWidth() const override { return 4.0f; }
    int GetVisibleRows() const override { return 5; }
};

class ButtonListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        // The lookup is handed over by address, so it may be filled afterwards; the choices must
        // be in it before a pop-up asks for ids 11 to 13.
        SetToolbarItemLookup(&m_items);
        for (int id : {11, 12, 13}) m_items.items[id] = std::make_unique<CChoice>("Choice " + std::to_string(id), id, &m_list.value);
        m_frame = std::make_unique<CTestFrame>(RECT{100, 100, 900, 700});
        m_panel.EnsureClass("QvTestPanel");
        m_panel.CreateEx(0, "QvTestPanel", "", WS_CHILD | WS_VISIBLE, {400, 300, 700, 500}, m_frame->GetSafeHwnd());
        m_toolbar = std::make_unique<CTestToolbar>(&m_metrics, kShowIcon | kShowText, kToolbarPlain, &m_container,
                                                   m_frame->GetSafeHwnd());
    }
    void TearDown() override {
        // Messages still queued are handled while their windows exist. Then the children go before
        // the frame, and the global lookup is cleared before the fixture's items are destroyed.
        PumpMessages();
        m_toolbar.reset();
        m_panel.DestroyWindow();
        m_frame.reset();
        SetToolbarItemLookup(nullptr);
        FreeIconManager();
        ResetInput();
    }
    void ClickAt(POINT p) {
        InjectMouseMove(p);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
    }
    // The result is in screen coordinates, as the injected mouse expects.
    static POINT Centre(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    ColorSet m_colors;
    CTestItemLookup<CChoice> m_items;
    CStateList m_list;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    IToolbarTipping m_tipping;
    // Takes the address of the tipping object, which is therefore declared first and outlives the
    // container.
    CTestContainer m_container{&m_tipping};
    std::unique_ptr<CTestFrame> m_frame;
    CWindowObject m_panel;
    std::unique_ptr<CTestToolbar> m_toolbar;
};

}  // namespace

TEST_F(ButtonListTest, TheArrowDropsTheChoicesAndAChoiceOrAPressElsewhereClosesThem) {
    CTQButtonList list;
    ASSERT_TRUE(list.Create(m_list, *m_toolbar));
    // The arrow part takes half a unit beside the choice button.
    EXPECT_EQ(list.GetWidth(), m_metrics.Scale(0.5f) + list.GetChoiceButton()->GetWidth());
    PumpMessages();
    ClickAt(Centre(list.GetArrowButton()->GetSafeHwnd()));
    ASSERT_TRUE(list.IsOpen());
    EXPECT_EQ(list.ArrowValue().Get(), 1);
    // Tool tips are held back once while the pop-up is open; the count must be 0 again after
    // closing, or tips would stay off.
    EXPECT_EQ(m_tipping.GetSuppressionCount(), 1);
    CTQMenuBody* popup = list.GetMenuBody();
    ASSERT_EQ(popup->Items().size(), 3u);
    EXPECT_EQ(popup->GetSeparators().size(), 1u);
    // Wider than the list: its items take the popup width of 2 + 6 units.
    EXPECT_EQ(popup->Items()[0]->GetWidth(), m_metrics.Scale(8.0f));
    // The separator is not among the items, so index 1 is choice 12. The items are held by another
    // interface, hence the cast to reach the window handle.
    ClickAt(Centre(dynamic_cast<CWindowObject*>(popup->Items()[1])->GetSafeHwnd()));
    EXPECT_FALSE(list.IsOpen());
    EXPECT_EQ(m_list.value.Get(), 12);
    EXPECT_EQ(list.ArrowValue().Get(), 0);
    EXPECT_EQ(list.GetName(), "Choice 12");
    EXPECT_EQ(m_tipping.GetSuppressionCount(), 0);
    // The open pop-up listens to the frame; after closing no listener may be left there.
    EXPECT_EQ(m_frame->ListenerCount(), 0u);

    // Opens the list a second time, which also shows that the first closing left it usable.
    ClickAt(Centre(list.GetArrowButton()->GetSafeHwnd()));
    ASSERT_TRUE(list.IsOpen());
    ClickAt({500, 450});  // a panel of the frame
    EXPECT_FALSE(list.IsOpen());
    EXPECT_EQ(list.ArrowValue().Get(), 0);
    // The pointer now rests on the panel, so the arrow is neither pressed nor hovered.
    EXPECT_EQ(list.GetArrowButton()->GetState(), kButtonNormal);
}

TEST_F(ButtonListTest, ADropListArrowIsDisabledWhileTheListIsEmpty) {
    CDropItem item;
    CTQDropList drop;
    ASSERT_TRUE(drop.Create(item, *m_toolbar));
    PumpMessages();
    // With no entries the arrow's value is -1, the value that disables a button, so the click
    // below opens nothing.
    EXPECT_EQ(drop.ArrowValue().Get(), -1);
    EXPECT_EQ(drop.GetArrowButton()->GetState(), kButtonDisabled);
    ClickAt(Centre(drop.GetArrowButton()->GetSafeHwnd()));
    EXPECT_FALSE(drop.IsOpen());

    for (int i = 0; i < 20; ++i) item.data.AddItem(new SSimpleStringListData("Series " + std::to_string(i)));
    // The entries are announced once, after all 20 are in, and the arrow is enabled by that.
    item.data.NotifyChanged();
    EXPECT_EQ(drop.ArrowValue().Get(), 0);
    EXPECT_EQ(drop.GetArrowButton()->GetState(), kButtonNormal);
    ClickAt(Centre(drop.GetArrowButton()->GetSafeHwnd()));
    ASSERT_TRUE(drop.IsOpen());
    CTQToolListWnd* popupList = drop.GetPopupList();
    ASSERT_NE(popupList, nullptr);
    // Never narrower than the text part (8 units), though it asked for 4.
    EXPECT_GE(popupList->GetWidth(), m_metrics.Scale(8.0f));
    EXPECT_EQ(popupList->VisibleRows(), 5);
    // The wheel over the list scrolls it.
    SetFocus(drop.GetSafeHwnd());
    InjectMouseMove(Centre(popupList->GetSafeHwnd()));
    // Two wheel notches of 120 towards the user, which scroll down by two rows.
    InjectMouseWheel(-240);
    PumpMessages();
    EXPECT_EQ(popupList->Scroll().offset, 2 * popupList->RowHeight());
    // Choosing a row closes the pop-up and shows the entry.
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
    EXPECT_FALSE(drop.IsOpen());
    // The pointer is still at the centre of five visible rows, so on the third one, index 2. With
    // two rows scrolled away that is entry 2 + 2 = 4.
    EXPECT_EQ(drop.GetText(), "Series 4");
    EXPECT_EQ(drop.ArrowValue().Get(), 0);
}
