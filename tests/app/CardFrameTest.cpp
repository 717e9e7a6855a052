// Card frames: placement from "WindowPos" with the caption-band rule, the
// information frame's default rectangle, hiding instead of closing, keep on
// top, and the collaboration refusals.

#include "tests/common/MessagePump.h"
#include "tests/common/ScreenPng.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/frames/CardFrame.h"
#include "app/frames/FrameFactory.h"
#include "app/frames/TabFrame.h"
#include "app/settings/ProfileAccess.h"
#include "app/frames/WindowPlacement.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "settings/PropertyManager.h"

namespace {

// The frames' host: the flags are answers a test sets beforehand, the lists and the string are
// what the frames asked for. As it starts, the user has control, no session or modal box runs, and
// one work area of 1920 by 1040 stands.
struct CCfHost : ICardFrameHost {
    bool HasCollaborationControl() override { return control; }
    bool InCollaborationSession() override { return session; }
    void ShowMessage(int captionId, const std::string& text) override {
        // Caption id and text are joined by a space, so one comparison checks both.
        messages.push_back(std::to_string(captionId) + " " + text);
    }
    void FocusKey(char letter) override { keys += letter; }
    void SelectInputTargetFromPanel(HWND frame) override { targets.push_back(frame); }
    std::vector<RECT> MainFrameWorkAreas() override { return works; }
    bool IsModalOpen() override { return modal; }
    void SetPendingRightClick(bool on) override { pending = on; }
    bool PendingRightClick() override { return pending; }
    void ShowContextMenu(HWND window, POINT) override { menus.push_back(window); }
    bool control = true, session = false, modal = false, pending = false;
    std::vector<HWND> menus;
    std::vector<std::string> messages;
    std::string keys;
    std::vector<HWND> targets;
    std::vector<RECT> works{RECT{0, 0, 1920, 1040}};
};


// Gives "100,130,820,630", which makes rectangles comparable and readable in a failure.
std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

class CardFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qvcardXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_store = std::make_unique<CRegistryStore>(m_dir / "registry.ini");
        // The profile works on the store by reference, so the store is made first and, being
        // declared earlier, destroyed last.
        m_profile = std::make_unique<CProfileAccess>(*m_store, m_tree);
        // Input state is shared by the whole process. It is cleared before and after each test, so
        // that a button or pointer position left by one does not reach the next.
        ResetInput();
        SetVirtualMonitors({});
    }
    void TearDown() override {
        DrainThreadMessages();
        ResetInput();
        std::filesystem::remove_all(m_dir);
    }
    RECT Normal(HWND h) {
        WINDOWPLACEMENT p;
        // The normal position can also be read while the window is hidden, as it is right after
        // Create.
        GetWindowPlacement(h, &p);
        return p.rcNormalPosition;
    }

    std::filesystem::path m_dir;
    CPropertyManager m_tree;
    std::unique_ptr<CRegistryStore> m_store;
    std::unique_ptr<CProfileAccess> m_profile;
    CCfHost m_host;
};

}  // namespace

TEST_F(CardFrameTest, TheInfoFramesDefaultRectangleFollowsThePrimaryWorkArea) {
    // The rectangle starts 100 right of and 130 below the work area's corner and is 360 smaller
    // than the area each way, but at least 720 by 500. For 1920 by 1080 that is 1560 by 720,
    // ending at 1660,850. For 1024 by 768 both minimums apply, giving 820,630. The third area
    // starts at x = 1920, so its result shifts along to 2020.
    const std::pair<RECT, RECT> cases[] = {
        {RECT{0, 0, 1024, 768}, RECT{100, 130, 820, 630}},
        {RECT{0, 0, 1920, 1080}, RECT{100, 130, 1660, 850}},
        {RECT{1920, 0, 3200, 1024}, RECT{2020, 130, 2940, 794}},
    };
    for (const auto& [work, want] : cases) EXPECT_EQ(Text(CInfoFrame::DefaultRect(&work)), Text(want)) << Text(work);
    // Without a work area the minimum size at the plain offset is used.
    EXPECT_EQ(Text(CInfoFrame::DefaultRect(nullptr)), Text(RECT{100, 130, 820, 630}));
}

TEST_F(CardFrameTest, AStoredPlacementIsKeptOnlyWhenWholeAndItsCaptionCanBeGrabbed) {
    const RECT work{0, 0, 1024, 768};
    // The height of the caption band, which is also the least overlap with a work area that keeps
    // a stored place.
    const int band = GetSystemMetrics(51) + GetSystemMetrics(SM_CYFRAME);
    struct SCase {
        const char* stored;
        RECT want;
    };
    // A stored text has ten numbers, the last four being left, top, right and bottom. An empty or
    // short text gives the default rectangle. So does a left edge of 1930, which lies beyond the
    // work area's right edge at 1920.
    const SCase cases[] = {
        {"", RECT{100, 130, 820, 630}},
        {"0, 1, -1, -1, -1, -1, 200, 150, 800, 650", RECT{200, 150, 800, 650}},
        {"0, 1, -1, -1, -1, -1, 200, 150, 800", RECT{100, 130, 820, 630}},  // nine numbers
        // The caption band overlaps the work area by less than its height.
        {"0, 1, -1, -1, -1, -1, 1930, 150, 2500, 650", RECT{100, 130, 820, 630}},
        {"0, 1, -1, -1, -1, -1, 900, 150, 1500, 650", RECT{900, 150, 1500, 650}},
    };
    // Stored places are judged against these areas, not against the one passed to Create, which
    // only shapes the default. That is why the place from 900 to 1500 is kept although Create is
    // told of a width of 1024.
    m_host.works = {RECT{0, 0, 1920, 1040}};
    for (const SCase& c : cases) {
        // Has to be written before Create, which reads it.
        m_profile->WriteProfileString(CInfoFrame::kSection, kWindowPosEntry, c.stored);
        CInfoFrame frame(m_profile.get(), &m_host);
        ASSERT_TRUE(frame.Create(work));
        EXPECT_FALSE(IsWindowVisible(frame.GetSafeHwnd()));
        EXPECT_EQ(Text(Normal(frame.GetSafeHwnd())), Text(c.want)) << c.stored;
    }
    // A band of exactly its height on the work area is enough.
    const std::string edge = "0, 1, -1, -1, -1, -1, " + std::to_string(1920 - band) + ", 150, 2500, 650";
    // The left edge lies one band height before 1920, so the strip still on the work area is
    // exactly that wide: the smallest overlap that is accepted.
    m_profile->WriteProfileString(CInfoFrame::kSection, kWindowPosEntry, edge);
    CInfoFrame frame(m_profile.get(), &m_host);
    ASSERT_TRUE(frame.Create(work));
    EXPECT_EQ(Normal(frame.GetSafeHwnd()).left, 1920 - band);
}

TEST_F(CardFrameTest, SavingWritesThePlacementVersionAndVisibilityAndRoundTrips) {
    {
        CInfoFrame frame(m_profile.get(), &m_host);
        ASSERT_TRUE(frame.Create(RECT{0, 0, 1920, 1080}));
        EXPECT_FALSE(frame.SavePlacement(false));  // hidden: nothing without force
        // The refused save must not leave even a partial entry behind.
        EXPECT_EQ(m_profile->GetProfileString(CInfoFrame::kSection, kWindowPosEntry, ""), "");
        frame.Show();
        // MoveWindow takes a width and a height: 300,200 with 700 by 520 ends at 1000,720, the
        // rectangle the second frame is expected to read back.
        MoveWindow(frame.GetSafeHwnd(), 300, 200, 700, 520, TRUE);
        EXPECT_TRUE(frame.SavePlacement(false));
        EXPECT_TRUE(frame.VersionMatches());
        EXPECT_EQ(m_profile->GetProfileString(CInfoFrame::kSection, "FrameVer", ""), "330103");
        // The fallback of 9 tells a missing entry from a stored one.
        EXPECT_EQ(m_profile->GetProfileInt(CInfoFrame::kSection, "Visible", 9), 1u);
        frame.Hide();  // saves only while visible: still the shown place
        EXPECT_FALSE(IsWindowVisible(frame.GetSafeHwnd()));
    }
    // The first frame is gone by now, so this one can know the place only from the profile.
    CInfoFrame again(m_profile.get(), &m_host);
    ASSERT_TRUE(again.Create(RECT{0, 0, 1920, 1080}));
    EXPECT_TRUE(again.VersionMatches());
    EXPECT_EQ(Text(Normal(again.GetSafeHwnd())), Text(RECT{300, 200, 1000, 720}));
}

TEST_F(CardFrameTest, ClosingOnlyHidesAndNeedsControlInASessionButTheCloseCommandDoesNot) {
    CCardFrame frame('R', "report", m_profile.get(), &m_host, true);
    ASSERT_TRUE(frame.Create(RECT{100, 100, 700, 500}));
    HWND h = frame.GetSafeHwnd();
    frame.Show();
    // Only the control flag changes in this test; the session flag stays false throughout.
    m_host.control = false;
    SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindowVisible(h));
    // A refused close reports no key. An accepted one passes on the letter the frame was
    // constructed with.
    EXPECT_EQ(m_host.keys, "");
    m_host.control = true;
    SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    // The window itself survives the close, so the same handle can be shown again below.
    EXPECT_TRUE(IsWindow(h));
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(m_host.keys, "R");
    frame.Show();
    m_host.control = false;
    // The command hides the frame although control is still off, and it reports the key just as
    // the system close does.
    SendMessage(h, 0x0111, kCmdCloseCard, 0);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(m_host.keys, "RR");
    MINMAXINFO info;
    SendMessage(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The smallest size a user can drag the frame to.
    EXPECT_EQ(info.ptMinTrackSize.x, 400);
    EXPECT_EQ(info.ptMinTrackSize.y, 300);
}

TEST_F(CardFrameTest, KeepOnTopTogglesAndIsRefusedWithAMessageDuringASession) {
    CCardFrame frame('I', "info", m_profile.get(), &m_host, true);
    ASSERT_TRUE(frame.Create(RECT{100, 100, 700, 500}));
    HWND h = frame.GetSafeHwnd();
    frame.Show();
    SendMessage(h, 0x0111, kCmdKeepOnTop, 0);
    EXPECT_TRUE(frame.IsTopmostFrame());
    SendMessage(h, 0x0111, kCmdKeepOnTop, 0);
    EXPECT_FALSE(frame.IsTopmostFrame());
    m_host.session = true;
    // The frame is off top after two toggles, so an unchecked third one would turn it on. The
    // refusal leaves the state alone and tells the user why.
    SendMessage(h, 0x0111, kCmdKeepOnTop, 0);
    EXPECT_FALSE(frame.IsTopmostFrame());
    ASSERT_EQ(m_host.messages.size(), 1u);
    EXPECT_EQ(m_host.messages[0], "40100 During collaboration this panel is always set to \"Keep on top\"");
}

TEST_F(CardFrameTest, DraggingTheCaptionBandMovesTheFrameAndActivationSelectsItsInput) {
    CCardFrame frame('F', "folder", m_profile.get(), &m_host);
    ASSERT_TRUE(frame.Create(RECT{100, 100, 700, 500}));
    HWND h = frame.GetSafeHwnd();
    // Letters of several scripts, so the saved picture also shows how the caption draws them.
    frame.SetCaption("Ελένη 山田 — folder");
    frame.Show();
    SetActiveWindow(h);
    // Activation and injected input reach the frame as messages, so nothing can be checked before
    // the queue is emptied.
    DrainThreadMessages();
    EXPECT_TRUE(frame.IsActiveFrame());
    ASSERT_FALSE(m_host.targets.empty());
    EXPECT_EQ(m_host.targets.back(), h);
    // The press lands 5 below the frame's top edge, inside the band. The pointer then travels 60
    // right and 40 down, and the frame moves by just that: 100,100 becomes 160,140 with its size
    // unchanged.
    InjectMouseMove({300, 105});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseMove({360, 145});
    InjectMouseButton(VK_LBUTTON, false);
    DrainThreadMessages();
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(Text(r), Text(RECT{160, 140, 760, 540}));
    // A press below the band moves nothing.
    InjectMouseMove({400, 400});
    // The frame's top is now at 140, so this press lies 260 below it, in the content.
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseMove({450, 450});
    InjectMouseButton(VK_LBUTTON, false);
    DrainThreadMessages();
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 160);
    // Paints at once, so the picture does not depend on a paint message still waiting.
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    SaveWindowPng(h, "test_card_frame.png");
}

TEST_F(CardFrameTest, ItsContentIsLaidOutBelowTheCaptionBandNowAndOnEverySizeChange) {
    CCardFrame frame('R', "report", m_profile.get(), &m_host, true);
    ASSERT_TRUE(frame.Create(RECT{100, 100, 700, 500}));
    // Declared after the frame and so destroyed before it. The layout function holds a reference
    // to this vector and has to be let go before the test ends.
    std::vector<RECT> areas;
    frame.SetContentLayout([&](const RECT& area) { areas.push_back(area); });
    // Setting the function already lays the content out once, so content added late does not wait
    // for a size change.
    ASSERT_EQ(areas.size(), 1u);
    const int band = frame.CaptionHeight();
    // Checked separately, because the comparison below would also hold for a band of no height.
    EXPECT_GT(band, 0);
    RECT client{};
    GetClientRect(frame.GetSafeHwnd(), &client);
    EXPECT_EQ(Text(areas[0]), Text(RECT{0, band, client.right, client.bottom}));
    SetWindowPos(frame.GetSafeHwnd(), nullptr, 0, 0, 900, 300, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_EQ(areas.size(), 2u);
    GetClientRect(frame.GetSafeHwnd(), &client);
    EXPECT_EQ(Text(areas[1]), Text(RECT{0, band, client.right, client.bottom}));
    // Once let go, size changes reach nobody.
    frame.SetContentLayout({});
    // Another size than the last, so a layout function still held would be called and counted.
    SetWindowPos(frame.GetSafeHwnd(), nullptr, 0, 0, 800, 400, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(areas.size(), 2u);
}

namespace {

// A document without studies: the strip shows no tab.
struct CCfNoStudies : ITabSheetHost {
    // With a count of 0 there is no valid index, and null and empty answers are consistent with
    // it.
    int StudyCount() override { return 0; }
    CDcvStudy* StudyAt(int) override { return nullptr; }
    std::string StudyTitle(CDcvStudy*) override { return {}; }
    std::string StudyUid(CDcvStudy*) override { return {}; }
    CDcvStudy* FindOpenStudy(const std::string&) override { return nullptr; }
    CDcvStudy* CurrentStudy() override { return nullptr; }
    void OnStudyTabPicked(CTabSheet&, CDcvStudy*) override {}
};

}  // namespace

// The tabbed frame's client: the strip across the top of what the caption
// band leaves, the card container below it and the container's shown
// panel at the container's size, now and at every size change; gone with
// the client, the frame shows no strip and lays nothing out.
TEST_F(CardFrameTest, ATabbedFramesClientPutsTheStripOverTheContainerAndItsShownPanel) {
    CTabFrame frame('R', "report", m_profile.get(), &m_host, true);
    CCfNoStudies studies;
    // The view needs the frame's window as a parent. Tried too early it fails and leaves no strip
    // behind, and the same call succeeds after Create.
    EXPECT_FALSE(frame.CreateView(studies, nullptr, {})) << "no window yet";
    EXPECT_EQ(frame.TabSheet(), nullptr);
    ASSERT_TRUE(frame.Create(RECT{100, 100, 700, 500}));
    WNDCLASS child{};
    child.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) { return DefWindowProc(h, msg, w, l); };
    child.lpszClassName = "CardFrameTestChild";
    RegisterClass(&child);
    // Made 10 by 10 at the corner, so the sizes compared later can only come from the frame's
    // layout.
    const HWND container = CreateWindowEx(0, "CardFrameTestChild", "container", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                          frame.GetSafeHwnd(), 1, nullptr);
    const HWND panel = CreateWindowEx(0, "CardFrameTestChild", "panel", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, container, 2, nullptr);
    ASSERT_TRUE(container && panel);
    // The panel is handed over as a function, so the frame can ask which one is shown instead of
    // keeping a handle.
    ASSERT_TRUE(frame.CreateView(studies, container, [panel] { return panel; }));
    ASSERT_NE(frame.TabSheet(), nullptr);
    const HWND strip = frame.TabSheet()->StripWindow();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(GetParent(strip), frame.GetSafeHwnd());
    // Window rectangles are in screen coordinates and the content area in the frame's client
    // coordinates. Both corners are converted so the two can be compared.
    const auto inFrame = [&](HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ScreenToClient(frame.GetSafeHwnd(), &a);
        ScreenToClient(frame.GetSafeHwnd(), &b);
        return RECT{a.x, a.y, b.x, b.y};
    };
    // The first size is the one the frame was created with, the second is wider and lower, so both
    // directions change.
    for (const SIZE size : {SIZE{600, 400}, SIZE{900, 300}}) {
        SCOPED_TRACE(std::to_string(size.cx) + " x " + std::to_string(size.cy));
        SetWindowPos(frame.GetSafeHwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        const RECT area = frame.ContentArea();
        const RECT s = inFrame(strip);
        EXPECT_EQ(s.top, area.top);
        EXPECT_EQ(s.right - s.left, area.right - area.left);
        EXPECT_GT(s.bottom, s.top);
        // The container starts where the strip ends and takes the rest of the content area, with
        // no gap or overlap.
        EXPECT_EQ(Text(inFrame(container)), Text(RECT{area.left, s.bottom, area.right, area.bottom}));
        EXPECT_EQ(Text(inFrame(panel)), Text(inFrame(container)));
    }
    frame.DestroyView();
    EXPECT_EQ(frame.TabSheet(), nullptr);
    const RECT before = inFrame(container);
    // Differs from the last size of 900 by 300, so a layout still at work would move the
    // container.
    SetWindowPos(frame.GetSafeHwnd(), nullptr, 0, 0, 700, 450, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(Text(inFrame(container)), Text(before)) << "nothing lays the container out";
    // The test made the container and ends it itself. The panel goes with it as its child.
    DestroyWindow(container);
}

TEST_F(CardFrameTest, ARightClickInTheFrameAsksForItsMenuOnceAndEachKindNamesItsOwn) {
    CCardFrame frame('F', "folder", m_profile.get(), &m_host);
    ASSERT_TRUE(frame.Create(RECT{100, 100, 700, 500}));
    HWND h = frame.GetSafeHwnd();
    frame.Show();
    struct SCase {
        const char* what;
        bool modal;
        bool press, release;
        size_t menus;
    };
    const SCase cases[] = {
        {"a press and its release", false, true, true, 1},
        {"a release without its press (a window took the press)", false, false, true, 0},
        {"a press alone", false, true, false, 0},
        {"while a box runs", true, true, true, 0},
    };
    for (const SCase& c : cases) {
        m_host.menus.clear();
        // Reset for every case, because the mark of a press lives in the host and would otherwise
        // pass from "a press alone" to the next case.
        m_host.pending = false;
        m_host.modal = c.modal;
        // Handed directly to the static function, so the frame has to be found from the message's
        // window alone.
        MSG down{h, WM_RBUTTONDOWN, 0, 0, 0, POINT{200, 200}};
        MSG up{h, WM_RBUTTONUP, 0, 0, 0, POINT{200, 200}};
        if (c.press) {
            // False lets the message go on to its window, so the content still sees the click.
            EXPECT_FALSE(CCardFrame::PreTranslateCardMessage(down)) << c.what << ": never swallowed";
        }
        if (c.release) {
            EXPECT_FALSE(CCardFrame::PreTranslateCardMessage(up)) << c.what;
        }
        EXPECT_EQ(m_host.menus.size(), c.menus) << c.what;
        if (c.menus) {
            EXPECT_EQ(m_host.menus.front(), h) << c.what;
        }
        // A release ends the wait for one even when no menu came of it, as while a box runs.
        // Otherwise a later lone release would open a menu.
        EXPECT_FALSE(m_host.pending && c.release) << c.what << ": the release takes the press";
    }
    // A window outside every card frame is none of the frame's.
    m_host.modal = false;
    m_host.menus.clear();
    m_host.pending = true;
    MSG stray{nullptr, WM_RBUTTONUP, 0, 0, 0, POINT{}};
    EXPECT_FALSE(CCardFrame::PreTranslateCardMessage(stray));
    EXPECT_TRUE(m_host.menus.empty());
    EXPECT_TRUE(m_host.pending) << "left to the main frames";

    EXPECT_EQ(frame.ContextMenuId(), kGenericFrameMenu) << "a frame of no kind";
    // The menu goes by the frame's kind. Master and slave frames share one, the other kinds listed
    // have their own.
    const std::pair<EFrameKind, int> kinds[] = {
        {EFrameKind::kInfoFrame, 137},          {EFrameKind::kReportFrame, 139},
        {EFrameKind::kTranscribeFrame, 143},    {EFrameKind::kPatientFolderFrame, 159},
        {EFrameKind::kMasterFrame, 130},        {EFrameKind::kSlaveFrame, 130},
    };
    for (const auto& [kind, id] : kinds) EXPECT_EQ(ContextMenuIdForFrame(kind), id) << FrameKindName(kind);
}
