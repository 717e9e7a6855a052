#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "print/PrintManager.h"
#include "settings/PropertyManager.h"
#include "tests/viewport/TileTestSupport.h"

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

}  // namespace
