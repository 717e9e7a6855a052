#pragma once
// The overlay layers drawn over a tile's rendered image, in the order a paint
// draws them. The drawers belong to the annotation, corner-text, ruler and
// localizer subsystems above the viewport; the tile reaches them through
// this interface (null: no such layers) and decides which run.
#include "platform/Gdi.h"
#include "platform/Types.h"

class CTileImg;

enum class ETileLayer {
    kProgressionBands,
    kCalibrationRulers,
    kDicomOverlays,
    kAnnotations,
    kOrientationLabels,
    kOrientationCube,
    kCornerTexts,
    kScaleRuler,
    kStackRuler,
    kMarks,
    kLocalizerLines,
    kCaption,
};

struct STileLayerContext {
    HDC dc = nullptr;
    POINT origin{};
    SIZE displayed{};
    SIZE view{};
    RECT bitmapRect{};
    int mask = 0;
    int smooth = 0;
    double uiScale = 1.0;
    int textFlag = 0;
};

class ITileOverlayLayers {
public:
    // The command switches of the layers ("SetShowOverlays",
    // "SetOrientationInfo", "SetOrientationCube", "SetShowImageInfo"), the
    // calibration display and whether the page shows panel captions.
    virtual bool IsLayerSwitchedOn(const CTileImg& tile, ETileLayer layer) const = 0;
    virtual void DrawLayer(CTileImg& tile, ETileLayer layer, const STileLayerContext& context) = 0;

protected:
    ~ITileOverlayLayers() = default;
};

void SetTileOverlayLayers(ITileOverlayLayers* layers);
ITileOverlayLayers* GetTileOverlayLayers();
