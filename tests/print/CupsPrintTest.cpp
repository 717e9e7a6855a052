/*
 * Prints generated pages through a private CUPS daemon and compares what came out with what went
 * in. PagePicture draws pages that can be told apart, CPdfPages turns them into one PDF, the print
 * system sends it, and pdftoppm rasterises the received document so that PageMismatch can set it
 * against the source pictures. The CupsPrinting tests share one daemon through a static pointer
 * and are skipped when there is none, while the PdfPages test needs no daemon.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/print/Printing.h"
#include "tests/print/PageMismatch.h"
#include "tests/print/PrivateCups.h"

namespace {

constexpr int kWidth = 240, kHeight = 320;
constexpr double kDpi = 80;  // a 3 × 4 inch page

// Page `index`: white with a block whose colour and place tell the page.
std::unique_ptr<CPixelSurface> PagePicture(int index) {
    auto page = std::make_unique<CPixelSurface>(kWidth, kHeight);
    page->Fill(0xFFFFFFFFu);
    static const uint32_t kColours[] = {0xFFD02020u, 0xFF20A040u, 0xFF2040D0u};
    // Index 2 is the last that fits: its block spans x 140 to 209 and y 190 to 279, and the ramp
    // starts at y 280. Index 3 would run past the right edge, 200 + 70 > 240.
    const int x0 = 20 + index * 60, y0 = 30 + index * 80;
    for (int y = y0; y < y0 + 90; ++y)
        for (int x = x0; x < x0 + 70; ++x) page->SetPixelValue(x, y, kColours[index % 3]);
    // A grey ramp along the bottom: the pixels go through unsmoothed.
    for (int y = kHeight - 40; y < kHeight - 10; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Dividing by kWidth - 1 makes the ramp reach both ends: x = 0 gives 0, x = 239 gives
            // 255.
            const uint32_t g = static_cast<uint32_t>(x * 255 / (kWidth - 1));
            page->SetPixelValue(x, y, 0xFF000000u | g << 16 | g << 8 | g);
        }
    return page;
}


// One daemon for the suite: the client library keeps the server it first
// reached for the rest of the process.
class CupsPrinting : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaving s_cups null is the signal on which SetUp skips each test.
        if (!testcups::CPrivateCups::Available()) return;
        s_cups = new testcups::CPrivateCups({{"qvtest", true}, {"qvstopped", false}});
    }
    static void TearDownTestSuite() {
        delete s_cups;
        s_cups = nullptr;
    }
    void SetUp() override {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies
        // use m_cups and m_system unchecked.
        if (s_cups == nullptr) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
        ASSERT_TRUE(s_cups->Started());
        m_cups = s_cups;
        m_system = print::CreateCupsPrintSystem();
    }
    static testcups::CPrivateCups* s_cups;
    testcups::CPrivateCups* m_cups = nullptr;
    std::unique_ptr<print::IPrintSystem> m_system;
};

testcups::CPrivateCups* CupsPrinting::s_cups = nullptr;

TEST_F(CupsPrinting, ThreePagesArriveAsOnePdfWithTheirPixels) {
    const auto destinations = m_system->Destinations();
    std::vector<std::string> names;
    for (const auto& destination : destinations) names.push_back(destination.name);
    // The queues were handed to the daemon with qvtest first, so this also pins the order of the
    // list.
    EXPECT_EQ(names, (std::vector<std::string>{"qvstopped", "qvtest"}));

    print::SDestinationInfo info;
    print::SPrintResult asked;
    ASSERT_TRUE(m_system->DestinationInfo("qvtest", info, asked)) << asked.error;
    EXPECT_EQ(info.resolutionDpi, 300);  // a queue that names none

    // The source pictures are kept after they went into the PDF, because the rasterised pages are
    // compared with them at the end.
    std::vector<std::unique_ptr<CPixelSurface>> pages;
    print::CPdfPages pdf;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(PagePicture(i));
        ASSERT_TRUE(pdf.AddPage(*pages.back(), kDpi));
    }
    EXPECT_EQ(pdf.PageCount(), 3);
    const std::string bytes = pdf.Finish();
    ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u);

    const print::SPrintResult result =
        m_system->PrintPdf("qvtest", "Corvane Viewer Printing", bytes, 2, "", false);
    ASSERT_TRUE(result.ok) << result.error;
    const std::string printed = m_cups->WaitForDocument("qvtest", std::chrono::seconds(30));
    ASSERT_EQ(printed, bytes);

    const auto folder = m_cups->Root() / "render";
    std::filesystem::create_directories(folder);
    const std::string document = (folder / "printed.pdf").string();
    std::ofstream(document, std::ios::binary) << printed;
    // The resolution has to equal kDpi: at 80 the 3 inch page comes out 240 pixels wide, like its
    // source. With fewer than ten pages pdftoppm numbers the files with one digit, page-1.png to
    // page-3.png.
    const std::string command = "pdftoppm -r 80 -png '" + document + "' '" + (folder / "page").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (int i = 0; i < 3; ++i) {
        const std::string png = (folder / ("page-" + std::to_string(i + 1) + ".png")).string();
        ASSERT_TRUE(std::filesystem::exists(png)) << png;
        // The rasteriser blends the blocks' edge rows and columns.
        EXPECT_LT(PageMismatch(png, *pages[i], 12), 0.03) << png;
        // Each page has its own block: page 1's picture is not page 2's.
        if (i > 0) {
            // The neighbour's mismatch must lie clearly above the 0.03 allowed for the right page,
            // or the first check would prove nothing about the page order.
            EXPECT_GT(PageMismatch(png, *pages[i - 1], 12), 0.05) << png;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "page-4.png"));
}

TEST_F(CupsPrinting, AQueueThatTakesNoJobsGivesFalseWithTheReason) {
    print::CPdfPages pdf;
    const auto page = PagePicture(0);
    ASSERT_TRUE(pdf.AddPage(*page, kDpi));
    const std::string bytes = pdf.Finish();
    const print::SPrintResult stopped = m_system->PrintPdf("qvstopped", "Corvane Viewer Printing", bytes, 1, "", false);
    EXPECT_FALSE(stopped.ok);
    EXPECT_NE(stopped.ippStatus, 0);
    EXPECT_NE(stopped.error.find("could not be created"), std::string::npos) << stopped.error;
    // A name the daemon does not have fails with its own message, which quotes the name, unlike
    // the refused job above.
    const print::SPrintResult unknown = m_system->PrintPdf("nosuchqueue", "x", bytes, 1, "", false);
    EXPECT_FALSE(unknown.ok);
    EXPECT_NE(unknown.error.find("\"nosuchqueue\" is not known"), std::string::npos) << unknown.error;
}

TEST(PdfPages, RefusesPagesItCannotPlaceAndGivesNothingWithoutPages) {
    print::CPdfPages empty;
    EXPECT_TRUE(empty.Finish().empty());
    print::CPdfPages pdf;
    CPixelSurface page(10, 10);
    // A page's size on paper is its pixels divided by the resolution, so 0 gives none. The refusal
    // leaves the document usable: the next page is accepted.
    EXPECT_FALSE(pdf.AddPage(page, 0));
    EXPECT_TRUE(pdf.AddPage(page, 300));
    const std::string bytes = pdf.Finish();
    EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
    // Finish closes the document: later pages are refused and a second Finish gives an empty
    // string.
    EXPECT_FALSE(pdf.AddPage(page, 300));
    EXPECT_TRUE(pdf.Finish().empty());
}

}  // namespace
