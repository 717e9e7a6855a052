// The program's side of the image commands: the orientation a flip, a turn
// or a reset leaves, checked against where it sends the screen's axes; and
// the commands whose services are not built stay held.

#include <gtest/gtest.h>

#include "app/program/CommandHosts.h"
#include "app/program/ViewportHosts.h"
#include "commands/CommandsContainer.h"
#include "settings/Geometry.h"
#include "settings/PropertyManager.h"
#include "tests/commands/CommandTestSupport.h"

namespace {

// Where the image's x axis shows on the screen with `code`.
POINT XAxis(int code) { return ApplyOrientation(POINT{1, 0}, code); }
POINT YAxis(int code) { return ApplyOrientation(POINT{0, 1}, code); }

TEST(CommandHosts, FlipsAndTurnsActOnTheScreenAfterThePresentOrientation) {
    for (int code = 0; code < 8; ++code) {
        const int flippedX = TransformOrientation(code, EImageTransform::kFlipX, 0);
        EXPECT_EQ(XAxis(flippedX), (POINT{-XAxis(code).x, XAxis(code).y})) << code;
        EXPECT_EQ(YAxis(flippedX), (POINT{-YAxis(code).x, YAxis(code).y})) << code;
        const int flippedY = TransformOrientation(code, EImageTransform::kFlipY, 0);
        EXPECT_EQ(XAxis(flippedY), (POINT{XAxis(code).x, -XAxis(code).y})) << code;
        // A quarter turn clockwise (y grows downwards): right goes down.
        const int right = TransformOrientation(code, EImageTransform::kRotateRight, 0);
        EXPECT_EQ(XAxis(right), (POINT{-XAxis(code).y, XAxis(code).x})) << code;
        EXPECT_EQ(TransformOrientation(right, EImageTransform::kRotateLeft, 0), code) << code;
        EXPECT_EQ(TransformOrientation(flippedX, EImageTransform::kFlipX, 0), code) << "two flips, " << code;
        int turned = code;
        for (int i = 0; i < 4; ++i) turned = TransformOrientation(turned, EImageTransform::kRotateLeft, 0);
        EXPECT_EQ(turned, code) << "four turns, " << code;
        // A reset goes to the image's own orientation; centring keeps it.
        EXPECT_EQ(TransformOrientation(code, EImageTransform::kResetOrientation, 5), 5);
        EXPECT_EQ(TransformOrientation(code, EImageTransform::kResetOrientation, 11), 0);
        EXPECT_EQ(TransformOrientation(code, EImageTransform::kCentre, 5), code);
    }
}

TEST(CommandHosts, UnbuiltCommandsAreHeldUntilUninstalled) {
    CRegistryFixture f;
    CPropertyManager settings;
    CProgramPanelHost panels(settings);
    CProgramCommandHosts hosts(panels);
    int exits = 0;
    hosts.exitViewer = [&] { ++exits; };
    hosts.Install(*f.registry, nullptr);
    for (const char* name : CProgramCommandHosts::HeldCommandNames()) {
        Corvane::ICommand* command = f.registry->FindByName(name);
        ASSERT_NE(command, nullptr) << name << " is a command of the table";
        EXPECT_TRUE(command->GetDisableGroup().IsHeld()) << name;
        EXPECT_EQ(command->Run(nullptr), -1) << name << " refuses to run";
    }
    // Built commands run; without an active panel an image command does nothing.
    EXPECT_EQ(f.registry->FindByName("ImageFlip_X")->Run(nullptr), 0);
    EXPECT_EQ(f.registry->FindByName("Quit")->Run(nullptr), 0);
    EXPECT_EQ(exits, 1);
    hosts.Uninstall(*f.registry);
    for (const char* name : CProgramCommandHosts::HeldCommandNames())
        EXPECT_FALSE(f.registry->FindByName(name)->GetDisableGroup().IsHeld()) << name;
    EXPECT_EQ(f.registry->FindByName("Quit")->Run(nullptr), 0);
    EXPECT_EQ(exits, 1) << "uninstalled, it leaves nothing";
}

}  // namespace
