#pragma once
// The customisation windows in tests: their host, which answers every
// question as told and keeps the questions, hands out the key set
// beforehand and counts the profile writes; the fixture both windows'
// tests share; and the check of the faint picture they draw behind their
// controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/CommandManager.h"
#include "commands/CustomizeHost.h"
#include "commands/Shortcut.h"
#include "commands/Watermark.h"
#include "platform/Graphics.h"
#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"
#include "tests/commands/CommandTestSupport.h"
#include "widgets/FloatingWindow.h"
#include "widgets/ToolbarMetrics.h"

struct CCustomizeHostDouble final : ICustomizeHost {
    int Ask(const std::string& text, const std::string& caption, unsigned style) override {
        asked.push_back(caption + "|" + text);
        styles.push_back(style);
        return answer;
    }
    SKey CaptureKey() override { return key; }
    IPropertyManager& Settings() override { return settings; }
    void WriteUserProfile() override { ++profileWrites; }

    int answer = kYes;
    SKey key;
    std::vector<std::string> asked;
    std::vector<unsigned> styles;
    CPropertyManager settings;
    int profileWrites = 0;
};

// What both customisation windows' tests stand on: the default colours,
// toolbar metrics at unit 32, a command manager over a fresh command
// registry, and the host double.
class CCustomizeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadDefaultColors(m_colors);
        m_metrics = std::make_unique<CToolbarMetrics>(&m_colors, 32, 4, 0.75f, 0.48f);
        m_manager.SetRegistry(m_registry.registry.get());
        m_manager.RegisterCommandItems();
    }
    void TearDown() override { m_manager.Clear(); }

    // The key tables of the frames, the image panels and the fixed keys.
    void AddShortcutTables() {
        CShortcutManager& shortcuts = m_registry.registry->GetShortcuts();
        shortcuts.CreateTable(3, "Main frames")->m_description = "Main frames";
        shortcuts.CreateTable(4, "Image")->m_description = "Image panels";
        shortcuts.CreateTable(5, "Fixed")->m_fixed = true;
    }
    // Runs the window's button of the command as a click does: by name
    // through the registry, whose command it is.
    template <class Window>
    void RunButton(Window& window, const char* command) {
        auto* button = window.FindButtonCommand(command);
        ASSERT_NE(button, nullptr) << command;
        EXPECT_EQ(m_registry.registry->FindByName(command), button) << command;
        button->RunWithState(1);
    }

    ColorSet m_colors;
    std::unique_ptr<CToolbarMetrics> m_metrics;
    CRegistryFixture m_registry;
    CCommandManager m_manager;
    CCustomizeHostDouble m_host;
};

// Where a test leaves the pictures to look at.
inline std::string CustomizePicturePath(const std::string& name) {
    const char* folder = std::getenv("QV_TEST_PICTURES");
    return std::string(folder ? folder : "/tmp") + "/" + name + ".png";
}

// The window's background drawn with and without its watermark: the
// picture shows, faintly (a fortieth of its colour over the ground), from
// the top down to at least `lowestRow`; and a control that asks the window
// for its background at an offset gets the same picture there.
inline void ExpectFaintWatermark(CTQFloatingWindow& window, const CWatermark& mark, int lowestRow) {
    ASSERT_NE(mark.Bitmap(), nullptr) << "the watermark's icon";
    const int W = window.CalcWidth(), H = window.CalcHeight();
    gfx::CBitmap with(W, H), without(W, H);
    {
        gfx::CGraphics g(with);
        window.DrawBackground({&g, 0, 0, W, H, 0, 0});
    }
    {
        gfx::CGraphics g(without);
        window.CTQFloatingWindow::DrawBackground({&g, 0, 0, W, H, 0, 0});
    }
    auto difference = [](gfx::Color a, gfx::Color b) {
        return std::max({std::abs(a.R() - b.R()), std::abs(a.G() - b.G()), std::abs(a.B() - b.B())});
    };
    int differing = 0, strongest = 0, lowest = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (const int d = difference(with.GetPixel(x, y), without.GetPixel(x, y)); d > 0) {
                ++differing;
                strongest = std::max(strongest, d);
                lowest = y;
            }
    EXPECT_GT(differing, W * H / 50) << "the watermark shows";
    EXPECT_LE(strongest, 8) << "the watermark is faint";
    EXPECT_GE(lowest, lowestRow) << "the watermark reaches down the window";
    // A control in the middle of the window asks for its background.
    const int ox = W / 3, oy = H / 2, cw = std::min(64, W - ox), ch = std::min(48, H - oy);
    gfx::CBitmap item(cw, ch), plain(cw, ch);
    {
        gfx::CGraphics g(item);
        window.DrawBackground({&g, 0, 0, cw, ch, ox, oy});
    }
    {
        gfx::CGraphics g(plain);
        window.CTQFloatingWindow::DrawBackground({&g, 0, 0, cw, ch, ox, oy});
    }
    int mismatched = 0, marked = 0;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            const int here = difference(item.GetPixel(x, y), plain.GetPixel(x, y));
            const int there = difference(with.GetPixel(ox + x, oy + y), without.GetPixel(ox + x, oy + y));
            mismatched += std::abs(here - there) > 1;
            marked += here > 0;
        }
    EXPECT_EQ(mismatched, 0) << "a control gets the watermark at its own offset";
    EXPECT_GT(marked, 0) << "the watermark runs behind the control at " << ox << "," << oy;
}
