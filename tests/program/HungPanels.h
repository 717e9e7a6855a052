#pragma once
// What the panel and mouse program tests look at in the running viewer: the
// panel of the sample study's hung CT series, and how much of a view's
// screen changed between two pictures of it.
#include <algorithm>
#include <string>

#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/documents/TilePixels.h"
#include "commands/CommandsContainer.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"

namespace program_test {

// The panel of the hung CT series (40 slices) and its cell, or null.
inline CImagePanel* HungCtPanel(CProgram& program, CGridCell** cellOut) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        std::string modality;
        if (series.images.size() != 40 || !series.images[0]->GetTagString(0x00080060, modality) || modality != "CT")
            continue;
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content == nullptr) continue;
        *cellOut = cell;
        return &content->Panel();
    }
    return nullptr;
}

// The cell of the sample's first mammogram view with its panel shown, or null.
inline CImagePanel* MammogramPanel(CProgram& program, CGridCell** cellOut) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        std::string modality;
        if (series.images.empty() || !series.images[0]->GetTagString(0x00080060, modality) || modality != "MG")
            continue;
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content == nullptr || content->Panel().GetFirstView() == nullptr) continue;
        *cellOut = cell;
        return &content->Panel();
    }
    return nullptr;
}

// The sample's mammogram panel with its cell made the active one (input
// reset): the sample's first page shows no mammogram, the mammography
// layout does. Null with a failure noted.
inline CImagePanel* ActivateMammogramPanel(CProgram& program) {
    CGridCell* cell = nullptr;
    CImagePanel* panel = MammogramPanel(program, &cell);
    if (panel == nullptr) {
        program.App().Commands()->RunSetHangingProtocol("~ MG Comparision");
        InputsDrain(program);
        panel = MammogramPanel(program, &cell);
    }
    EXPECT_NE(panel, nullptr) << "a mammogram is hung";
    if (panel == nullptr) return nullptr;
    ResetInput();
    cell->Activate(true);
    InputsDrain(program);
    return panel;
}

// The hung CT panel once it has a view on the screen, or null.
inline CImagePanel* ShownHungCtPanel(CProgram& program) {
    CGridCell* cell = nullptr;
    CImagePanel* panel = HungCtPanel(program, &cell);
    return panel && panel->GetFirstView() ? panel : nullptr;
}

// The hung CT panel with its cell made the active one (input reset), or
// null with a failure noted.
inline CImagePanel* ActivateHungCtPanel(CProgram& program) {
    ResetInput();
    CGridCell* cell = nullptr;
    CImagePanel* panel = HungCtPanel(program, &cell);
    EXPECT_NE(panel, nullptr) << "the CT series is hung";
    if (panel == nullptr) return nullptr;
    cell->Activate(true);
    DrainQueue();
    return panel;
}

// Samples (every 4 pixels) whose shown colour differs by more than 2 between
// two pictures of a view.
inline int ChangedSamples(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    int changed = 0;
    const int width = std::min(a.screen.right - a.screen.left, b.screen.right - b.screen.left);
    const int height = std::min(a.screen.bottom - a.screen.top, b.screen.bottom - b.screen.top);
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4) changed += tile_pixels::MaxChannelDifference(a.Shown(x, y), b.Shown(x, y)) > 2;
    return changed;
}

}  // namespace program_test
