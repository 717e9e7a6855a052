// The splitting at opening: a series that holds several stacks (another
// orientation, a restart, interleaved echoes, a localizer among the slices)
// becomes one series per stack. "SeriesSplit" does the same to the active
// series (ProgramSeriesCommands.cpp).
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

int CProgram::FindLocalizersAtLoad(CDicomDoc& document) {
    // As the split: a series of no known modality follows the current one.
    const CViewerSettings& viewer = m_app->Viewer();
    int made = 0;
    for (CDcvStudy* study : document.Studies()) {
        const std::vector<CDcvGroup*> groups = study->Groups();
        for (CDcvGroup* group : groups) {
            const int modality = group->GetModalityIndex();
            const bool on = modality > 0 ? viewer.Effective(kVkAutoFindLocalizers, modality) != 0
                                         : m_app->AutoFindLocalizers();
            if (!on) continue;
            const size_t before = study->Groups().size();
            group->DetectMixedOrientations();
            made += static_cast<int>(study->Groups().size() - before);
        }
    }
    return made;
}
