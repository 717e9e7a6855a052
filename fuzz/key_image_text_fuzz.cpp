// A figure text from a record (outside input) rebuilt into the key images of
// a report over a study of two series, beside another study; then the text
// the key images give, rebuilt again. Checks: the second rebuild keeps every
// object and makes none, each image counts exactly its key images, no image
// of the other study is one, and nothing is left once the study goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dicom/QVReport.h"
#include "dicom/ReportFigures.h"
#include "tests/dicom/KeyImageTestSupport.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Written back with each image's full object name, a block may grow by
    // a few characters: an input well within the cap stays within it.
    if (size > 8000) return 0;
    CTestKeyImageHost host;
    SetKeyImageHost(&host);
    {
        CKeyImageWorld world;
        CRefPtr<CQVReport> report(new CQVReport(world.study.get()));
        world.study->SetReport(report.Get());
        const std::string text(reinterpret_cast<const char*>(data), size);
        // Two interpretations: the text and its halves.
        report->FindInterpretation(0, true)->figureText = text;
        report->FindInterpretation(1, true)->figureText = text.substr(size / 2);
        Check(report->RebuildKeyImages(true));
        const auto counted = [&] {
            size_t references = 0;
            for (CDcvImage* image : world.images) references += size_t(image->GetReportReferences());
            Check(references == report->KeyImageCount());
            Check(world.other->GetReportReferences() == 0);
            Check(report->KeyImageCount() <= 2 * kMaxKeyImagesRead);
        };
        counted();
        std::vector<IPSFigure*> before;
        for (const auto& item : report->InterpretationList()) {
            for (const SKeyImage& key : item->keyImages.items) before.push_back(key.figure);
            item->figureText = report->GetKeyImageText(item->number);
        }
        const int made = CTestKeyFigure::made;
        Check(report->RebuildKeyImages(false));
        std::vector<IPSFigure*> after;
        for (const auto& item : report->InterpretationList())
            for (const SKeyImage& key : item->keyImages.items) after.push_back(key.figure);
        Check(after == before);
        Check(CTestKeyFigure::made == made);
        counted();
        world.study->SetReport(nullptr);
        report->DetachStudy();
        Check(CTestKeyFigure::alive == 0);
    }
    SetKeyImageHost(nullptr);
    return 0;
}
