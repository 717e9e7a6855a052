#pragma once
// What a user does with the viewer's toolbars and menus once the sample
// study shows, and what the viewer must show meanwhile: each main frame
// shows the toolbars of the stored layout with a picture on every button;
// the layout toolbar's grid button opens the grid picker, whose
// 1x2 cell makes the page one column of two rows; the lock button frees the
// grid lines and locks them again; the edit-mode button puts
// the layout into edit mode and out again; a right click on a tile opens the
// frame's context toolbar, whose magic X button runs its command and closes it.
// The walk drives a hand: headless input, or XTest input through an X server.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/frames/FrameClient.h"
#include "app/frames/MainFrame.h"
#include "app/shell/QVApp.h"
#include "app/program/Program.h"
#include "commands/CommandsContainer.h"
#include "commands/Macro.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "platform/MessageQueue.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "tests/program/ScreenReference.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileView.h"
#include "widgets/Button.h"
#include "widgets/ContextToolbarContainer.h"
#include "widgets/IconManager.h"
#include "widgets/LayoutPicker.h"
#include "widgets/Menu.h"
#include "widgets/ToolbarMetrics.h"
#include "tests/program/ProgramTestSupport.h"

namespace program_test {

// Dispatches the queued messages as the program's own loop does: the
// application's pre-translation first (the frames' right-click menus, the
// shortcut keys), then the window.
inline void PumpAsProgram(CProgram& program) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (program_test::PutBackQuit(m)) return;  // the program's own loop ends on it
        if (program.App().MessageLoop().PreTranslateMessage(m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Runs the viewer's queue until `done` holds, waiting for its messages in
// between; false when the limit passed first.
inline bool PumpUntil(CProgram& program, const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Watch().changed = WatchNowMs();
        PumpAsProgram(program);
        if (!done()) WaitMessageTimeout(50);
    }
    return true;
}

class IUserHand {
public:
    virtual ~IUserHand() = default;
    virtual void Move(POINT screen) = 0;
    virtual void Button(UINT button, bool down) = 0;
    // Runs the viewer until done() holds or the hand gives up; done()'s answer.
    virtual bool Until(const std::function<bool()>& done) = 0;
};

// Injected input of the headless display: it reaches the windows with the
// next dispatch.
class CHeadlessHand final : public IUserHand {
public:
    explicit CHeadlessHand(CProgram& program) : m_program(program) {}
    void Move(POINT screen) override {
        InjectMouseMove(screen);
        PumpAsProgram(m_program);
    }
    void Button(UINT button, bool down) override {
        InjectMouseButton(button, down);
        PumpAsProgram(m_program);
    }
    bool Until(const std::function<bool()>& done) override {
        PumpAsProgram(m_program);
        return done();
    }

private:
    CProgram& m_program;
};

namespace toolbars_walk {

inline void RedrawAll() {
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
    qvtest::PumpMessages();
}

inline POINT Centre(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

inline void Click(IUserHand& hand, POINT at, UINT button) {
    hand.Move(at);
    hand.Button(button, true);
    hand.Button(button, false);
}

// The kit's buttons inside a window, in window order.
inline std::vector<CTQButton*> ButtonsIn(HWND window) {
    std::vector<CTQButton*> buttons;
    EnumChildWindows(window, [&](HWND child) {
        if (auto* button = dynamic_cast<CTQButton*>(CWindowObject::FromHandle(child)); button && IsWindowVisible(child))
            buttons.push_back(button);
        return TRUE;
    });
    return buttons;
}

// The button of the command item `id` inside a window, or null.
inline CTQButton* ButtonOfItem(HWND window, int32_t id) {
    for (CTQButton* button : ButtonsIn(window))
        if (button->GetItem() && button->GetItem()->GetId() == id) return button;
    return nullptr;
}

// A menu taller than its monitor shows its first rows: the wheel over it
// brings a row below the monitor's edge up, as a user reaches it.
inline void ScrollMenuToShow(HWND body, HWND entry) {
    for (int notch = 0; notch < 40; ++notch) {
        RECT b{}, e{};
        GetWindowRect(body, &b);
        GetWindowRect(entry, &e);
        // Shown whole, above the arrow at the body's bottom.
        if (e.bottom <= b.bottom && WindowFromPoint({(e.left + e.right) / 2, e.bottom - 1}) == entry) return;
        InjectMouseMove({(b.left + b.right) / 2, (b.top + b.bottom) / 2});
        InjectMouseWheel(-WHEEL_DELTA);
        DrainQueue();
    }
}

// The shown menu button of the command group `groupId` under `root`, or null.
inline CTQMenu* MenuOfGroup(HWND root, int32_t groupId) {
    CTQMenu* found = nullptr;
    EnumChildWindows(root, [&](HWND child) {
        auto* menu = dynamic_cast<CTQMenu*>(CWindowObject::FromHandle(child));
        if (menu && IsWindowVisible(child) && menu->GetItem() && menu->GetItem()->GetId() == groupId) found = menu;
        return found ? FALSE : TRUE;
    });
    return found;
}

// Opens the menu of the command group `groupId` on the frame `frame` by a
// click and gives the entry of the item `id` in it, or null (the menu then
// stays open).
inline CTQButton* OpenMenuEntry(IUserHand& hand, HWND frame, int32_t groupId, int32_t id) {
    CTQMenu* menu = MenuOfGroup(frame, groupId);
    if (!menu) return nullptr;
    if (!menu->IsOpen()) Click(hand, Centre(menu->GetSafeHwnd()), VK_LBUTTON);
    if (!menu->IsOpen() || !menu->GetMenuBody()) return nullptr;
    HWND body = menu->GetMenuBody()->GetSafeHwnd();
    CTQButton* entry = ButtonOfItem(body, id);
    if (entry) ScrollMenuToShow(body, entry->GetSafeHwnd());
    return entry;
}

// Picks the entry of the item `id` from the menu of `groupId` as a reader
// does: a click on the menu, one on the entry. False when either is missing.
inline bool PickMenuEntry(IUserHand& hand, HWND frame, int32_t groupId, int32_t id) {
    CTQButton* entry = OpenMenuEntry(hand, frame, groupId, id);
    if (!entry) return false;
    Click(hand, Centre(entry->GetSafeHwnd()), VK_LBUTTON);
    return true;
}

inline CTQButton* ButtonWithGlyph(HWND window, uint32_t glyph) {
    for (CTQButton* button : ButtonsIn(window))
        if (button->GetIcon() && button->GetIcon()->id == glyph) return button;
    return nullptr;
}

// The visible top-level windows of a kind.
template <class T>
inline std::vector<T*> Shown() {
    static std::vector<T*> found;
    found.clear();
    EnumWindows([](HWND hwnd) {
        if (auto* object = dynamic_cast<T*>(CWindowObject::FromHandle(hwnd)); object && IsWindowVisible(hwnd))
            found.push_back(object);
        return TRUE;
    });
    return found;
}

inline RECT ClientToScreenRect(HWND window, RECT r) {
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ClientToScreen(window, &a);
    ClientToScreen(window, &b);
    return {a.x, a.y, b.x, b.y};
}

// The first tile view of the page `frame` shows.
inline HWND TileViewOn(HWND frame) {
    CQVMainFrm* main = CQVMainFrm::FromWindow(frame);
    CGridPage* page = main && main->Client() ? main->Client()->GetShownPage() : nullptr;
    if (page)
        for (const auto& cell : page->Cells())
            if (auto* panel = dynamic_cast<CImageCellPanel*>(cell->GetContent()))
                if (CTileView* view = panel->Panel().GetFirstView()) return view->GetSafeHwnd();
    return nullptr;
}

}  // namespace toolbars_walk

// Fatal failures end the walk. With references, the toolbars and the
// context toolbar are compared with their reference pictures.
inline void WalkTheToolbars(CProgram& program, IUserHand& hand, bool references) {
    using namespace toolbars_walk;
    std::vector<std::string> commands;
    {
        // The commands the user's picks run, as the command log writes them.
        CMacroLogger* logger = program.App().Commands()->GetMacroLogger();
        ASSERT_NE(logger, nullptr);
        logger->m_sink = [&](const std::string& line) { commands.push_back(line); };
        program.App().Commands()->GetLogger()->SetLogMode(1);
        auto ran = [&](const char* prefix) {
            return std::any_of(commands.begin(), commands.end(),
                               [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        };
        auto log = [&] {
            std::string all;
            for (const std::string& line : commands) all += "\n  " + line;
            return all;
        };
        CShellFrames& frames = program.Frames();
        const std::vector<HWND> mains = frames.MainFrameWindows();
        EXPECT_EQ(mains.size(), 2u) << "one frame per monitor";
        RedrawAll();

        // Every frame: three rows of toolbars at the top (the menus with the
        // Standard and Mammo toolbars, the window/level toolbar with the
        // orientation one, the layout and tool toolbars), a picture on every
        // button that is not a menu, and the picture of the toolbars.
        for (size_t i = 0; i < mains.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            CQVMainFrm* frame = CQVMainFrm::FromWindow(mains[i]);
            ASSERT_NE(frame, nullptr);
            const int unit = frames.MetricsFor(mains[i])->Scale(1.0f);
            const RECT area = frame->ToolbarArea(), middle = frame->SplitterArea();
            EXPECT_GE(middle.top - area.top, 3 * unit);
            EXPECT_LT(middle.top - area.top, 4 * unit);
            int pictures = 0;
            std::string bare;
            for (CTQButton* button : ButtonsIn(mains[i])) {
                if (dynamic_cast<CTQMenu*>(button) || button->ShowsText()) continue;
                if (button->GetIcon()) ++pictures;
                else bare += " " + std::to_string(button->GetX()) + "," + std::to_string(button->GetY());
            }
            EXPECT_TRUE(bare.empty()) << "buttons without a picture at" << bare;
            // A frame narrower than 1280 pixels shows the window/level
            // toolbar's number inputs and its last buttons behind "More"
            // (the layout toolbar's drop list takes their room).
            RECT frameRect{};
            GetWindowRect(mains[i], &frameRect);
            EXPECT_GE(pictures, frameRect.right - frameRect.left < 1280 ? 17 : 24);
            // The left of the strip: where the frame's border and its logo
            // stand depends on how the frame was last placed.
            const RECT strip =
                ClientToScreenRect(mains[i], {area.left, area.top, std::min(area.right, area.left + 900), middle.top});
            if (references) {
                EXPECT_TRUE(MatchesScreenReference(strip, "toolbars-monitor" + std::to_string(i + 1), 24));
            }
        }
        if (mains.size() < 2) return;
        HWND master = frames.MasterFrameWindow();
        CQVMainFrm* masterFrame = CQVMainFrm::FromWindow(master);
        CGridPage* page = masterFrame->Client()->GetShownPage();
        ASSERT_NE(page, nullptr);
        EXPECT_GE(page->Cells().size(), 2u) << "the study hangs in several cells";
        page->Cells().front()->Activate(true);
        hand.Until([] { return true; });

        // The grid button opens the grid picker at the pointer; its 1x2
        // cell makes the page one column of two rows.
        CTQButton* grids = ButtonWithGlyph(master, 1313);
        ASSERT_NE(grids, nullptr) << "the layout toolbar's grid button";
        Click(hand, Centre(grids->GetSafeHwnd()), VK_LBUTTON);
        ASSERT_TRUE(hand.Until([] { return Shown<CTQGridLayout>().size() == 1; })) << "the grid picker opens" << log();
        EXPECT_TRUE(ran("Cmd:ShowGridMatrix")) << log();
        const std::vector<CTQGridLayout*> pickers = Shown<CTQGridLayout>();
        CTQGridLayout* picker = pickers.front();
        EXPECT_EQ(picker->GetColumns(), 6);
        EXPECT_EQ(picker->GetRows(), 4);
        // Items row by row: the second row's first cell is one column of two rows.
        auto* cell = dynamic_cast<CWindowObject*>(picker->Items()[6]);
        ASSERT_NE(cell, nullptr);
        const POINT pick = Centre(cell->GetSafeHwnd());
        hand.Move({pick.x, pick.y - 4});
        Click(hand, pick, VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return page->Cells().size() == 2u; })) << "a grid of two cells" << log();
        EXPECT_TRUE(ran("Cmd:SetGridMode( 1, 2, 0);")) << log();
        EXPECT_TRUE(Shown<CTQGridLayout>().empty()) << "the pick closes the picker";
        ASSERT_EQ(page->Cells().size(), 2u);
        EXPECT_EQ(page->Cells()[0]->LeftLine(), page->Cells()[1]->LeftLine());
        EXPECT_EQ(page->Cells()[0]->BottomLine(), page->Cells()[1]->TopLine());

        // The lock button frees the grid lines and locks them again.
        CTQButton* lock = ButtonWithGlyph(master, 1528);
        ASSERT_NE(lock, nullptr) << "the layout toolbar's lock button";
        const int locked = program.App().Options().lockedGridLines;
        Click(hand, Centre(lock->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return program.App().Options().lockedGridLines == (locked ? 0 : 1); })) << log();
        Click(hand, Centre(lock->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return program.App().Options().lockedGridLines == (locked ? 1 : 0); })) << log();

        // Layout edit mode on and off from its toolbar button; the page shows
        // its line toolbars while it is on.
        CTQButton* edit = ButtonWithGlyph(master, 1237);
        ASSERT_NE(edit, nullptr) << "the layout toolbar's edit-mode button";
        Click(hand, Centre(edit->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return frames.Collection().IsEditMode(); })) << log();
        EXPECT_TRUE(page->IsEditMode());
        EXPECT_FALSE(page->GetLineToolbars().empty());
        Click(hand, Centre(edit->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return !frames.Collection().IsEditMode(); })) << log();
        EXPECT_TRUE(page->GetLineToolbars().empty());

        // A right click on a tile of the second frame opens the context
        // toolbar there; a pick of a mode runs its command and closes it.
        HWND second = mains[0] == master ? mains[1] : mains[0];
        HWND tile = TileViewOn(second);
        // A pick with the fill mode "empty" cuts every page of the layout into
        // empty cells: then the second frame's page takes the series again
        // (the master page stays as picked).
        CQVMainFrm* secondFrame = tile ? nullptr : CQVMainFrm::FromWindow(second);
        CGridPage* other = secondFrame && secondFrame->Client() ? secondFrame->Client()->GetShownPage() : nullptr;
        if (other && program.Hanging()->FillPage(*other, nullptr) > 0) {
            hand.Until([] { return true; });
            for (const auto& cell : other->Cells()) {
                auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
                CTileView* view = content ? content->Panel().GetFirstView() : nullptr;
                if (view) {
                    tile = view->GetSafeHwnd();
                    break;
                }
            }
        }
        ASSERT_NE(tile, nullptr) << "a tile on the second frame";
        // A right drag adjusts window/level: its release opens no menu.
        const POINT onTile = Centre(tile);
        hand.Move(onTile);
        hand.Button(VK_RBUTTON, true);
        hand.Move({onTile.x + 40, onTile.y - 30});
        hand.Move({onTile.x + 80, onTile.y - 60});
        hand.Button(VK_RBUTTON, false);
        hand.Until([] { return true; });
        EXPECT_TRUE(Shown<CTQContextToolbarContainer>().empty()) << "a right drag opens no context toolbar";
        Click(hand, onTile, VK_RBUTTON);
        ASSERT_TRUE(hand.Until([] { return Shown<CTQContextToolbarContainer>().size() == 1; }))
            << "the context toolbar opens";
        const std::vector<CTQContextToolbarContainer*> menus = Shown<CTQContextToolbarContainer>();
        HWND menu = menus.front()->GetSafeHwnd();
        RECT onScreen{};
        GetWindowRect(menu, &onScreen);
        RECT monitor{};
        GetWindowRect(second, &monitor);
        EXPECT_TRUE(onScreen.left >= monitor.left && onScreen.right <= monitor.right) << "on the clicked frame";
        RedrawAll();
        if (references) {
            EXPECT_TRUE(MatchesScreenReference(onScreen, "context-toolbar", 24));
        }
        // The magic X mode, one of the mouse modes it offers.
        CTQButton* magicX = ButtonWithGlyph(menu, 1251);
        ASSERT_NE(magicX, nullptr) << "the context toolbar's magic X button";
        commands.clear();
        Click(hand, Centre(magicX->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return !IsWindow(menu); })) << "a pick closes the context toolbar";
        EXPECT_TRUE(ran("Cmd:SetAppMode(")) << log();
        program.App().Commands()->GetLogger()->SetLogMode(0);
        logger->m_sink = nullptr;
    }
}

}  // namespace program_test
