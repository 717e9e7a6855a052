/*
 * Prints a list of test images through a private CUPS server and compares the PDF that arrives,
 * turned back into pictures, with the pages drawn directly for the same settings. The fixture
 * shares one server between its tests but builds the images, the request and the print system anew
 * for each. A test prints, collects the queue's output with PrintedPages and measures it against
 * Expected. The page size and turned media test stands outside the fixture and needs no server.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "print/PrintJob.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/print/PatternImage.h"
#include "tests/print/PageMismatch.h"
#include "tests/print/PrivateCups.h"
#include "tests/viewport/TileTestSupport.h"

namespace {

// An image whose grey pixels tell it apart (a ramp offset by `seed`).
TestImage PatternImage(int seed) { return RampPatternImage(64, 48, 3, 2, 70, seed); }


class PrintJob : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One queue takes jobs and the other refuses them. Where CUPS is not available s_cups
        // stays null, which is what SetUp skips on.
        if (testcups::CPrivateCups::Available())
            s_cups = new testcups::CPrivateCups({{"qvjob", true}, {"qvrefusing", false}});
    }
    static void TearDownTestSuite() {
        delete s_cups;
        s_cups = nullptr;
    }
    void SetUp() override {
        if (s_cups == nullptr) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
        ASSERT_TRUE(s_cups->Started());
        SetImagingHost(&m_imaging);
        // Fourteen images fill two pages of six and leave two for the third. The figures are made
        // from raw image pointers and m_list holds raw figure pointers, so both owning vectors
        // must stay alive while a test prints.
        for (int i = 0; i < 14; ++i) {
            m_images.push_back(PatternImage(i));
            m_figures.push_back(std::make_unique<CFigureData>(m_images.back().get()));
            m_list.push_back(m_figures.back().get());
        }
        m_settings.grid = SPageGrid{0, 3, 2};  // six a page: three pages
        m_settings.headerSize = 1.0;
        m_settings.headerText = "Header";
        m_request.destination = "qvjob";
        m_request.media = SMediaSize{21000, 29700, 500, 500, 500, 500};  // A4, 5 mm margins
        m_request.dpi = 40;
        m_system = print::CreateCupsPrintSystem();
    }
    void TearDown() override {
        // The figures go before the images they were made from, and the host is unset because it
        // is a member that dies with the fixture. This also runs after a skipped SetUp, when the
        // vectors are empty.
        m_figures.clear();
        m_images.clear();
        SetImagingHost(nullptr);
    }

    // The pages printed into the queue's file, as PNGs at the job's resolution.
    std::vector<std::string> PrintedPages(const std::string& queue, const std::string& name) {
        const std::string printed = s_cups->WaitForDocument(queue, std::chrono::seconds(30));
        // Removed once read, so that a later wait on the same queue cannot pick up this job's
        // document.
        std::filesystem::remove(s_cups->OutputPath(queue));
        const auto folder = s_cups->Root() / name;
        std::filesystem::create_directories(folder);
        const std::string document = (folder / "printed.pdf").string();
        std::ofstream(document, std::ios::binary) << printed;
        const std::string command = "pdftoppm -r " + std::to_string(m_request.dpi) + " -png '" + document + "' '" +
                                    (folder / "page").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<std::string> pages;
        // pdftoppm counts from 1 and pads the numbers with zeros from ten pages on, so this walk
        // suits jobs of up to nine pages. It ends at the first number without a file.
        for (int i = 1; std::filesystem::exists(folder / ("page-" + std::to_string(i) + ".png")); ++i)
            pages.push_back((folder / ("page-" + std::to_string(i) + ".png")).string());
        return pages;
    }

    // The page, counted from 0, drawn with the request's own medium and resolution, so the two
    // pictures agree in size and can be compared pixel by pixel.
    std::shared_ptr<CPixelSurface> Expected(int page) {
        const SIZE size = JobPageSize(m_request.media, m_request.dpi, false);
        const SPageMargins margins = PrinterMargins(m_request.media, std::nullopt, size.cx, size.cy);
        return RenderJobPage(m_list, page, size, margins, m_settings);
    }

    static testcups::CPrivateCups* s_cups;
    render_test::CTestHost m_imaging;
    std::vector<TestImage> m_images;
    std::vector<std::unique_ptr<CFigureData>> m_figures;
    std::vector<CFigureData*> m_list;
    SPageRenderSettings m_settings;
    SPrintJobRequest m_request;
    std::unique_ptr<print::IPrintSystem> m_system;
};

testcups::CPrivateCups* PrintJob::s_cups = nullptr;

TEST_F(PrintJob, EveryPageArrivesInOnePdfAsThePreviewDrawsIt) {
    std::vector<int> progress;
    const SPrintJobOutcome outcome =
        PrintListPages(*m_system, m_request, m_list, m_settings, [&progress](int p) { progress.push_back(p); });
    ASSERT_TRUE(outcome.ok) << (outcome.log.empty() ? "" : outcome.log.back());
    // One report before the first page and one after each of the three: 100 / 3 is cut to 33 and
    // 200 / 3 to 66.
    EXPECT_EQ(progress, (std::vector<int>{0, 33, 66, 100}));
    EXPECT_EQ(outcome.log.front(), "Printing to Windows printer: qvjob");
    EXPECT_EQ(outcome.log.back(), "Printing successfully completed.");
    const auto pages = PrintedPages("qvjob", "all");
    ASSERT_EQ(pages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto expected = Expected(i);
        // 210 mm at 40 dpi is 330.7 pixels, cut to 330.
        EXPECT_EQ(expected->Width(), 330);
        EXPECT_LT(PageMismatch(pages[i], *expected, 16), 0.06) << pages[i];
        if (const char* keep = std::getenv("QV_TEST_PICTURES")) {
            expected->SavePng(std::string(keep) + "/print-job-expected-" + std::to_string(i + 1) + ".png");
            std::filesystem::copy_file(pages[i], std::string(keep) + "/print-job-printed-" + std::to_string(i + 1) + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        // The rasteriser blends the ramps' sharp steps and the cells' edges
        // differently; another page of the list differs in most pixels.
        EXPECT_GT(PageMismatch(pages[i], *Expected((i + 1) % 3), 16), 0.3) << pages[i];
    }
}

TEST_F(PrintJob, ARangePrintsExactlyItsPages) {
    m_request.choice = EPageChoice::Ranges;
    // Ranges count from 1 and include both ends, so {2, 3} gives the pages that Expected calls 1
    // and 2.
    m_request.ranges = {{2, 3}};
    const SPrintJobOutcome outcome = PrintListPages(*m_system, m_request, m_list, m_settings);
    ASSERT_TRUE(outcome.ok);
    const auto pages = PrintedPages("qvjob", "range");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_LT(PageMismatch(pages[0], *Expected(1), 16), 0.06);
    EXPECT_LT(PageMismatch(pages[1], *Expected(2), 16), 0.06);
}

TEST_F(PrintJob, AQueueThatRefusesJobsGivesFalseAndSaysWhy) {
    m_request.destination = "qvrefusing";
    const SPrintJobOutcome outcome = PrintListPages(*m_system, m_request, m_list, m_settings);
    EXPECT_FALSE(outcome.ok);
    ASSERT_GE(outcome.log.size(), 2u);
    EXPECT_EQ(outcome.log.back(), "Printing failed.");
    // The reason stands just before the closing line. Searching backwards from position 0 matches
    // only at the start of the text.
    const std::string& error = outcome.log[outcome.log.size() - 2];
    EXPECT_EQ(error.rfind("ERROR: The print job could not be created (IPP status 0x", 0), 0u) << error;
    EXPECT_NE(error.find("Error code: 0x"), std::string::npos) << error;

    // A medium without a size prints nothing.
    m_request.destination = "qvjob";
    m_request.media = SMediaSize{};
    const SPrintJobOutcome unsized = PrintListPages(*m_system, m_request, m_list, m_settings);
    EXPECT_FALSE(unsized.ok);
    // The error is the very first entry: the medium is turned down before the log names the
    // printer as the target.
    EXPECT_EQ(unsized.log.front(), "ERROR: The printer \"qvjob\" gives no paper size.");
}

TEST(PrintJobPages, PageSizeAndTurnedMedia) {
    // Sizes are in hundredths of a millimetre: 21000 * 300 / 2540 is 2480.3 and 29700 gives
    // 3507.9, both cut and not rounded. The four margins differ so that the turned medium shows
    // where each went: the second given comes out left, the first on top, the fourth right and the
    // third at the bottom.
    const SMediaSize a4{21000, 29700, 100, 200, 300, 400};
    EXPECT_EQ(JobPageSize(a4, 300, false).cx, 2480);
    EXPECT_EQ(JobPageSize(a4, 300, false).cy, 3507);
    EXPECT_EQ(JobPageSize(a4, 300, true).cx, 3507);
    const SMediaSize turned = TurnedMedia(a4, true);
    EXPECT_EQ(turned.width, 29700);
    EXPECT_EQ(turned.left, 200);
    EXPECT_EQ(turned.top, 100);
    EXPECT_EQ(turned.right, 400);
    EXPECT_EQ(turned.bottom, 300);
}

}  // namespace
