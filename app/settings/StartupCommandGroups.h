#pragma once
// The application's command groups: whole families of commands (those that
// need a viewing session, an active image panel, a mammography image, a
// report in a given state ...) switched off and on together, and four single
// holds. Start-up fills them from the command registry and gives them their
// initial states; other parts switch a group when the state it follows
// changes.

#include <memory>
#include <string>
#include <vector>

#include "settings/DisableGUI.h"

class ITQCom;

// What the archive's plug-in list switches: the mammography module
// ("mammo.dll") releases the mammography CAD group; "aie.dll" is only
// remembered. Both start cleared and follow every new list.
struct SPluginFeatureFlags {
    bool mammography = false;
    bool aie = false;
};

struct SStartupCommandGroups {
    CDisableGUIItemList session, image, tile, mammography, mammographyCad, obstetric, idle, link, reportRestore,
        reportEdit, reportTransfer, reserved;
    std::unique_ptr<CDisableGUIItem> studyNext, studyPrev, resetSpatRegs, showHelpContents;
    // Names the registry did not hold (none with the built-in table).
    std::vector<std::string> missing;
    SPluginFeatureFlags features;
};

// Adds every member by name from the registry and creates the four single
// holds.
void FillStartupCommandGroups(ITQCom& registry, SStartupCommandGroups& groups);
// The initial states, in start-up's order.
void ApplyInitialGroupStates(SStartupCommandGroups& groups);
// A new plug-in list's file names, compared exactly ("Mammo.dll" is not the
// module). The mammography CAD group is released or held only when the
// mammography flag changes; returns whether it did.
bool UpdatePluginFeatureFlags(SStartupCommandGroups& groups, const std::vector<std::string>& listedFiles);
// The session group follows the view-session identifier.
void UpdateSessionGroup(SStartupCommandGroups& groups, const std::string& viewSessionId);
