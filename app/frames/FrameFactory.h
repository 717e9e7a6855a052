#pragma once
// The frames of the viewer as the application shell makes and places them:
// the main frame on each used monitor and the floating card frames. The shell
// decides which frame exists, on which monitor, in which rectangle, at which
// DPI and unit, with which number and z-order; the factory builds the
// window. CPlainFrameFactory makes plain top-level windows painted with their
// kind and number; CMainFrameFactory (MainFrameFactory.h) makes the real main
// frames and leaves the card frames to it until they exist.

#include <string>
#include <vector>

#include "platform/Types.h"

class CToolbarMetrics;

enum class EFrameKind { kMasterFrame, kSlaveFrame, kInfoFrame, kReportFrame, kPatientFolderFrame, kTranscribeFrame,
                        kMagnifier };

const char* FrameKindName(EFrameKind kind);

// The context menu a right click in a frame of that kind asks for: 137 the
// information frame, 139 the report frame, 143 the transcribe frame, 159 the
// patient folder, 130 any other frame.
inline constexpr int kGenericFrameMenu = 130, kInfoFrameMenu = 137, kReportFrameMenu = 139,
                     kTranscribeFrameMenu = 143, kPatientFolderMenu = 159;
int ContextMenuIdForFrame(EFrameKind kind);

struct SFrameRequest {
    EFrameKind kind = EFrameKind::kSlaveFrame;
    int number = -1;          // main frames: the running number among enabled frames
    int resourceId = 0;       // 130 master, 131 slave, 137 info, 139 report, 143 transcribe
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};              // where the window first stands
    UINT dpi = 96;            // of the monitor it stands on
    int unit = 32;            // the UI unit of that monitor, in pixels
    const CToolbarMetrics* metrics = nullptr;  // not owned
    char letter = 0;          // focus letter of a card frame ("I", "R", "F", "T")
    int index = -1;           // main frames: the entry in the frame placement list
    bool split = false;       // main frames: the monitor is split into cells; rect is the cell
    int thumbnails = 1;       // main frames: the thumbnail pane is shown
};

class IFrameFactory {
public:
    virtual ~IFrameFactory() = default;
    // The new window, hidden; null when it cannot be made.
    virtual HWND CreateFrame(const SFrameRequest& request) = 0;
    virtual void DestroyFrame(HWND frame) = 0;
    // True when the frame shows itself on its rectangle, from its stored
    // placement, in FramePlaced; false: the shell moves and shows it first.
    virtual bool PlacesItself(HWND frame) const {
        (void)frame;
        return false;
    }
    // The frame now stands on another monitor or cell: its sizes follow.
    virtual void FramePlaced(HWND frame, const RECT& rect, UINT dpi, const CToolbarMetrics* metrics) {
        (void)frame, (void)rect, (void)dpi, (void)metrics;
    }
    // The frames were numbered again: a main frame shows page `number` now (-1: none).
    virtual void PageNumberChanged(HWND frame, int number) { (void)frame, (void)number; }
    // The panel window under a screen point inside the frame, or null.
    virtual HWND PanelAtPoint(HWND frame, POINT screen) {
        (void)frame, (void)screen;
        return nullptr;
    }
    virtual bool IsImagePanel(HWND panel) {
        (void)panel;
        return false;
    }
    // The system colours changed; the frame repaints with them.
    virtual void ApplySystemColours(HWND frame) { (void)frame; }
    // The frame records its placement ("WindowPos"); false when it has none
    // to record (hidden, minimised, or a kind that keeps none).
    virtual bool SavePlacement(HWND frame) {
        (void)frame;
        return false;
    }
};

// Plain top-level windows: each paints its background with a colour of its
// kind and its number, so a saved screen shows which frame stands where.
// Its panels are the frame's child windows.
class CPlainFrameFactory : public IFrameFactory {
public:
    HWND CreateFrame(const SFrameRequest& request) override;
    void DestroyFrame(HWND frame) override;
    HWND PanelAtPoint(HWND frame, POINT screen) override;
    // Times ApplySystemColours reached each frame.
    int ColourChanges(HWND frame) const;
    void ApplySystemColours(HWND frame) override;

private:
    std::vector<std::pair<HWND, int>> m_colourChanges;
};
