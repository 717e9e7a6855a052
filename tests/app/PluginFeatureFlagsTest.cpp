// The archive's plug-in list switches the mammography CAD commands: held
// from the start, released while a list names "mammo.dll" exactly, held
// again by a list without it; an unchanged flag switches nothing. The
// "aie.dll" flag follows each list the same way.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings/StartupCommandGroups.h"
#include "commands/CommandsContainer.h"

namespace {

struct SRegistry {
    SRegistry() {
        SetCommands(&registry);
        registry.Initialize();
        FillStartupCommandGroups(registry, groups);
        ApplyInitialGroupStates(groups);
    }
    ~SRegistry() { SetCommands(nullptr); }
    int Holds(const char* name) {
        Corvane::ICommand* command = registry.FindByName(name);
        return command ? command->GetDisableCount() : -1;
    }
    CommandsContainer registry;
    SStartupCommandGroups groups;
};

TEST(PluginFeatureFlags, TheMammographyModuleReleasesTheCadCommandsOnlyWhileAListNamesItExactly) {
    SRegistry r;
    for (const char* name : {"SetMammoCAD", "SetMammoCADShowHeader", "SetMammoCADShowGraphic",
                             "SetMammoCADShowGeometric", "SmartFit"})
        ASSERT_NE(r.registry.FindByName(name), nullptr) << name;
    EXPECT_FALSE(r.groups.features.mammography);
    EXPECT_EQ(r.Holds("SetMammoCAD"), 1) << "held from the start";
    struct SStep {
        std::vector<std::string> list;
        bool changed, mammography, aie;
        int cadHolds;  // of "SetMammoCAD", a member of the CAD group alone
    } steps[] = {
        {{"Mammo.dll", "MAMMO.DLL", "mammo.so"}, false, false, false, 1},
        {{"viewer.so", "mammo.dll"}, true, true, false, 0},
        {{"mammo.dll", "aie.dll"}, false, true, true, 0},
        {{"aie.dll"}, true, false, true, 1},
        {{}, false, false, false, 1},
        {{"mammo.dll"}, true, true, false, 0},
    };
    int index = 0;
    for (const SStep& step : steps) {
        EXPECT_EQ(UpdatePluginFeatureFlags(r.groups, step.list), step.changed) << index;
        EXPECT_EQ(r.groups.features.mammography, step.mammography) << index;
        EXPECT_EQ(r.groups.features.aie, step.aie) << index;
        for (const char* name : {"SetMammoCAD", "SetMammoCADShowHeader", "SetMammoCADShowGraphic",
                                 "SetMammoCADShowGeometric"})
            EXPECT_EQ(r.Holds(name), step.cadHolds) << index << " " << name;
        ++index;
    }
    // The mammography tools that are members of the CAD group too stay held
    // by the session, image and mammography groups until a mammogram is
    // active in a session.
    EXPECT_EQ(r.Holds("SmartFit"), 3);
}

}  // namespace
