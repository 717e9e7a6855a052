#pragma once
// The archive's plug-in list and the tools it offers: "Update plug-ins"
// (command 33120) asks the connected archive for its list (message 40986),
// a list that came with the profile is read the same way; every tool newer
// than what is installed is downloaded with its signature (message 40987)
// and, once the signature verifies against the installation's trust,
// put in place and loaded through the plug-in list (which checks it again
// as it loads). A download that does not verify is deleted, never loaded.
// Installer packages are checked and not run ("msi") or run from the checked
// bytes; the upgrade program is kept for the restart once it verifies.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/window/QVWnd.h"
#include "platform/FileSignature.h"
#include "server/PluginTools.h"

class CQVApp;
class CPumpList;
class CQVCacheManager;
class CServerConnection;
class CPluginList;
class IMessageBox;
class ITQCom;

class CProgramPluginTools final : public IAppMessageHandler, public IPluginToolSink {
public:
    CProgramPluginTools(CQVApp& app, CServerConnection& connection, CPumpList& pumps, CPluginList& plugins,
                        IMessageBox& box, std::function<CQVCacheManager*()> cache, std::string viewerVersion);
    ~CProgramPluginTools() override;

    // Command 33120: the debug plug-ins load again, and the connected
    // archive is asked for its list.
    void RequestPluginList();
    // "Update plugins..." of the Extensions menu runs the request above
    // (null registry, or Uninstall: the item does nothing again).
    void Install(ITQCom* registry);
    void Uninstall();
    // A list the settings carried (a profile's "Plugins" element): read
    // against the connected archive, not an offer.
    void ReadSettingsList(const std::string& text);

    // 40986 (a list) and 40987 (a download ended).
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // On transfer threads: post 40986 / 40987.
    void PluginListArrived(std::vector<CRefPtr<CPluginTool>> tools) override;
    void ToolDownloaded(CRefPtr<CPluginTool> tool) override;

    // The trust downloads are checked against (the installation's unless set).
    void SetTrust(signature::STrust trust) { m_trust = std::move(trust); }
    // Where tools are installed (the plug-ins folder unless set).
    void SetFolder(std::filesystem::path folder) { m_folder = std::move(folder); }

    // The speech engines hear every list of the connected archive (the
    // entries' short names, after the list's tools were handled).
    std::function<void(const std::vector<std::string>& shortNames)> speechListTaken;
    // The speech wrapper's entry ("fd") is downloaded, checked and put in
    // place as every tool, but it is the speech services' to load, never
    // the plug-in list's: this hears it once it is installed and current.
    std::function<void(const CPluginTool& tool)> speechWrapperInstalled;

    const std::vector<CRefPtr<CPluginTool>>& KnownTools() const { return m_known; }
    // Lists taken up (any server's), and the last "updated" notice.
    int ListsReceived() const { return m_listsReceived; }
    const std::string& LastUpdateNotice() const { return m_lastNotice; }
    // Tools whose download ended, handled or refused (tests wait on it).
    int DownloadsEnded() const { return m_downloadsEnded; }

private:
    void OnPluginList(std::vector<CRefPtr<CPluginTool>> tools, bool offered);
    void OnToolDownloaded(CRefPtr<CPluginTool> tool);
    bool FromConnected(const CPluginTool& tool) const;
    // The open views of the tool's plug-in close after the user agreed;
    // false when the user declined.
    bool ClosePluginViews(const CPluginTool& tool);
    void Forget(const CPluginTool& tool);
    void MakeKnown(const CRefPtr<CPluginTool>& tool);
    void Load(const CPluginTool& tool);
    // Runs an installer from its checked bytes and waits for it.
    bool RunInstaller(const signature::CCheckedFile& checked, const std::filesystem::path& target);
    SPluginListContext Context() const;

    CQVApp& m_app;
    CServerConnection& m_connection;
    CPumpList& m_pumps;
    CPluginList& m_plugins;
    IMessageBox& m_box;
    std::function<CQVCacheManager*()> m_cache;
    ITQCom* m_registry = nullptr;
    std::string m_viewerVersion;
    signature::STrust m_trust;
    std::filesystem::path m_folder;
    std::vector<CRefPtr<CPluginTool>> m_known;
    int m_listsReceived = 0;
    std::string m_lastNotice;
    int m_downloadsEnded = 0;
};
