#pragma once
// The corner texts of the tiles (patient, series, image number, window/level,
// zoom): drawn by the overlay text subsystem above the viewport, which the
// program installs here; a tile asks it whether they show and to draw them
// in its corner-text layer. Without one a tile draws no corner texts.
#include <vector>

#include "viewport/TileOverlays.h"

class CTileImg;

class ITileCornerTexts {
public:
    // The "SetShowImageInfo" switch.
    virtual bool AreShown(const CTileImg& tile) const = 0;
    virtual void Draw(CTileImg& tile, const STileLayerContext& context) = 0;
    // The free height along one side of the view between the drawn top and
    // bottom texts of that side (the stack ruler keeps clear of them); false
    // when the texts leave no record of where they stand.
    virtual bool GetFreeSpan(CTileImg& tile, bool leftSide, int& top, int& bottom) {
        (void)tile, (void)leftSide, (void)top, (void)bottom;
        return false;
    }

    // The view rectangles where the last draw put the lines showing a live
    // value (0-14, a text line of UpdateInfoTextLine); empty when no drawn
    // corner shows it.
    virtual std::vector<RECT> GetLineRects(CTileImg& tile, int line) {
        (void)tile, (void)line;
        return {};
    }

protected:
    ~ITileCornerTexts() = default;
};

void SetTileCornerTexts(ITileCornerTexts* texts);
ITileCornerTexts* GetTileCornerTexts();
