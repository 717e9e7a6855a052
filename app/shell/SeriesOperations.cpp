/*
 * Sorts series and applies window overrides in bulk, asking a caller's function what each modality
 * wants. Both operations pass over null and virtual groups and return a count.
 */
#include "app/shell/SeriesOperations.h"

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"

int OrderAllSeries(const std::vector<CDcvGroup*>& series, const std::function<bool(int modality)>& autoOrder) {
    int ordered = 0;
    for (CDcvGroup* group : series) {
        if (!group || group->IsVirtual() || group->GetImageCount() < 2) continue;
        // Without an autoOrder function every modality is sorted. The count covers each series
        // sorted, even if its order did not change.
        if (autoOrder && !autoOrder(group->GetModalityIndex())) continue;
        group->SortImages();
        ++ordered;
    }
    return ordered;
}

int ApplyOverrideWL(const std::vector<CDcvStudy*>& studies, const std::function<int(int modality)>& modeOf) {
    int changed = 0;
    auto apply = [&changed](const std::vector<CDcvImage*>& images) {
        for (CDcvImage* image : images)
            if (image->ApplyWindowOverride()) ++changed;
    };
    for (CDcvStudy* study : studies) {
        if (study == nullptr || !modeOf) continue;
        const int mode = modeOf(study->GetModalityIndex());
        // Mode 0 and unknown values leave the study untouched.
        if (mode < 1 || mode > 4) continue;
        std::vector<CDcvImage*> studyImages;
        bool studyPasses = true;
        for (CDcvGroup* group : study->Groups()) {
            // Named series show images of the others.
            if (group == nullptr || group->IsVirtual()) continue;
            std::vector<CDcvImage*> images;
            group->ForEachImage([&images](CDcvImage* image) {
                if (image != nullptr) images.push_back(image);
            });
            bool groupPasses = true;
            for (CDcvImage* image : images) {
                // Tested before any override of this image. Say one series has 3 passing images
                // and another has 1 of 2: mode 1 applies to none, mode 2 to 3, mode 3 to 4 and
                // mode 4 to all 5.
                const bool passes = image->PassesWindowOverrideTest();
                groupPasses = groupPasses && passes;
                if (mode == 3 && passes && image->ApplyWindowOverride()) ++changed;
            }
            studyPasses = studyPasses && groupPasses;
            if (mode == 4 || (mode == 2 && groupPasses)) apply(images);
            if (mode == 1) studyImages.insert(studyImages.end(), images.begin(), images.end());
        }
        // Mode 1 must wait until here, since a failing image in the last series rules out the
        // whole study.
        if (mode == 1 && studyPasses) apply(studyImages);
    }
    return changed;
}
