#pragma once
// Driving the running viewer's active panel: the application's own loop
// drained or served until a condition holds, the sample study's CT panel,
// and a click that makes a panel the active one.
#include "app/program/Program.h"
#include "app/shell/QVApp.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "platform/Window.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelPSSelector.h"
#include "viewport/TileView.h"

namespace program_test {

// Handles what is queued as the application's loop would.
inline void InputsDrain(CProgram& program) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (PutBackQuit(m)) return;
        if (program.App().MessageLoop().PreTranslateMessage(m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Waits on the program's own messages until the condition holds (false:
// the run's time ran out first).
template <class Condition>
inline bool InputsPumpUntil(CProgram& program, Condition done) {
    MSG m;
    while (!done()) {
        if (TimedOut() || GetMessage(&m, nullptr, 0, 0) <= 0) return false;
        if (program.App().MessageLoop().PreTranslateMessage(m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return true;
}

// The panel of the sample's CT series (40 slices), or of another modality.
inline CImagePanel* InputsSeriesPanel(CProgram& program, bool ct) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        std::string modality;
        if (series.images.empty() || !series.images[0]->GetTagString(0x00080060, modality)) continue;
        if ((modality == "CT" && series.images.size() == 40) != ct) continue;
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content && content->Panel().GetFirstView()) return &content->Panel();
    }
    return nullptr;
}

inline POINT InputsPanelCentre(CTileView& view) {
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A press and release of the left button at a screen point.
inline void InputsClickAt(POINT screen) {
    InjectMouseMove(screen);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

inline POINT InputsWindowCentre(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A click on one of the view's tile's status icons, where it is drawn;
// false when the tile does not show it.
inline bool InputsClickTileIcon(CTileView& view, int index) {
    CTileImg* tile = view.GetTile();
    if (tile == nullptr) return false;
    RedrawWindow(view.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    tile->UpdateStatusIcons();
    if (!tile->Icons().IsVisible(index)) return false;
    const RECT icon = tile->Icons().Icon(index).drawn;
    POINT click{(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2};
    ClientToScreen(view.GetSafeHwnd(), &click);
    InputsClickAt(click);
    return true;
}

// The presentation-state selector of the view's tile, opened by a click on
// its icon (null: the icon is not shown or no selector opened).
inline CPresentationStateSelector* InputsOpenPSSelector(CProgram& program, CTileView& view) {
    if (!InputsClickTileIcon(view, CTileImg::kIconPresentationState)) return nullptr;
    InputsDrain(program);
    const std::vector<CPresentationStateSelector*> open = CPresentationStateSelector::Live();
    return open.size() == 1 && open[0]->Popup() != nullptr ? open[0] : nullptr;
}

inline void InputsActivate(CProgram& program, CImagePanel& panel) {
    InjectMouseMove(InputsPanelCentre(*panel.GetFirstView()));
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    InputsDrain(program);
}

}  // namespace program_test
