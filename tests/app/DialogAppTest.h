#pragma once
// The world of a dialog test: default colours and icons, one test main
// frame, and the application over it (the owner the modal runner finds).

#include <gtest/gtest.h>

#include <memory>

#include "app/shell/AppServices.h"
#include "app/shell/QVApp.h"
#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "settings/CorvaneConnectApp.h"
#include "tests/common/DialogFrames.h"
#include "widgets/IconManager.h"

namespace dialog_test {

class CDialogAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_frames = std::make_unique<CTestFrames>();
        SAppServices services;
        services.frames = m_frames.get();
        m_app = std::make_unique<CQVApp>(services);
        SetConnectApp(m_app.get());
    }
    void TearDown() override {
        SetConnectApp(nullptr);
        m_app.reset();
        m_frames.reset();
        FreeIconManager();
        ResetInput();
    }
    HWND Frame() { return m_frames->frame.GetSafeHwnd(); }

    ColorSet m_colors;
    std::unique_ptr<CTestFrames> m_frames;
    std::unique_ptr<CQVApp> m_app;
};

}  // namespace dialog_test
