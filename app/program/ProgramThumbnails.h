#pragma once
// The thumbnail panes' view of the open document: one entry per series the
// default hanging knows, with the series description, its image count and a
// small picture from the first image's thumbnail (or, before one came, its
// pixels).

#include "app/frames/ThumbnailContainer.h"

class CDocumentHanging;

class CProgramThumbnails final : public IThumbnailSource {
public:
    // Null while no hanging exists (before start-up and after shutdown).
    void SetHanging(CDocumentHanging* hanging) { m_hanging = hanging; }
    std::vector<SThumbnailSeries> ShownSeries() override;

    // The longest side of a picture, in pixels.
    static constexpr int kPictureSide = 128;

private:
    CDocumentHanging* m_hanging = nullptr;
};
