#pragma once
// The program's notifications recorded in place of their panels: a test
// installs it with SetNotificationQueue and reads the records in order.

#include <cstdint>
#include <vector>

#include "settings/NotificationMessage.h"

struct SRecordingNotifications : INotificationQueue {
    // The id every new notification gets.
    explicit SRecordingNotifications(uint32_t id = 7) : id(id) {}
    uint32_t PostNotification(const SNotificationMsgData& record, uint32_t) override {
        records.push_back(record);
        return id;
    }
    void QueueNotificationRecord(const SNotificationMsgData& record) override { records.push_back(record); }
    void RequestNotificationLayout() override {}
    // The frames held inert (true) and given back (false), in order.
    void SetWindowsInert(bool inert) override { inertChanges.push_back(inert); }

    uint32_t id;
    std::vector<SNotificationMsgData> records;
    std::vector<bool> inertChanges;
};
