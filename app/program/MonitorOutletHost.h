/*
 * Turns the main frames' record list into monitor geometry and into operations addressed by record
 * index. The index counts records, including those without a monitor, and goes through one range
 * check before a frame is touched.
 */
#pragma once
// The monitor outlet's view of the program: the main frames of the
// application's monitor list.

#include "app/frames/MainFrames.h"
#include "collaboration/CardPanelOutlet.h"
#include "collaboration/MonitorOutlet.h"
#include "platform/Window.h"

// The monitors of the application's list as the card and glass positions
// take them: each record's monitor rectangle and work area.
inline SCardMonitors CardMonitorsOf(CMainFrames& frames) {
    SCardMonitors monitors;
    for (const auto& record : frames.Records()) {
        // Skipped records leave no gap: of three records with the second lacking a monitor, the
        // third lands at position 1, so positions here are not record indexes.
        if (!record->monitor) continue;
        monitors.rects.push_back(record->monitor->rcMonitor);
        monitors.workAreas.push_back(record->monitor->rcWork);
        // A disabled monitor still gives its rectangles; two monitors with one disabled make two
        // entries and inUse 1.
        monitors.inUse += record->monitor->disabled ? 0 : 1;
    }
    return monitors;
}

class CProgramMonitorOutletHost final : public IMonitorOutletHost {
public:
    explicit CProgramMonitorOutletHost(CMainFrames& frames) : m_frames(frames) {}
    int MonitorRecords() override { return int(m_frames.Records().size()); }
    bool HasMainFrame(int index) override {
        const CMainFrmInfo* record = Record(index);
        return record && record->frame != nullptr;
    }
    void OpenMainFrame(int index) override {
        if (CMainFrmInfo* record = Record(index)) m_frames.CreateMainFrame(*record, record->number, false);
    }
    void ReshowMainFrame(int index) override {
        CMainFrmInfo* record = Record(index);
        if (!record || !record->frame) return;
        m_frames.CreateMainFrame(*record, record->number, true);
        record->shown = true;
        // The handle is read from the record again after CreateMainFrame, so one stored by that
        // call is the one shown.
        ShowWindow(record->frame, SW_SHOW);
        InvalidateRect(record->frame, nullptr, TRUE);
    }
    void CloseMainFrame(int index, bool tellSession) override {
        if (CMainFrmInfo* record = Record(index)) m_frames.DestroyMainFrame(*record, tellSession);
    }
    int MonitorsInUse() override {
        int count = 0;
        for (const auto& record : m_frames.Records()) count += record->monitor && !record->monitor->disabled;
        return count;
    }

private:
    CMainFrmInfo* Record(int index) {
        const auto& records = m_frames.Records();
        // The sign is tested before the cast, which would turn -1 into a huge size_t. Null makes
        // the callers do nothing.
        return index >= 0 && size_t(index) < records.size() ? records[size_t(index)].get() : nullptr;
    }
    CMainFrames& m_frames;
};
