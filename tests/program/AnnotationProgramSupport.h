#pragma once
// What the annotation program tests share: the first image view of the
// opened study, a drag of the injected mouse between two view points, and
// the tile written as a PNG with its overlays.
#include <memory>
#include <string>

#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "platform/OffscreenBitmap.h"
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

// Pressed, dragged in four steps and released as the user does.
inline void InjectDrag(CTileView& view, POINT from, POINT to, UINT button = VK_LBUTTON) {
    InjectMouseMove(OnScreen(view, from));
    InjectMouseButton(button, true);
    DrainQueue();
    for (int step = 1; step <= 4; ++step) {
        InjectMouseMove(OnScreen(view, POINT{from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4}));
        DrainQueue();
    }
    InjectMouseButton(button, false);
    DrainQueue();
}

// The tile rendered with its overlays at a UI scale.
inline std::unique_ptr<CPixelSurface> RenderTilePicture(CTileImg& tile, double uiScale) {
    const RECT rect{0, 0, tile.m_sizeView.cx, tile.m_sizeView.cy};
    SOffscreenBitmap bitmap;
    if (tile.Render(nullptr, tile.m_ptOrigin, tile.m_sizeDisplayed, tile.m_sizeView, rect, 3, 2, uiScale, nullptr,
                    false, nullptr, &bitmap) == 0)
        return nullptr;
    auto picture = std::make_unique<CPixelSurface>(bitmap.width, bitmap.height);
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            const uint8_t* p = bitmap.bits + (static_cast<size_t>(bitmap.height - 1 - y) * bitmap.width + x) * 4;
            picture->SetPixelValue(x, y, 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
        }
    return picture;
}

// The same, written as a PNG.
inline bool SaveTilePicture(CTileImg& tile, double uiScale, const std::string& path) {
    const std::unique_ptr<CPixelSurface> picture = RenderTilePicture(tile, uiScale);
    return picture && picture->SavePng(path);
}

}  // namespace annotation_program
