#pragma once
// How a widget runs a command without knowing the command layer: the item
// that builds the widget hands it one of these (the command layer implements
// it over its commands). A widget that changes a bound value needs none: the
// value's command-bound holder runs the command.

#include <cstdint>

class IWidgetCommand {
public:
    // Runs the command with an int argument; -1 when it was refused (held).
    virtual int RunWithInt(int32_t value) = 0;
    // True while the command may not run (its widgets show greyed).
    virtual bool IsDisabled() const = 0;

protected:
    ~IWidgetCommand() = default;
};
