/*
 * Keeps the main frames of the members' monitors in step by sending and applying the words "open",
 * "close" and "state". Received words act on the frames through the host, and without a host they
 * do nothing. The shared monitor count limits which opens are sent while the session is joined.
 */
#include "collaboration/MonitorOutlet.h"

#include <algorithm>

#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "settings/TextHelpers.h"

void CMonitorOutlet::SendWordAndIndex(const char* word, int index) {
    SendText(FieldText(word) + std::to_string(index) + " ", nullptr, 0);
}

// With a shared count of 2, indices 0 and 1 are sent and 2 is not; outside a joined session the
// count is not consulted.
void CMonitorOutlet::SendOpen(int index) {
    // While in the session only the monitors all members show travel.
    if (m_session.App().state == CAppOutlet::kJoined && index >= m_sharedMonitorCount) return;
    SendWordAndIndex("open", index);
}

void CMonitorOutlet::SendClose(int index) { SendWordAndIndex("close", index); }

std::string CMonitorOutlet::StateText() {
    std::string text;
    const int records = m_host ? m_host->MonitorRecords() : 0;
    // Three records with frames on the first and last give "yny".
    for (int i = 0; i < records; ++i) text += m_host->HasMainFrame(i) ? 'y' : 'n';
    return text;
}

void CMonitorOutlet::SendState() { SendText(FieldText("state") + FieldText(StateText()), nullptr, 0); }

void CMonitorOutlet::ResetSharedMonitorCount() { m_sharedMonitorCount = m_host ? m_host->MonitorsInUse() : 1; }

void CMonitorOutlet::SetSharedMonitorCount(int count) {
    const int inUse = m_host ? m_host->MonitorsInUse() : 1;
    count = std::min(count, inUse);
    m_sharedMonitorCount = count;
    if (!m_host) return;
    // A count of 1 with 3 monitors in use closes 1 and 2. A negative count is stored as it is, but
    // closing starts at 0.
    for (int i = std::max(count, 0); i < inUse; ++i) m_host->CloseMainFrame(i, false);
}

void CMonitorOutlet::OnReceive(const uint8_t* body, uint32_t length, int) {
    if (!body || length == 0) return;
    std::string_view cursor(reinterpret_cast<const char*>(body), length);
    if (const size_t end = cursor.find('\0'); end != std::string_view::npos) cursor = cursor.substr(0, end);
    std::string word;
    if (!ReadTextField(cursor, word)) return;
    if (word == "open") OnOpen(cursor);
    else if (word == "close") OnClose(cursor);
    else if (word == "state") OnState(cursor);
}

void CMonitorOutlet::OnOpen(std::string_view text) {
    int32_t index = 0;
    if (!m_host || !ParseDecimalInt(text, index)) return;
    // An index outside the list names no monitor record: nothing opens.
    if (index < 0 || index >= m_host->MonitorRecords()) return;
    m_host->OpenMainFrame(index);
}

void CMonitorOutlet::OnClose(std::string_view text) {
    int32_t index = 0;
    if (!m_host || !ParseDecimalInt(text, index)) return;
    // The primary monitor's frame stays, and only monitors of the list close.
    if (index < 1 || index >= m_host->MonitorRecords()) return;
    // The close came from a peer, so it is not sent on again.
    m_host->CloseMainFrame(index, false);
}

void CMonitorOutlet::OnState(std::string_view text) {
    std::string state;
    if (!m_host || !ReadTextField(text, state)) return;
    const bool inSession = m_session.App().state == CAppOutlet::kJoined;
    const int records = m_host->MonitorRecords();
    for (int i = 0; i < records; ++i) {
        // A monitor past the end of the text counts as "n": "yy" with three records closes index
        // 2.
        if (size_t(i) < state.size() && state[size_t(i)] == 'y') {
            if (!m_host->HasMainFrame(i)) {
                m_host->OpenMainFrame(i);
                // A frame just opened needs no second placing, and its opening is not announced
                // from here.
                continue;
            }
            if (inSession && i >= m_sharedMonitorCount) continue;
            m_host->ReshowMainFrame(i);
            SendOpen(i);
        } else {
            // Unlike OnClose, this asks the host to tell the session.
            m_host->CloseMainFrame(i, true);
        }
    }
}
