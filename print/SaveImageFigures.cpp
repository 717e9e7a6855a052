/*
 * Gathers figure copies for a save mode and runs the save-image window over them.
 * OpenSaveImageWindow asks CollectSaveImageFigures for the copies, which picks a collector by
 * mode: the tile, its panel, its series, or the tiles chosen in a range dialog. Tile-based
 * collectors copy what a tile shows, while the series and study collectors duplicate figures held
 * by the images themselves. Ownership moves from collector to caller and at last into the window,
 * so an empty vector is the common answer for nothing to save.
 */
#include "print/SaveImageFigures.h"

#include "app/dialogs/ModalManager.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "print/RangeDialog.h"
#include "print/SavePath.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

// The description is tried first and the UID second; a CleanFileName result other than 4 rejects
// the candidate. The fallback at the end also covers an image without a CDcvGroup and a name that
// is empty after cleaning.
std::string DefaultImageName(CDcvImage* image) {
    std::string name;
    if (auto* group = image != nullptr ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr) {
        name = group->seriesDescription;
        if (CleanFileName(name) != 4) {
            name = group->seriesInstanceUid;
            if (CleanFileName(name) != 4) name.clear();
        }
    }
    return name.empty() ? std::string("img") : name;
}

// Gives at most one figure. A tile without an image, or one whose CopyFromTile returns false,
// gives an empty vector, so callers can append the result without checking it.
std::vector<std::unique_ptr<CFigureData>> CollectTileFigures(CTileImg& tile) {
    std::vector<std::unique_ptr<CFigureData>> figures;
    if (CDcvImage* image = tile.GetImage()) {
        auto figure = std::make_unique<CFigureData>(image);
        if (figure->CopyFromTile(tile, CFigureData::kCopyAsShown)) figures.push_back(std::move(figure));
    }
    return figures;
}

std::vector<std::unique_ptr<CFigureData>> CollectPanelFigures(CImagePanel& panel) {
    std::vector<std::unique_ptr<CFigureData>> figures;
    for (CTileImg* tile : panel.GetTiles())
        if (tile != nullptr)
            for (auto& figure : CollectTileFigures(*tile)) figures.push_back(std::move(figure));
    return figures;
}

void AppendOtherFiguresAnnotations(const CFigureData& chosen, CFigureData& copy) {
    CDcvImage* image = chosen.GetImage();
    if (image == nullptr) return;
    image->ForEachFigure([&](IImageFigure* figure) {
        const auto* other = dynamic_cast<CFigureData*>(figure);
        // `chosen` is passed over because `copy` is made from it, and figures with a presentation
        // state are left out. `copy` must be passed over as well, should the image list it:
        // inserting a vector's own range into itself is undefined.
        if (other == nullptr || other == &chosen || other == &copy || other->GetPresentationState() != nullptr) return;
        copy.annotationLines.insert(copy.annotationLines.end(), other->annotationLines.begin(),
                                    other->annotationLines.end());
    });
}

std::vector<std::unique_ptr<CFigureData>> CollectSeriesFigures(CTileImg& tile, bool withOtherAnnotations) {
    std::vector<std::unique_ptr<CFigureData>> figures;
    CDcvImage* shown = tile.GetImage();
    auto* group = shown != nullptr ? dynamic_cast<CDcvGroup*>(shown->GetGroup()) : nullptr;
    if (group == nullptr) return figures;
    // The state the tile shows, when it shows one, is each image's figure.
    CPSData* state = tile.GetLinkedFigurePS();
    group->ForEachImage([&](CDcvImage* image) {
        if (image == nullptr) return;
        // With no state on the tile the test fails for every figure, so the image's own figure is
        // taken next. An image lacking that state falls back in the same way, which lets one
        // series mix both kinds.
        auto* chosen = dynamic_cast<CFigureData*>(image->FindFigure([&](IImageFigure* f) {
            auto* data = dynamic_cast<CFigureData*>(f);
            return data != nullptr && state != nullptr && data->GetPresentationState() == state;
        }));
        if (chosen == nullptr) chosen = dynamic_cast<CFigureData*>(image->GetOwnFigure());
        std::unique_ptr<CFigureData> copy;
        if (chosen != nullptr) {
            copy = chosen->Duplicate();
        } else {
            copy = std::make_unique<CFigureData>(image);
            copy->InitFromImage();
        }
        // When the image had no figure to duplicate, the fresh copy stands in for `chosen`, so
        // that the image can still be reached through it.
        if (withOtherAnnotations) AppendOtherFiguresAnnotations(chosen != nullptr ? *chosen : *copy, *copy);
        figures.push_back(std::move(copy));
    });
    return figures;
}

// Unlike the series collector, this one ignores any presentation state the tile shows. An image
// without its own figure still gets one, initialised from the image, so no non-null image is left
// out.
std::vector<std::unique_ptr<CFigureData>> CollectStudyFigures(CTileImg& tile) {
    std::vector<std::unique_ptr<CFigureData>> figures;
    CDcvImage* shown = tile.GetImage();
    auto* group = shown != nullptr ? dynamic_cast<CDcvGroup*>(shown->GetGroup()) : nullptr;
    // The study of the active tile, not every study of the document.
    CDcvStudy* study = group != nullptr ? group->study : nullptr;
    if (study == nullptr) return figures;
    for (CDcvGroup* series : study->Groups()) {
        if (series == nullptr) continue;
        series->ForEachImage([&](CDcvImage* image) {
            if (image == nullptr) return;
            auto* own = dynamic_cast<CFigureData*>(image->GetOwnFigure());
            std::unique_ptr<CFigureData> copy;
            if (own != nullptr) {
                copy = own->Duplicate();
            } else {
                copy = std::make_unique<CFigureData>(image);
                copy->InitFromImage();
            }
            figures.push_back(std::move(copy));
        });
    }
    return figures;
}

std::vector<std::unique_ptr<CFigureData>> CollectRangeFigures(CImagePanel& panel, IToolbarMetrics* metrics, HWND owner,
                                                              CPropertyManager& settings,
                                                              const std::function<int(CQVDialog&)>& runModal) {
    std::vector<std::unique_ptr<CFigureData>> figures;
    if (metrics == nullptr || !runModal) return figures;
    // The list is copied before the dialog runs, so the chosen positions index the same list whose
    // size the dialog was given, even if the panel's list changes meanwhile.
    const std::vector<CTileImg*> tiles(panel.GetTiles().begin(), panel.GetTiles().end());
    CRangeDialog range(metrics, owner, settings, static_cast<int>(tiles.size()), VisibleImageRange(panel));
    if (runModal(range) != kIdOk) return figures;
    // An empty tile still counts its place.
    for (size_t at : TakeRangePositions(tiles.size(), range.Chosen()))
        if (tiles[at] != nullptr)
            for (auto& figure : CollectTileFigures(*tiles[at])) figures.push_back(std::move(figure));
    return figures;
}

std::vector<std::unique_ptr<CFigureData>> CollectSaveImageFigures(int mode, const SSaveImageOpening& opening) {
    CTileImg* tile = opening.activeTile;
    if (tile == nullptr) return {};
    CImagePanel* panel = tile->GetPanel();
    switch (mode) {
    case CSaveImageWnd::kSaveImage:
    case CSaveImageWnd::kCopyToClipboard: return CollectTileFigures(*tile);
    // Both arms of the conditional must have one type; the decltype expression only names the
    // vector type and does not call the collector.
    case CSaveImageWnd::kSaveStack: return panel != nullptr ? CollectPanelFigures(*panel) : decltype(CollectTileFigures(*tile))();
    case CSaveImageWnd::kSaveSeries: return CollectSeriesFigures(*tile, opening.presentationOverlaysShown);
    case CSaveImageWnd::kSavePrompt:
        if (panel == nullptr || opening.settings == nullptr) return {};
        return CollectRangeFigures(*panel, opening.metrics, opening.owner, *opening.settings, opening.runModal);
    default: return {};
    }
}

std::vector<std::string> OpenSaveImageWindow(int mode, const SSaveImageOpening& opening) {
    if (opening.metrics == nullptr || opening.settings == nullptr || !opening.runModal) return {};
    std::vector<std::unique_ptr<CFigureData>> figures = CollectSaveImageFigures(mode, opening);
    // With nothing collected the window is not shown.
    if (figures.empty()) return {};
    // The name must be taken before the figures are moved into the window, after which this vector
    // no longer holds them.
    std::string name = DefaultImageName(figures.front()->GetImage());
    // The window's preview panel takes the copies; they go with it.
    CSaveImageWnd window(opening.metrics, opening.owner, *opening.settings, std::move(figures), std::move(name),
                         opening.host, mode);
    const int result = opening.runModal(window);
    if (result != kIdOk) window.SaveSettings();
    // The paths are copied out while the window still exists; any result but kIdOk reports none.
    return result == kIdOk ? window.WrittenPaths() : std::vector<std::string>();
}
