#pragma once
// One main frame for dialog tests: a visible popup that dims while a modal
// run covers it, and the frame manager that names it master and active, so
// the application's modal runner finds an owner.

#include <string>
#include <vector>

#include "app/shell/AppServices.h"
#include "platform/WindowObject.h"
#include "widgets/InactiveWnd.h"

namespace dialog_test {

class CTestMainFrame : public CWindowObject, public CTQInactiveWnd {
public:
    CTestMainFrame() {
        SetCoveredWindow(this);
        EnsureClass("QvTestMainFrame");
        CreateEx(0, "QvTestMainFrame", "", WS_POPUP | WS_VISIBLE, {0, 0, 1920, 1040}, nullptr);
    }
    ~CTestMainFrame() override {
        while (GetInactiveCount() > 0) SetInactive(false);
        DestroyWindow();
    }
};

struct CTestFrames : IFrameManager {
    bool CreateMainFrames() override { return true; }
    void ShowAllFrames() override {}
    void CloseAllFrames() override {}
    std::vector<HWND> MainFrameWindows() override { return {frame.GetSafeHwnd()}; }
    HWND MasterFrameWindow() override { return frame.GetSafeHwnd(); }
    HWND ActiveFrameWindow() override { return frame.GetSafeHwnd(); }
    CTestMainFrame frame;
};

}  // namespace dialog_test
