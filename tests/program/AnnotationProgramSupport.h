#pragma once
// What the annotation program tests share: the first image view of the
// opened study and a drag of the injected mouse between two view points.
#include <memory>
#include <string>

#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileView.h"

namespace annotation_program {

using namespace program_test;

inline CTileView* FirstView(CProgram& program) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries())
        if (CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series))
            if (auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent()))
                if (CTileView* view = content->Panel().GetFirstView()) return view;
    return nullptr;
}

// The view point on the screen.
inline POINT OnScreen(CTileView& view, POINT at) {
    RECT window{};
    GetWindowRect(view.GetSafeHwnd(), &window);
    return POINT{window.left + at.x, window.top + at.y};
}

// Pressed, dragged in four steps and released as the user does, between
// two points of the view.
inline void InjectDrag(CTileView& view, POINT from, POINT to, UINT button = VK_LBUTTON) {
    program_test::InjectDrag(button, OnScreen(view, from), OnScreen(view, to), 4);
}

}  // namespace annotation_program
