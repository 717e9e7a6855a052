#include "app/program/CreatedImages.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/program/ViewportHosts.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/ImageCreators.h"
#include "dicom/PSData.h"
#include "dicom/StudyReport.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

bool DeleteCreatedImage(CProgramPanelHost& panels, CDcvImage& image) {
    if (!ImageCreator(&image)) return false;
    auto* group = dynamic_cast<CDcvGroup*>(image.GetGroup());
    CDcvStudy* study = group != nullptr ? group->study : nullptr;
    if (study == nullptr) return false;
    // Every change shows in one repaint at the end.
    CTileHostBatch batch;
    std::vector<CImagePanel*> emptied;
    for (CImagePanel* panel : panels.Panels()) {
        std::vector<CTileImg*> showing;
        for (CTileImg* tile : panel->GetTiles())
            if (tile->GetImage() == &image) showing.push_back(tile);
        if (showing.empty()) continue;
        if (showing.size() == panel->GetTiles().size()) {
            emptied.push_back(panel);
            continue;
        }
        for (CTileImg* tile : showing) panel->DeleteTile(tile);
        const int last = panel->GetTileCount() - 1;
        panel->ScrollToImage(std::clamp(panel->m_nStackIndex, 0, last), true, 0, false);
        panel->InvalidatePanel();
    }
    for (CImagePanel* panel : emptied) {
        if (panels.GetActivePanel() == panel) panels.SetActivePanel(nullptr);
        auto* content = dynamic_cast<CImageCellPanel*>(panel->GetCell());
        if (CGridCell* cell = content != nullptr ? content->GetGridCell() : nullptr) {
            // The cell's default panel takes the place; the panel goes with its tiles.
            cell->ClearContent();
        } else {
            panel->DeleteTiles();
            panel->InvalidatePanel();
        }
    }
    // A key image of it leaves the report first: no figure may keep its address.
    if (image.GetReportReferences() > 0)
        if (IStudyReport* report = study->GetReport())
            report->DetachKeyImagesOfTile([&](const IPSFigure& figure) { return figure.GetImage() == &image; });
    // No look-up by key or instance may find it once it has gone.
    if (CDicomDoc* document = study->GetDocument()) document->ForgetImage(&image);
    if (group->GetImageCount() > 1)
        group->RemoveImage(&image);
    else
        study->DeleteGroupIfOwned(group);
    return true;
}
