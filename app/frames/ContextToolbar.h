#pragma once
// The context toolbar of a main frame: a right click in a frame opens, at
// the cursor, a small pop-up with the toolbars of the frame's context
// definition (the stored layout's "Context menu") and, under them, a menu
// of the groups of its pop-up menu definition. The pop-up closes itself on
// a pick or a press elsewhere.

#include <cstdint>

#include "platform/Types.h"
#include "widgets/Toolbar.h"

class CCommandManager;
class IToolbarMetrics;

// The toolbar definition and pop-up menu definition of a main frame.
inline constexpr int32_t kMainContextDefinition = 100000;
inline constexpr int32_t kMainContextPopupDefinition = 100500;
// Those of the report frame and of the patient folder.
inline constexpr int32_t kReportContextDefinition = 100001, kReportContextPopupDefinition = 100501;
inline constexpr int32_t kFolderContextDefinition = 100002, kFolderContextPopupDefinition = 100502;

class CContextToolbars {
public:
    // Opens the context toolbar for `view` at the cursor; false when there is
    // no view, metrics or command manager, or the view is itself inside a
    // context toolbar or a menu (a right click there opens nothing more).
    bool ShowAtCursor(CCommandManager* manager, const IToolbarMetrics* metrics, HWND view, int32_t definitionId,
                      int32_t popupDefinitionId);

    // A right press and its release: only a click opens the menu. A press
    // held for 500 ms or longer, or a release a quarter unit or more from the
    // press, was a drag (window/level on a tile) and opens nothing.
    void NoteRightPress(POINT screen);
    bool IsRightClick(POINT release, const IToolbarMetrics& metrics) const;

private:
    POINT m_press{};
    DWORD m_pressTick = 0;
    // The pop-ups' tips: they come and go with the pop-ups, one at a time.
    IToolbarTipping m_tipping;
};
