#pragma once
// Inside the platform layer only: the link between the window layer and a
// real display server. The headless display has no backend (null), so the
// window layer's calls below cost one test of a pointer there. A backend
// mirrors top-level windows, shows their surfaces and feeds the user's
// input back through the same injection the headless display uses, so the
// code above the layer cannot tell the two apart.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Types.h"

class CPixelSurface;

namespace platform_detail {

class CDisplayBackend {
public:
    virtual ~CDisplayBackend() = default;
    virtual const char* Name() const = 0;

    // Top-level windows (never children or message-only windows). The
    // calls come from the window's own thread, after the layer changed its
    // record, and may come with the layer's desktop lock held.
    virtual void OnCreate(HWND top) = 0;
    virtual void OnDestroy(HWND top) = 0;
    virtual void OnShow(HWND top, bool visible) = 0;
    virtual void OnPlace(HWND top) = 0;  // position, size, z-order or style
    virtual void OnTitle(HWND top) = 0;
    virtual void OnLayered(HWND top) = 0;
    virtual void OnActivate(HWND top) = 0;
    // The window's caption asks for attention or stops (IsWindowFlashed).
    virtual void OnAttention(HWND top) { (void)top; }
    // The capture window changed (null: released).
    virtual void OnCapture(HWND capture) = 0;
    // The surface for a top-level window of this size, or null for an
    // ordinary one (the server may read it directly, e.g. shared memory).
    virtual std::shared_ptr<CPixelSurface> CreateSurface(int width, int height) = 0;
    // Pixels of the window's surface changed inside these rectangles
    // (window coordinates).
    virtual void Present(HWND top, const std::vector<RECT>& rects) = 0;

    // The cursor the layer set (a standard id or a cursor from an image).
    virtual void SetCursorShape(HCURSOR cursor) = 0;
    virtual void ForgetCursor(HCURSOR cursor) = 0;  // a cursor from an image is gone
    virtual void MovePointer(POINT screen) = 0;
    // Hands a move (edge 0) or size by the mouse (edge 1-8 as SC_SIZE
    // counts them) of a top-level window to the window manager; false when
    // there is none that can, and the layer tracks the drag itself.
    virtual bool BeginMoveSize(HWND top, int edge, POINT screen) {
        (void)top, (void)edge, (void)screen;
        return false;
    }

    // The input method's spot in the top-level window (client coordinates)
    // and the end of a composition in progress.
    virtual void SetInputSpot(HWND top, POINT client) { (void)top, (void)client; }
    virtual void ResetInput(HWND top) { (void)top; }

    // The server's own window of a top-level window (an X window id), for
    // a view of another toolkit shown inside it; 0 when there is none.
    virtual unsigned long NativeWindow(HWND top) { (void)top; return 0; }

    // The server's bell (the platform's message beep).
    virtual void Bell() {}

    // The layer's own text dragged out of its windows (DoDragText): the
    // backend offers it by the server's drag protocol. What takes drags at
    // a screen point: kDragOutOurs one of the layer's windows (or nothing
    // that takes drags), kDragOutOther another program's window,
    // kDragOutPage a page of another toolkit shown inside one of the
    // layer's windows.
    static constexpr int kDragOutOurs = 0, kDragOutOther = 1, kDragOutPage = 2;
    virtual int DragOutKindAt(POINT screen) { (void)screen; return kDragOutOurs; }
    // Makes `text` the drag's data for one drag; false when the backend
    // cannot offer it (the drag then stays inside the layer's windows).
    virtual bool DragOutBegin(const std::string& text, int allowedEffects) {
        (void)text, (void)allowedEffects;
        return false;
    }
    // The pointer moved with these keys (MK_ values): `offer` tells the
    // drag-taking window under it (leaving the one before); false leaves any.
    virtual void DragOutMove(POINT screen, int keyState, bool offer) { (void)screen, (void)keyState, (void)offer; }
    // Let go: drops on the window offered last when it said it takes the
    // drag, waits for its answer (bounded) and answers the effect it took.
    virtual int DragOutDrop() { return 0; }
    // The drag ends (after a drop, or left): any window offered is left.
    virtual void DragOutEnd() {}

    // Clipboard: the layer's own content changed (formats as numbers), so the
    // backend claims the selection; reading returns what another client
    // owns. False: nothing in that format (or the server did not answer).
    virtual void ClipboardClaimed() = 0;
    virtual bool ClipboardOwnedElsewhere() = 0;
    virtual std::vector<UINT> ClipboardFormatsElsewhere() = 0;
    virtual bool ClipboardReadElsewhere(UINT format, std::vector<uint8_t>& out) = 0;
};

// The backend in use, chosen on first call: X11 when DISPLAY names a server
// that answers, headless (null) otherwise; QV_DISPLAY=headless|x11 decides
// instead.
CDisplayBackend* Backend();
// Made by X11Display.cpp when the build has X11; null when it cannot connect.
CDisplayBackend* CreateX11Backend();

// For a backend: the monitors the server reports. Explicit virtual
// monitors (QV_VIRTUAL_MONITORS or SetVirtualMonitors) take precedence.
void SetServerMonitors(const std::vector<SMonitorInfo>& monitors);
// The pointer moved without a message (e.g. a button event's own position).
void NotePointer(POINT screen);
// Key input with the left/right key and the text the input method made for
// it (UTF-32; empty: none). TranslateMessage turns that text into WM_CHAR.
void InjectKeyEvent(UINT vk, UINT sideVk, bool down, const std::u32string& text);
// Text committed by the input method without a key of its own.
void InjectText(const std::u32string& text);
// The toggle state of Caps Lock, Num Lock and Scroll Lock as the server has it.
void SyncToggles(bool caps, bool num, bool scroll);
// Shift, Ctrl and Alt as the keyboard has them now (left/right codes), for
// when focus returns: their releases may have gone to another program.
void SyncModifiers(const std::vector<std::pair<UINT, bool>>& sides);
// Shift, Ctrl and Alt as a pointer event says they are held: a modifier
// pressed or let go while another client had the keyboard (a page's own
// window) is brought in line before the event's message is made; one that
// agrees is left as it is.
void NoteHeldModifiers(bool shift, bool control, bool alt);
// The clipboard's content changed in another client.
void ClipboardChangedElsewhere();
// The server gave the keyboard to top-level `h`: it becomes the active
// window, unless the active one is no longer `expectedActive` (the latest
// activation the backend was told of): an activation asked for meanwhile
// wins over the server's older news.
void ActivateFromServer(HWND h, HWND expectedActive);

}  // namespace platform_detail
