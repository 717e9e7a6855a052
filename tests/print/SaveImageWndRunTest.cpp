// The save-image window run headless for the clipboard (mode 4): no path
// section, and a copy that fails is told with its message while the window
// stays open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Display.h"
#include "print/SaveImageWnd.h"
#include "settings/PropertyManager.h"
#include "tests/common/ModalSteps.h"
#include "tests/viewport/TileTestSupport.h"
#include "widgets/ToolbarMetrics.h"

namespace {

void ClickCentre(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

TEST(SaveImageWndRun, AFailedClipboardCopyIsToldAndTheWindowStaysOpen) {
    CPropertyManager settings;
    CToolbarMetrics metrics(nullptr, 32.0f, 4.0f, 0.75f, 0.48f);
    // An image without pixels: nothing can be drawn, so the copy fails.
    TestImage image(new CDcvImage());
    std::vector<std::unique_ptr<CFigureData>> figures;
    figures.push_back(std::make_unique<CFigureData>(image.get()));
    std::vector<std::string> told;
    CSaveImageWnd::SHost host;
    host.ask = [&told](HWND, const std::string& text, const std::string& caption, UINT) {
        told.push_back(caption + ": " + text);
        return kIdOk;
    };
    bool stillOpen = false, pathShown = true, browseShown = true;
    CSaveImageWnd window(&metrics, nullptr, settings, std::move(figures), "img", host, CSaveImageWnd::kCopyToClipboard);
    CModalSteps steps;
    steps.Then([&] {
        pathShown = window.ControlWindow(CSaveImageWnd::kPath) != nullptr;
        browseShown = window.ControlWindow(CSaveImageWnd::kBrowse) != nullptr;
        ASSERT_NE(window.ControlWindow(1), nullptr) << "Save";
        ClickCentre(window.ControlWindow(1));
    });
    steps.Then([&] {
        stillOpen = window.IsRunning();
        window.EndDialog(2);
    });
    EXPECT_EQ(window.DoModal(), 2);
    EXPECT_EQ(window.Mode(), CSaveImageWnd::kCopyToClipboard);
    EXPECT_FALSE(pathShown) << "no path section";
    EXPECT_FALSE(browseShown);
    EXPECT_EQ(told, (std::vector<std::string>{"Error: Could not copy image to the clipboard."}));
    EXPECT_TRUE(stillOpen);
}

}  // namespace
