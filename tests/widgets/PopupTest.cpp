/*
 * Drives pop-up windows with injected mouse input, direct frame notifications and the destruction
 * of their parent, and checks when they close, who deletes them and how often the close command
 * runs. The fixture supplies a frame with a child panel and three toolbar items, and Open hangs a
 * pop-up with those items on the frame. Tests then pump messages and look at two things: a holder
 * that reads null once the pop-up is gone, and a counter raised by the close command. Pop-ups live
 * on the heap because closing can delete them; a test whose pop-up survives has to delete it.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "settings/ReferencedObject.h"
#include "widgets/IconManager.h"
#include "widgets/Button.h"
#include "widgets/FloatingPopupWindow.h"
#include "widgets/Popup.h"
#include "widgets/ToolbarMetrics.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {

class PopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        SetToolbarItemLookup(&m_items);
        // Items 1 and 2 are plain buttons and item 3 is a submenu button whose group holds the
        // other two, so one pop-up shows both kinds of press.
        for (auto [id, name, menu] : {std::tuple{1, "Apply", false}, {2, "Reset", false}, {3, "More", true}})
            m_items.items[id] = std::make_unique<CTestButtonItem>(name, id, menu);
        m_items.groups[3] = {1, 2};
        m_frame = std::make_unique<CTestFrame>(RECT{100, 100, 900, 700});
        m_panel.EnsureClass("QvTestPanel");
        m_panel.CreateEx(0, "QvTestPanel", "", WS_CHILD | WS_VISIBLE, {400, 300, 700, 500}, m_frame->GetSafeHwnd());
        PumpMessages();
    }
    void TearDown() override {
        // Pumping before the windows go and again after lets posted work run while the item lookup
        // and the icon manager are still installed.
        PumpMessages();
        m_panel.DestroyWindow();
        m_frame.reset();
        PumpMessages();
        SetToolbarItemLookup(nullptr);
        FreeIconManager();
        ResetInput();
    }
    // A pop-up with three items under a rectangle of the frame; its close
    // command counts.
    template <class T = CTQPopUpWindow>
    T* Open(RECT at, int* closes, CSmartReleaser<CReferencedObject>* holder = nullptr) {
        // Only the plain pop-up takes a context argument; if constexpr keeps the constructor call
        // that does not fit T from being compiled.
        T* popup;
        if constexpr (std::is_same_v<T, CTQPopUpWindow>) popup = new T(kBodyContext, &m_metrics);
        else popup = new T(&m_metrics);
        // EXPECT rather than ASSERT, since an ASSERT macro returns without a value and cannot be
        // used in a function that returns a pointer.
        EXPECT_TRUE(popup->TrackAtPoint(m_frame->GetSafeHwnd(), at));
        for (int id : {1, 2, 3}) popup->AddItem(m_items.items[id].get());
        // The lambda copies the pointer, not the counter, so the caller's int has to outlive the
        // pop-up, including a deletion at the end of the test.
        popup->SetCloseCommand([closes] { ++*closes; });
        if (holder) holder->Set(popup);
        return popup;
    }
    void ClickAt(POINT screen) {
        // Screen coordinates. The whole click is queued before the pump, so the press and the
        // release are handled in one go.
        InjectMouseMove(screen);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
    }
    static POINT Centre(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    // Declared ahead of m_metrics, which takes its address; members are destroyed in reverse
    // order, so the colours outlive the metrics.
    ColorSet m_colors;
    CTestItemLookup<CTestButtonItem> m_items;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<CTestFrame> m_frame;
    CWindowObject m_panel;
};

}  // namespace

TEST_F(PopupTest, APlainItemClosesAtOnceWithoutTheCloseCommandAndASubmenuItemKeepsItOpen) {
    int closes = 0;
    CSmartReleaser<CReferencedObject> holder;
    auto* popup = Open({200, 200, 260, 220}, &closes, &holder);
    popup->ShowNoActivate();
    PumpMessages();
    // The open pop-up is the frame's single listener; the count has to be back at 0 once it has
    // closed, or the frame would go on notifying a deleted object.
    EXPECT_EQ(m_frame->ListenerCount(), 1u);
    // Below the rectangle's bottom-left corner.
    RECT r{};
    GetWindowRect(popup->GetSafeHwnd(), &r);
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 220);
    ClickAt(Centre(dynamic_cast<CWindowObject*>(popup->Items()[2])->GetSafeHwnd()));
    ASSERT_EQ(holder.Get(), popup);  // the submenu button keeps it open
    ClickAt(Centre(dynamic_cast<CWindowObject*>(popup->Items()[0])->GetSafeHwnd()));
    EXPECT_EQ(holder.Get(), nullptr);
    // The close command stands for closing without a choice, so choosing "Apply" leaves the
    // counter at 0 and shows up in the item's value instead.
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(m_items.items[1]->value.Get(), 1);
    EXPECT_EQ(m_frame->ListenerCount(), 0u);
}

TEST_F(PopupTest, PressesOutsideCloseItOnceAndPressesInsideDoNot) {
    struct Case {
        const char* what;
        bool onOtherPopup;
        POINT at;  // with onOtherPopup false
        bool closes, otherCloses;
    } cases[] = {
        {"in a panel of the frame: every pop-up closes", false, {500, 450}, true, true},
        {"on another pop-up of the frame", true, {}, true, false},
        {"on the frame's own background", false, {150, 650}, false, false},
    };
    // Both pop-ups are created afresh for each case, so a press that closes one of them cannot
    // affect the next row.
    for (const Case& c : cases) {
        int closes = 0, otherCloses = 0;
        CSmartReleaser<CReferencedObject> holder, otherHolder;
        auto* popup = Open({200, 200, 260, 220}, &closes, &holder);
        popup->ShowNoActivate();
        auto* other = Open({600, 150, 660, 170}, &otherCloses, &otherHolder);
        other->ShowNoActivate();
        PumpMessages();
        // A press on the pop-up's own child tells nobody of it.
        popup->OnFrameClick(dynamic_cast<CWindowObject*>(popup->Items()[0]), nullptr);
        // Gives a close that was posted rather than carried out at once the chance to show before
        // the check.
        PumpMessages();
        ASSERT_EQ(holder.Get(), popup) << c.what;
        if (c.onOtherPopup) {
            // Down and up on the other pop-up's panel area (not an item).
            InjectMouseMove(Centre(dynamic_cast<CWindowObject*>(other->Items()[1])->GetSafeHwnd()));
            // The pointer is over the second item of the other pop-up; a right press there is
            // expected to close the first pop-up and leave this one open with its counter at 0.
            InjectMouseButton(VK_RBUTTON, true);
            InjectMouseButton(VK_RBUTTON, false);
            PumpMessages();
        } else {
            ClickAt(c.at);
        }
        EXPECT_EQ(holder.Get() == nullptr, c.closes) << c.what;
        EXPECT_EQ(closes, c.closes ? 1 : 0) << c.what;
        EXPECT_EQ(otherHolder.Get() == nullptr, c.otherCloses) << c.what;
        EXPECT_EQ(otherCloses, c.otherCloses ? 1 : 0) << c.what;
        // Deleting a survivor runs its close command too. For the press on the frame's background
        // both counters go from 0 to 1 here; for the press in the panel both are already 1 and
        // nothing is left to delete.
        if (otherHolder.Get()) delete otherHolder.Get();
        if (holder.Get()) delete holder.Get();
        EXPECT_EQ(closes, 1) << c.what;  // closing without a choice, once
        EXPECT_EQ(otherCloses, 1) << c.what;
    }
}

TEST_F(PopupTest, DeactivationOutsideClosesButNotTowardsItsOwnChildren) {
    int closes = 0;
    CSmartReleaser<CReferencedObject> holder;
    auto* popup = Open({200, 200, 260, 220}, &closes, &holder);
    popup->ShowNoActivate();
    // The handler is called directly, with the window that gains the activation as second
    // argument. Going to the pop-up's own child, or the frame becoming active, must not close it;
    // going to the panel must.
    popup->OnFrameActivate(WA_INACTIVE, dynamic_cast<CWindowObject*>(popup->Items()[1])->GetSafeHwnd(), false);
    popup->OnFrameActivate(WA_ACTIVE, nullptr, false);
    PumpMessages();
    ASSERT_EQ(holder.Get(), popup);
    popup->OnFrameActivate(WA_INACTIVE, m_panel.GetSafeHwnd(), false);
    PumpMessages();
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(closes, 1);
}

TEST_F(PopupTest, DestroyedByItsParentItRunsTheCloseCommandOnce) {
    int closes = 0;
    CSmartReleaser<CReferencedObject> holder;
    auto* popup = Open({200, 200, 260, 220}, &closes, &holder);
    popup->ShowNoActivate();
    PumpMessages();
    // TearDown repeats these two calls, so destroying the panel a second time has to be harmless;
    // resetting an empty unique_ptr is.
    m_panel.DestroyWindow();
    m_frame.reset();
    PumpMessages();
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(closes, 1);
}

TEST_F(PopupTest, AModalPopupReturnsOneWhenAPressOutsideClosesIt) {
    int closes = 0;
    auto* popup = Open<CTQModalPopUpWindow>({200, 200, 260, 220}, &closes);
    // The press waits in the queue; the modal loop delivers it.
    InjectMouseMove({500, 450});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    // The run ends but the pop-up stays alive, which is why IsClosing can still be read. The close
    // command waits for the delete, taking the counter from 0 to 1.
    EXPECT_EQ(popup->DoModal(), 1);
    EXPECT_TRUE(popup->IsClosing());
    EXPECT_EQ(closes, 0);
    delete popup;
    EXPECT_EQ(closes, 1);
}

TEST_F(PopupTest, TheBackgroundIsOneGradientDownTheWholePopup) {
    int closes = 0;
    auto* popup = Open({200, 200, 260, 220}, &closes);
    popup->ShowNoActivate();
    PumpMessages();
    const int h = popup->GetClientRect().bottom;
    const gfx::Color top = PopupGradientColor(m_metrics, 0, h), bottom = PopupGradientColor(m_metrics, h, h);
    const gfx::Color light = KitColor(m_metrics, kToolbarBackgroundLightColor);
    const gfx::Color dark = KitColor(m_metrics, kToolbarBackgroundDarkColor);
    EXPECT_EQ(top.G(), light.G());
    // The gradient ends halfway between the two colours, not at the dark one: a light green value
    // of 200 and a dark one of 100 would give 150 at the foot. A height of 0 has to yield the
    // light colour.
    EXPECT_EQ(bottom.G(), (light.G() + dark.G()) / 2);
    EXPECT_EQ(PopupGradientColor(m_metrics, 5, 0).G(), light.G());
    // An item's band continues the window's gradient: the pixel right of the
    // glyph in the third row matches the colour at its height.
    const int y = popup->Items()[2]->GetY() + popup->Items()[2]->GetHeight() - 3;
    // The sample lies 4 pixels in from the right edge and 3 above the bottom of the third row. A
    // band that restarted the gradient at its own top would miss the colour expected for y, beyond
    // the tolerance of 2 for rounding.
    const gfx::Color at = HostPixel(popup->GetSafeHwnd(), popup->GetWidth() - 4, y);
    EXPECT_NEAR(at.G(), popup->GetBackgroundColor({}, {0, y}).G(), 2);
    EXPECT_TRUE(SaveWindowPng(popup->GetSafeHwnd(), "popup.png"));
    // Nothing has closed this pop-up, so the test deletes it, while the counter its close command
    // writes to is still in scope.
    delete popup;
}

namespace {

// A floating pop-up window with one button that ends its run with 7.
class CTestFloatingPopup final : public CTQFloatingPopupWindow {
public:
    explicit CTestFloatingPopup(IToolbarMetrics* metrics, int* deleted = nullptr)
        : CTQFloatingPopupWindow(metrics), m_deleted(deleted) {}
    ~CTestFloatingPopup() override {
        // Lets a test see that the window deleted itself without touching the pointer, which
        // dangles by then.
        if (m_deleted) ++*m_deleted;
    }
    bool Make(HWND parent) {
        // The column and the row are added first because the button is placed by the path of cell
        // (0, 0). The result 7 differs from the 0 of a press outside, so DoModal's return value
        // tells which of them ended the run.
        Grid().AddColumn(3, 1, 0);
        Grid().AddRow(1, 0, 0);
        AddCommandButton("Seven", -1, Grid().GetCellPath(0, 0), [this](int32_t) { EndModalLoop(7); });
        if (!Create(parent, kMovable)) return false;
        Layout();
        return RegisterWithFrame();
    }

private:
    int* m_deleted;
};

}  // namespace

// The floating pop-up window runs modally without taking the activation; a
// press in the frame outside it ends the run with 0, a press on its own
// controls does not; shown without a run, a press elsewhere deletes it.
// Either way it leaves the frame's listeners.
TEST_F(PopupTest, AFloatingPopupWindowClosesOnAPressElsewhereAndLeavesTheFrameActive) {
    for (bool modal : {true, false}) {
        SCOPED_TRACE(modal ? "run" : "shown");
        int deleted = 0;
        // Makes the frame active beforehand, so that the later check of GetActiveWindow shows
        // whether the pop-up took the activation.
        SetActiveWindow(m_frame->GetSafeHwnd());
        auto* popup = new CTestFloatingPopup(&m_metrics, &deleted);
        ASSERT_TRUE(popup->Make(m_frame->GetSafeHwnd()));
        EXPECT_EQ(m_frame->ListenerCount(), 1u);
        ShowWindow(popup->GetSafeHwnd(), SW_SHOWNOACTIVATE);
        PumpMessages();
        // A press on its own button, as the frame tells of it, keeps it.
        CWindowObject* own = nullptr;
        for (ITQToolbarItem* item : popup->Items())
            if (auto* b = dynamic_cast<CTQButton*>(item)) own = b;
        ASSERT_NE(own, nullptr);
        popup->OnFrameClick(own, nullptr);
        PumpMessages();
        ASSERT_EQ(deleted, 0);
        EXPECT_EQ(m_frame->ListenerCount(), 1u);
        const POINT panel{500, 450};
        if (modal) {
            // The press waits in the queue; the run delivers it.
            InjectMouseMove(panel);
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            EXPECT_EQ(popup->DoModal(), 0);
            EXPECT_EQ(GetActiveWindow(), m_frame->GetSafeHwnd()) << "the frame keeps the activation";
            EXPECT_EQ(deleted, 0) << "a run's window belongs to whoever ran it";
            // The window has left the listeners by the end of the run, although it is not deleted
            // until the next line.
            EXPECT_EQ(m_frame->ListenerCount(), 0u);
            delete popup;
        } else {
            // From here on the pointer may dangle, so only the counter and the frame are examined.
            ClickAt(panel);
            EXPECT_EQ(deleted, 1) << "it deleted itself";
            EXPECT_EQ(m_frame->ListenerCount(), 0u);
        }
    }
}
