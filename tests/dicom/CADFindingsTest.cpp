/*
 * Checks the tally of marks per image, the process-wide serial numbers and the ownership of marks
 * in a result set. Each test builds its own data; only the serial counter outlives a test. The
 * serial test therefore measures from the first number it draws and not from a fixed one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "dicom/CADFindings.h"

namespace {

TEST(CADFindings, TallyCountsMarksPerImageAndKind) {
    MarkTally tally;
    CountMarkKind1(tally, "1.2.3");
    CountMarkKind2(tally, "1.2.3");
    CountMarkKind1(tally, "1.2.3");
    CountMarkKind2(tally, "1.2.4");
    CountMarkKind1(tally, "1.2.3 ");  // keys compare exactly
    ASSERT_EQ(tally.size(), 3u);
    auto it = tally.begin();
    EXPECT_EQ(it->key, "1.2.3");
    EXPECT_EQ(it->kind1, 2);
    EXPECT_EQ(it->kind2, 1);
    // Entries keep the order in which their keys were first counted; sorted order would put the
    // key with the trailing space second.
    ++it;
    EXPECT_EQ(it->key, "1.2.4");
    EXPECT_EQ(it->kind1, 0);
    EXPECT_EQ(it->kind2, 1);
    FreeMarkTally(tally);
    EXPECT_TRUE(tally.empty());
}

TEST(CADFindings, ObjectSerialsAreUniqueAcrossThreads) {
    int32_t first = GetNextObjectSerial();
    EXPECT_GE(first, 1);
    std::vector<std::vector<int32_t>> perThread(4);
    std::vector<std::thread> threads;
    for (auto& numbers : perThread)
        threads.emplace_back([&numbers] {
            for (int i = 0; i < 1000; ++i) numbers.push_back(GetNextObjectSerial());
        });
    // Joined before the lists are read, since the threads fill them without a lock.
    for (auto& thread : threads) thread.join();
    std::set<int32_t> all;
    for (const auto& numbers : perThread) {
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        all.insert(numbers.begin(), numbers.end());
    }
    EXPECT_EQ(all.size(), 4000u);
    // No gap is allowed, so nothing else in the process may draw a serial while the four threads
    // run.
    EXPECT_EQ(*all.begin(), first + 1);
    EXPECT_EQ(*all.rbegin(), first + 4000);
}

class CFigure : public IFigureLabel {
public:
    void SetPresentationLabel(std::string label) override { this->label = std::move(label); }
    std::string label;
};

TEST(CADFindings, ResultsOwnTheirMarksAndFiguresTakeACopyOfTheLabel) {
    CCADResults results;
    results.marksKind1.push_back(std::make_unique<CMammoCADFinding>(1.5f, 2.5f, "mass"));
    results.marksKind2.push_back(std::make_unique<CMammoCADFinding>(3.0f, 4.0f, "calc"));
    results.values = {1, 2};
    EXPECT_EQ(results.marksKind1[0]->label, "mass");
    EXPECT_EQ(results.marksKind2[0]->x, 3.0f);
    EXPECT_TRUE(results.name.empty());

    CFigure figure;
    std::string text = "PR label";
    SetFigurePresentationLabel(figure, text);
    text[0] = 'X';
    EXPECT_EQ(figure.label, "PR label");
}

}  // namespace
