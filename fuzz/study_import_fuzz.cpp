// One received object imported into a study with the pixel pipeline
// installed: the record's pixel objects are read whole, and what runs on
// real pixels runs on them (the automatic window, a mammogram's skin line and
// its group's bounds, stack letters, load priorities). Any bytes must give a
// result, never a crash, a read past the end or a huge allocation.

#include <cstdint>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/StudySet.h"
#include "imaging/DicomImagePixels.h"

#include "FuzzDicom.h"

namespace {

CImportedPixelsFactory g_factory;

bool Setup() {
    SetUpDicomFuzzing();
    SetImagePixelsFactory(&g_factory);
    return true;
}

uint64_t ReadWhole(IImagePixels* pixels) {
    uint64_t sum = 0;
    IImagePixels::SBuffer buffer;
    if (pixels == nullptr || !pixels->LockPixels(buffer)) return 0;
    for (int64_t i = 0; i < buffer.byteSize; ++i) sum += buffer.data[i];
    pixels->UnlockPixels();
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    CStudySet document;
    CDicomPump* pump = new CDicomPump();
    pump->document = &document;
    {
        CDicomObjectImport import(pump, data, static_cast<uint32_t>(size), 0);
        import.objectName = "fuzz";
        import.ImportDicomObject(1);
    }
    uint64_t sum = 0;
    for (CDcvStudy* study : document.Studies()) {
        for (CDcvGroup* group : study->Groups()) {
            for (CDcvImage* image : group->GetImages()) {
                sum += ReadWhole(image->GetPixelObject());
                sum += ReadWhole(image->GetThumbnailObject());
                image->ComputeHistogramWindow();
                image->BuildRenderOperations(0);
                image->UpdateLoadPriority(false);
            }
            const RECT bounds = group->GetBounds();
            sum += static_cast<uint64_t>(bounds.right - bounds.left);
            group->GetAspect();
            group->UpdateStackLetters();
        }
    }
    // Keeps the reads from being optimised away.
    asm volatile("" : : "r"(sum));
    pump->Release();
    document.Clear();
    return 0;
}
