#pragma once
// The reader's notifications on screen, as the tests look for them.

#include <string>
#include <vector>

#include "app/dialogs/KitNotificationPanel.h"
#include "app/program/Program.h"
#include "app/shell/QVApp.h"
#include "widgets/NotificationPanel.h"

// The shown notification panels whose message holds `text`, in the
// centre's order.
inline std::vector<CTQNotificationPanel*> NotificationPanelsHolding(CProgram& program, const std::string& text) {
    std::vector<CTQNotificationPanel*> found;
    CNotificationCenter& center = program.App().Notifications();
    for (size_t i = 0; i < center.PanelCount(); ++i)
        if (auto* kit = dynamic_cast<CKitNotificationPanel*>(center.Panel(i));
            kit && kit->Panel().GetMessage().find(text) != std::string::npos)
            found.push_back(&kit->Panel());
    return found;
}
