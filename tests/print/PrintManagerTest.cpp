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
    CPrintManager* manager = nullptr;
    std::vector<std::string> headers;
    std::vector<std::string> drawn;
    host.runDialog = [&](CQVDialog&, HWND) {
        CPrintWnd* window = manager->Window();
        EXPECT_NE(window, nullptr);
        if (window == nullptr) return 2;
        headers.push_back(window->WindowsTab().GetHeaderText());
        label = "OTHER^Patient OTHER-0002";
        manager->RefreshPrintWindow();
        headers.push_back(window->WindowsTab().GetHeaderText());
        drawn.push_back(manager->Settings().headerText);
        window->WindowsTab().EditHeaderText("Reading of today");
        window->WindowsTab().CheckTextEdited();
        label = "THIRD^Patient";
        manager->RefreshPrintWindow();
        headers.push_back(window->WindowsTab().GetHeaderText());
        return 2;
    };
    CPrintManager made(host);
    manager = &made;
    // Without a window a finished load changes nothing.
    made.RefreshPrintWindow();
    EXPECT_EQ(made.Settings().headerText, "");
    made.ShowPrintWindow();
    EXPECT_EQ(headers, (std::vector<std::string>{"QV^Sample QV-SAMPLE-0001", "OTHER^Patient OTHER-0002",
                                                 "Reading of today"}));
    // The pages are drawn with the header the window shows.
    EXPECT_EQ(drawn, (std::vector<std::string>{"OTHER^Patient OTHER-0002"}));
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
        if (given) host.openSettings = [](HWND, const std::string&) {};
        CPrintManager* manager = nullptr;
        bool enabled = !given, found = false;
        std::string tip = "unread";
        // The window runs; once its loop turns, its button is read and it ends.
        static std::function<void()> onTurn;
        host.runDialog = [&](CQVDialog& dialog, HWND) {
            onTurn = [&] {
                CPrintWnd* window = manager->Window();
                EXPECT_NE(window, nullptr);
                if (window != nullptr) {
                    enabled = window->IsControlEnabled(CPrintWnd::kShowSettings);
                    for (const auto& control : window->Controls())
                        if (control->kind == EUIControlKind::Button && control->text == "Show settings") {
                            found = true;
                            tip = control->tip;
                        }
                }
                dialog.EndDialog(2);
            };
            const UINT_PTR timer = SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR id, DWORD) {
                KillTimer(nullptr, id);
                if (onTurn) std::exchange(onTurn, nullptr)();
            });
            EXPECT_NE(timer, 0u);
            return dialog.DoModal();
        };
        CPrintManager made(host);
        manager = &made;
        made.ShowPrintWindow();
        ASSERT_TRUE(found);
        EXPECT_EQ(enabled, given);
        EXPECT_EQ(tip, given ? std::string() : std::string(CPrintWnd::kNoSettingsWindowTip));
    }
}

}  // namespace
