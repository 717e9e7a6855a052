// "SeriesSplit" and the splitting at opening: a series that holds several
// stacks (another orientation, a restart, interleaved echoes, a localizer
// among the slices) becomes one series per stack, and the document is hung
// again so that the cells and the thumbnails show the new series.
#include "app/program/Program.h"

#include <vector>

#include "app/program/ViewportHosts.h"
#include "app/settings/ViewerSettings.h"
#include "app/shell/QVApp.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

void CProgram::SplitActiveSeries() {
    CDcvGroup* group = ActiveSeries();
    CDcvStudy* study = group ? group->study : nullptr;
    CDicomDoc* document = m_documents.Manager().CurrentDocument();
    if (!study || !document || !m_hanging) return;
    // The image the reader looked at stays in front: hung again, the panel
    // that holds it shows it and is the active panel.
    CImagePanel* active = m_panelHost ? m_panelHost->GetActivePanel() : nullptr;
    CTileImg* shown = active ? active->GetFirstViewTile() : nullptr;
    CDcvImage* image = shown ? shown->GetImage() : nullptr;
    if (study->SplitGroupByClusters(group) <= 0) return;
    Hang(*document);
    if (!image || !m_panelHost) return;
    CImagePanel* holder = nullptr;
    int64_t index = 0;
    m_frames.Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        if (holder || !content) return;
        int64_t at = 0;
        for (CTileImg* tile : content->Panel().GetTiles()) {
            if (tile && tile->GetImage() == image) {
                holder = &content->Panel();
                index = at;
                return;
            }
            ++at;
        }
    });
    if (!holder) return;
    holder->ScrollToImage(index, true, 0, true);
    m_panelHost->SetActivePanel(holder);
}

int CProgram::AutoSplitSeries(CDicomDoc& document) {
    // The modality of each series says whether it splits; a series of no
    // known modality follows the current modality (the one the launch named).
    const CViewerSettings& viewer = m_app->Viewer();
    int made = 0;
    for (CDcvStudy* study : document.Studies()) {
        const std::vector<CDcvGroup*> groups = study->Groups();
        for (CDcvGroup* group : groups) {
            if (group->IsVirtual() || group->GetImageCount() < 2) continue;
            const int modality = group->GetModalityIndex();
            const bool on = modality > 0 ? viewer.Effective(kVkAutoSplitGroups, modality) != 0
                                         : viewer.CurrentAutoSplit();
            if (on) made += study->SplitGroupByClusters(group);
        }
    }
    return made;
}
