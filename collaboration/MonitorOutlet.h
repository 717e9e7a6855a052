#pragma once
// The monitor outlet (id 4): which monitors of the session's readers show a
// main frame. Members open and close the frames of the monitors the holder
// opens and closes, up to the number of monitors every member can show.
// Monitors are counted as the application's monitor list counts them (0:
// the primary); the state text has "y" or "n" per monitor in that order.

#include <cstdint>
#include <string>
#include <string_view>

#include "stream/CollabOutlet.h"

class CCollabSession;

// The main frames as the outlet sees them (implemented in app/program).
class IMonitorOutletHost {
public:
    virtual ~IMonitorOutletHost() = default;
    // Records of the monitor list.
    virtual int MonitorRecords() = 0;
    // The monitor is in use: its main frame stands.
    virtual bool HasMainFrame(int index) = 0;
    // Creates the monitor's main frame, or places the one there again.
    virtual void OpenMainFrame(int index) = 0;
    // Places the monitor's frame again, marks it shown and redraws it.
    virtual void ReshowMainFrame(int index) = 0;
    // Closes the frame (never the master's); `tellSession` sends the close on.
    virtual void CloseMainFrame(int index, bool tellSession) = 0;
    // How many monitors this viewer uses.
    virtual int MonitorsInUse() = 0;
};

class CMonitorOutlet final : public CCollabOutlet {
public:
    CMonitorOutlet(CCollabConnection& connection, CCollabSession& session)
        : CCollabOutlet(connection), m_session(session) {}
    uint8_t GetOutletId() const override { return 4; }
    void OnReceive(const uint8_t* body, uint32_t length, int sender) override;
    void SetHost(IMonitorOutletHost* host) { m_host = host; }

    void SendOpen(int index);
    void SendClose(int index);
    void SendState();
    // The count the session agreed; frames of monitors past it close.
    void SetSharedMonitorCount(int count);
    int SharedMonitorCount() const { return m_sharedMonitorCount; }
    // At link-up: as many as this viewer uses.
    void ResetSharedMonitorCount();
    std::string StateText();

    void OnOpen(std::string_view text);
    void OnClose(std::string_view text);
    void OnState(std::string_view text);

private:
    void SendWordAndIndex(const char* word, int index);
    CCollabSession& m_session;
    IMonitorOutletHost* m_host = nullptr;
    int m_sharedMonitorCount = 0;
};
