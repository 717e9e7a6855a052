#pragma once
// The one place a tile gets its annotation set: when a tile is bound to an
// image it asks the installed factory (the program installs the annotation
// subsystem's); without a factory a tile has no annotations.
#include <memory>

#include "viewport/TileHost.h"

class CTileImg;

class ITileAnnotationFactory {
public:
    virtual std::unique_ptr<ITileAnnotations> MakeAnnotations(CTileImg& tile) = 0;

protected:
    ~ITileAnnotationFactory() = default;
};

void SetTileAnnotationFactory(ITileAnnotationFactory* factory);
ITileAnnotationFactory* GetTileAnnotationFactory();
