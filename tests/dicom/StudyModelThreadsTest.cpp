/*
 * Runs four import threads against one study while the test thread reads and sorts it, then checks
 * that no image, series or patient name was lost or duplicated. The workers share the study and a
 * done counter, and the reading loop ends when that counter reaches the number of workers. The
 * exact checks wait until the threads are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "StudyTestServices.h"

namespace {

// Import workers file images into a study while the user-interface thread
// reads, sorts and counts it, as a study that is still loading is shown.
TEST(StudyModelThreads, WorkersFileImagesWhileTheInterfaceReadsAndSorts) {
    // Declared before the study, so the services stay installed until the study handle has been
    // destroyed.
    CTestStudyServices services;
    services.bodyPartWords = {{"CHEST", 2}};  // chest stacks run rising
    auto study = CDcvStudy::Create(nullptr);
    constexpr int kWorkers = 4, kPerWorker = 24, kSeries = 3;
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPerWorker; ++i) {
                // Unique across workers: worker 2 at i = 5 files image 53, which goes to series 53
                // % 3 = 2. The 96 numbers spread evenly, 32 to a series.
                const int n = w * kPerWorker + i;
                DicomObjectInfo r;
                PrepareObjectImport(r, nullptr);
                r.rows = r.columns = 32;
                r.modality = "CT";
                r.patientName = n % 2 ? "Doe^Jane" : "Doe^J";
                r.studyDate = "20240301";
                r.bodyPartExamined = "CHEST";
                const int series = n % kSeries;
                r.seriesNumber = std::to_string(series + 1);
                r.seriesInstanceUid = "1.2.s" + std::to_string(series);
                r.instanceNumber = std::to_string(n);
                r.sopInstanceUid = "1.2.i" + std::to_string(n);
                r.frameOfReferenceUid = "1.2.f";
                r.frame.validFields |= FrameInfo::kImagePosition | FrameInfo::kImageOrientation | FrameInfo::kPixelSpacing;
                r.frame.position = {0, 0, double(n)};
                r.frame.orientation = {1, 0, 0, 0, 1, 0};
                r.frame.pixelSpacingX = r.frame.pixelSpacingY = 1.0;
                // Several workers ask for the same series at once. A lookup and creation that were
                // not one step could make a second group, which the group count below would show.
                CDcvGroup* group = study->FindOrCreateGroup(r);
                group->AddImage(nullptr, n, 1, 0, 0, r, true);
            }
            ++done;
        });
    }
    size_t reads = 0;
    while (done.load() < kWorkers) {
        for (CDcvGroup* group : study->Groups()) {
            reads += group->GetImages().size();
            group->SortImagesSpatially();
            group->GetAxialOrdering();
        }
        study->GetPatientName();
        study->GetImageCount();
        study->GetGroupByIndex(1, false);
    }
    for (std::thread& t : workers) t.join();

    EXPECT_EQ(study->GetImageCount(), kWorkers * kPerWorker);
    (void)reads;
    ASSERT_EQ(study->Groups().size(), static_cast<size_t>(kSeries));
    EXPECT_EQ(study->GetPatientName(), "Doe, J; Doe, Jane");
    EXPECT_EQ(study->GetBodyParts(), "CHEST");
    for (CDcvGroup* group : study->Groups()) {
        group->SortImagesSpatially();
        // Positions equal the image numbers, so series 0 must read 0, 3, 6 up to 93. Starting at
        // -1 lets position 0 pass the strict comparison.
        double previous = -1;
        for (CDcvImage* image : group->GetImages()) {
            EXPECT_GT(image->GetPosition()[2], previous);
            previous = image->GetPosition()[2];
        }
    }
}

}  // namespace
