#pragma once
// The archive's tools for the viewer: plug-in libraries, installers and the
// upgrade program, described by a plug-in list ("/cases/getplugins.jsp", or
// the list a profile carries) of "# Key: value" lines:
//
//   # PluginPath: /download/
//   # PluginFile: qvdepth.so
//   # RealVersion: 2.1.0.1          (optional, right after PluginFile)
//   # MinViewerVersion: 8.0         (optional, right after those)
//   # PluginName: Volume rendering
//   # PluginShortName: Depth
//   # PluginVersion: 2.1.0.0
//   # PluginVendor: Corvane
//   # Installer: qvpatch.run        (optional: fetched instead of the file)
//
// Each tool is fetched with its detached signature (the address + ".p7s");
// nothing of a download is run, installed or loaded before that signature
// verifies (platform/FileSignature.h).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSignature.h"
#include "server/TempPump.h"
#include "settings/ReferenceCounted.h"

struct SToolServer {
    std::string scheme;
    std::string host;
    uint16_t port = 0;
};

// Caps of what a list may hold: an archive's list is a few entries.
inline constexpr size_t kMaxPluginListText = 1u << 20;
inline constexpr size_t kMaxPluginListEntries = 256;
inline constexpr size_t kMaxPluginValue = 255;
// The largest tool or signature the viewer stores (refused before buffering).
inline constexpr uint32_t kMaxToolBytes = 64u << 20;
inline constexpr uint32_t kMaxToolSignatureBytes = 64u << 10;

class CPluginTool final : public CReferenceCounted {
public:
    SToolServer server;
    std::string pluginPath;  // server path in front of the file name
    std::string pluginFile;  // file name of the plug-in library
    std::string name, shortName, vendor;
    std::string minViewerVersion;
    std::string version;  // "RealVersion" when given, else "PluginVersion"
    std::string realVersion;
    std::string installer;  // file fetched instead of the plug-in file (empty: none)
    std::filesystem::path localPath;  // the installed file, in the plug-ins folder
    std::string installedVersion;     // read by the list handling; empty: not installed
    // The list handling's: a download under way, and the reinstall flag.
    int downloading = 0;
    bool reinstall = false;

    // "%s://%s%s%s%s": scheme, host, ":port" unless the scheme's default,
    // the path, and the installer or else the plug-in file.
    std::string GetDownloadUrl() const;
    // The file fetched: the installer when there is one, else the library.
    const std::string& FetchedName() const { return installer.empty() ? pluginFile : installer; }

    // The last download (empty: none) and its signature beside it (+ ".p7s").
    std::filesystem::path DownloadedFile() const;
    // Stores a download in a new "plg" file of the folder (0600); the
    // signature goes beside it. False (and nothing kept) on any error.
    bool SaveDownload(const char* bytes, size_t size, const std::filesystem::path& folder);
    bool SaveSignature(const char* bytes, size_t size);
    // Deletes the download and its signature.
    void DropDownload();
    // Forgets the download without deleting (it was moved into place).
    void ForgetDownload();

private:
    mutable std::mutex m_mutex;
    std::filesystem::path m_downloaded;
};

// A file name of the plug-ins folder: not empty, no folder separator, no
// drive, no NUL or control character, not "." or "..".
bool IsPlainFileName(std::string_view name);
// One to four dot-separated decimal parts, each at most 65535.
bool IsVersionText(std::string_view text);
// <0, 0, >0 as `a` is older than, equal to or newer than `b` (missing parts
// count 0). Only version texts compare; anything else is older than any.
int CompareVersions(std::string_view a, std::string_view b);
// Whether a viewer of `viewer` may use a tool that wants `minimum`: a "7"
// that ends the viewer's first part counts as "8"; the common parts decide,
// from the left.
bool ViewerVersionAccepts(std::string_view viewer, std::string_view minimum);

struct SPluginListContext {
    SToolServer server;
    std::string viewerVersion;
    std::filesystem::path pluginsFolder;
};

// Reads a plug-in list: each accepted entry becomes a tool (count held by
// the vector). Entries the viewer is too old for, with unsafe file names or
// bad versions are skipped; `skipped` (optional) hears why. A text above
// the cap, or without "PluginPath", gives none.
std::vector<CRefPtr<CPluginTool>> ReadPluginList(std::string_view text, const SPluginListContext& context,
                                                 std::vector<std::string>* skipped = nullptr);

// The installed version of the tool's file: the version the viewer wrote
// beside it (localPath + ".version") when it installed it; empty when the
// file or that record is missing or not a version text.
std::string ReadToolInstalledVersion(const CPluginTool& tool);
// Writes that record (0600).
bool WriteToolInstalledVersion(const CPluginTool& tool, const std::string& version);
// The installed version a list may count as current: as above, but for a
// file the viewer put in place itself (a library, or the upgrade program)
// only while that file still verifies against the trust. A copy that no
// longer does (damaged, or signed under a trust the installation has left)
// never loads, so it counts as not installed and is fetched again; so does
// a plug-in library that is no 64-bit library of this machine (its ELF
// machine is not this program's). What an installer put in place keeps its
// record alone.
std::string ReadTrustedInstalledVersion(const CPluginTool& tool, const signature::STrust& trust);

// "%s://%s:%d/cases/getplugins.jsp?pluginversion=true&platform=x64&version=%s".
std::string PluginListAddress(const SToolServer& server, const std::string& viewerVersion);

// Where the answers go, on transfer threads.
class IPluginToolSink {
public:
    virtual ~IPluginToolSink() = default;
    // The archive's list (offered: 1), read by the pump.
    virtual void PluginListArrived(std::vector<CRefPtr<CPluginTool>> tools) = 0;
    // A tool's download ended (its file and signature stored, or not).
    virtual void ToolDownloaded(CRefPtr<CPluginTool> tool) = 0;
};

class CPluginListPump final : public CTempPump {
public:
    static constexpr int32_t kPriority = 350;
    CPluginListPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                    SPluginListContext context, IPluginToolSink& sink);

    bool PrepareStorage(uint32_t size) override;
    void OnReply() override;

private:
    SPluginListContext m_context;
    IPluginToolSink& m_sink;
};

// Fetches a tool, then its signature; tells the sink once either way.
class CPluginToolPump final : public CTempPump {
public:
    static constexpr int32_t kPriority = 302;
    // signature: this pump fetches the ".p7s" of a download already stored.
    CPluginToolPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                    CRefPtr<CPluginTool> tool, std::filesystem::path folder, IPluginToolSink& sink, bool signature);
    ~CPluginToolPump() override;

    int32_t GetKinds() override { return 4; }
    bool PrepareStorage(uint32_t size) override;
    void OnReply() override;

private:
    void Tell();

    CRefPtr<CPluginTool> m_tool;
    std::filesystem::path m_folder;
    IPluginToolSink& m_sink;
    const bool m_signature;
    std::atomic<bool> m_handedOn{false};
};

// Starts the download of a tool (its file, then its signature).
void StartToolDownload(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                       CRefPtr<CPluginTool> tool, const std::filesystem::path& folder, IPluginToolSink& sink);
