// Printing in the running viewer, with a cupsd of the test's own as the
// machine's printer (reached through CUPS_SERVER): Session > Print > "Add
// series to print panel", clicked in the menu, fills the print window with
// the CT series; a 2 × 3 grid (three rows of two) is picked in the grid
// picker and half-inch margins in the page setup; "Print..." lists the test
// queue, and its "Print" gives one PDF with the series in order, page by page
// as the window draws it. The print layouts are saved, edited and deleted.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/program/Program.h"
#include "print/LayoutCreator.h"
#include "print/LayoutManager.h"
#include "print/PrintManager.h"
#include "print/PrintPreviewPanel.h"
#include "print/PrintWindow.h"
#include "settingsui/SettingsManagerWnd.h"
#include "tests/common/ScreenPng.h"
#include "tests/print/PrivateCups.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/NotificationSupport.h"
#include "tests/program/PrintProgramSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/QueueWait.h"
#include "annotations/PreviewFigureOps.h"
#include "viewport/PreviewMouseTracking.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/ToolbarsWalk.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "tools/SampleStudy.h"

namespace print_program {

using namespace program_test;
using annotation_program::FirstView;

class PrintProgramTest : public ArchiveProgramTest {};

// The share of a PNG's pixels farther than the tolerance from the picture.
double PrintedMismatch(const std::string& png, const CPixelSurface& picture, int tolerance) {
    cairo_surface_t* read = cairo_image_surface_create_from_png(png.c_str());
    // The page's size in points rounds: the rasteriser may give a row or a
    // column more or less.
    const int width = cairo_image_surface_get_width(read), height = cairo_image_surface_get_height(read);
    if (cairo_surface_status(read) != CAIRO_STATUS_SUCCESS || std::abs(width - picture.Width()) > 1 ||
        std::abs(height - picture.Height()) > 1) {
        cairo_surface_destroy(read);
        return 1;
    }
    cairo_surface_flush(read);
    const unsigned char* data = cairo_image_surface_get_data(read);
    const int stride = cairo_image_surface_get_stride(read);
    size_t off = 0;
    const int rows = std::min(height, picture.Height()), columns = std::min(width, picture.Width());
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const uint32_t a = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            const uint32_t b = picture.Pixel(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) {
                    ++off;
                    break;
                }
        }
    cairo_surface_destroy(read);
    return double(off) / (double(columns) * rows);
}

TEST_F(PrintProgramTest, TheSeriesPrintsOnTheMachinesPrinterAsThePrintWindowShowsIt) {
    if (!testcups::CPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
    testcups::CPrivateCups cups({{"qvprogram", true}});
    ASSERT_TRUE(cups.Started());
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 8).error, "");

    size_t shown = 0, seriesSize = 0;
    std::string addSeriesText, header, shownHeader, settingsPage, settingsRow;
    bool settingsEnabled = false;
    int settingsShown = 0;
    HWND settingsWindow = nullptr;
    program_test::CQueueWait settingsGone;
    bool picked = false;
    std::pair<double, double> pageSetupMargins{-1, -1};
    std::string refusal;
    std::optional<SPageMargins> chosenMargins;
    HWND setupWindow = nullptr;
    SPageGrid grid;
    double shownRows = 0, shownColumns = 0;
    std::vector<std::string> printers;
    bool printed = false;
    std::vector<std::string> log;
    int pages = 0;
    std::vector<std::shared_ptr<CPixelSurface>> expected;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        // "Show settings" opens the settings window at the page "Print".
        if (auto* settings = dynamic_cast<CSettingsManagerWnd*>(&window)) {
            ++settingsShown;
            settingsWindow = settings->GetSafeHwnd();
            settingsPage = settings->Page().Shown() ? settings->Page().Shown()->m_name : "<none>";
            const STQListItemPtr& at = settings->Visible().SelectionRef();
            settingsRow = at.IsValid() ? at.Item()->GetName() : "<none>";
            RunDialogSteps(program, settings->GetSafeHwnd(), {[settings] { PressButton(*settings, "OK"); }});
            return;
        }
        if (auto* setup = dynamic_cast<CPageSetupDialog*>(&window)) {
            setupWindow = setup->GetSafeHwnd();
            pageSetupMargins = {setup->CurrentNumber(CPageSetupDialog::kLeft).value_or(-1),
                                setup->CurrentNumber(CPageSetupDialog::kTop).value_or(-1)};
            // Margins wider than the paper are refused and the dialog stays;
            // half an inch all round is taken.
            RunDialogSteps(program, setup->GetSafeHwnd(),
                           {[setup] {
                                setup->ShowNumber(CPageSetupDialog::kLeft, 5000);
                                setup->ShowNumber(CPageSetupDialog::kRight, 5000);
                                PressButton(*setup, "OK");
                            },
                            [setup, &refusal] {
                                refusal = setup->CurrentText(CPageSetupDialog::kError);
                                for (int id : {CPageSetupDialog::kLeft, CPageSetupDialog::kTop, CPageSetupDialog::kRight,
                                               CPageSetupDialog::kBottom})
                                    setup->ShowNumber(id, 500);
                                PressButton(*setup, "OK");
                            }});
            return;
        }
        if (auto* dialog = dynamic_cast<CPrintDialog*>(&window)) {
            printers = dialog->ListRows(CPrintDialog::kPrinter);
            RunDialogSteps(program, dialog->GetSafeHwnd(), {[dialog] { PressButton(*dialog, "Print"); }});
            return;
        }
        auto* print = dynamic_cast<CPrintWnd*>(&window);
        ASSERT_NE(print, nullptr) << window.GetTitle();
        CPrintManager* manager = program.PrintManager();
        ASSERT_NE(manager, nullptr);
        shown = manager->PrintList().size();
        header = print->WindowsTab().GetHeaderText();
        shownHeader = print->CurrentText(CPrintWnd::kHeaderText);
        settingsEnabled = print->IsControlEnabled(CPrintWnd::kShowSettings);
        RunDialogSteps(program, print->GetSafeHwnd(), {[print] { PressButton(*print, "Show settings"); }});
        std::vector<std::function<void()>> steps;
        steps.push_back([print] { PressButton(*print, "Grid..."); });
        steps.push_back([print, &picked] {
            CPrintGridPicker* picker = print->GridPicker();
            ASSERT_NE(picker, nullptr) << "the grid picker opens";
            // Asked for nine, the picker holds to eight.
            EXPECT_EQ(picker->GetRows(), 8);
            EXPECT_EQ(picker->GetColumns(), 8);
            // The cell of column 2, row 3 (cells were added row by row).
            auto* cell = dynamic_cast<CWindowObject*>(picker->Items()[size_t(2 * picker->GetColumns() + 1)]);
            ASSERT_NE(cell, nullptr);
            RECT r{};
            GetWindowRect(cell->GetSafeHwnd(), &r);
            InjectMouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            picked = true;
        });
        steps.push_back([print, manager, &grid, &shownRows, &shownColumns] {
            EXPECT_EQ(print->GridPicker(), nullptr) << "a picked cell closes the picker";
            grid = manager->Model().Grid();
            shownRows = print->CurrentNumber(CPrintWnd::kRows).value_or(0);
            shownColumns = print->CurrentNumber(CPrintWnd::kColumns).value_or(0);
        });
        std::vector<std::function<void()>> printing;
        printing.push_back([print, &pages] {
            pages = print->PageCount();
            // The window paints what the grid and the margins now give before
            // its picture is taken.
            RedrawWindow(print->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            if (auto surface = GetWindowSurface(print->GetSafeHwnd())) {
                // The last page (two images of eight) inside half-inch
                // margins, beside the Windows tab's settings.
                EXPECT_TRUE(MatchesPictureReference(*surface, "print-window", 2));
            }
        });
        printing.push_back([&program, print, manager, &printed, &log, &expected] {
            PressButton(*print, "Print...");
            // The print dialog runs inside the click; the outcome is there
            // once the print that follows it has ended.
            auto done = std::make_shared<std::function<void()>>();
            *done = [&program, print, manager, &printed, &log, &expected, weak = std::weak_ptr<std::function<void()>>(done)] {
                auto self = weak.lock();
                if (!self || !IsWindow(print->GetSafeHwnd())) return;
                if (print->LastOutcome().log.empty()) {
                    program.Post([self] { (*self)(); });
                    return;
                }
                printed = print->LastOutcome().ok;
                log = print->LastOutcome().log;
                // The pages as the job drew them: A4 (the raw queue names no
                // medium) at the queue's 300 dpi, with the page setup's margins.
                const SMediaSize a4{21000, 29700, 0, 0, 0, 0};
                const SIZE size = JobPageSize(a4, 300, false);
                const SPageMargins margins = PrinterMargins(a4, print->ChosenMargins(), size.cx, size.cy);
                for (int page = 0; page < manager->Model().PageCount(); ++page)
                    expected.push_back(
                        RenderJobPage(manager->Model().Figures(), page, size, margins, manager->Settings()));
                RunDialogSteps(program, print->GetSafeHwnd(), {[print] { PressButton(*print, "Close"); }});
            };
            program.Post([done] { (*done)(); });
        });
        steps.push_back([print] { PressButton(*print, "Page setup"); });
        // The page setup runs inside its click: printing waits until it has
        // closed.
        steps.push_back([&program, print, &setupWindow, &chosenMargins, printing] {
            auto wait = std::make_shared<std::function<void()>>();
            *wait = [&program, print, &setupWindow, &chosenMargins, printing,
                     weak = std::weak_ptr<std::function<void()>>(wait)] {
                auto self = weak.lock();
                if (!self || !IsWindow(print->GetSafeHwnd())) return;
                if (setupWindow == nullptr || IsWindow(setupWindow)) {
                    program.Post([self] { (*self)(); });
                    return;
                }
                chosenMargins = print->ChosenMargins();
                RunDialogSteps(program, print->GetSafeHwnd(), printing);
            };
            program.Post([wait] { (*wait)(); });
        });
        // Once the settings window has come and gone, the rest in the window.
        settingsGone.Until(
            [&settingsShown, &settingsWindow, print] {
                return !IsWindow(print->GetSafeHwnd()) || ::testing::Test::HasFatalFailure() ||
                       (settingsShown != 0 && !IsWindow(settingsWindow));
            },
            [&program, print, steps = std::move(steps)]() mutable {
                if (!IsWindow(print->GetSafeHwnd()) || ::testing::Test::HasFatalFailure()) return;
                RunDialogSteps(program, print->GetSafeHwnd(), std::move(steps));
            });
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        if (view == nullptr || view->GetTile() == nullptr || view->GetTile()->GetImage() == nullptr) return true;
        DrainQueue();
        seriesSize = SeriesSizeOf(*view);
        // Session > Print > "Add series to print panel", clicked as a reader
        // does; the print window shows beside the frame, and the run ends
        // once it has closed.
        ClickSessionPrintEntry(program, kAddSeries, &addSeriesText);
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_GT(seriesSize, 6u);
    EXPECT_EQ(addSeriesText, "Add series to print panel");
    EXPECT_EQ(shown, seriesSize) << "the whole series in the print list";
    // A folder's study has no place in a study list: no label, no header.
    EXPECT_EQ(header, "");
    EXPECT_EQ(shownHeader, header);
    EXPECT_TRUE(settingsEnabled);
    EXPECT_EQ(settingsShown, 1);
    EXPECT_EQ(settingsPage, "Print");
    EXPECT_EQ(settingsRow, "Print");
    EXPECT_TRUE(picked);
    // The raw queue's A4 has no margins of its own: the dialog starts at 0.
    EXPECT_EQ(pageSetupMargins, (std::pair<double, double>{0, 0}));
    EXPECT_EQ(refusal, "The left and right margins leave no room on the paper.");
    EXPECT_EQ(chosenMargins, (std::optional<SPageMargins>{SPageMargins{500, 500, 500, 500}}));
    EXPECT_EQ(grid.rows, 3);
    EXPECT_EQ(grid.columns, 2);
    EXPECT_EQ(shownRows, 3);
    EXPECT_EQ(shownColumns, 2);
    EXPECT_EQ(printers, (std::vector<std::string>{"qvprogram"}));
    EXPECT_EQ(pages, int((seriesSize + 5) / 6));
    ASSERT_TRUE(printed) << (log.empty() ? std::string() : log.back());
    EXPECT_EQ(log.front(), "Printing to Windows printer: qvprogram");

    const std::string pdf = cups.WaitForDocument("qvprogram", std::chrono::seconds(60));
    ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    const fs::path render = cups.Root() / "render";
    fs::create_directories(render);
    std::ofstream((render / "printed.pdf").string(), std::ios::binary) << pdf;
    const std::string command =
        "pdftoppm -r 300 -png '" + (render / "printed.pdf").string() + "' '" + (render / "page").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(expected.size(), size_t(pages));
    for (int page = 0; page < pages; ++page) {
        const fs::path png = render / ("page-" + std::to_string(page + 1) + ".png");
        ASSERT_TRUE(fs::exists(png)) << png;
        // The images in series order, page by page: each page is the window's.
        EXPECT_LT(PrintedMismatch(png.string(), *expected[size_t(page)], 16), 0.06) << png;
        if (page > 0) {
            EXPECT_GT(PrintedMismatch(png.string(), *expected[size_t(page - 1)], 16), 0.02) << png;
        }
    }
    EXPECT_FALSE(fs::exists(render / ("page-" + std::to_string(pages + 1) + ".png")));
}

// After pages that printed, "Settings/Print/RemoveImgsAfterPrinting" decides
// what becomes of the print list: 0 keeps it and the window; 1 empties it and
// closes the window without a question; 2 asks "Remove images" first, and
// "No" keeps both ("Yes" is the film test's). Each case prints through the
// print dialog to the test's queue under the "Printing" progress, which ends
// as "Done".
TEST_F(PrintProgramTest, AfterPagesPrintedTheImagesLeaveTheListAsTheProfileSays) {
    if (!testcups::CPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
    testcups::CPrivateCups cups({{"qvprogram", true}});
    ASSERT_TRUE(cups.Started());
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 2).error, "");
    const std::string question = "Do you want to remove the images from the print panel?";
    struct SCase {
        int remove;
        std::vector<std::string> boxes;
        bool emptied, closed;
    };
    for (const SCase& c : {SCase{0, {}, false, false}, SCase{1, {}, true, true}, SCase{2, {question}, false, false}}) {
        SCOPED_TRACE(c.remove);
        std::error_code ignored;
        fs::remove(cups.OutputPath("qvprogram"), ignored);
        size_t listed = 0, listedAfter = 99;
        bool printed = false, stayedOpen = false, gone = false;
        std::vector<std::string> captions;
        std::vector<std::pair<std::string, int>> progress;  // the job's notification: text, percent
        HWND dialogWindow = nullptr;
        SViewerHooks hooks;
        hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
            captions.push_back(box.GetTitle());
            AnswerBox(box, kIdNo);
        };
        hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
            if (auto* dialog = dynamic_cast<CPrintDialog*>(&window)) {
                dialogWindow = dialog->GetSafeHwnd();
                RunDialogSteps(program, dialog->GetSafeHwnd(), {[dialog] { PressButton(*dialog, "Print"); }});
                return;
            }
            auto* print = dynamic_cast<CPrintWnd*>(&window);
            ASSERT_NE(print, nullptr) << window.GetTitle();
            CPrintManager* manager = program.PrintManager();
            ASSERT_NE(manager, nullptr);
            listed = manager->PrintList().size();
            program.App().Settings().SetInt("Settings/Print/RemoveImgsAfterPrinting", c.remove, false);
            RunDialogSteps(
                program, print->GetSafeHwnd(),
                {[&program, print, manager, &listedAfter, &gone] {
                     WhenPrintWindowGone(program, *manager, [manager, &listedAfter, &gone] {
                         gone = true;
                         listedAfter = manager->PrintList().size();
                     });
                     PressButton(*print, "Print...");
                 },
                 [&program, print, &dialogWindow, &printed, &stayedOpen, &progress] {
                     // The print dialog runs inside the click, the pages and
                     // the question after it.
                     AfterClosed(program, print->GetSafeHwnd(), dialogWindow,
                                 {[&program, print, &printed, &stayedOpen, &progress] {
                                     printed = print->LastOutcome().ok;
                                     // The job's progress has ended.
                                     for (CTQNotificationPanel* panel : NotificationPanelsHolding(program, ""))
                                         if (panel->GetTitle() == "Printing")
                                             progress.emplace_back(panel->GetMessage(), panel->GetProgress());
                                     stayedOpen = IsWindowVisible(print->GetSafeHwnd()) != FALSE;
                                     if (stayedOpen) PressButton(*print, "Close");
                                 }});
                 }});
        };
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            DrainQueue();
            EXPECT_TRUE(ClickSessionPrintEntry(program, kAddSeries));
            return true;
        };
        const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_EQ(listed, 2u);
        EXPECT_EQ(run.boxes, c.boxes);
        if (!c.boxes.empty()) {
            EXPECT_EQ(captions, (std::vector<std::string>{"Remove images"}));
        }
        EXPECT_TRUE(gone);
        EXPECT_EQ(listedAfter, c.emptied ? 0u : 2u);
        // A window that closed had no step left to run in it.
        EXPECT_EQ(stayedOpen, !c.closed);
        if (!c.closed) {
            EXPECT_TRUE(printed) << "the outcome, read in the window that stayed";
            EXPECT_EQ(progress, (std::vector<std::pair<std::string, int>>{{"Done", 100}}));
        }
        EXPECT_EQ(cups.WaitForDocument("qvprogram", std::chrono::seconds(60)).rfind("%PDF-", 0), 0u)
            << "the pages reached the queue";
    }
}

// The archive's study, opened from its launch file, is the current study of
// the list: the page header the print window starts with is its label, the
// "Print Header" template (patient name, id, birth date …) filled from it.
TEST_F(PrintProgramTest, ThePageHeaderStartsAsTheLabelOfTheArchivesStudy) {
    if (!testcups::CPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
    // The window asks the printing system for its printers: the test's own.
    testcups::CPrivateCups cups({{"qvprogram", true}});
    ASSERT_TRUE(cups.Started());
    const std::string launch = LaunchFile("print.qvl");
    std::string header, shown;
    bool closed = false;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* print = dynamic_cast<CPrintWnd*>(&window);
        ASSERT_NE(print, nullptr) << window.GetTitle();
        RunDialogSteps(program, print->GetSafeHwnd(), {[print, &header, &shown, &closed] {
                           header = print->WindowsTab().GetHeaderText();
                           shown = print->CurrentText(CPrintWnd::kHeaderText);
                           closed = true;
                           PressButton(*print, "Close");
                       }});
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        DrainQueue();
        // The road to the add commands through the menu is the first test's.
        Corvane::ICommand* add = program.App().Commands()->FindByName("AddImageToPrintPanel");
        EXPECT_NE(add, nullptr);
        if (add != nullptr) {
            EXPECT_EQ(add->Run(nullptr), 0);
        }
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(closed);
    EXPECT_NE(header.find("QV-SAMPLE-0001"), std::string::npos) << header;
    EXPECT_NE(header.find("Sample"), std::string::npos) << header;
    EXPECT_EQ(shown, header) << "the header field shows it";
}


// A changed grid marks the layout in force; "Save layout" keeps it under a
// new name; "Layouts..." edits and deletes it in the layout manager, whose
// OK saves, and the print window's list follows (its entries pointed to the
// layouts the manager replaced).
TEST_F(PrintProgramTest, ALayoutSavedUnderANewNameIsEditedAndDeletedInTheManager) {
    if (!testcups::CPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
    testcups::CPrivateCups cups({{"qvprogram", true}});
    ASSERT_TRUE(cups.Started());
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 2).error, "");

    HWND creatorWindow = nullptr, managerWindow = nullptr, editorWindow = nullptr;
    std::vector<std::string> marked, saved, afterManager, managerRows, editedRows, deletedRows;
    std::string storedAfterSave, storedAfterManager, editTitle;
    std::vector<SLayoutModalityEntry> editEntries;
    bool closed = false;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        if (auto* creator = dynamic_cast<CPLCreatorWnd*>(&window)) {
            if (creatorWindow == nullptr) {
                creatorWindow = creator->GetSafeHwnd();
                RunDialogSteps(program, creator->GetSafeHwnd(), {[creator] {
                                   creator->ShowText(CPLCreatorWnd::kName, "Two columns");
                                   PressButton(*creator, "Ok");
                               }});
            } else {
                editorWindow = creator->GetSafeHwnd();
                editTitle = creator->GetTitle();
                editEntries = creator->Lists().Entries();
                RunDialogSteps(program, creator->GetSafeHwnd(), {[creator] {
                                   creator->ShowText(CPLCreatorWnd::kName, "  Wide ");
                                   PressButton(*creator, "Ok");
                               }});
            }
            return;
        }
        if (auto* manager = dynamic_cast<CPrintLayoutManagerWnd*>(&window)) {
            managerWindow = manager->GetSafeHwnd();
            managerRows = manager->ListRows(CPrintLayoutManagerWnd::kList);
            RunDialogSteps(program, manager->GetSafeHwnd(),
                           {[manager] { manager->ChooseListRow(CPrintLayoutManagerWnd::kList, 1); },
                            [manager] { PressButton(*manager, "Edit"); },
                            [&program, manager, &editorWindow, &editedRows, &deletedRows] {
                                AfterClosed(program, manager->GetSafeHwnd(), editorWindow,
                                            {[manager, &editedRows] {
                                                 editedRows = manager->ListRows(CPrintLayoutManagerWnd::kList);
                                                 PressButton(*manager, "Delete");
                                             },
                                             [manager, &deletedRows] {
                                                 deletedRows = manager->ListRows(CPrintLayoutManagerWnd::kList);
                                                 PressButton(*manager, "OK");
                                             }});
                            }});
            return;
        }
        auto* print = dynamic_cast<CPrintWnd*>(&window);
        ASSERT_NE(print, nullptr) << window.GetTitle();
        std::vector<std::function<void()>> steps;
        steps.push_back([print] { print->ShowNumber(CPrintWnd::kColumns, 2); });
        steps.push_back([print, &marked] {
            marked = EntryTexts(*print);
            PressButton(*print, "Save layout");
        });
        steps.push_back([&program, print, &creatorWindow, &saved, &storedAfterSave, &managerWindow, &afterManager,
                         &storedAfterManager, &closed] {
            AfterClosed(
                program, print->GetSafeHwnd(), creatorWindow,
                {[&program, print, &saved, &storedAfterSave] {
                     saved = EntryTexts(*print);
                     program.App().Settings().GetXML("Settings/Print/PrintLayouts", storedAfterSave, false);
                     PressButton(*print, "Layouts...");
                 },
                 [&program, print, &managerWindow, &afterManager, &storedAfterManager, &closed] {
                     AfterClosed(program, print->GetSafeHwnd(), managerWindow,
                                 {[&program, print, &afterManager, &storedAfterManager, &closed] {
                                     afterManager = EntryTexts(*print);
                                     program.App().Settings().GetXML("Settings/Print/PrintLayouts", storedAfterManager,
                                                                     false);
                                     // The window goes on with the list refilled.
                                     print->ShowNumber(CPrintWnd::kColumns, 3);
                                     closed = true;
                                     PressButton(*print, "Close");
                                 }});
                 }});
        });
        RunDialogSteps(program, print->GetSafeHwnd(), std::move(steps));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        DrainQueue();
        Corvane::ICommand* add = program.App().Commands()->FindByName("AddImageToPrintPanel");
        EXPECT_NE(add, nullptr);
        if (add != nullptr) {
            EXPECT_EQ(add->Run(nullptr), 0);
        }
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(marked, (std::vector<std::string>{"Default", "Default *"}));
    EXPECT_EQ(saved, (std::vector<std::string>{"Default", "Two columns"}));
    EXPECT_NE(storedAfterSave.find("<Name>Two columns</Name>"), std::string::npos) << storedAfterSave;
    EXPECT_NE(storedAfterSave.find("<Cols>2</Cols>"), std::string::npos) << storedAfterSave;
    ASSERT_EQ(managerRows.size(), 2u);
    EXPECT_EQ(managerRows[1].rfind("Two columns", 0), 0u) << managerRows[1];
    EXPECT_EQ(editTitle, "Edit print layout");
    // Saved for every modality: the manager's copies read the stored text,
    // where "Default" in a modality list reads as none, so the editor shows
    // "All Modality" alone.
    EXPECT_EQ(editEntries, (std::vector<SLayoutModalityEntry>{{0, false}}));
    ASSERT_EQ(editedRows.size(), 2u);
    EXPECT_EQ(editedRows[1].rfind("Wide", 0), 0u) << editedRows[1];
    EXPECT_EQ(deletedRows.size(), 1u);
    EXPECT_EQ(afterManager, (std::vector<std::string>{"Default"}));
    EXPECT_EQ(storedAfterManager.find("Two columns"), std::string::npos) << storedAfterManager;
    EXPECT_EQ(storedAfterManager.find("Wide"), std::string::npos) << storedAfterManager;
    EXPECT_TRUE(closed);
}

// The page's cells take a tile's mouse: a right drag across windows the
// figure a cell shows, a left drag pans it, and what is set there is what
// prints (the figure is the print list's own). A short right click opens
// the tile's tools, whose "Set fit to window" fits it again.
TEST_F(PrintProgramTest, DragsInAPageCellWindowAndPanTheFigureItShows) {
    if (!testcups::CPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
    testcups::CPrivateCups cups({{"qvprogram", true}});
    ASSERT_TRUE(cups.Started());
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 2).error, "");

    PreviewMouseTracking::SCellFigure before, windowed, panned;
    int selected = -2;
    bool done = false, pannedExplicit = false, fitted = false;
    std::vector<std::string> tools;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* print = dynamic_cast<CPrintWnd*>(&window);
        ASSERT_NE(print, nullptr) << window.GetTitle();
        CPrintManager* manager = program.PrintManager();
        ASSERT_NE(manager, nullptr);
        const auto centre = [print] {
            const std::vector<RECT> cells = print->PreviewCells();
            EXPECT_FALSE(cells.empty());
            const RECT cell = cells.empty() ? RECT{} : cells.front();
            return ScreenPointOf(print->GetSafeHwnd(), {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
        };
        RunDialogSteps(
            program, print->GetSafeHwnd(),
            {[manager, &before, centre] {
                 ASSERT_NE(manager->Model().Figure(0), nullptr);
                 before = PreviewMouseTracking::CellFigureOf(*manager->Model().Figure(0));
                 const POINT at = centre();
                 InjectDrag(VK_RBUTTON, at, {at.x + 60, at.y}, 6);
             },
             [manager, &windowed, centre] {
                 windowed = PreviewMouseTracking::CellFigureOf(*manager->Model().Figure(0));
                 const POINT at = centre();
                 InjectDrag(VK_LBUTTON, at, {at.x + 30, at.y + 20}, 6);
             },
             [manager, &panned, &selected, &pannedExplicit, centre] {
                 panned = PreviewMouseTracking::CellFigureOf(*manager->Model().Figure(0));
                 selected = manager->Model().SelectedTile();
                 pannedExplicit = (manager->Model().Figure(0)->zoomMode & 1) != 0;
                 // A short right click, on the driven clock, opens the tile's tools.
                 SetDrivenClock(true);
                 InjectMouseMove(centre());
                 InjectMouseButton(VK_RBUTTON, true);
                 InjectMouseButton(VK_RBUTTON, false);
             },
             [print, &tools] {
                 SetDrivenClock(false);
                 CTQChoiceMenu* menu = print->PreviewPanel() != nullptr ? print->PreviewPanel()->OpenMenu() : nullptr;
                 ASSERT_NE(menu, nullptr) << "the tile's tools are open";
                 tools = menu->Texts();
                 const RECT fit = menu->EntryRect(CPrintPreviewPanel::kFitTo);
                 InjectMouseMove(POINT{(fit.left + fit.right) / 2, (fit.top + fit.bottom) / 2});
                 InjectMouseButton(VK_LBUTTON, true);
                 InjectMouseButton(VK_LBUTTON, false);
             },
             [print, manager, &fitted, &done] {
                 fitted = (manager->Model().Figure(0)->zoomMode & 1) == 0;
                 done = true;
                 PressButton(*print, "Close");
             }});
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        DrainQueue();
        // The menu's road to the add commands is the first test's; here the
        // command runs from the registry.
        Corvane::ICommand* add = program.App().Commands()->FindByName("AddImageToPrintPanel");
        EXPECT_NE(add, nullptr);
        if (add != nullptr) {
            EXPECT_EQ(add->Run(nullptr), 0);
        }
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(done);
    EXPECT_NE(windowed.width, before.width) << "the right drag across changes the window";
    EXPECT_EQ(windowed.offset.x, before.offset.x);
    EXPECT_EQ(panned.width, windowed.width);
    EXPECT_NE(panned.offset.x, windowed.offset.x) << "the left drag pans";
    EXPECT_NE(panned.offset.y, windowed.offset.y);
    EXPECT_EQ(selected, 0) << "the pressed cell is selected";
    EXPECT_TRUE(pannedExplicit) << "a pan turns the fitted figure into an explicit zoom";
    EXPECT_EQ(tools, (std::vector<std::string>{"Reset window/level", "Set fit to window", "Move backward",
                                               "Move forward", "Delete selected image", "Delete all images"}));
    EXPECT_TRUE(fitted) << "\"Set fit to window\" fits the figure to its cell again";
}

// "ShowPrintLayoutManagerWnd" opens the layout manager over the frame (the
// built-in profile has it in no menu: the command runs from the registry).
// A delete followed by a close without OK changes neither the layouts in
// memory nor the stored ones; Reset with OK stores the built-in default.
TEST_F(PrintProgramTest, TheLayoutManagerKeepsNothingWithoutOk) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 1).error, "");
    // A stored layout beside the default, as an earlier run leaves it.
    const std::string stored =
        "<PrintLayouts><Windows><Name>Default</Name><Default></Default><Rows>2</Rows></Windows>"
        "<Windows><Name>Chest</Name><Modality>CT</Modality><Cols>2</Cols></Windows></PrintLayouts>";
    int runs = 0;
    std::vector<std::string> rows, afterDelete;
    bool resetEnabled = false, editEnabledOnDefault = true;
    std::string afterClose, afterReset;
    size_t layoutsAfterClose = 0;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* manager = dynamic_cast<CPrintLayoutManagerWnd*>(&window);
        ASSERT_NE(manager, nullptr) << window.GetTitle();
        ++runs;
        if (runs == 1) {
            rows = manager->ListRows(CPrintLayoutManagerWnd::kList);
            RunDialogSteps(program, manager->GetSafeHwnd(),
                           {[manager] { manager->ChooseListRow(CPrintLayoutManagerWnd::kList, 1); },
                            [manager] { PressButton(*manager, "Delete"); },
                            [manager, &afterDelete] {
                                afterDelete = manager->ListRows(CPrintLayoutManagerWnd::kList);
                                // The window's own close, not OK.
                                manager->RequestClose();
                            }});
            return;
        }
        RunDialogSteps(program, manager->GetSafeHwnd(),
                       {[manager] { manager->ChooseListRow(CPrintLayoutManagerWnd::kList, 0); },
                        [manager, &resetEnabled, &editEnabledOnDefault] {
                            resetEnabled = manager->IsControlEnabled(CPrintLayoutManagerWnd::kReset);
                            editEnabledOnDefault = manager->IsControlEnabled(CPrintLayoutManagerWnd::kEdit);
                            PressButton(*manager, "Reset");
                        },
                        [manager] { PressButton(*manager, "OK"); }});
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        DrainQueue();
        program.App().Settings().SetXML("Settings/Print/PrintLayouts", stored, false);
        CPrintManager* print = program.PrintManager();
        EXPECT_NE(print, nullptr);
        if (print == nullptr) return true;
        print->Reload();
        Corvane::ICommand* show = program.App().Commands()->FindByName("ShowPrintLayoutManagerWnd");
        EXPECT_NE(show, nullptr);
        if (show == nullptr) return true;
        EXPECT_EQ(show->Run(nullptr), 0) << "not held";
        layoutsAfterClose = print->Layouts().Layouts().size();
        program.App().Settings().GetXML("Settings/Print/PrintLayouts", afterClose, false);
        EXPECT_EQ(show->Run(nullptr), 0);
        program.App().Settings().GetXML("Settings/Print/PrintLayouts", afterReset, false);
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].rfind("Chest", 0), 0u) << rows[1];
    EXPECT_EQ(afterDelete.size(), 1u);
    EXPECT_EQ(layoutsAfterClose, 1u) << "the deleted layout is still there";
    EXPECT_EQ(afterClose, stored) << "nothing was saved";
    EXPECT_TRUE(resetEnabled);
    EXPECT_FALSE(editEnabledOnDefault);
    EXPECT_NE(afterReset.find("<Name>Chest</Name>"), std::string::npos) << afterReset;
    EXPECT_EQ(afterReset.find("<Rows>2</Rows>"), std::string::npos) << "the default is the built-in one: " << afterReset;
}

}  // namespace print_program

namespace print_program {

// The print window shows beside the frame: Session > Print > "Add series"
// opens it and the reader goes on in the frame's menu while it shows; "Add
// image" adds the active image to the open window's list, which shows the
// page it fell on. The reader drags the window aside, drags its bottom
// right corner out (the preview takes the growth, the settings column and
// the buttons follow the edges) and closes it; Session > Print > "Print"
// shows the same window again where it was left, at the size it was left
// ("Settings/Print/WindowWidth" and "WindowHeight", in layout units), with
// the list and the header as they were.
TEST_F(PrintProgramTest, ThePrintWindowStaysBesideTheFrameWhileTheReaderAddsImagesAndReturnsWhereItWasLeft) {
    if (!testcups::CPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
    testcups::CPrivateCups cups({{"qvprogram", true}});
    ASSERT_TRUE(cups.Started());
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 8).error, "");

    size_t seriesSize = 0, afterSeries = 0, afterImage = 0, afterReopen = 0;
    bool shownAfterClick = false, frameEnabled = false, sameWindow = false, closed = false;
    std::string pageAfterSeries, pageAfterImage, headerAfterReopen;
    RECT moved{}, grown{}, reopened{};
    POINT dragBy{80, 48}, growBy{120, 40}, boxGrowth{}, printMoved{}, layoutsMoved{};
    bool panelFollows = false;
    double storedWidth = 0, storedHeight = 0;
    int unitPixels = 0;
    SViewerHooks hooks;
    hooks.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the load's hook works the window
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        if (view == nullptr || view->GetTile() == nullptr || view->GetTile()->GetImage() == nullptr) return true;
        DrainQueue();
        seriesSize = SeriesSizeOf(*view);
        CPrintManager* manager = program.PrintManager();
        EXPECT_NE(manager, nullptr);
        if (manager == nullptr || !ClickSessionPrintEntry(program, kAddSeries)) return true;
        CPrintWnd* print = manager->Window();
        shownAfterClick = print != nullptr && IsWindowVisible(print->GetSafeHwnd());
        EXPECT_TRUE(shownAfterClick) << "the click returned with the window showing";
        if (!shownAfterClick) return true;
        frameEnabled = IsWindowEnabled(program.Frames().MasterFrameWindow()) != FALSE;
        afterSeries = manager->PrintList().size();
        pageAfterSeries = print->CurrentText(CPrintWnd::kPageText);
        print->ShowText(CPrintWnd::kHeaderText, "Reading of today");  // typed, the field not left

        // The frame's menu while the window shows.
        if (!ClickSessionPrintEntry(program, kAddImage)) return true;
        afterImage = manager->PrintList().size();
        pageAfterImage = print->CurrentText(CPrintWnd::kPageText);

        // The window dragged aside by its caption, then closed.
        CHeadlessHand hand(program);
        RECT r{};
        GetWindowRect(print->GetSafeHwnd(), &r);
        const int unit = print->GetMetrics()->Scale(1.0f);
        const POINT grip{r.left + 3 * unit, r.top + unit / 3};
        hand.Move(grip);
        hand.Button(VK_LBUTTON, true);
        hand.Move(POINT{grip.x + dragBy.x / 2, grip.y + dragBy.y / 2});
        hand.Move(POINT{grip.x + dragBy.x, grip.y + dragBy.y});
        hand.Button(VK_LBUTTON, false);
        GetWindowRect(print->GetSafeHwnd(), &moved);
        EXPECT_EQ(moved.left - r.left, dragBy.x) << "the caption drag moves the window";
        EXPECT_EQ(moved.top - r.top, dragBy.y);

        // The bottom right corner dragged out: the preview takes the growth,
        // the settings column and the buttons follow the edges.
        const RECT boxBefore = print->PreviewBox();
        POINT printBefore{}, layoutsBefore{}, printAfter{}, layoutsAfter{};
        EXPECT_TRUE(DialogControlAt(*print, EUIControlKind::Button, "Print...", printBefore));
        EXPECT_TRUE(DialogControlAt(*print, EUIControlKind::Button, "Layouts...", layoutsBefore));
        const POINT corner{moved.right - 2, moved.bottom - 2};
        hand.Move(corner);
        hand.Button(VK_LBUTTON, true);
        hand.Move(POINT{corner.x + growBy.x / 2, corner.y + growBy.y / 2});
        hand.Move(POINT{corner.x + growBy.x, corner.y + growBy.y});
        hand.Button(VK_LBUTTON, false);
        GetWindowRect(print->GetSafeHwnd(), &grown);
        const RECT boxAfter = print->PreviewBox();
        EXPECT_TRUE(DialogControlAt(*print, EUIControlKind::Button, "Print...", printAfter));
        EXPECT_TRUE(DialogControlAt(*print, EUIControlKind::Button, "Layouts...", layoutsAfter));
        boxGrowth = {(boxAfter.right - boxAfter.left) - (boxBefore.right - boxBefore.left),
                     (boxAfter.bottom - boxAfter.top) - (boxBefore.bottom - boxBefore.top)};
        printMoved = {printAfter.x - printBefore.x, printAfter.y - printBefore.y};
        layoutsMoved = {layoutsAfter.x - layoutsBefore.x, layoutsAfter.y - layoutsBefore.y};
        if (print->PreviewPanel() != nullptr) {
            RECT panel{};
            GetWindowRect(print->PreviewPanel()->GetSafeHwnd(), &panel);
            POINT topLeft{boxAfter.left, boxAfter.top};
            ClientToScreen(print->GetSafeHwnd(), &topLeft);
            panelFollows = panel.left == topLeft.x && panel.top == topLeft.y &&
                           panel.right - panel.left == boxAfter.right - boxAfter.left &&
                           panel.bottom - panel.top == boxAfter.bottom - boxAfter.top;
        }
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            SaveWindowPng(print->GetSafeHwnd(), std::string(pictures) + "/print-window-grown.png");
        POINT close{};
        EXPECT_TRUE(DialogControlAt(*print, EUIControlKind::Button, "Close", close));
        toolbars_walk::Click(hand, close, VK_LBUTTON);
        closed = PumpUntil(program, [manager] { return manager->Window() == nullptr; });
        if (!closed) return true;

        // Session > Print > "Print": the same window, where it was left.
        if (!ClickSessionPrintEntry(program, kPrintEntry)) return true;
        sameWindow = manager->Window() == print;
        if (manager->Window() == nullptr) return true;
        GetWindowRect(manager->Window()->GetSafeHwnd(), &reopened);
        program.App().Settings().GetFloat(CPrintWnd::kWidthKey, storedWidth, false);
        program.App().Settings().GetFloat(CPrintWnd::kHeightKey, storedHeight, false);
        unitPixels = manager->Window()->GetMetrics()->Scale(1.0f);
        afterReopen = manager->PrintList().size();
        headerAfterReopen = manager->Window()->WindowsTab().GetHeaderText();
        manager->Window()->EndModalLoop(2);
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_GT(seriesSize, 6u);
    ASSERT_TRUE(shownAfterClick);
    EXPECT_TRUE(frameEnabled) << "the frame stays usable";
    EXPECT_EQ(afterSeries, seriesSize);
    // One page of the default layout holds one image: the last page shows.
    EXPECT_EQ(pageAfterSeries, std::to_string(seriesSize) + " / " + std::to_string(seriesSize));
    EXPECT_EQ(afterImage, seriesSize + 1) << "added from the frame while the window shows";
    EXPECT_EQ(pageAfterImage, std::to_string(seriesSize + 1) + " / " + std::to_string(seriesSize + 1));
    EXPECT_TRUE(closed) << "Close ends the window";
    EXPECT_TRUE(sameWindow);
    EXPECT_EQ(reopened.left, moved.left);
    EXPECT_EQ(reopened.top, moved.top);
    EXPECT_EQ(grown.right - moved.right, growBy.x) << "the corner drag sizes the window";
    EXPECT_EQ(grown.bottom - moved.bottom, growBy.y);
    // Within a pixel: the growth is taken in layout units.
    EXPECT_NEAR(boxGrowth.x, growBy.x, 1) << "the preview takes the growth";
    EXPECT_NEAR(boxGrowth.y, growBy.y, 1);
    EXPECT_TRUE(panelFollows) << "the page's panel lies over the grown box";
    EXPECT_NEAR(printMoved.x, growBy.x, 1) << "the buttons follow the bottom right corner";
    EXPECT_NEAR(printMoved.y, growBy.y, 1);
    EXPECT_NEAR(layoutsMoved.x, growBy.x, 1) << "the settings column follows the right edge";
    EXPECT_EQ(layoutsMoved.y, 0);
    // The size is kept in layout units and the next showing takes it.
    ASSERT_GT(unitPixels, 0);
    EXPECT_NEAR(storedWidth * unitPixels, grown.right - grown.left, 0.5);
    EXPECT_NEAR(storedHeight * unitPixels, grown.bottom - grown.top, 0.5);
    EXPECT_NEAR(reopened.right - reopened.left, grown.right - grown.left, 1);
    EXPECT_NEAR(reopened.bottom - reopened.top, grown.bottom - grown.top, 1);
    EXPECT_EQ(afterReopen, seriesSize + 1);
    EXPECT_EQ(headerAfterReopen, "Reading of today");
}

}  // namespace print_program

namespace print_program {

// A point of the frame's first view that the print window does not cover.
std::optional<POINT> FramePointBesideWindow(CProgram& program, HWND window) {
    CTileView* view = FirstView(program);
    if (view == nullptr) return std::nullopt;
    RECT v{}, w{};
    GetWindowRect(view->GetSafeHwnd(), &v);
    GetWindowRect(window, &w);
    for (POINT at : {POINT{v.left + 12, v.top + 12}, POINT{v.right - 12, v.top + 12}, POINT{v.left + 12, v.bottom - 12},
                     POINT{v.right - 12, v.bottom - 12}})
        if (!(at.x >= w.left && at.x < w.right && at.y >= w.top && at.y < w.bottom)) return at;
    return std::nullopt;
}

// The caption's pin keeps the print window beside the frame: pinned (the
// built-in profile's "Frame/Panels/PrintPanelOnTop" 1) it stays above the
// frame and open when the reader clicks into the frame; its own page setup
// taking the activation never closes it. The reader unpins it with the
// caption's pin, which the profile keeps: a click into the frame then closes
// the window, and Session > Print > "Print" shows it again unpinned.
TEST_F(PrintProgramTest, UnpinnedThePrintWindowClosesWhenTheReaderClicksIntoTheFrame) {
    if (!testcups::CPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
    testcups::CPrivateCups cups({{"qvprogram", true}});
    ASSERT_TRUE(cups.Started());
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 4).error, "");

    bool pinnedAtFirst = false, topmost = false, openAfterPinnedClick = false, openAfterSetup = false;
    bool setupShown = false, unpinned = true, closed = false, reopenedPinned = true, reopened = false;
    int32_t stored = -1;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        if (auto* setup = dynamic_cast<CPageSetupDialog*>(&window)) {
            setupShown = true;
            RunDialogSteps(program, setup->GetSafeHwnd(), {[setup] { PressButton(*setup, "OK"); }});
        }
        // The print window itself is worked by the load's hook.
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        if (view == nullptr || view->GetTile() == nullptr || view->GetTile()->GetImage() == nullptr) return true;
        DrainQueue();
        CPrintManager* manager = program.PrintManager();
        if (manager == nullptr || !ClickSessionPrintEntry(program, kAddSeries)) return true;
        CPrintWnd* print = manager->Window();
        if (print == nullptr) return true;
        const HWND hwnd = print->GetSafeHwnd();
        pinnedAtFirst = print->IsPinned();
        topmost = (GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        CHeadlessHand hand(program);
        const auto clickFrame = [&]() {
            const std::optional<POINT> at = FramePointBesideWindow(program, hwnd);
            EXPECT_TRUE(at.has_value()) << "the print window covers the whole view";
            if (!at) return false;
            toolbars_walk::Click(hand, *at, VK_LBUTTON);
            DrainQueue();
            return true;
        };
        if (!clickFrame()) return true;
        openAfterPinnedClick = manager->Window() == print && IsWindowVisible(hwnd);

        // Unpinned by the caption's pin; its own page setup leaves it open.
        ITQToolbarItem* pin = print->GetPinButton();
        EXPECT_NE(pin, nullptr) << "the caption has a pin";
        if (pin == nullptr) return true;
        toolbars_walk::Click(hand, toolbars_walk::Centre(dynamic_cast<CWindowObject*>(pin)->GetSafeHwnd()), VK_LBUTTON);
        unpinned = !print->IsPinned();
        program.App().Settings().GetInt(CPrintWnd::kPinnedKey, stored, false);
        PressButton(*print, "Page setup");
        DrainQueue();
        openAfterSetup = manager->Window() == print && IsWindowVisible(hwnd);

        // A click into the frame closes it.
        if (!clickFrame()) return true;
        closed = PumpUntil(program, [manager] { return manager->Window() == nullptr; });
        if (!closed) return true;
        if (!ClickSessionPrintEntry(program, kPrintEntry) || manager->Window() == nullptr) return true;
        reopened = IsWindowVisible(manager->Window()->GetSafeHwnd()) != FALSE;
        reopenedPinned = manager->Window()->IsPinned();
        manager->Window()->EndModalLoop(2);
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(pinnedAtFirst) << "the built-in profile pins the print window";
    EXPECT_TRUE(topmost) << "pinned, it stays above the frames";
    EXPECT_TRUE(openAfterPinnedClick) << "pinned, a click into the frame leaves it open";
    EXPECT_TRUE(unpinned);
    EXPECT_EQ(stored, 0) << "the profile keeps the pin as the reader left it";
    EXPECT_TRUE(setupShown);
    EXPECT_TRUE(openAfterSetup) << "its own dialog taking the activation does not close it";
    EXPECT_TRUE(closed) << "unpinned, a click into the frame closes it";
    EXPECT_TRUE(reopened);
    EXPECT_FALSE(reopenedPinned) << "shown again as the profile keeps the pin";
}

}  // namespace print_program

namespace print_program {

// The reader quits with the print window still showing: the viewer ends
// cleanly (under the sanitizers: nothing of the window is used after it
// went with its frame) and with its usual exit code.
TEST_F(PrintProgramTest, TheViewerEndsWhileThePrintWindowShows) {
    if (!testcups::CPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
    testcups::CPrivateCups cups({{"qvprogram", true}});
    ASSERT_TRUE(cups.Started());
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 4).error, "");
    bool shown = false;
    SViewerHooks hooks;
    hooks.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // nobody closes it
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        DrainQueue();
        if (!ClickSessionPrintEntry(program, kAddSeries)) return true;
        shown = program.PrintManager() != nullptr && program.PrintManager()->Window() != nullptr;
        // The quit the frame's close gives, with the window open.
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
        return false;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.code, 0);
}

}  // namespace print_program
