/*
 * Connects the customise command and the end of a macro recording to their windows. Each handler
 * only posts a task, and the task opens the window when the message loop runs it. The handlers
 * hold plain references to the registry, the manager and the windows, so these must still exist
 * when a posted task runs.
 */
#include "commands/CustomizeCommands.h"

#include <memory>

#include "commands/BuiltInCommands.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/MacroCreatorWnd.h"
#include "commands/ToolbarManagerWnd.h"

void InstallCustomizeCommands(CommandsContainer& registry, CCommandManager* manager, ICustomizeWindows* windows) {
    auto* customize = dynamic_cast<CBuiltInCommand*>(registry.FindByName("ShowCustomizeToolbars"));
    if (!windows || !manager) {
        if (customize) customize->SetBody(nullptr);
        registry.m_onMacroRecorded = nullptr;
        return;
    }
    if (customize)
        customize->SetBody([&registry, manager, windows](Corvane::ICommandData*) {
            windows->Post([&registry, manager, windows] {
                // The frame is asked for when the task runs, so it is the one active then.
                HWND frame = windows->ActiveFrame();
                ShowToolbarManager(*manager, registry, *windows, windows->MetricsFor(frame), frame);
            });
            return 0;
        });
    registry.m_onMacroRecorded = [&registry, windows](std::unique_ptr<Corvane::CMacroData> recorded) {
        if (!recorded || recorded->Steps().empty()) return;
        // Held until the window takes it; dropped with the task otherwise.
        auto held = std::make_shared<std::unique_ptr<Corvane::CMacroData>>(std::move(recorded));
        // The task must be copyable to fit std::function, which a captured unique_ptr would
        // prevent; the shared holder makes it so.
        windows->Post([&registry, windows, held] {
            HWND frame = windows->ActiveFrame();
            ShowMacroCreator(registry, *windows, windows->MetricsFor(frame), frame, std::move(*held));
        });
    };
}
