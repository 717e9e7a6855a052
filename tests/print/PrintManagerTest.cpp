#include <gtest/gtest.h>

#include <memory>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/MessageQueue.h"
#include "print/PrintManager.h"
#include "print/PrintWindow.h"
#include "settings/PropertyManager.h"
#include "tests/viewport/TileTestSupport.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// Figures of two images in the print list; a closing study's images take
// their figures out, and the page stays within what is left.
TEST(PrintManager, TheListLetsGoOfTheImagesThatGo) {
    TestImage kept = MakeImage(SImageShape(16, 16));
    TestImage going = MakeImage(SImageShape(16, 16));
    CPropertyManager settings;
    settings.SetInt("Settings/Print/ShowPrintPanel", 0, false);
    CPrintManager::SHost host;
    host.settings = &settings;
    CPrintManager manager(host);
    std::vector<std::unique_ptr<CFigureData>> figures;
    for (int i = 0; i < 5; ++i) figures.push_back(std::make_unique<CFigureData>(i % 2 ? going.get() : kept.get()));
    manager.Model().SetPageLayout(0, 1, 2);
    manager.InsertFigures(std::move(figures));
    ASSERT_EQ(manager.PrintList().size(), 5u);
    // The page of the last image added shows; no window without the switch.
    EXPECT_EQ(manager.Model().Page(), 2);
    EXPECT_EQ(manager.Window(), nullptr);
    manager.RemoveFiguresIf([&going](CDcvImage* image) { return image == going.get(); });
    ASSERT_EQ(manager.PrintList().size(), 3u);
    for (const auto& figure : manager.PrintList()) EXPECT_EQ(figure->GetImage(), kept.get());
    EXPECT_EQ(manager.Model().Page(), 1);
    manager.ClearPrintList();
    EXPECT_TRUE(manager.PrintList().empty());
    EXPECT_EQ(manager.Model().Page(), 0);
    // Nothing added: nothing happens.
    manager.InsertFigures({});
    EXPECT_TRUE(manager.PrintList().empty());
}

// Runs the queue until the condition holds.
void PumpUntil(const std::function<bool()>& done) {
    MSG m;
    while (!done() && GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// The print window shows beside the frame: showing returns with the window
// open, images added meanwhile reach it at once (its page count and the page
// of the last one), a second show brings the same window forward, and once
// closed it is the same window, with its settings, that shows again.
TEST(PrintManager, ThePrintWindowShowsBesideTheFrameAndTakesImagesAddedWhileItShows) {
    TestImage image = MakeImage(SImageShape(16, 16));
    CPropertyManager settings;
    CToolbarMetrics metrics(nullptr, 32.0f, 4.0f, 0.75f, 0.48f);
    CPrintManager::SHost host;
    host.settings = &settings;
    host.metrics = [&metrics](HWND) { return &metrics; };
    host.runDialog = [](CQVDialog& dialog, HWND) { return dialog.DoModal(); };
    CPrintManager manager(host);
    const auto add = [&](int count) {
        std::vector<std::unique_ptr<CFigureData>> figures;
        for (int i = 0; i < count; ++i) figures.push_back(std::make_unique<CFigureData>(image.get()));
        manager.InsertFigures(std::move(figures));
    };
    add(1);
    CPrintWnd* window = manager.Window();
    ASSERT_NE(window, nullptr) << "adding shows the window and returns";
    ASSERT_TRUE(IsWindowVisible(window->GetSafeHwnd()));
    EXPECT_EQ(window->CurrentText(CPrintWnd::kPageText), "1 / 1");
    add(4);
    EXPECT_EQ(manager.Window(), window) << "the open window takes them";
    // The default layout, applied as the window first showed: one a page.
    EXPECT_EQ(window->CurrentText(CPrintWnd::kPageText), "5 / 5");
    EXPECT_TRUE(window->IsControlEnabled(CPrintWnd::kPrevious));
    manager.ShowPrintWindow();
    EXPECT_EQ(manager.Window(), window);
    // Typed into the header field, and the window closed.
    window->ShowText(CPrintWnd::kHeaderText, "Kept between showings");
    window->EndModalLoop(2);
    PumpUntil([&] { return manager.Window() == nullptr; });
    EXPECT_EQ(window->GetSafeHwnd(), nullptr);
    // A study that closes while no window shows.
    manager.RemoveFiguresIf([](CDcvImage*) { return false; });
    manager.ShowPrintWindow();
    EXPECT_EQ(manager.Window(), window) << "the same window again";
    EXPECT_EQ(window->WindowsTab().GetHeaderText(), "Kept between showings");
    // The document closes while it shows: the window shows the empty list.
    manager.ClearPrintList();
    EXPECT_EQ(window->CurrentText(CPrintWnd::kPageText), "0 / 0");
    EXPECT_FALSE(window->IsControlEnabled(CPrintWnd::kDeleteAll));
}

// A study that finishes loading while the print window is open: a header
// the user left alone takes the label of the study active now, an edited one
// stays; with no window open nothing happens.
TEST(PrintManager, AFinishedLoadGivesAnOpenWindowTheActiveStudysLabelUnlessTheHeaderWasEdited) {
    CPropertyManager settings;
    CToolbarMetrics metrics(nullptr, 32.0f, 4.0f, 0.75f, 0.48f);
    std::string label = "QV^Sample QV-SAMPLE-0001";
    CPrintManager::SHost host;
    host.settings = &settings;
    host.metrics = [&metrics](HWND) { return &metrics; };
    host.studyLabel = [&label] { return label; };
    host.runDialog = [](CQVDialog& dialog, HWND) { return dialog.DoModal(); };
    CPrintManager made(host);
    // Without a window a finished load changes nothing.
    made.RefreshPrintWindow();
    EXPECT_EQ(made.Settings().headerText, "");
    made.ShowPrintWindow();
    CPrintWnd* window = made.Window();
    ASSERT_NE(window, nullptr);
    std::vector<std::string> headers;
    headers.push_back(window->WindowsTab().GetHeaderText());
    label = "OTHER^Patient OTHER-0002";
    made.RefreshPrintWindow();
    headers.push_back(window->WindowsTab().GetHeaderText());
    // The pages are drawn with the header the window shows.
    EXPECT_EQ(made.Settings().headerText, "OTHER^Patient OTHER-0002");
    window->WindowsTab().EditHeaderText("Reading of today");
    window->WindowsTab().CheckTextEdited();
    label = "THIRD^Patient";
    made.RefreshPrintWindow();
    headers.push_back(window->WindowsTab().GetHeaderText());
    EXPECT_EQ(headers, (std::vector<std::string>{"QV^Sample QV-SAMPLE-0001", "OTHER^Patient OTHER-0002",
                                                 "Reading of today"}));
}

// "Show settings" of the print window: greyed with its reason in the tip
// while the program gives no settings window, enabled without a tip once it
// does.
TEST(PrintManager, ShowSettingsIsGreyedWithItsReasonUntilTheProgramGivesTheSettingsWindow) {
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "with the settings window" : "without");
        CPropertyManager settings;
        CToolbarMetrics metrics(nullptr, 32.0f, 4.0f, 0.75f, 0.48f);
        CPrintManager::SHost host;
        host.settings = &settings;
        host.metrics = [&metrics](HWND) { return &metrics; };
        host.runDialog = [](CQVDialog& dialog, HWND) { return dialog.DoModal(); };
        if (given) host.openSettings = [](HWND, const std::string&) {};
        CPrintManager made(host);
        made.ShowPrintWindow();
        CPrintWnd* window = made.Window();
        ASSERT_NE(window, nullptr);
        bool found = false;
        std::string tip = "unread";
        for (const auto& control : window->Controls())
            if (control->kind == EUIControlKind::Button && control->text == "Show settings") {
                found = true;
                tip = control->tip;
            }
        ASSERT_TRUE(found);
        EXPECT_EQ(window->IsControlEnabled(CPrintWnd::kShowSettings), given);
        EXPECT_EQ(tip, given ? std::string() : std::string(CPrintWnd::kNoSettingsWindowTip));
    }
}

}  // namespace
