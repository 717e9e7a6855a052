/*
 * Makes tiles for images; the panel takes ownership.
 */
#include "viewport/TileFactory.h"

#include <memory>

#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

IImageView* CTileFactory::CreateView(CDcvImage& image, CImagePanel& panel) {
    auto tile = std::make_unique<CTileImg>();
    tile->AttachImage(&image, &panel);
    return panel.AdoptTile(std::move(tile));
}

void InstallTileFactory() {
    // Static, because the registered pointer must outlive this call.
    static CTileFactory factory;
    SetImageViewFactory(&factory);
}
