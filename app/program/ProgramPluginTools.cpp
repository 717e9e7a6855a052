/*
 * Keeps the installed tools in step with the lists an archive gives. A list or a finished download
 * arrives through the sink methods, which post a heap record to the message window;
 * HandleAppMessage takes the record back and runs OnPluginList or OnToolDownloaded. OnPluginList
 * drops known tools that no longer qualify, starts downloads for newer ones and loads those
 * already current. OnToolDownloaded checks the signature before anything is moved or run, then
 * installs, records the version and loads. Both keep m_known, the list of tools taken up, and both
 * compare a tool's server with the one connected now, since that may change during a transfer.
 */
#include "app/program/ProgramPluginTools.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "app/settings/StartupCommandGroups.h"
#include "app/shell/AppFolders.h"
#include "app/shell/AppRecords.h"
#include "app/shell/AppServices.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "commands/ViewerCommands.h"
#include "platform/MessageQueue.h"
#include "platform/ProcessStart.h"
#include "pluginhost/PluginList.h"
#include "reports/dictation/SpeechWrapper.h"
#include "server/ServerConnection.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"
#include "settings/NotificationMessage.h"

namespace fs = std::filesystem;

namespace {

void Log(const std::string& text) { LogPerfEvent(("plug-in tools: " + text).c_str()); }

// Moves a checked download and its signature into place (same folder).
bool MoveInPlace(const fs::path& from, const fs::path& to) {
    // The suffix is appended to the whole file name, so "a.so" pairs with "a.so.p7s". Failed
    // removals are not reported, as there may be nothing to remove; each later call overwrites the
    // error, and only the two renames decide the result.
    std::error_code error;
    fs::remove(to, error);
    fs::remove(fs::path(to) += ".p7s", error);
    fs::rename(from, to, error);
    if (error) return false;
    fs::rename(fs::path(from) += ".p7s", fs::path(to) += ".p7s", error);
    return !error;
}

}  // namespace

// The cache is reached through a function called at each use, so callers here must expect null
// whenever there is none.
CProgramPluginTools::CProgramPluginTools(CQVApp& app, CServerConnection& connection, CPumpList& pumps,
                                         CPluginList& plugins, IMessageBox& box,
                                         std::function<CQVCacheManager*()> cache, std::string viewerVersion)
    : m_app(app),
      m_connection(connection),
      m_pumps(pumps),
      m_plugins(plugins),
      m_box(box),
      m_cache(std::move(cache)),
      m_viewerVersion(std::move(viewerVersion)),
      m_trust(signature::SiteTrust(app.Folders().GetProgramFolder())),
      m_folder(PluginsFolder()) {}

// The command body installed on the registry captures this object, so it has to be taken off
// before the object goes. The registry must therefore outlive this object, or Uninstall must be
// called earlier.
CProgramPluginTools::~CProgramPluginTools() { Uninstall(); }

void CProgramPluginTools::Install(ITQCom* registry) {
    // Takes the body off a registry installed before; otherwise a second Install would leave the
    // first one calling into this object.
    Uninstall();
    m_registry = registry;
    if (!registry) return;
    SetCommandBody(*registry, kCommandUpdatePlugins, [this](Corvane::ICommandData*) {
        RequestPluginList();
        return 0;
    });
}

void CProgramPluginTools::Uninstall() {
    if (!m_registry) return;
    SetCommandBody(*m_registry, kCommandUpdatePlugins, nullptr);
    m_registry = nullptr;
}

SPluginListContext CProgramPluginTools::Context() const {
    const SServerAddress server = m_connection.Connected();
    return SPluginListContext{SToolServer{server.scheme, server.host, server.port}, m_viewerVersion, m_folder};
}

// Compares host and port but not the scheme: the same host on ports 80 and 8080 counts as two
// servers. With nothing connected the host is empty and no tool matches.
bool CProgramPluginTools::FromConnected(const CPluginTool& tool) const {
    const SServerAddress server = m_connection.Connected();
    return !server.host.empty() && tool.server.host == server.host && tool.server.port == server.port;
}

void CProgramPluginTools::RequestPluginList() {
    // Comes before the connection check, so debug plug-ins load again even with no archive.
    m_plugins.LoadDebugPlugins();
    const SPluginListContext context = Context();
    CQVCacheManager* cache = m_cache();
    if (context.server.host.empty() || !cache) {
        Log("no archive connected: no plug-in list asked for");
        return;
    }
    CRefPtr<CPluginListPump> pump(new CPluginListPump(m_pumps, m_connection, *cache, context, *this));
    pump->Start();
}

void CProgramPluginTools::ReadSettingsList(const std::string& text) {
    if (text.empty()) return;
    std::vector<std::string> skipped;
    std::vector<CRefPtr<CPluginTool>> tools = ReadPluginList(text, Context(), &skipped);
    for (const std::string& why : skipped) Log("settings list entry skipped: " + why);
    // With offered false, OnPluginList finds no known tool offered again and drops them all first.
    // Its second loop then takes up the listed tools that are installed, and still downloads newer
    // ones.
    OnPluginList(std::move(tools), false);
}

void CProgramPluginTools::PluginListArrived(std::vector<CRefPtr<CPluginTool>> tools) {
    std::vector<CReferenceCounted*> list;
    for (const CRefPtr<CPluginTool>& tool : tools) list.push_back(tool.Get());
    // The value 1 comes back in HandleAppMessage as offered, which tells an archive's list from
    // one in the settings.
    auto* record = new CPluginListMessageData(list, 1);
    // A successful post hands the record to HandleAppMessage, which frees it; after a failed one
    // nobody else would, so it is deleted here.
    if (!m_app.PostToMessageWindow(appmsg::kPluginList, 0, reinterpret_cast<LPARAM>(record))) delete record;
}

void CProgramPluginTools::ToolDownloaded(CRefPtr<CPluginTool> tool) {
    auto* record = new CPluginToolMessageData;
    record->tool = CRefPtr<CReferenceCounted>(tool.Get());
    if (!m_app.PostToMessageWindow(appmsg::kPluginTool, 0, reinterpret_cast<LPARAM>(record))) {
        // No handler will run for this tool now, so its downloaded files are dropped here too.
        if (tool) tool->DropDownload();
        delete record;
    }
}

LRESULT CProgramPluginTools::HandleAppMessage(UINT msg, WPARAM, LPARAM lParam) {
    if (msg == appmsg::kPluginList) {
        // Takes ownership back from the message, so the record is freed on every way out. Each
        // posted record must be handled exactly once.
        std::unique_ptr<CPluginListMessageData> record(reinterpret_cast<CPluginListMessageData*>(lParam));
        if (!record) return 0;
        std::vector<CRefPtr<CPluginTool>> tools;
        for (CReferenceCounted* entry : record->tools)
            if (auto* tool = dynamic_cast<CPluginTool*>(entry)) tools.emplace_back(tool);
        OnPluginList(std::move(tools), record->value == 1);
        return 0;
    }
    if (msg == appmsg::kPluginTool) {
        std::unique_ptr<CPluginToolMessageData> record(reinterpret_cast<CPluginToolMessageData*>(lParam));
        auto* tool = record ? dynamic_cast<CPluginTool*>(record->tool.Get()) : nullptr;
        if (tool) OnToolDownloaded(CRefPtr<CPluginTool>(tool));
        // Counts the message even when it carried no usable tool, so that a waiting count still
        // advances.
        ++m_downloadsEnded;
    }
    return 0;
}

void CProgramPluginTools::OnPluginList(std::vector<CRefPtr<CPluginTool>> tools, bool offered) {
    ++m_listsReceived;
    // A list of a server the viewer has left changes nothing.
    if (!tools.empty() && !FromConnected(*tools.front())) {
        Log("a list of another server ignored");
        return;
    }
    // The features follow every list the connected archive gives, whatever
    // it offers to install ("0.0.0.0" entries name a module too).
    std::vector<std::string> listed;
    for (const CRefPtr<CPluginTool>& tool : tools) listed.push_back(tool->pluginFile);
    if (UpdatePluginFeatureFlags(m_app.CommandGroups(), listed))
        Log(std::string("mammography module ") + (m_app.CommandGroups().features.mammography ? "listed" : "not listed"));
    // Known tools stay only while the connected archive offers them at the
    // version they have installed.
    for (auto it = m_known.begin(); it != m_known.end();) {
        CPluginTool& known = **it;
        known.installedVersion = ReadTrustedInstalledVersion(known, m_trust);
        const bool offeredAgain =
            offered && std::any_of(tools.begin(), tools.end(), [&](const CRefPtr<CPluginTool>& tool) {
                // Compares with the version the known tool was offered at, so a tool known at 2.1
                // is dropped and unloaded when the list says 2.2, and the loop below then fetches
                // 2.2.
                return tool->pluginFile == known.pluginFile && tool->version == known.version &&
                       tool->version != "0.0.0.0";
            });
        if (FromConnected(known) && !known.installedVersion.empty() && offeredAgain) {
            ++it;
            continue;
        }
        Log("dropped: " + known.pluginFile);
        m_plugins.UnloadByName(known.pluginFile);
        // erase gives the next position, so the iterator advances only in the branch that keeps
        // the tool.
        it = m_known.erase(it);
    }
    for (CRefPtr<CPluginTool>& tool : tools) {
        // "0.0.0.0" names no tool to install.
        if (tool->version == "0.0.0.0") continue;
        tool->installedVersion = ReadTrustedInstalledVersion(*tool, m_trust);
        // A tool with no installed version counts as newer. Offered 1.2 against installed 1.2
        // compares as 0 and is not fetched.
        const bool newer = tool->installedVersion.empty() || CompareVersions(tool->version, tool->installedVersion) > 0;
        CQVCacheManager* cache = m_cache();
        // The question to the user comes last, so it is asked only when a download can really
        // start. Without a cache, or when the user declines, control falls through and an
        // installed older copy is used.
        if (newer && cache && ClosePluginViews(*tool)) {
            Log("downloading " + tool->FetchedName() + " " + tool->version);
            tool->downloading = 1;
            tool->reinstall = false;
            StartToolDownload(m_pumps, m_connection, *cache, tool, m_folder, *this);
            // The tool is not known yet; OnToolDownloaded adds it once it is installed.
            continue;
        }
        // Installed and current: taken over as it is.
        std::error_code error;
        // The error_code form keeps a missing or unreadable path from throwing; such a tool is
        // just not taken up.
        if (!tool->installedVersion.empty() && fs::is_regular_file(tool->localPath, error)) {
            MakeKnown(tool);
            Load(*tool);
        }
    }
    // Once, after all unloading and loading, so the menus match the final plug-in list.
    m_plugins.MenuTree().Rebuild();
    if (speechListTaken) {
        std::vector<std::string> shortNames;
        for (const CRefPtr<CPluginTool>& tool : tools) shortNames.push_back(tool->shortName);
        speechListTaken(shortNames);
    }
}

bool CProgramPluginTools::ClosePluginViews(const CPluginTool& tool) {
    if (!m_plugins.cells) return true;
    std::string pluginId;
    // Tools are known by file name but cells by plug-in id, so the loaded plug-in links the two.
    // If it is not loaded there is nothing to close.
    for (const auto& plugin : m_plugins.Plugins())
        if (plugin->FileName() == tool.pluginFile) pluginId = plugin->PluginId();
    if (pluginId.empty()) return true;
    bool asked = false;
    for (const SPluginCell& cell : m_plugins.cells()) {
        if (cell.pluginId != pluginId) continue;
        if (!asked) {
            // Asked at the first matching cell and not again: three open views give one question.
            // As it comes before the first close, a refusal leaves every view open. A
            // CProgramMessageBox without a screen answers IDOK, so the views then close unasked.
            if (m_box.Show("The opened plugin view(s) will be closed", tool.name, IMessageBox::kOkCancel,
                           IMessageBox::kWarning) != IMessageBox::IDOK)
                return false;
            asked = true;
        }
        if (m_plugins.closeCell) m_plugins.closeCell(cell.window);
    }
    return true;
}

void CProgramPluginTools::MakeKnown(const CRefPtr<CPluginTool>& tool) {
    // Keeps at most one entry for each pair of plug-in file and installer. The reference passed in
    // must not be an element of m_known, since Forget may erase or move it before push_back reads
    // it.
    Forget(*tool);
    m_known.push_back(tool);
}

void CProgramPluginTools::Forget(const CPluginTool& tool) {
    m_known.erase(std::remove_if(m_known.begin(), m_known.end(),
                                 [&](const CRefPtr<CPluginTool>& known) {
                                     return known->pluginFile == tool.pluginFile &&
                                            known->installer == tool.installer;
                                 }),
                  m_known.end());
}

void CProgramPluginTools::Load(const CPluginTool& tool) {
    // The speech wrapper never reaches the plug-in list, even when no one has set the callback.
    if (IsSpeechWrapperEntry(tool.shortName)) {
        if (speechWrapperInstalled) speechWrapperInstalled(tool);
        return;
    }
    // A plug-in already loaded under this file name is left as it is. That is why OnToolDownloaded
    // unloads the old one before putting a new file in place; otherwise the old code would stay
    // loaded.
    for (const auto& plugin : m_plugins.Plugins())
        if (plugin->FileName() == tool.pluginFile) return;
    // The list checks the signature beside the file again as it loads it.
    m_plugins.LoadPlugin(tool.localPath.string(), true);
}

bool CProgramPluginTools::RunInstaller(const signature::CCheckedFile& checked, const fs::path& target) {
    // The checked bytes run, never the file on disk, which may have changed since.
    std::string error;
    if (RunCheckedProgram(checked.Descriptor(), target.string(), {}, {}, error)) return true;
    Log(error);
    return false;
}

void CProgramPluginTools::OnToolDownloaded(CRefPtr<CPluginTool> toolRef) {
    CPluginTool& tool = *toolRef;
    // Cleared before the checks, so no early return leaves the tool marked as downloading.
    tool.downloading = 0;
    const fs::path downloaded = tool.DownloadedFile();
    // An empty path is how a failed transfer shows here, as the tool is delivered either way.
    if (downloaded.empty()) {
        Log(tool.FetchedName() + ": nothing was downloaded");
        return;
    }
    if (!FromConnected(tool)) {
        Log(tool.FetchedName() + ": a download of another server dropped");
        tool.DropDownload();
        return;
    }
    // The result is kept until the installer has run, because RunInstaller works from its
    // descriptor and not from the path.
    const signature::CCheckedFile checked = signature::VerifyFileSignature(downloaded, m_trust);
    if (!checked.Trusted()) {
        // Nothing of it runs or loads: the file goes at once.
        Log(tool.FetchedName() + ": signature refused (" + std::to_string(int(checked.Result())) + "), deleted");
        tool.DropDownload();
        return;
    }
    bool installed = false;
    if (!tool.installer.empty()) {
        const fs::path target = m_folder / tool.installer;
        // Tested before the package check, and anywhere in the name, so a "qvpatch2.msi" would be
        // kept for the restart and not refused as a package.
        if (tool.installer.find("qvpatch") != std::string::npos) {
            // The upgrade program waits for the restart.
            if (MoveInPlace(downloaded, target)) {
                // The file now lives at the target, so the download is forgotten here and dropped
                // only when the move failed. The tool becomes known but is not loaded.
                tool.ForgetDownload();
                MakeKnown(toolRef);
                Log(tool.installer + " kept for the restart");
            } else {
                tool.DropDownload();
            }
            return;
        }
        if (tool.installer.find(".msi") != std::string::npos) {
            // No package installer on this system: checked, not run.
            Log(tool.installer + ": installer failed (packages of that kind are not run here)");
            tool.DropDownload();
            return;
        }
        m_plugins.UnloadByName(tool.pluginFile);
        const bool ran = RunInstaller(checked, target);
        tool.DropDownload();
        Log(tool.installer + (ran ? " ran" : " failed"));
        // A successful run is not enough: the plug-in file must also be where the list entry
        // expects it before a version is recorded.
        if (ran && fs::exists(tool.localPath)) {
            WriteToolInstalledVersion(tool, tool.version);
            installed = true;
        }
    } else {
        m_plugins.UnloadByName(tool.pluginFile);
        if (!MoveInPlace(downloaded, tool.localPath)) {
            Log(tool.pluginFile + ": could not be put in place");
            tool.DropDownload();
            return;
        }
        tool.ForgetDownload();
        // When the version cannot be recorded the tool does not count as installed, and the check
        // below ends before it is loaded.
        installed = WriteToolInstalledVersion(tool, tool.version);
    }
    tool.reinstall = false;
    // Reads the version back from the record, so the tool carries what is stored and not what was
    // offered; an empty answer ends the installation here.
    tool.installedVersion = ReadToolInstalledVersion(tool);
    if (!installed || tool.installedVersion.empty()) return;
    MakeKnown(toolRef);
    Load(tool);
    SNotificationMsgData note;
    note.title = "Plugin";
    note.text = tool.vendor + " " + tool.shortName + " " + tool.version + " updated";
    note.timerMs = 3000;
    note.icon = 1;
    m_lastNotice = note.text;
    m_app.Notifications().PostNotification(note, 0);
    m_app.Notifications().RequestNotificationLayout();
    // After Load, so that the menus are built from a list that already holds the new plug-in.
    m_plugins.MenuTree().Rebuild();
}
