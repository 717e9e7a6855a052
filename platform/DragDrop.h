#pragma once
// Text dragged onto the viewer's windows from other programs (the X
// server's drag-and-drop protocol). The program installs one receiver; it
// is called on the user-interface thread of the window under the pointer,
// with screen points and the MK_ key state of the moment (Ctrl asks for a
// copy), and answers the drop effect it would take (DROPEFFECT_ values,
// 0: none). The dragged text is read once, when the drag enters, and is
// checked as platform/DropData.h says; a text that is refused or missing
// comes as null, so that no registration takes it.

#include <functional>
#include <string>

#include "platform/Types.h"

constexpr int DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4;

class IDropReceiver {
public:
    virtual int DragEnter(const std::string* text, int keyState, POINT screen) = 0;
    virtual int DragOver(int keyState, POINT screen) = 0;
    // The effects the source allows; answers the effects of what ran.
    virtual int Drop(int allowedEffects, int keyState, POINT screen) = 0;
    virtual void DragLeave() = 0;
    // Whether what is under the point takes the drag's text (after the
    // enter or over step there): over a page shown in one of the windows,
    // a text nothing of the viewer's takes goes on to the page.
    virtual bool TakesTextAt(POINT screen) {
        (void)screen;
        return true;
    }

protected:
    ~IDropReceiver() = default;
};

// Null: drags over the viewer's windows are refused.
void SetDropReceiver(IDropReceiver* receiver);
IDropReceiver* GetDropReceiver();

// Drags `text` from the viewer's own window `source`, whose left button is
// down, over the viewer's windows: the window captures the mouse and, until
// the button goes up, the receiver is driven as by another program's drag,
// with the pointer's screen point and the mouse message's key state. Escape,
// a lost capture or the application's end leave the drag. Answers the drop's
// effect (0: nothing took it, or it was left). Over another program's
// window, or over a page shown inside one of the viewer's windows that
// nothing of the viewer's takes the text at, the text is offered by the
// display server's drag protocol instead, and that window's answer is the
// effect.
int DoDragText(HWND source, const std::string& text, int allowedEffects);

namespace platform_detail {
// For a backend: runs `step` on the thread of the top-level window `top`
// (the drag's steps keep their order); false when the window is gone.
bool RunDropStep(HWND top, std::function<void()> step);
}  // namespace platform_detail
