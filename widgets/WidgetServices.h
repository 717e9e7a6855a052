#pragma once
// What the widget kit asks of the application and of later subsystems:
// redraw batches, the cursor table, a few settings, the study texts of the
// scroll bar segments. The application installs its implementation at start;
// without one the kit runs on the defaults below (no batches, arrow cursor,
// tips off, segments without text).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Types.h"

class CDcvStudy;
class IToolbarMetrics;

// Entries of the application's cursor table that the kit and the layout show.
// The command layer's shortcut table of typing ("TextEdit"): an input that
// takes typed keys turns it on while it has the focus.
constexpr int kTextEditShortcutTable = 2;

constexpr int kCursorArrow = 1, kCursorOverSegment = 2, kCursorFourWay = 4, kCursorSizeWE = 48, kCursorSizeNS = 49,
              kCursorMove = 68;

// A kit window run modally: the runner brackets it once and runs its loop.
class IKitModalWindow {
public:
    virtual ~IKitModalWindow() = default;
    virtual HWND ModalWindow() = 0;
    // The window the run blocks (the window's owner).
    virtual HWND ModalOwner() = 0;
    // Handed to the application when the window runs (-1: none).
    virtual int ModalWindowId() = 0;
    // Shows the window and runs its loop until the run ends, without a bracket.
    virtual int RunOwnLoop() = 0;
    // Ends the running loop with the result.
    virtual void EndModalLoop(int result) = 0;
};

class IWidgetServices {
public:
    virtual ~IWidgetServices() = default;
    // True while the window belongs to a batch of updates: repaints wait for
    // the batch's end.
    virtual bool IsWindowInBatchUpdate(HWND) { return false; }
    // Shows entry `index` of the application's cursor table.
    virtual void SetCursorEntry(int) {}
    // "Frame/Thumbnail/ScrollbarTip".
    virtual bool ShowsScrollbarTip() { return false; }
    // The colour-set entry of a study's list position (entry 2 without one).
    virtual int GetStudyColorEntry(CDcvStudy*) { return 2; }
    // The study's text lines laid out for a width in pixels; empty without a
    // template.
    virtual std::vector<std::string> LayoutStudyText(CDcvStudy*, int /*width*/, const IToolbarMetrics&) { return {}; }
    // The value behind "SetToolbarLock": docked toolbars keep their widths.
    virtual bool IsToolbarLocked() { return false; }
    // Hands a key the toolbars do not use to the image panel under the
    // mouse cursor.
    virtual void ForwardKey(UINT /*message*/, WPARAM /*key*/, LPARAM /*flags*/) {}
    // Runs a named command of the command layer with int arguments by label
    // ("SetGridMode" with X, Y and Mode); -1 when there is none or it refused.
    virtual int RunCommand(const std::string& /*name*/, const std::vector<std::pair<std::string, int32_t>>& /*args*/) {
        return -1;
    }
    // The modal bracket of the kit's dialogs: the application covers or
    // disables the windows behind a modal window and uncovers them when it
    // ends, innermost first.
    virtual void BeginModalWindow(HWND /*window*/, HWND /*owner*/, int /*dialogId*/) {}
    virtual void EndModalWindow(HWND /*window*/) {}
    // A kit window was shown without a loop (CTQFloatingWindow::ShowModeless).
    virtual void ModelessWindowShown(IKitModalWindow& /*window*/) {}
    // The one way a kit window runs modally: the application brackets the
    // run once, lists it with its open dialogs (so that exit, 41028 and
    // requests of other threads reach it) and runs the loop on the
    // user-interface thread. Without an application: the bracket above.
    virtual int RunModalWindow(IKitModalWindow& window) {
        const HWND hwnd = window.ModalWindow();
        BeginModalWindow(hwnd, window.ModalOwner(), window.ModalWindowId());
        const int result = window.RunOwnLoop();
        EndModalWindow(hwnd);
        return result;
    }
    // A kit pop-up window's modal run: no bracket (the windows behind it
    // stay as they are and working); the application hears of the run as
    // of its other windows' runs.
    virtual int RunFloatingPopup(IKitModalWindow& window) { return window.RunOwnLoop(); }
    // What an empty caption shows.
    virtual std::string ApplicationTitle() { return "Corvane PACS Viewer"; }
    // Pushes (or takes back) a shortcut table of the command layer; an input
    // that takes typed keys pushes the typing table (2), so that digits and
    // letters reach it instead of running shortcuts.
    virtual void SetShortcutTableActive(int /*tableId*/, bool /*active*/) {}
};

// Null restores the defaults. Not owned.
void SetWidgetServices(IWidgetServices* services);
IWidgetServices& WidgetServices();
