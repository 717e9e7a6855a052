// The archive's plug-in list switches the mammography CAD commands in the
// running viewer: after the study loaded "Show CAD" does nothing; a list
// that names the module with other capitals changes nothing; "Update
// plugins..." with a list that names "mammo.dll" releases the commands and
// "Show CAD" switches; a later list without it holds them again.

#include <gtest/gtest.h>

#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/ReadingCommands.h"
#include "commands/SystemItem.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/MammographyModule.h"
#include "tests/program/ProgramTestSupport.h"

using namespace program_test;

namespace {

constexpr const char* kOtherCapitals =
    "# PluginPath: /download/\n"
    "# PluginFile: Mammo.dll\n"
    "# PluginName: Mammography\n"
    "# PluginVersion: 0.0.0.0\n"
    "# PluginFile: aie.dll\n"
    "# PluginName: Engine\n"
    "# PluginVersion: 0.0.0.0\n";

TEST_F(ArchiveProgramTest, TheMammographyCadCommandsFollowTheArchivesListOfPlugins) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CommandsContainer& registry = *program.App().Commands();
        CTQSystemItem* cad = program.App().CommandManager()->GetVariable(kMammoCadItem);
        EXPECT_NE(cad, nullptr);
        if (cad == nullptr) return true;
        const SPluginFeatureFlags& features = program.App().CommandGroups().features;
        const int before = cad->GetValue();
        EXPECT_FALSE(features.mammography);
        EXPECT_EQ(customize_steps::RunWithInt(registry, "SetMammoCAD", before != 0 ? 0 : 1), -1) << "held";
        EXPECT_EQ(cad->GetValue(), before);

        EXPECT_FALSE(ListPluginsAndWait(program, Archive(), kOtherCapitals));
        EXPECT_TRUE(features.aie);
        EXPECT_EQ(customize_steps::RunWithInt(registry, "SetMammoCAD", before != 0 ? 0 : 1), -1);
        EXPECT_EQ(cad->GetValue(), before);

        EXPECT_TRUE(ListPluginsAndWait(program, Archive()));
        EXPECT_FALSE(features.aie);
        EXPECT_EQ(customize_steps::RunWithInt(registry, "SetMammoCAD", before != 0 ? 0 : 1), 0);
        EXPECT_EQ(cad->GetValue() != 0, before == 0) << "switched";
        for (const char* name : {"SetMammoCADShowHeader", "SetMammoCADShowGraphic", "SetMammoCADShowGeometric"})
            EXPECT_FALSE(registry.FindByName(name)->GetDisableGroup().IsHeld()) << name;

        EXPECT_FALSE(ListPluginsAndWait(program, Archive(), kOtherCapitals));
        for (const char* name : {"SetMammoCAD", "SetMammoCADShowHeader", "SetMammoCADShowGraphic",
                                 "SetMammoCADShowGeometric"})
            EXPECT_TRUE(registry.FindByName(name)->GetDisableGroup().IsHeld()) << name;
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("features.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace
