#pragma once
// The DICOM print configuration of the archive the viewer is signed in to:
// read after every connect; an answer becomes the current configuration only
// when it belongs to the server the viewer is still connected to.

#include <filesystem>
#include <functional>

#include "app/window/QVWnd.h"
#include "server/DicomPrintConfig.h"

class CQVApp;
class CPumpList;
class CQVCacheManager;
class CServerConnection;

class CProgramPrintConfig final : public IAppMessageHandler, public IDicomPrintConfigSink {
public:
    // Removes the print configuration files of viewers that no longer run.
    CProgramPrintConfig(CQVApp& app, CServerConnection& connection, CPumpList& pumps,
                        std::function<CQVCacheManager*()> cache);
    // Where the configuration files go: beside the user's other data.
    static std::filesystem::path Folder();

    // After a connect: drops the current configuration and asks the
    // connected server for its own.
    void RequestDicomPrintConfig();
    // 40989, posted by the answer: takes it up when it is still the
    // connected server's.
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // On a transfer thread: posts 40989.
    void DicomPrintConfigArrived(CRefPtr<CQVDprCfg> config) override;

    // The configuration the print window works with (none until an answer came).
    CRefPtr<CQVDprCfg> Current() const { return m_current; }
    // Told when the current configuration was taken up or dropped.
    void SetChanged(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    CQVApp& m_app;
    CServerConnection& m_connection;
    CPumpList& m_pumps;
    std::function<CQVCacheManager*()> m_cache;
    CRefPtr<CQVDprCfg> m_current;
    std::function<void()> m_changed;
};
