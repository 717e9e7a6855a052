// Presses of the right and middle buttons and double clicks on a page's own
// spacing (between the cell panels): each asks for control of a shared
// session, and a press brings the page's frame forward.
#include <gtest/gtest.h>

#include "tests/layout/LayoutTestSupport.h"

using namespace qvtest;

namespace {

// A page of two cells at the screen origin and another frame beside it that
// is active; (500, 400) lies on the page between the two panels.
struct SPagePressFixture {
    SPagePressFixture() : f(1000, 800, 6), other(RECT{1000, 0, 1600, 800}) {
        ResetInput();
        f.page->SetGrid(2, 1);
        PumpAll();
        SetActiveWindow(other.GetSafeHwnd());
        InjectMouseMove(kSpacing);
        PumpAll();
    }
    void Click(UINT button) {
        InjectMouseButton(button, true);
        InjectMouseButton(button, false);
        PumpAll();
    }
    static constexpr POINT kSpacing{500, 400};
    CHostScope scope;
    CPageFixture f;
    CTestGridView other;
};

UINT ButtonMessage(UINT button, bool dbl) {
    const UINT down = button == VK_RBUTTON ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
    return dbl ? down + 2 : down;
}

// Records the button messages that reach the page.
class CPressRecorder {
public:
    explicit CPressRecorder(HWND page) : m_page(page) { g_recorder = this; }
    ~CPressRecorder() { g_recorder = nullptr; }
    static void Note(const MSG& m) {
        if (g_recorder && m.hwnd == g_recorder->m_page) g_recorder->messages.push_back(m.message);
    }
    std::vector<UINT> messages;

private:
    static inline CPressRecorder* g_recorder = nullptr;
    HWND m_page;
};

void PumpRecording() {
    MSG m;
    for (int i = 0; i < 10000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        CPressRecorder::Note(m);
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

}  // namespace

TEST(GridPagePress, RightAndMiddlePressesOnTheSpacingAskForControlAndBringTheFrameForward) {
    for (UINT button : {VK_RBUTTON, VK_MBUTTON}) {
        SCOPED_TRACE(button == VK_RBUTTON ? "right" : "middle");
        SPagePressFixture p;
        ASSERT_EQ(WindowFromPoint(SPagePressFixture::kSpacing), p.f.page->GetSafeHwnd()) << "the press lands on the page";
        ASSERT_EQ(GetActiveWindow(), p.other.GetSafeHwnd());
        CPressRecorder recorder(p.f.page->GetSafeHwnd());
        InjectMouseButton(button, true);
        PumpRecording();
        InjectMouseButton(button, false);
        PumpRecording();
        EXPECT_EQ(recorder.messages, (std::vector<UINT>{ButtonMessage(button, false), ButtonMessage(button, false) + 1}));
        EXPECT_EQ(p.scope.host.collaborationChecks, 1);
        EXPECT_EQ(GetActiveWindow(), p.f.view.GetSafeHwnd());
        // Nothing else moves: no line drag, no cell activated, no layout applied.
        EXPECT_FALSE(p.f.page->IsDragging());
        EXPECT_EQ(p.scope.host.applyCurrentLayout, 0);
        for (const auto& cell : p.f.page->Cells()) EXPECT_FALSE(cell->IsActive());
    }
}

TEST(GridPagePress, DoubleClicksOfEveryButtonAskForControlOnce) {
    for (UINT button : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}) {
        SCOPED_TRACE(button);
        SPagePressFixture p;
        CPressRecorder recorder(p.f.page->GetSafeHwnd());
        p.Click(button);
        const int afterFirst = p.scope.host.collaborationChecks;
        InjectMouseButton(button, true);
        PumpRecording();
        InjectMouseButton(button, false);
        PumpRecording();
        const UINT down = button == VK_LBUTTON ? WM_LBUTTONDOWN : ButtonMessage(button, false);
        ASSERT_FALSE(recorder.messages.empty());
        EXPECT_EQ(recorder.messages.front(), down + 2) << "the second press is a double click";
        EXPECT_EQ(p.scope.host.collaborationChecks, afterFirst + 1);
        EXPECT_EQ(p.scope.host.applyCurrentLayout, 0);
    }
}
