#pragma once
// Where the customisation windows open: Tools -> "Customize ..."
// ("ShowCustomizeToolbars") opens the toolbar manager over the active frame,
// and a stopped "RecordMacro" that recorded something opens the macro
// creator with the recording. Both open from the message loop, after the
// command (and the menu or button that ran it) has returned, since "Ok" of
// the toolbar manager rebuilds the toolbars that button lives in.

#include <functional>

#include "commands/CustomizeHost.h"
#include "platform/Types.h"

class CCommandManager;
class CommandsContainer;
class IToolbarMetrics;

class ICustomizeWindows : public ICustomizeHost {
public:
    // The frame the windows centre on, and the metrics they are drawn with.
    virtual HWND ActiveFrame() = 0;
    virtual IToolbarMetrics* MetricsFor(HWND frame) = 0;
    // Runs the task on the user-interface thread once the loop takes it.
    virtual void Post(std::function<void()> task) = 0;

protected:
    ~ICustomizeWindows() = default;
};

// Gives "ShowCustomizeToolbars" its body and the registry its receiver of
// recordings; null takes both away again (a recording is then dropped).
// `windows` must outlive the registry or be uninstalled first.
void InstallCustomizeCommands(CommandsContainer& registry, CCommandManager* manager, ICustomizeWindows* windows);
