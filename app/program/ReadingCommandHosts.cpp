#include "app/program/ReadingCommandHosts.h"

#include "app/program/ViewportHosts.h"
#include "dicom/DcvImage.h"
#include "settings/ModalityTable.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

namespace {

// The tile of the active panel's first view, with its panel.
CTileImg* FirstTile(CProgramPanelHost& panels, CImagePanel*& panel) {
    panel = panels.GetActivePanel();
    return panel != nullptr ? panel->GetFirstViewTile() : nullptr;
}

}  // namespace

void CProgramReadingCommands::RepaintAllViews() { m_panels.RepaintPanels(); }

bool CProgramReadingCommands::GetActiveSnap(SActiveSnap& snap) {
    CImagePanel* panel = nullptr;
    const CTileImg* tile = FirstTile(m_panels, panel);
    if (tile == nullptr) return false;
    snap.position = tile->GetAlignmentPosition();
    snap.region = tile->GetFitRegion();
    const CDcvImage* image = tile->GetImage();
    snap.mammography = image != nullptr && image->GetModality() == kModalityMG;
    return true;
}

bool CProgramReadingCommands::SnapActivePanel(int position, int region) {
    CImagePanel* panel = nullptr;
    if (FirstTile(m_panels, panel) == nullptr) return false;
    panel->SnapToBorder(position, region);
    return true;
}

void CProgramReadingCommands::CopyFirstTileToPanel(ESeriesCopy what) {
    CImagePanel* panel = nullptr;
    const CTileImg* tile = FirstTile(m_panels, panel);
    if (tile == nullptr) return;
    // The user's step: recorded, replayed on the linked cells and mirrored.
    switch (what) {
        case ESeriesCopy::kOrientation: panel->SetOrientation(tile->m_nOrientation, true, true, true); break;
        case ESeriesCopy::kZoom: {
            const bool explicitZoom = (tile->m_nZoomFlags & CTileImg::kZoomExplicit) != 0;
            panel->SetImgZoomFactor(tile->m_nZoomFlags, explicitZoom ? tile->m_dZoomX : 1.0,
                                    explicitZoom ? tile->m_dZoomY : 1.0);
            break;
        }
        case ESeriesCopy::kWindowLevel:
            panel->UseLightWindowLevel(tile->m_light.width, tile->m_light.centre, true, true, true);
            break;
        case ESeriesCopy::kInvert: panel->UseLightInvert(tile->m_bInvert, true, true, true); break;
        case ESeriesCopy::kGreyscale: panel->UseGreyscale(tile->m_bGreyscale, true, true, true); break;
    }
}

void CProgramReadingCommands::StepViewProgression(bool forward) {
    if (CImagePanel* panel = m_panels.GetActivePanel()) panel->StepViewProgression(forward);
}

void CProgramReadingCommands::RestartViewProgression() {
    // One redraw batch: the panel and its smart link paint once at its end.
    if (CImagePanel* panel = m_panels.GetActivePanel()) {
        CTileHostBatch batch;
        panel->RestartViewProgression();
    }
}

void CProgramReadingCommands::EndViewProgression() {
    if (CImagePanel* panel = m_panels.GetActivePanel()) panel->ResetViewProgression();
}
