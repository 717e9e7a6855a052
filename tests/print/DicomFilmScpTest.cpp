/*
 * Sends DICOM print jobs over the loopback interface to a private dcmprscp and reads back the
 * films and images it stored. The fixture writes a client configuration with the server's ports
 * and builds seven figures; the tests then print through PrintDicomFilms itself, through the tab's
 * request or through the window's service. Stored pixels are compared with RenderFilmImage run on
 * the same figures. A printer has to be started before a job can reach it, and the failure cases
 * rely on one that is not.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "print/DicomPrintJob.h"
#include "print/DicomPrinters.h"
#include "print/DicomPrintService.h"
#include "print/DicomTabs.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/print/PatternImage.h"
#include "tests/print/PrivatePrintScp.h"
#include "tests/viewport/TileTestSupport.h"

namespace {

// A figure whose grey pixels tell it apart (a ramp offset by `seed`).
TestImage FilmPatternImage(int seed) { return RampPatternImage(40, 30, 5, 3, 37, seed); }

// Two printers of different capabilities; the client's configuration names
// both as the archive would send it.
const char* kFilmsCapabilities =
    "DisplayFormat = 1,1\\2,2\\2,3\\3,4\nFilmSizeID = 8INX10IN\\14INX17IN\nMagnificationType = REPLICATE\\BILINEAR\n"
    "MediumType = PAPER\\BLUE FILM\nMaxDensity = 320\nMinDensity = 20\nSupports12Bit = true\n"
    "SupportsPresentationLUT = true\nSupportsTrim = true\nSupportsDecimateCrop = true\n"
    "PresentationLUTMatchRequired = false\nPresentationLUTinFilmSession = false\n";
// Both capability texts go to the server and, unchanged, into the client's configuration, so the
// two sides agree on what each printer can do. A change here reaches both.
const char* kPlainCapabilities =
    "DisplayFormat = 1,1\nFilmSizeID = 8INX10IN\nMagnificationType = REPLICATE\nMaxDensity = 320\n"
    "Supports12Bit = false\nSupportsPresentationLUT = false\nImplicitOnly = true\n";

// Gives each test its own server, client folder, configuration and figures, so films stored by one
// test are not counted by another.
class DicomFilmScp : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown runs after a skip too, which is why it has to cope with a null m_scp and an
        // empty m_client.
        if (!testscp::CPrivatePrintScp::Available()) GTEST_SKIP() << "dcmprscp is not installed";
        SetImagingHost(&m_imaging);
        m_scp = std::make_unique<testscp::CPrivatePrintScp>(std::vector<testscp::SPrinter>{
            {"FILMS", kFilmsCapabilities, 0}, {"PLAIN", kPlainCapabilities, 0}, {"NOBODY", "", 0}});
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        // m_client is set only after it succeeded, so a failure leaves TearDown nothing to remove.
        char folder[] = "/tmp/qvprint-client-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_client = folder;
        m_config = m_client + "/dpr.cfg";
        std::ofstream config(m_config);
        // The print folder named here is not where the job may work: the tests look for its spool
        // and database under m_client, which Request passes as the base folder.
        config << "[[GENERAL]]\n[NETWORK]\nAETitle = QVSTATION\n[PRINT]\nDirectory = /etc\n[[COMMUNICATION]]\n";
        // The section name is the id that Request and ChoosePrinter use, and the port comes from
        // the server object, which knows it before the printer is started. NOBODY gets an entry
        // like the others, so a job finds its address but no listener.
        for (const auto& [id, caps] : {std::pair<std::string, const char*>{"FILMS", kFilmsCapabilities},
                                        {"PLAIN", kPlainCapabilities}, {"NOBODY", ""}})
            config << "[" << id << "]\nType = PRINTER\nAETitle = " << id << "\nHostname = 127.0.0.1\nPort = "
                   << m_scp->Port(id) << "\nTimeout = 10\n" << caps;
        // Seven is the smallest number that fills a 2 × 2 film and leaves a second one partly
        // filled, and does the same for a film of six. The index is the seed, so a figure in the
        // wrong image box shows in the pixels.
        for (int i = 0; i < 7; ++i) {
            m_images.push_back(FilmPatternImage(i));
            m_figures.push_back(std::make_unique<CFigureData>(m_images.back().get()));
        }
    }
    void TearDown() override {
        m_scp.reset();
        // The figures were built on pointers to the images, so they go first. The imaging host is
        // withdrawn after both, and before the member it points to is destroyed.
        m_figures.clear();
        m_images.clear();
        SetImagingHost(nullptr);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        if (!m_client.empty()) std::filesystem::remove_all(m_client, ec);
    }

    // Builds a portrait request for the first `figures` of the fixture's figures, of which there
    // are seven. The request holds plain pointers, so it must not outlive the fixture.
    SDicomPrintRequest Request(const std::string& printer, const std::string& format, int figures) {
        SDicomPrintRequest request;
        request.configPath = m_config;
        // The format is given twice, here and as attribute 16 below: this one divides the figures
        // into films, the attribute becomes the client's layout option. They have to agree, or the
        // films would not match the grid asked for.
        request.displayFormat = format;
        request.orientationChoice = 0;
        request.layout.orientation = 0;
        request.layout.SetTextAttribute(15, printer);
        request.layout.SetTextAttribute(16, format);
        request.baseFolder = m_client;
        for (int i = 0; i < figures; ++i) request.figures.push_back(m_figures[static_cast<size_t>(i)].get());
        return request;
    }

    // Turns the layout's switches into render options, so that the expected pictures are drawn as
    // the job draws its own. showPrivateInfo has no switch in the layout and is fixed. A switch
    // the job treats differently shows up as a pixel mismatch.
    static SFigureRenderOptions Switches(const CDICOMPrintLayout& l) {
        SFigureRenderOptions s;
        s.invert = l.invertGrayscale;
        s.showOrientations = l.showOrientationInfo;
        s.showOverlays = l.showOverlays;
        s.showOrientationCube = l.showOrientationCube;
        s.showScaleRuler = l.showScales;
        s.showOverlayInfo = l.showImageInfo;
        s.showPrivateInfo = true;
        s.showAnnotations = l.showAnnotations;
        return s;
    }

    render_test::CTestHost m_imaging;
    std::unique_ptr<testscp::CPrivatePrintScp> m_scp;
    std::string m_client, m_config;
    std::vector<TestImage> m_images;
    std::vector<std::unique_ptr<CFigureData>> m_figures;
};

}  // namespace

// Seven images at 2 × 2 give two films whose film boxes carry the layout's
// attributes and whose image boxes hold the figures in order, each as the
// figure renders at its image-box size.
TEST_F(DicomFilmScp, SevenImagesAtTwoByTwoGiveTwoFilmsWithTheLayoutAndTheFiguresInOrder) {
    ASSERT_TRUE(m_scp->Start("FILMS")) << m_scp->StartLog();
    SDicomPrintRequest request = Request("FILMS", "2,2", 7);
    // These attributes come back from the server below: 22 as the film size, 23 as the
    // magnification and 34 as trim.
    request.layout.SetTextAttribute(22, "14INX17IN");
    request.layout.SetTextAttribute(23, "BILINEAR");
    request.layout.SetNumberAttribute(34, 1);
    request.upscaling = true;
    // The fraction is dropped: the expected size below is computed with 64.
    request.minimumResolution = 64.9;
    request.filmAspect = 17.0 / 14;
    SDicomPrintJobHost host;
    std::vector<std::string> messages, log;
    // Messages are what the user would be told and must stay empty on success; the log is kept
    // only to explain a failed assertion.
    host.client.message = [&](const std::string& text, const std::string&, unsigned) { messages.push_back(text); };
    host.client.log = [&](const std::string& line) { log.push_back(line); };
    ASSERT_TRUE(PrintDicomFilms(request, host)) << (log.empty() ? "" : log.back());
    EXPECT_TRUE(messages.empty());

    const std::vector<testscp::SStoredFilm> films = m_scp->Films();
    const std::map<std::string, testscp::SStoredImage> images = m_scp->Images();
    ASSERT_EQ(films.size(), 2u);
    // The box aspect is (14/2) / (17/2), about 0.82. Being below 1, it makes the width the short
    // side, 64 pixels, and the height the longer one.
    const SIZE size = FilmImageSize(40, 30, ImageBoxAspect(true, 17.0 / 14, 2, 2, 0), 64);
    // Counts on across both films, so the second film has to start with the fifth figure.
    int figure = 0;
    for (size_t f = 0; f < films.size(); ++f) {
        const testscp::SStoredFilm& film = films[f];
        EXPECT_EQ(film.columns, 2u);
        EXPECT_EQ(film.rows, 2u);
        EXPECT_EQ(film.orientation, DVPSF_portrait);
        EXPECT_EQ(film.filmSize, "14INX17IN");
        EXPECT_EQ(film.magnification, "BILINEAR");
        EXPECT_EQ(film.trim, DVPSH_trim_on);
        // Seven figures on four places: a full film, then the remaining three, with no image sent
        // for the empty place.
        ASSERT_EQ(film.imageUids.size(), f == 0 ? 4u : 3u);
        for (const std::string& uid : film.imageUids) {
            ASSERT_EQ(images.count(uid), 1u);
            const testscp::SStoredImage& stored = images.at(uid);
            ASSERT_EQ(stored.columns, static_cast<unsigned long>(size.cx));
            ASSERT_EQ(stored.rows, static_cast<unsigned long>(size.cy));
            // Size, scale and switches have to be those the job renders with; a change to them
            // there has to be repeated here.
            const std::vector<uint16_t> expected = RenderFilmImage(*m_figures[static_cast<size_t>(figure)], size,
                                                                   size.cx / 48.0, Switches(request.layout));
            ASSERT_EQ(stored.pixels.size(), expected.size());
            int worst = 0;
            for (size_t i = 0; i < expected.size(); ++i)
                worst = std::max(worst, std::abs(static_cast<int>(stored.pixels[i]) - static_cast<int>(expected[i])));
            // 12-bit grey has 4096 levels, so 16 allows a deviation of about 0.4 percent for each
            // pixel.
            EXPECT_LE(worst, 16) << "figure " << figure << " (12-bit grey)";
            ++figure;
        }
    }
    EXPECT_EQ(figure, 7);
    // The job leaves its spool and database folders empty.
    EXPECT_TRUE(std::filesystem::is_empty(m_client + "/dicomprint/spool"));
    EXPECT_TRUE(std::filesystem::is_empty(m_client + "/dicomprint/database"));
}

// No printer listening, or the printer gone after the first film: one
// message, false, and the films after the failed one are not tried.
TEST_F(DicomFilmScp, ARefusedAssociationOrAStoppedPrinterGivesOneMessageAndFalse) {
    {
        // Two figures at 1 × 1 would be two films. A job that went on after the first failure
        // would give a second message.
        SDicomPrintRequest request = Request("NOBODY", "1,1", 2);
        SDicomPrintJobHost host;
        std::vector<std::string> messages;
        host.client.message = [&](const std::string& text, const std::string&, unsigned) { messages.push_back(text); };
        EXPECT_FALSE(PrintDicomFilms(request, host));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Unable to create connection with printer 'NOBODY'.");
    }
    {
        ASSERT_TRUE(m_scp->Start("PLAIN")) << m_scp->StartLog();
        SDicomPrintRequest request = Request("PLAIN", "1,1", 3);
        SDicomPrintJobHost host;
        std::vector<std::string> messages;
        host.client.message = [&](const std::string& text, const std::string&, unsigned) { messages.push_back(text); };
        int tried = 0;
        // Wraps the real film job to count the calls and to take the printer away between two
        // films, a moment the test could not hit from outside.
        host.filmJob = [&](const SDicomFilmJobInputs& in, SDicomPrintClientHost& client) {
            ++tried;
            const int result = RunDicomFilmJob(in, client);
            // The printer goes away once the first film is through.
            if (tried == 1) m_scp->Stop("PLAIN");
            // The real result is passed on unchanged: zero stands for a failed film and ends the
            // job.
            return result;
        };
        EXPECT_FALSE(PrintDicomFilms(request, host));
        // Film 1 gets through, film 2 finds no printer, and film 3 is never tried.
        EXPECT_EQ(tried, 2) << "the third film is not sent";
        EXPECT_EQ(messages.size(), 1u);
        // The first film can still be read after its printer was stopped. The job to NOBODY above
        // stored none, so one is the whole count.
        ASSERT_EQ(m_scp->Films().size(), 1u);
        EXPECT_EQ(m_scp->Films()[0].imageUids.size(), 1u);
    }
}

namespace {
// Stands in for the print window behind the tab. The tests judge the printed films, so the notices
// to the window do nothing; only InDicomMode has a say, and it answers that the DICOM mode is on.
class CFilmWindow final : public IDicomTabHost {
public:
    void SetPageLayout(int, int, int) override {}
    void MarkLayoutModified() override {}
    void RebuildPreview() override {}
    std::string StudyLabelText() const override { return {}; }
    bool InDicomMode() const override { return true; }
};
}  // namespace

// The DICOM tab over the printers of the configuration as the print manager
// reads them: 2 × 3 on a lying 14INX17IN film, two copies; seven images give
// a film of six and one of one, with those attributes and in order.
TEST_F(DicomFilmScp, TheTabsChoicesPrintAsFilmsWithTheirAttributes) {
    ASSERT_TRUE(m_scp->Start("FILMS")) << m_scp->StartLog();
    CFilmWindow window;
    CDICOMTab tab(window);
    tab.RefreshPrinterList(LoadDicomPrinters(m_config));
    // The configuration lists PLAIN before NOBODY, so the tab's list is ordered by name and not by
    // place in the file.
    EXPECT_EQ(ListTexts(tab.Printers()), (std::vector<std::string>{"FILMS", "NOBODY", "PLAIN"}));
    tab.ChoosePrinter("FILMS");
    // The orientation comes before the format, because the formats are named as the film lies: the
    // printer's 2,3 is 3,2 in landscape.
    tab.FilmTab().ChooseOrientation(1);
    tab.FilmTab().ChooseDisplayFormat("3,2");
    tab.MiscTab().Choose(0, "14INX17IN");
    tab.SessionTab().SetCopies(2);
    std::vector<CFigureData*> figures;
    for (const auto& figure : m_figures) figures.push_back(figure.get());
    // Here the request comes from the tab's choices and not from Request, so the films below check
    // the whole way from the controls to the printer.
    const SDicomPrintRequest request = BuildDicomPrintRequest(tab, m_config, figures, m_client);
    SDicomPrintJobHost host;
    std::vector<std::string> log;
    host.client.log = [&](const std::string& line) { log.push_back(line); };
    const bool printed = PrintDicomFilms(request, host);
    std::string lines;
    for (const std::string& line : log) lines += line + "\n";
    ASSERT_TRUE(printed) << lines;
    const std::vector<testscp::SStoredFilm> films = m_scp->Films();
    const std::map<std::string, testscp::SStoredImage> images = m_scp->Images();
    // Two copies do not double the films: the number travels as an attribute of the film session,
    // which is checked next.
    ASSERT_EQ(films.size(), 2u);
    // Each film's session as the printer took it: two copies.
    EXPECT_EQ(m_scp->FilmSessionCopies("FILMS"), (std::vector<std::string>{"2", "2"}));
    // No minimum was chosen in the tab, and the images then come with a short side of 512. The
    // aspect is (17/3) / (14/2), about 0.81, so the short side is the width.
    const SIZE size = FilmImageSize(40, 30, ImageBoxAspect(true, 17.0 / 14, 3, 2, 1), 512);
    int figure = 0;
    for (size_t f = 0; f < films.size(); ++f) {
        EXPECT_EQ(films[f].orientation, DVPSF_landscape);
        EXPECT_EQ(films[f].columns, 3u) << "the printer's 2,3 on a lying film";
        EXPECT_EQ(films[f].rows, 2u);
        EXPECT_EQ(films[f].filmSize, "14INX17IN");
        ASSERT_EQ(films[f].imageUids.size(), f == 0 ? 6u : 1u);
        for (const std::string& uid : films[f].imageUids) {
            const testscp::SStoredImage& stored = images.at(uid);
            ASSERT_EQ(stored.columns, static_cast<unsigned long>(size.cx));
            const std::vector<uint16_t> expected = RenderFilmImage(*m_figures[static_cast<size_t>(figure)], size,
                                                                   size.cx / 48.0, Switches(request.layout));
            ASSERT_EQ(stored.pixels.size(), expected.size());
            int worst = 0;
            for (size_t i = 0; i < expected.size(); ++i)
                worst = std::max(worst, std::abs(static_cast<int>(stored.pixels[i]) - static_cast<int>(expected[i])));
            EXPECT_LE(worst, 16) << "figure " << figure;
            ++figure;
        }
    }
}

// The window's service: the printers of the configuration, and a print's
// answer true only once its films reached the printer (the window empties
// the list after such a print only, as the profile says); the list is the
// window's and stays as it was.
TEST_F(DicomFilmScp, APrintAnswersTrueOnlyOnceItsFilmsReachedThePrinter) {
    CFilmWindow window;
    SDicomPrintServiceHost host;
    host.configPath = [this] { return m_config; };
    host.baseFolder = m_client;
    int messages = 0;
    host.job.client.message = [&](const std::string&, const std::string&, unsigned) { ++messages; };
    CDicomPrintService service(window, host);
    ASSERT_TRUE(service.LoadPrinters());
    CPrintPageModel::List list;
    // The list owns figures of its own over the fixture's images. It is destroyed at the end of
    // the test body, before TearDown releases those images.
    for (int i = 0; i < 3; ++i) list.push_back(std::make_unique<CFigureData>(m_images[static_cast<size_t>(i)].get()));
    service.Tab().ChoosePrinter("FILMS");  // its SCP is not started yet
    // The printer is known from the configuration but nobody listens, so the print fails with one
    // message.
    EXPECT_FALSE(service.Print(list));
    EXPECT_EQ(list.size(), 3u) << "kept after the failure";
    EXPECT_EQ(messages, 1);
    ASSERT_TRUE(m_scp->Start("FILMS")) << m_scp->StartLog();
    // The same service and list print once the printer is up: the earlier failure leaves nothing
    // behind that blocks a retry.
    EXPECT_TRUE(service.Print(list));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(m_scp->Films().size(), 3u) << "1 × 1, the printer's first format";
}
