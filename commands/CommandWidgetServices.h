#pragma once
// The command layer's part of the widget kit's services: running a command
// by name with the int arguments a widget hands over ("SetGridMode" from a
// layout picker). The application derives its services from this and adds
// the rest (redraw batches, cursors, the toolbar lock).

#include "widgets/WidgetServices.h"

class CCommandWidgetServices : public IWidgetServices {
public:
    // Grid and tile pickers' commands get their typed argument; other
    // commands one int (the first argument) or none. -1 without the command.
    int RunCommand(const std::string& name, const std::vector<std::pair<std::string, int32_t>>& args) override;
    void SetShortcutTableActive(int tableId, bool active) override;
};
