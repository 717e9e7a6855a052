/*
 * Fetches the print configuration of the connected server and hands it from the transfer thread to
 * the window's message handler. A request clears the held configuration and starts a pump; the
 * pump's answer is posted as a message, and the handler checks it against the connection of that
 * moment before keeping it. The change callback runs after the held value is set or cleared.
 */
#include "app/program/ProgramPrintConfig.h"

#include <memory>

#include "app/shell/AppRecords.h"
#include "app/shell/QVApp.h"
#include "platform/Folders.h"
#include "platform/MessageQueue.h"
#include "server/ServerConnection.h"
#include "settings/AppMessages.h"

CProgramPrintConfig::CProgramPrintConfig(CQVApp& app, CServerConnection& connection, CPumpList& pumps,
                                         std::function<CQVCacheManager*()> cache)
    : m_app(app), m_connection(connection), m_pumps(pumps), m_cache(std::move(cache)) {
    // What a viewer that crashed or was killed left behind goes at this
    // start; the files of viewers still running stay.
    RemoveDeadPrintConfigs(Folder());
    RemoveDeadPrintConfigs(folders::UserTempFolder());
}

std::filesystem::path CProgramPrintConfig::Folder() { return folders::DataFolder() / "dicomprint"; }

void CProgramPrintConfig::RequestDicomPrintConfig() {
    if (m_current && m_changed) {
        // Cleared before the callback, so a listener that calls Current() from it already sees
        // none.
        m_current = nullptr;
        m_changed();
    }
    m_current = nullptr;
    const SServerAddress server = m_connection.Connected();
    CQVCacheManager* cache = m_cache();
    // Without a connected host or a cache no request goes out, and the current configuration stays
    // empty.
    if (server.host.empty() || !cache) return;
    // The print client's files are the user's: beside the user's other data.
    CRefPtr<CQVDprCfg> config(new CQVDprCfg(server.host, server.port, Folder()));
    CRefPtr<CDprCfgPump> pump(new CDprCfgPump(m_pumps, m_connection, *cache,
                                              DicomPrintConfigAddress(server.scheme, server.host, server.port),
                                              config, *this));
    pump->Start();
}

void CProgramPrintConfig::DicomPrintConfigArrived(CRefPtr<CQVDprCfg> config) {
    CQVWnd* window = m_app.MessageWindow();
    if (!window) return;
    auto* record = new CDprCfgMessageData;
    record->config = CRefPtr<CReferenceCounted>(config.Get());
    // A successful post hands the record to HandleAppMessage, which frees it; after a failed one
    // it is still owned here.
    if (!PostMessage(window->Handle(), appmsg::kDprConfig, 0, reinterpret_cast<LPARAM>(record))) delete record;
}

LRESULT CProgramPrintConfig::HandleAppMessage(UINT, WPARAM, LPARAM lParam) {
    std::unique_ptr<CDprCfgMessageData> record(reinterpret_cast<CDprCfgMessageData*>(lParam));
    auto* config = record ? dynamic_cast<CQVDprCfg*>(record->config.Get()) : nullptr;
    if (!config) return 0;
    // An answer of a server the viewer has left since is dropped.
    const SServerAddress server = m_connection.Connected();
    // Host and port must both match: an answer for port 443 is dropped once the viewer is
    // connected to port 8443 of the same host.
    if (config->Host() != server.host || config->Port() != server.port) return 0;
    m_current = CRefPtr<CQVDprCfg>(config);
    if (m_changed) m_changed();
    return 0;
}
