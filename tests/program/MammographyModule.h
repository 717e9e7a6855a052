#pragma once
// The archive lists the mammography module and the reader asks for the list
// (Extensions > "Update plugins...", command 33120 of the master frame):
// the mammography CAD group is released once the viewer has taken the list
// up. The entry's version "0.0.0.0" offers nothing to install, so nothing
// is downloaded.

#include <chrono>

#include "app/program/Program.h"
#include "app/program/ProgramPluginTools.h"
#include "app/settings/StartupCommandGroups.h"
#include "app/shell/QVApp.h"
#include "tests/program/ToolbarsWalk.h"
#include "tools/FixtureServer.h"

inline constexpr const char* kMammographyModuleList =
    "# PluginPath: /download/\n"
    "# PluginFile: mammo.dll\n"
    "# PluginName: Mammography\n"
    "# PluginVersion: 0.0.0.0\n";

// Sends the list `text` (the module's by default) and waits until the viewer
// took it up; returns the mammography flag then (false on a time-out).
inline bool ListPluginsAndWait(CProgram& program, CFixtureServer& archive,
                               const char* text = kMammographyModuleList) {
    archive.SetPluginList(text);
    CProgramPluginTools* tools = program.PluginTools();
    if (tools == nullptr) return false;
    const int before = tools->ListsReceived();
    SendMessage(program.Frames().MasterFrameWindow(), 0x0111 /* WM_COMMAND */, 33120, 0);
    const bool taken = program_test::PumpUntil(program, [&] { return tools->ListsReceived() > before; },
                                                std::chrono::seconds(120));
    return taken && program.App().CommandGroups().features.mammography;
}
