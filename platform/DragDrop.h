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

protected:
    ~IDropReceiver() = default;
};

// Null: drags over the viewer's windows are refused.
void SetDropReceiver(IDropReceiver* receiver);
IDropReceiver* GetDropReceiver();

namespace platform_detail {
// For a backend: runs `step` on the thread of the top-level window `top`
// (the drag's steps keep their order); false when the window is gone.
bool RunDropStep(HWND top, std::function<void()> step);
}  // namespace platform_detail
