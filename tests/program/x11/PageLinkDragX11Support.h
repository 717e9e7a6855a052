#pragma once
// A link of an archive page shown in the running viewer, dragged by the
// reader's hand over the X server: where the page shows an element (a link,
// a field), a spy on the viewer's drop receiver, and the press, path and
// release of the drag.
// Include it last, as X11ProgramSupport.h.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/DragDrop.h"
#include "platform/web/HtmlView.h"
#include "tests/program/x11/X11ProgramSupport.h"

namespace x11_program {

// Passes every step on to the program's own receiver and notes what came,
// so that the hand lets go only once the page's drag is over the viewer.
class CDropSpy final : public IDropReceiver {
public:
    explicit CDropSpy(IDropReceiver* program) : m_program(program) { SetDropReceiver(this); }
    ~CDropSpy() { SetDropReceiver(m_program); }
    CDropSpy(const CDropSpy&) = delete;
    CDropSpy& operator=(const CDropSpy&) = delete;
    int DragEnter(const std::string* text, int keyState, POINT screen) override {
        entered = text ? *text : std::string("(none)");
        lastAt = screen;
        return m_program->DragEnter(text, keyState, screen);
    }
    int DragOver(int keyState, POINT screen) override {
        lastOver = m_program->DragOver(keyState, screen);
        lastAt = screen;
        ++overs;
        return lastOver;
    }
    // The viewer heard the drag at `at` (within a pixel) and would take it there.
    bool TakesAt(POINT at) const {
        return lastOver != 0 && std::abs(lastAt.x - at.x) <= 1 && std::abs(lastAt.y - at.y) <= 1;
    }
    int Drop(int allowedEffects, int keyState, POINT screen) override {
        dropped = m_program->Drop(allowedEffects, keyState, screen);
        ++drops;
        return dropped;
    }
    void DragLeave() override {
        ++leaves;
        m_program->DragLeave();
    }
    bool TakesTextAt(POINT screen) override { return m_program->TakesTextAt(screen); }

    std::string entered;
    int overs = 0, lastOver = 0, drops = 0, dropped = 0, leaves = 0;
    POINT lastAt{-1, -1};

private:
    IDropReceiver* m_program;
};

// The screen point at the middle of the element that the script
// expression `element` gives on the page, or none without one; `page` is
// the window the page is shown in.
inline std::optional<POINT> PageElementOnScreen(web::CMyHtmlView& view, HWND page, const std::string& element) {
    const web::SPageValue at = view.CallFunction(
        "eval", {web::SPageArgument("(function () { var a = " + element +
                                    "; if (!a) return ''; var r = a.getBoundingClientRect();"
                                    " var z = window.devicePixelRatio || 1; return Math.round((r.left + r.width / 2) * z)"
                                    " + ',' + Math.round((r.top + r.height / 2) * z); })()")});
    int x = 0, y = 0;
    if (at.kind != web::SPageValue::EKind::Text || std::sscanf(at.text.c_str(), "%d,%d", &x, &y) != 2) return {};
    POINT screen{x, y};
    ClientToScreen(page, &screen);
    return screen;
}

// The first link of the page whose address holds `part` past its start.
inline std::optional<POINT> PageLinkOnScreen(web::CMyHtmlView& view, HWND page, const std::string& part) {
    return PageElementOnScreen(view, page,
                               "Array.prototype.find.call(document.querySelectorAll('a'), function (l) { return"
                               " l.href.indexOf('" + part + "') > 0; })");
}

// The reader presses on the page at `from` and drags to `to` in eight
// steps. The page's engine begins its drag and follows the pointer on its
// own time (the path may cross other windows that take the link): the hand
// stirs over `to` until the viewer hears the drag there, then lets go and
// waits for the drop (the spy tells what the viewer heard and answered).
inline void DragPageLink(Display* dpy, CProgram& program, CDropSpy& spy, POINT from, POINT to) {
    XTestFakeMotionEvent(dpy, -1, from.x, from.y, 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XSync(dpy, False);
    for (int step = 1; step <= 8; ++step) {
        XTestFakeMotionEvent(dpy, -1, from.x + (to.x - from.x) * step / 8, from.y + (to.y - from.y) * step / 8, 0);
        XSync(dpy, False);
        X11LoopUntil(program, [&] { return spy.overs > 0; }, 100);
    }
    for (int stir = 0; stir < 100 && !spy.TakesAt(to); ++stir) {
        XTestFakeMotionEvent(dpy, -1, to.x + stir % 2, to.y, 0);
        XSync(dpy, False);
        X11LoopUntil(program, [&] { return spy.TakesAt(to); }, 100);
    }
    EXPECT_TRUE(spy.TakesAt(to)) << "the viewer heard the drag at the target and takes it there";
    // The engine's release ends in a drop or, when it holds a refusal, in a
    // leave: either is waited for, and a leave is told.
    const int leavesBefore = spy.leaves;
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XSync(dpy, False);
    X11LoopUntil(program, [&] { return spy.drops > 0 || spy.leaves > leavesBefore; });
    EXPECT_EQ(spy.leaves, leavesBefore) << "the engine left the viewer at the release instead of dropping";
}

}  // namespace x11_program
