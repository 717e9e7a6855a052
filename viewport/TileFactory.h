#pragma once
// The factory through which the study model makes the tiles of an image
// (CDcvImage::CreateView): a new tile, bound to the image and appended to
// the panel's tiles.
#include "dicom/ImageRecordServices.h"

class CTileFactory final : public IImageViewFactory {
public:
    IImageView* CreateView(CDcvImage& image, CImagePanel& panel) override;
};

// Installs the viewport's factory for every image record.
void InstallTileFactory();
