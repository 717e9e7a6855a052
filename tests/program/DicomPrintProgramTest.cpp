// Films in the running viewer: the archive's DICOM print configuration names
// the film printer "FILMS", DCMTK's print SCP of the test's own with the
// capabilities scripts/run.sh gives it, as run.sh starts it beside the
// fixture. Session > Print > "Add series to print panel", clicked in the
// menu, fills the print window; its strip's "DICOM" tab, clicked, offers the
// printer; the Image, Film, Session and Miscellaneous sub-tabs, clicked,
// take no image information, landscape 2 × 3, two copies and 14INX17IN
// through their check box, drop lists and numbers. "Print..." before the SCP runs is told once and keeps the list;
// once it runs, "Print..." sends the series as films, which the SCP stores
// in order with those attributes, each image the figure's rendering, and
// the list empties ("RemoveImgsAfterPrinting" 1).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/program/Program.h"
#include "app/program/ProgramPrintConfig.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "print/DicomFilmJob.h"
#include "print/DicomPrintJob.h"
#include "print/LayoutCreator.h"
#include "print/PrintManager.h"
#include "print/PreviewPanel.h"
#include "print/PrintWindow.h"
#include "settings/PropertyManager.h"
#include "tests/print/PrivateCups.h"
#include "tests/print/PrivatePrintScp.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/LayoutDropListSupport.h"
#include "tests/program/NotificationSupport.h"
#include "tests/program/PrintProgramSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/QueueWait.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/ToolbarsWalk.h"
#include "widgets/Button.h"
#include "widgets/ButtonList.h"
#include "widgets/Menu.h"
#include "widgets/TabControl.h"

namespace dicom_print_program {

using namespace program_test;
using annotation_program::FirstView;
using print_program::AfterClosed;
using print_program::AnswerBox;
using print_program::CloseIfStillOpen;
using print_program::ClickSessionPrintEntry;
using print_program::EntryTexts;
using print_program::kAddSeries;
using print_program::PressButton;
using print_program::SeriesSizeOf;
using print_program::WhenPrintWindowGone;

// The suite's archive names the SCP's port as its film printer
// (--dicom-printer).
class DicomPrintProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() {
        if (testscp::CPrivatePrintScp::Available())
            Scp() = new testscp::CPrivatePrintScp({{"FILMS", testscp::kRunFilmsCapabilities, 0}});
        StartArchive([](SFixtureOptions& options, const fs::path&) {
            if (Scp() != nullptr) options.dicomPrinterPort = static_cast<uint16_t>(Scp()->Port("FILMS"));
        });
    }
    static void TearDownTestSuite() {
        ArchiveProgramTest::TearDownTestSuite();
        delete Scp();
        Scp() = nullptr;
    }
    static testscp::CPrivatePrintScp*& Scp() {
        static testscp::CPrivatePrintScp* scp = nullptr;
        return scp;
    }
};

// A click on the tab of that text, as the reader clicks it.
void ClickTab(CTabControl* strip, const std::string& text) {
    ASSERT_NE(strip, nullptr);
    for (TabPosition tab = strip->GetFirstTab(); tab != nullptr; tab = strip->GetNextTab(tab)) {
        if (strip->GetTabData(tab)->text != text) continue;
        RECT r{};
        GetWindowRect(strip->GetSafeHwnd(), &r);
        const int x = strip->GetTabX(tab) + std::max(1, strip->GetTabData(tab)->width) / 2;
        InjectMouseMove(POINT{r.left + x, (r.top + r.bottom) / 2});
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        return;
    }
    FAIL() << "no tab " << text;
}

std::vector<std::string> TabTexts(CTabControl* strip) {
    std::vector<std::string> texts;
    if (strip == nullptr) return texts;
    for (TabPosition tab = strip->GetFirstTab(); tab != nullptr; tab = strip->GetNextTab(tab))
        texts.push_back(strip->GetTabData(tab)->text);
    return texts;
}

// The row of that text picked in a drop list of the window with the mouse.
void Pick(CProgram& program, CPrintWnd& print, int id, const std::string& row) {
    auto* drop = dynamic_cast<CTQDropList*>(CWindowObject::FromHandle(print.ControlWindow(id)));
    ASSERT_NE(drop, nullptr) << id;
    ASSERT_TRUE(IsWindowVisible(drop->GetSafeHwnd())) << id << " shows on its page";
    const std::vector<std::string> rows = print.ListRows(id);
    EXPECT_TRUE(PickInDropList(program, drop, rows, row)) << id << " " << row;
    const int chosen = print.CurrentListChoice(id);
    ASSERT_GE(chosen, 0);
    EXPECT_EQ(print.ListRows(id)[size_t(chosen)], row);
}

// The archive's print configuration arrives after the sign-in: the reader
// clicks Session > Print > "Add series to print panel" once the viewer holds
// it (its file written).
void AddSeriesOnceConfigured(CProgram& program, program_test::CQueueWait& configured) {
    configured.Until(
        [&program] {
            const CProgramPrintConfig* config = program.PrintConfig();
            return ::testing::Test::HasFatalFailure() ||
                   (config != nullptr && config->Current() && !config->Current()->File().empty());
        },
        [&program] {
            if (!::testing::Test::HasFatalFailure()) {
                EXPECT_TRUE(ClickSessionPrintEntry(program, kAddSeries));
            }
        });
}

// The hook of a loaded study: once its first view shows an image, the
// series' size (when asked for) and the print window over the series.
std::function<bool(CProgram&, CDicomDoc&)> AddSeriesWhenShown(program_test::CQueueWait& configured,
                                                              size_t* seriesSize = nullptr) {
    return [&configured, seriesSize](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        if (view == nullptr || view->GetTile() == nullptr || view->GetTile()->GetImage() == nullptr) return true;
        DrainQueue();
        if (seriesSize != nullptr) *seriesSize = SeriesSizeOf(*view);
        AddSeriesOnceConfigured(program, configured);
        return true;
    };
}

struct SExpectedFilmImage {
    SIZE size{};
    std::vector<uint16_t> pixels;
};

TEST_F(DicomPrintProgramTest, TheSeriesPrintsAsFilmsOnTheArchivesFilmPrinterWithTheSubTabsSettings) {
    if (Scp() == nullptr) GTEST_SKIP() << "dcmprscp is not installed (package dcmtk, scripts/setup-debian.sh)";
    const std::string launch = LaunchFile("films.qvl");
    // Films of the suite's other tests may be in the printer's store already.
    const size_t filmsBefore = Scp()->Films().size();

    size_t seriesSize = 0, listed = 0, listedAfterRefusal = 0, listedAfter = 99;
    bool closed = false, stayedOpen = false;
    bool started = false, imageInfo = true;
    std::vector<std::string> tabs, printers, formats;
    int modeAfterClick = -1;
    SPageGrid grid;
    bool printEnabled = false;
    std::vector<SExpectedFilmImage> expected;
    program_test::CQueueWait configured;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* print = dynamic_cast<CPrintWnd*>(&window);
        ASSERT_NE(print, nullptr) << window.GetTitle();
        CPrintManager* manager = program.PrintManager();
        ASSERT_NE(manager, nullptr);
        listed = manager->PrintList().size();
        // The list empties after a print that reached the printer.
        program.App().Settings().SetInt("Settings/Print/RemoveImgsAfterPrinting", 1, false);
        std::vector<std::function<void()>> steps;
        steps.push_back([print, &tabs] {
            tabs = TabTexts(print->TabStrip());
            ClickTab(print->TabStrip(), "DICOM");
        });
        steps.push_back([&program, print, &modeAfterClick, &printers] {
            modeAfterClick = print->PrintingMode();
            printers = print->ListRows(CPrintWnd::kDicomPrinter);
            Pick(program, *print, CPrintWnd::kDicomPrinter, "FILMS");
        });
        // The Image page's "Show image information", unticked with a click:
        // the films carry no corner texts.
        steps.push_back([print] { ClickTab(print->SubTabStrip(), "Image"); });
        steps.push_back([print] { ClickWindow(print->ControlWindow(CPrintWnd::kDicomFirstFlag + CWindowsTab::kImageInfo)); });
        steps.push_back([print, &imageInfo] {
            imageInfo = print->DicomService()->Tab().ImageTab().Flag(CWindowsTab::kImageInfo);
            ClickTab(print->SubTabStrip(), "Film");
        });
        steps.push_back([&program, print] { Pick(program, *print, CPrintWnd::kFilmOrientation, "Landscape"); });
        steps.push_back([&program, print, &formats] {
            // The printer's formats as the lying film shows them: its 2,3 is
            // three columns of two rows.
            formats = print->ListRows(CPrintWnd::kDisplayFormat);
            Pick(program, *print, CPrintWnd::kDisplayFormat, "3,2");
        });
        steps.push_back([print] { ClickTab(print->SubTabStrip(), "Session"); });
        steps.push_back([print] { print->ShowNumber(CPrintWnd::kCopies, 2); });
        steps.push_back([print] { ClickTab(print->SubTabStrip(), "Miscellaneous"); });
        steps.push_back([&program, print] { Pick(program, *print, CPrintWnd::kFirstMiscList, "14INX17IN"); });
        steps.push_back([print] { ClickTab(print->SubTabStrip(), "Film"); });
        steps.push_back([print, manager, &grid, &printEnabled] {
            grid = manager->Model().Grid();
            printEnabled = print->IsControlEnabled(kIdOk);
            RedrawWindow(print->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            if (auto surface = GetWindowSurface(print->GetSafeHwnd())) {
                // The last film (two figures of a lying 14 × 17 inch film of
                // three columns and two rows) beside the DICOM tab's Film page.
                EXPECT_TRUE(MatchesPictureReference(*surface, "print-window-dicom", 2));
            }
        });
        // The printer does not answer yet: one message, and the list stays.
        steps.push_back([print] { PressButton(*print, "Print..."); });
        steps.push_back([manager, &listedAfterRefusal, &started] {
            listedAfterRefusal = manager->PrintList().size();
            started = Scp()->Start("FILMS");
            ASSERT_TRUE(started) << Scp()->StartLog();
        });
        steps.push_back([&program, print, manager, &expected, &listedAfter, &closed] {
            // The window goes once the printed images left the list.
            WhenPrintWindowGone(program, *manager, [manager, &listedAfter, &closed] {
                closed = true;
                listedAfter = manager->PrintList().size();
            });
            // The figures as the film job renders them for a lying 14 × 17
            // inch film of 3 × 2 image boxes, upscaled to at least 512.
            const CImageTab& image = print->DicomService()->Tab().ImageTab();
            SFigureRenderOptions switches;
            switches.invert = image.Flag(0);
            switches.showOverlays = image.Flag(1);
            switches.showOrientations = image.Flag(2);
            switches.showOrientationCube = image.Flag(3);
            switches.showScaleRuler = image.Flag(4);
            switches.showAnnotations = image.Flag(5);
            switches.showOverlayInfo = image.Flag(6);
            switches.showPrivateInfo = true;
            const double aspect = ImageBoxAspect(true, 17.0 / 14.0, 3, 2, 1);
            for (CFigureData* figure : manager->Model().Figures()) {
                CDcvImage* dcv = figure->GetImage();
                SExpectedFilmImage film;
                film.size = FilmImageSize(dcv != nullptr ? dcv->GetColumns() : 1, dcv != nullptr ? dcv->GetRows() : 1,
                                          aspect, 512);
                film.pixels = RenderFilmImage(*figure, film.size, film.size.cx / 48.0, switches);
                expected.push_back(std::move(film));
            }
            PressButton(*print, "Print...");
        });
        steps.push_back(CloseIfStillOpen(print, stayedOpen));
        RunDialogSteps(program, print->GetSafeHwnd(), std::move(steps));
    };
    hooks.onLoaded = AddSeriesWhenShown(configured, &seriesSize);
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_GT(seriesSize, 6u);
    EXPECT_EQ(listed, seriesSize);
    EXPECT_EQ(tabs, (std::vector<std::string>{"Windows", "DICOM"}));
    EXPECT_EQ(modeAfterClick, CPrintWnd::kDicomMode);
    EXPECT_EQ(printers, (std::vector<std::string>{"FILMS"}));
    EXPECT_EQ(formats, (std::vector<std::string>{"1,1", "2,1", "2,2", "3,2", "3,3", "4,3", "4,4"}));
    // The preview lays the page out as the film lies.
    EXPECT_EQ(grid.orientation, 1);
    EXPECT_EQ(grid.GridColumns(), 3);
    EXPECT_EQ(grid.GridRows(), 2);
    EXPECT_TRUE(printEnabled);
    EXPECT_FALSE(imageInfo) << "the click reached the image tab";
    EXPECT_EQ(listedAfterRefusal, seriesSize) << "kept after a print the printer refused";
    ASSERT_TRUE(started);
    EXPECT_EQ(run.boxes.size(), 1u) << "the refusal is told once";
    EXPECT_EQ(listedAfter, 0u) << "emptied after the films reached the printer";
    EXPECT_TRUE(closed) << "the window closes once its images left it";
    EXPECT_FALSE(stayedOpen);

    std::vector<testscp::SStoredFilm> films = Scp()->Films();
    films.erase(films.begin(), films.begin() + static_cast<long>(std::min(filmsBefore, films.size())));
    const std::map<std::string, testscp::SStoredImage> images = Scp()->Images();
    ASSERT_EQ(films.size(), (seriesSize + 5) / 6);
    // The Session page's two copies, as the printer's film sessions took
    // them (the stored films do not carry them): one session a film, after
    // those of the suite's other tests.
    std::vector<std::string> copies = Scp()->FilmSessionCopies("FILMS");
    ASSERT_GE(copies.size(), films.size());
    copies.erase(copies.begin(), copies.end() - static_cast<long>(films.size()));
    EXPECT_EQ(copies, std::vector<std::string>(films.size(), "2"));
    ASSERT_EQ(expected.size(), seriesSize);
    size_t figure = 0;
    for (size_t f = 0; f < films.size(); ++f) {
        EXPECT_EQ(films[f].orientation, DVPSF_landscape);
        EXPECT_EQ(films[f].columns, 3u);
        EXPECT_EQ(films[f].rows, 2u);
        EXPECT_EQ(films[f].filmSize, "14INX17IN");
        ASSERT_EQ(films[f].imageUids.size(), std::min<size_t>(6, seriesSize - 6 * f));
        for (const std::string& uid : films[f].imageUids) {
            ASSERT_TRUE(images.count(uid)) << uid;
            const testscp::SStoredImage& stored = images.at(uid);
            const SExpectedFilmImage& want = expected[figure];
            ASSERT_EQ(stored.columns, static_cast<unsigned long>(want.size.cx)) << "figure " << figure;
            ASSERT_EQ(stored.rows, static_cast<unsigned long>(want.size.cy)) << "figure " << figure;
            ASSERT_EQ(stored.pixels.size(), want.pixels.size());
            int worst = 0;
            for (size_t i = 0; i < want.pixels.size(); ++i)
                worst = std::max(worst, std::abs(int(stored.pixels[i]) - int(want.pixels[i])));
            EXPECT_LE(worst, 16) << "figure " << figure << " is the series' image in print order";
            ++figure;
        }
    }
}

// Whether every image of the print list has finished downloading.
bool AllListImagesReady(CPrintManager& manager) {
    for (CFigureData* figure : manager.Model().Figures())
        if (figure == nullptr || !ImageIsReady(figure->GetImage())) return false;
    return true;
}

// The archive sends the study's headers and holds its frames back: while an
// image of the print list is still on its way, "Print..." on the Windows tab
// and on the DICOM tab is refused with the "Printing error" box, nothing goes
// to the printer and the list stays. Once the frames came, the films print
// (their progress ends as "Done"); with "RemoveImgsAfterPrinting" 2 the reader
// is asked, and "Yes" empties the list and closes the window.
TEST_F(DicomPrintProgramTest, PrintWaitsUntilEveryImageOfTheListHasFinishedDownloading) {
    if (Scp() == nullptr) GTEST_SKIP() << "dcmprscp is not installed (package dcmtk, scripts/setup-debian.sh)";
    if (!testcups::CPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
    // A printer of the machine for the pages (without one "Print..." is
    // greyed on the Windows tab).
    testcups::CPrivateCups cups({{"qvprogram", true}});
    ASSERT_TRUE(cups.Started());
    Archive().SetHeadersOnly(true);
    Archive().HoldReplies("/cases/frame.jsp");
    struct SRelease {
        CFixtureServer& archive;
        ~SRelease() {
            archive.ReleaseHeld();
            // The suite's other tests start the printer themselves.
            if (Scp() != nullptr) Scp()->Stop("FILMS");
        }
    } release{Archive()};
    const std::string launch = LaunchFile("films-held.qvl");

    size_t seriesSize = 0, listed = 0, filmsBefore = 0, filmsWhileHeld = 99, listedWhileHeld = 0, listedAfter = 99;
    bool heldBack = false, started = false, openAfterRefusals = false, stayedOpen = false, closed = false;
    int modeOfSecondRefusal = -1;
    std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
    std::vector<std::pair<std::string, int>> progress;       // the film job's notification: text, percent
    program_test::CQueueWait configured, downloaded;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram& program, CTQMessageBox& box) {
        // The question comes once the films went: the job's progress has
        // ended.
        if (box.GetTitle() == "Remove images")
            for (CTQNotificationPanel* panel : NotificationPanelsHolding(program, ""))
                if (panel->GetTitle() == "DICOM Printing") progress.emplace_back(panel->GetMessage(), panel->GetProgress());
        boxes.emplace_back(box.GetTitle(), box.GetText());
        AnswerBox(box, kIdYes);
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* print = dynamic_cast<CPrintWnd*>(&window);
        ASSERT_NE(print, nullptr) << window.GetTitle();
        CPrintManager* manager = program.PrintManager();
        ASSERT_NE(manager, nullptr);
        listed = manager->PrintList().size();
        heldBack = !AllListImagesReady(*manager);
        program.App().Settings().SetInt("Settings/Print/RemoveImgsAfterPrinting", 2, false);
        // The printer answers: only the check keeps the list from it.
        Scp()->Stop("FILMS");
        started = Scp()->Start("FILMS");
        ASSERT_TRUE(started) << Scp()->StartLog();
        filmsBefore = Scp()->Films().size();
        std::vector<std::function<void()>> steps;
        steps.push_back([print] { PressButton(*print, "Print..."); });
        steps.push_back([print] { ClickTab(print->TabStrip(), "DICOM"); });
        steps.push_back([&program, print] { Pick(program, *print, CPrintWnd::kDicomPrinter, "FILMS"); });
        steps.push_back([print] { ClickTab(print->SubTabStrip(), "Film"); });
        steps.push_back([&program, print] { Pick(program, *print, CPrintWnd::kDisplayFormat, "4,4"); });
        steps.push_back([print, &modeOfSecondRefusal] {
            modeOfSecondRefusal = print->PrintingMode();
            PressButton(*print, "Print...");
        });
        steps.push_back([this, &program, print, manager, &filmsWhileHeld, &listedWhileHeld, &openAfterRefusals, &downloaded,
                         &listedAfter, &closed, &stayedOpen] {
            filmsWhileHeld = Scp()->Films().size();
            listedWhileHeld = manager->PrintList().size();
            openAfterRefusals = IsWindowVisible(print->GetSafeHwnd()) != FALSE;
            Archive().ReleaseHeld();
            downloaded.Until(
                [manager] { return ::testing::Test::HasFatalFailure() || AllListImagesReady(*manager); },
                [&program, print, manager, &listedAfter, &closed, &stayedOpen] {
                    if (::testing::Test::HasFatalFailure()) return;
                    RunDialogSteps(program, print->GetSafeHwnd(),
                                   {[&program, print, manager, &listedAfter, &closed] {
                                        // The window goes once the printed images left the list.
                                        WhenPrintWindowGone(program, *manager, [manager, &listedAfter, &closed] {
                                            closed = true;
                                            listedAfter = manager->PrintList().size();
                                        });
                                        PressButton(*print, "Print...");
                                    },
                                    CloseIfStillOpen(print, stayedOpen)});
                });
        });
        RunDialogSteps(program, print->GetSafeHwnd(), std::move(steps));
    };
    hooks.onLoaded = AddSeriesWhenShown(configured, &seriesSize);
    SProgramOptions byHttp;
    byHttp.streaming = 0;
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, byHttp, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(started);
    ASSERT_GT(seriesSize, 1u);
    EXPECT_EQ(listed, seriesSize);
    ASSERT_TRUE(heldBack) << "the series' frames were held back when it was added";
    const std::pair<std::string, std::string> refusal{
        "Printing error", "Print request cannot be completed because not all images have finished downloading."};
    const std::pair<std::string, std::string> question{"Remove images",
                                                       "Do you want to remove the images from the print panel?"};
    EXPECT_EQ(boxes, (std::vector<std::pair<std::string, std::string>>{refusal, refusal, question}));
    EXPECT_EQ(modeOfSecondRefusal, CPrintWnd::kDicomMode);
    EXPECT_EQ(filmsWhileHeld, filmsBefore) << "nothing went to the printer";
    EXPECT_EQ(listedWhileHeld, seriesSize);
    EXPECT_TRUE(openAfterRefusals);
    // The films of the whole series, sixteen images each.
    EXPECT_EQ(Scp()->Films().size(), filmsBefore + (seriesSize + 15) / 16);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(stayedOpen);
    EXPECT_EQ(listedAfter, 0u) << "\"Yes\" removed the printed images";
    EXPECT_EQ(progress, (std::vector<std::pair<std::string, int>>{{"Done", 100}}));
}

// What the DICOM tab shows: the mode, the film orientation, the display
// format and the film size chosen, and the preview's grid as the film lies.
struct SFilmShown {
    int mode = -1;
    std::string orientation, format, filmSize;
    int columns = 0, rows = 0;
    bool operator==(const SFilmShown&) const = default;
};

SFilmShown FilmShown(CPrintWnd& print, CPrintManager& manager) {
    SFilmShown shown;
    shown.mode = print.PrintingMode();
    const auto chosen = [&print](int id) {
        const int row = print.CurrentListChoice(id);
        const std::vector<std::string> rows = print.ListRows(id);
        return row >= 0 && row < int(rows.size()) ? rows[size_t(row)] : std::string("<none>");
    };
    shown.orientation = chosen(CPrintWnd::kFilmOrientation);
    shown.format = chosen(CPrintWnd::kDisplayFormat);
    shown.filmSize = chosen(CPrintWnd::kFirstMiscList);
    shown.columns = manager.Model().Grid().GridColumns();
    shown.rows = manager.Model().Grid().GridRows();
    return shown;
}

// The DICOM tab's settings saved as a film layout ("Save layout" and the
// layout creator) are stored as a DICOM layout; applying the Windows layout
// "Default" goes back to the Windows tab, and applying the film layout again
// chooses the DICOM tab with its printer, orientation, format and film size.
TEST_F(DicomPrintProgramTest, AFilmLayoutSavedOnTheDicomTabIsStoredAndAppliesItsSettingsAgain) {
    if (Scp() == nullptr) GTEST_SKIP() << "dcmprscp is not installed (package dcmtk, scripts/setup-debian.sh)";
    const std::string launch = LaunchFile("film-layouts.qvl");
    HWND creatorWindow = nullptr;
    std::vector<std::string> saved;
    std::string stored;
    SFilmShown before, afterDefault, applied;
    bool closed = false;
    program_test::CQueueWait configured;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        if (auto* creator = dynamic_cast<CPLCreatorWnd*>(&window)) {
            creatorWindow = creator->GetSafeHwnd();
            RunDialogSteps(program, creator->GetSafeHwnd(), {[creator] {
                               creator->ShowText(CPLCreatorWnd::kName, "Lying films");
                               PressButton(*creator, "Ok");
                           }});
            return;
        }
        auto* print = dynamic_cast<CPrintWnd*>(&window);
        ASSERT_NE(print, nullptr) << window.GetTitle();
        CPrintManager* manager = program.PrintManager();
        ASSERT_NE(manager, nullptr);
        std::vector<std::function<void()>> steps;
        steps.push_back([print] { ClickTab(print->TabStrip(), "DICOM"); });
        steps.push_back([print] { ClickTab(print->SubTabStrip(), "Film"); });
        steps.push_back([&program, print] { Pick(program, *print, CPrintWnd::kFilmOrientation, "Landscape"); });
        steps.push_back([&program, print] { Pick(program, *print, CPrintWnd::kDisplayFormat, "3,2"); });
        steps.push_back([print] { ClickTab(print->SubTabStrip(), "Miscellaneous"); });
        steps.push_back([&program, print] { Pick(program, *print, CPrintWnd::kFirstMiscList, "14INX17IN"); });
        steps.push_back([print, manager, &before] {
            before = FilmShown(*print, *manager);
            PressButton(*print, "Save layout");
        });
        steps.push_back([&program, print, manager, &creatorWindow, &saved, &stored, &afterDefault, &applied, &closed] {
            AfterClosed(program, print->GetSafeHwnd(), creatorWindow,
                        {[&program, print, &saved, &stored] {
                             saved = EntryTexts(*print);
                             program.App().Settings().GetXML("Settings/Print/PrintLayouts", stored, false);
                             Pick(program, *print, CPrintWnd::kLayoutList, "Default");
                         },
                         [&program, print, manager, &afterDefault] {
                             afterDefault = FilmShown(*print, *manager);
                             Pick(program, *print, CPrintWnd::kLayoutList, "Lying films");
                         },
                         [print, manager, &applied, &closed] {
                             applied = FilmShown(*print, *manager);
                             closed = true;
                             PressButton(*print, "Close");
                         }});
        });
        RunDialogSteps(program, print->GetSafeHwnd(), std::move(steps));
    };
    hooks.onLoaded = AddSeriesWhenShown(configured);
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(closed);
    const SFilmShown lying{CPrintWnd::kDicomMode, "Landscape", "3,2", "14INX17IN", 3, 2};
    EXPECT_EQ(before, lying);
    EXPECT_EQ(saved, (std::vector<std::string>{"Default", "Lying films"}));
    const size_t film = stored.find("<DICOM><Name>Lying films</Name>");
    ASSERT_NE(film, std::string::npos) << stored;
    const std::string layout = stored.substr(film, stored.find("</DICOM>", film) - film);
    for (const char* part : {"<DICOMPrinter>FILMS</DICOMPrinter>", "<DICOMLayout>3,2</DICOMLayout>",
                             "<FilmSize>14INX17IN</FilmSize>"})
        EXPECT_NE(layout.find(part), std::string::npos) << part << " in " << layout;
    EXPECT_EQ(afterDefault.mode, CPrintWnd::kWindowsMode) << "the Windows layout prints on paper";
    EXPECT_EQ(applied, lying);
}

}  // namespace dicom_print_program
