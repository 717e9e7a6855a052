/*
 * Runs the series commands by changing the study model and then bringing the views back in line
 * with it. Both public commands hand their change as a callback to Rearrange, which finds the
 * active image and its series, runs the callback with no panel active, and compares the document's
 * layout before and after. Only a different layout is hung again; the panel holding the image is
 * then searched for and made active. The callback runs before Rearrange returns, so it may write
 * to its caller's locals.
 */
#include "app/program/ProgramSeriesCommands.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/frames/FrameHooks.h"
#include "app/program/ViewportHosts.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/ThumbnailPanelManager.h"
#include "viewport/TileImg.h"

namespace {

// The document's series and the order of their images.
using SeriesLayout = std::vector<std::pair<const CDcvGroup*, std::vector<CDcvImage*>>>;

// A snapshot by value: the image lists are copied, so a later change of the model does not alter
// it. Comparing two snapshots compares pointers in order, which finds added, removed or reordered
// series and images but no change inside an image or in a series' settings.
SeriesLayout LayoutOf(CDicomDoc& document) {
    SeriesLayout layout;
    for (CDcvStudy* study : document.Studies())
        for (CDcvGroup* group : study->Groups()) layout.emplace_back(group, group->GetImages());
    return layout;
}

// The real series of every study, each study's list taken before any changes.
std::vector<CDcvGroup*> RealSeries(CDicomDoc& document) {
    std::vector<CDcvGroup*> series;
    for (CDcvStudy* study : document.Studies())
        for (CDcvGroup* group : study->Groups())
            if (!group->IsVirtual()) series.push_back(group);
    return series;
}

// Zero-based; -1 when the series does not hold the image.
int64_t PositionIn(CDcvGroup& group, CDcvImage* image) {
    const std::vector<CDcvImage*> images = group.GetImages();
    const auto it = std::find(images.begin(), images.end(), image);
    return it == images.end() ? -1 : it - images.begin();
}

}  // namespace

void CProgramSeriesCommands::Rearrange(
    const std::function<void(CDicomDoc&, CDcvGroup* series, CDcvImage* image)>& change) {
    CDicomDoc* document = currentDocument ? currentDocument() : nullptr;
    if (!document) return;
    const CAppWaitCursor wait;
    CImagePanel* active = m_panels.GetActivePanel();
    // The active image is the one in the panel's first view tile. Any missing link (no panel, no
    // tile, no image, a group of another type) leaves the series null, and the change must cope
    // with that.
    CTileImg* shown = active ? active->GetFirstViewTile() : nullptr;
    CDcvImage* image = shown ? shown->GetImage() : nullptr;
    CDcvGroup* series = image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
    const SeriesLayout before = LayoutOf(*document);
    m_panels.SetActivePanel(nullptr);
    change(*document, series, image);
    // Sorting a series that is already in order gives an equal snapshot, for example. The cells
    // then still fit the document, and only the panel deactivated above has to be made active
    // again.
    if (LayoutOf(*document) == before || !hang) {
        if (active) m_panels.SetActivePanel(active);
        return;
    }
    hang(*document);
    // From here on the image pointer is only compared, never followed. The former panel is not
    // used again after the hanging; the holder is looked up by image instead.
    if (!image) return;
    // The panel that now holds the image shows it and is the active one.
    CImagePanel* holder = nullptr;
    int64_t index = 0;
    m_collection.ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        // The walk over the cells goes on after a match, so this check makes the first cell that
        // holds the image win.
        if (holder || !content) return;
        int64_t at = 0;
        for (CTileImg* tile : content->Panel().GetTiles()) {
            if (tile && tile->GetImage() == image) {
                holder = &content->Panel();
                index = at;
                return;
            }
            // Empty tiles count too, so that the index is the position in GetTiles: an image in
            // the third tile gives 2.
            ++at;
        }
    });
    if (!holder) return;
    holder->ScrollToImage(index, true, 0, true);
    m_panels.SetActivePanel(holder);
}

void CProgramSeriesCommands::RunSeriesOperation(ESeriesOperation operation) {
    // An unset callback permits the operation. A refusal ends it before the model is touched, and
    // seriesChanged is not called.
    if (collaborationControl && !collaborationControl()) return;
    // A split holds the strips' refreshes while the series are cut and hung
    // again: the strips read the study list once, when the series are settled.
    std::optional<CThumbnailUpdateHold> hold;
    // Released when this function returns, thus after the hanging and after seriesChanged.
    if (operation == ESeriesOperation::kSplit) hold.emplace();
    Rearrange([operation](CDicomDoc& document, CDcvGroup* series, CDcvImage* image) {
        CDcvStudy* study = series ? series->study : nullptr;
        switch (operation) {
            case ESeriesOperation::kSplit:
                if (study) study->SplitGroupByClusters(series);
                break;
            case ESeriesOperation::kSplitAll:
                for (CDcvGroup* group : RealSeries(document))
                    if (group->study) group->study->SplitGroupByClusters(group);
                break;
            case ESeriesOperation::kSort:
                if (series && !series->IsVirtual()) series->SortStandard();
                break;
            case ESeriesOperation::kSortAll:
                for (CDcvGroup* group : RealSeries(document)) group->SortStandard();
                break;
            case ESeriesOperation::kInvert:
                if (series) series->ReverseImages();
                break;
            case ESeriesOperation::kCut:
                // Before the active image, which must not be the first.
                if (study) {
                    const int64_t at = PositionIn(*series, image);
                    // With 10 images and the active one at position 4, the series is split at 4.
                    // Position 0 would leave nothing before the cut, and -1 means that the series
                    // does not list the image; both do nothing.
                    if (at > 0 && at < series->GetImageCount()) study->SplitGroup(series, static_cast<int32_t>(at));
                }
                break;
            case ESeriesOperation::kJoinForward:
            case ESeriesOperation::kJoinBackward:
                if (study) study->MergeWithNeighbour(series, operation == ESeriesOperation::kJoinBackward);
                break;
            case ESeriesOperation::kFindLocalizer:
                if (series) series->DetectMixedOrientations();
                break;
            case ESeriesOperation::kFindAllLocalizers:
                for (CDcvStudy* each : document.Studies())
                    for (CDcvGroup* group : each->Groups()) group->DetectMixedOrientations();
                break;
        }
    });
    // Called after every permitted operation, also when the layout came out unchanged.
    if (seriesChanged) seriesChanged();
}

void CProgramSeriesCommands::OrderActiveSeries(int sortKind) {
    bool sorted = false;
    Rearrange([&](CDicomDoc&, CDcvGroup* series, CDcvImage*) {
        // A series already in this mode is left alone: sorted stays false, Rearrange finds an
        // equal layout and no repaint follows.
        if (!series || series->orderingMode == sortKind) return;
        series->SetOrderingMode(sortKind);
        series->SortImages();
        sorted = true;
    });
    // The order shows on every cell (hung again when the images moved).
    if (!sorted) return;
    // Needed even when no image moved: the mode is new, but Rearrange then hung nothing again.
    const CTileHostBatch batch;
    m_panels.RepaintPanels();
}
