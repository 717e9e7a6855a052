#pragma once
// The command layer's side of the widgets' command interface: a widget runs
// the command through it with an int argument (a text input's Enter runs its
// command with 1).

#include "commands/Command.h"
#include "settings/DisableGUI.h"
#include "widgets/WidgetCommand.h"

class CWidgetCommand final : public IWidgetCommand, private IDisableCommandCallback {
public:
    // The command may be deleted before the widget: the adapter then runs nothing.
    explicit CWidgetCommand(Corvane::ICommand* command);
    int RunWithInt(int32_t value) override;
    bool IsDisabled() const override;

private:
    void OnGroupDestroyed(CDisableGUI*, bool) override { m_command = nullptr; }
    Corvane::ICommand* m_command;
};
