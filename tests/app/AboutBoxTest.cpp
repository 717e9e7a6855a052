// The about box on the headless display: its title and text carry the
// product and version as values, its "Ok" button ends it.

#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"

#include <gtest/gtest.h>

#include "app/dialogs/AboutBox.h"
#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "widgets/IconManager.h"
#include "widgets/WidgetServices.h"
#include "tests/widgets/WidgetTestSupport.h"

namespace {

TEST(AboutBoxText, TheNamesAreValuesOfTheTemplates) {
    EXPECT_EQ(CTQAboutBox::TitleText("Viewer"), "About Viewer");
    // rfind from position 0 can match only at index 0, so this is a prefix check; what follows
    // "UDI: " is left open.
    const std::string body = CTQAboutBox::BodyText("Viewer", "Version 1.2.3.4 64-bit");
    EXPECT_EQ(body.rfind("Viewer\nVersion 1.2.3.4 64-bit\nUDI: ", 0), 0u) << body;
    // A name with a template's own marks stays as it is.
    EXPECT_EQ(CTQAboutBox::TitleText("%s %n %d"), "About %s %n %d");
    // Both names are themselves "%s" and must come out unchanged, so neither may be read as a
    // format.
    EXPECT_EQ(CTQAboutBox::BodyText("%s", "%s").rfind("%s\n%s\n", 0), 0u);
}

class AboutBoxTest : public ::testing::Test {
protected:
    // The colours are loaded before the icon manager that is given them, and the owner frame comes
    // last; pumping then handles what its creation queued.
    void SetUp() override {
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_owner = std::make_unique<qvtest::CTestFrame>(RECT{100, 100, 1100, 800});
        qvtest::PumpMessages();
    }
    void TearDown() override {
        // Messages still queued for the frame are handled while it lives, those left by its
        // destruction before the icons are freed.
        qvtest::PumpMessages();
        m_owner.reset();
        qvtest::PumpMessages();
        FreeIconManager();
    }
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<qvtest::CTestFrame> m_owner;
    CModalSteps m_steps;
};

// The archive's offer against the viewer's version: a newer build of the
// same release gives the note and the button, a newer release only the
// note, the same version "up to date", anything older or unreadable nothing.
TEST_F(AboutBoxTest, TheOffersVersionDecidesTheNoteAndTheButton) {
    const struct {
        const char* viewer;
        const char* offered;
        int comparison;
        const char* note;
    } cases[] = {
        {"8.0.0.0", "8.0.1.5", 1, "New Viewer version available: 8.0.1.5"},
        {"8.0.0.0", "8.0.0.1", 1, "New Viewer version available: 8.0.0.1"},
        {"08.00.00.00", "8.0.0.1", 1, "New Viewer version available: 8.0.0.1"},
        {"8.0.0.0", "8.1.0.0", 2, "New major version, download from server.: 8.1.0.0"},
        {"8.0.0.0", "9", 2, "New major version, download from server.: 9"},
        {"8.0.0.0", "8.0.0.0", 0, "Viewer is up to date."},
        {"8.0.0.0", "8", 0, "Viewer is up to date."},
        {"8.0.1.0", "8.0.0.9", -1, ""},
        {"8.0.0.0", "", -1, ""},
        {"8.0.0.0", "8..0", -1, ""},
        {"8.0.0.0", "8.0.0.0.1", -1, ""},
        {"8.0.0.0", "8.0.1.x", -1, ""},
        {"8.0.0.0", "8.0.1.", -1, ""},
        {"8.0.0.0", "9999999999.0", -1, ""},
        {"", "8.0.1.0", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.viewer) + " / " + c.offered);
        EXPECT_EQ(CTQAboutBox::CompareOffer(c.viewer, c.offered), c.comparison);
        CTQAboutBox box(&m_metrics);
        // No window has been created here: the offer alone settles the note and the button.
        box.SetOffer(c.viewer, c.offered);
        EXPECT_EQ(box.Note(), c.note);
        EXPECT_EQ(box.HasUpdateButton(), c.comparison == 1);
    }
}

TEST_F(AboutBoxTest, TheBoxShowsTheProductAndItsOkButtonEndsIt) {
    CTQAboutBox box(&m_metrics);
    ASSERT_TRUE(box.Create(m_owner->GetSafeHwnd(), "Corvane PACS Viewer", "Version 5.1.0.7 64-bit"));
    EXPECT_EQ(box.ButtonIds(), (std::vector<int>{kMbIdOk}));
    EXPECT_NE(box.GetText().find("Corvane PACS Viewer\nVersion 5.1.0.7 64-bit"), std::string::npos);
    bool seen = false;
    // Queued before DoModal, because that call returns only once the box has ended; the step runs
    // while it waits.
    m_steps.Then([&] {
        seen = true;
        EXPECT_TRUE(IsWindowVisible(box.GetSafeHwnd()));
        // Paints the box and its children at once, so that the picture shows their current state.
        RedrawWindow(box.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(SaveWindowPng(box.GetSafeHwnd(), "about_box.png"));
        HWND ok = nullptr;
        for (const auto& item : box.Controls())
            if (item->kind == EUIControlKind::Button && item->text == "Ok")
                if (auto* window = dynamic_cast<CWindowObject*>(item->widget)) ok = window->GetSafeHwnd();
        ASSERT_NE(ok, nullptr);
        RECT r{};
        GetWindowRect(ok, &r);
        // The pointer moves first so that the press and the release both land on the button.
        InjectMouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
    });
    EXPECT_EQ(box.DoModal(), kMbIdOk);
    // Proves that the step ran, and with it the checks inside it.
    EXPECT_TRUE(seen);
}

}  // namespace
