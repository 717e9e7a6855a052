#pragma once
// The sample study's CT in the running viewer, as the measurement tests use
// it: its cell made active, its tile and annotation set, a straight object
// drawn on it, a measurement's number and unit, and the painted pixels.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "dicom/DcvImage.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "settings/ModalityTable.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace program_test {

// The first shown cell whose panel shows a CT, made active; its first view.
inline CTileView* ActivateCtCell(CProgram& program) {
    CTileView* found = nullptr;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
        if (found || !tile || !tile->GetImage() || tile->GetImage()->GetModality() != kModalityCT) return;
        cell.Activate(true);
        found = content->Panel().GetFirstView();
    });
    DrainQueue();
    return found;
}

// The view's painted pixels, row by row.
inline std::vector<uint32_t> Pixels(CTileView& view) {
    const auto painted = PaintedView(view);
    RECT client{};
    GetClientRect(view.GetSafeHwnd(), &client);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) pixels.push_back(painted->Shown(x, y));
    return pixels;
}

// The sample CT's shown tile and its annotation set.
struct SCtTile {
    CTileView* view = nullptr;
    CTileImg* tile = nullptr;
    CAnnotationSet* set = nullptr;
};

inline SCtTile CtTile(CProgram& program) {
    SCtTile ct;
    ct.view = ActivateCtCell(program);
    ct.tile = ct.view ? ct.view->GetTile() : nullptr;
    ct.set = ct.tile ? dynamic_cast<CAnnotationSet*>(ct.tile->GetAnnotations()) : nullptr;
    return ct;
}

// A straight object of that kind between two image points.
inline CAnnotation* AddLine(CAnnotationSet& set, int kind, POINT a, POINT b) {
    CAnnotation* object = set.CreateAnnotation(kind, a, RGB(255, 255, 0), SIZE{}, 0, nullptr);
    if (auto* ruler = dynamic_cast<CAnnRuler*>(object)) ruler->SetSecondPoint(b);
    return object;
}

// The number a measurement's text begins with, and its unit.
inline std::pair<double, std::string> ValueAndUnit(const std::string& text) {
    double value = 0;
    char unit[8] = {};
    if (std::sscanf(text.c_str(), "%lf %7s", &value, unit) != 2) return {0, text};
    return {value, unit};
}

}  // namespace program_test
