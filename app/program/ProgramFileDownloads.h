#pragma once
// The dictation files the viewer fetches from the archive it is signed in
// to ("DownloadFluencyDefaultDomain" asks for the recogniser's installer).
// Every installer is checked against the installation's trust before
// anything else happens to it; this system has no installer for Windows
// packages, so a trusted one is reported as not installed. The user hears
// the outcome as the archive's other downloads tell it.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/FileSignature.h"
#include "server/FileDownloadPump.h"

class CQVApp;
class CPumpList;
class CQVCacheManager;
class CServerConnection;
class IMessageBox;

class CProgramFileDownloads final : public IFileDownloadHost {
public:
    CProgramFileDownloads(CQVApp& app, CServerConnection& connection, CPumpList& pumps, IMessageBox& box,
                          std::function<CQVCacheManager*()> cache);

    // Starts the download of the file at `path` ("/download/..."), one of
    // the dictation kinds; false (nothing started) for another path, or
    // while no archive is connected.
    bool Start(const std::string& path, void* owner = nullptr);
    bool Start(int kind, void* owner = nullptr);

    void ShowMessage(const std::string& text, const std::string& caption, EIcon icon) override;
    std::filesystem::path AskSavePath(void* owner, const SSaveFileQuestion& question) override;
    int InstallPackage(const signature::CCheckedFile& checked, const std::string& commandLine) override;
    void NotifyUser(const std::string& text) override;

    // The trust downloads are checked against (the installation's unless set).
    void SetTrust(signature::STrust trust);
    // Downloads handled to their end (tests wait on it), and what the last
    // one came to.
    int Handled() const { return m_handled.load(); }
    // Trusted packages handed to the installer.
    int PackagesChecked() const { return m_packages.load(); }
    std::string LastOutcome() const;

    // The code a package installer answers when there is none for it.
    static constexpr int kNoPackageInstaller = 1633;

private:
    CQVApp& m_app;
    CServerConnection& m_connection;
    CPumpList& m_pumps;
    IMessageBox& m_box;
    std::function<CQVCacheManager*()> m_cache;
    mutable std::mutex m_mutex;
    signature::STrust m_trust;
    std::string m_lastOutcome;
    std::atomic<int> m_handled{0}, m_packages{0};
};
