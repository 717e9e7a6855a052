#include "app/shell/SeriesOperations.h"

#include "dicom/DcvGroup.h"

int OrderAllSeries(const std::vector<CDcvGroup*>& series, const std::function<bool(int modality)>& autoOrder) {
    int ordered = 0;
    for (CDcvGroup* group : series) {
        if (!group || group->IsVirtual() || group->GetImageCount() < 2) continue;
        if (autoOrder && !autoOrder(group->GetModalityIndex())) continue;
        group->SortImages();
        ++ordered;
    }
    return ordered;
}
