#pragma once
// The dictation files the archive offers under "/download/": the command
// file the user saves where he likes, the recogniser's installer and the two
// installers of the dictation microphone's control. One pump fetches one
// file whole. An installer is fetched with its detached signature (the
// address + ".p7s") and nothing of it goes further unless that verifies
// against the installation's trust (platform/FileSignature.h); the file is
// deleted once handled, trusted or not.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/FileSignature.h"
#include "server/TempPump.h"

enum EDownloadFileKind : int {
    kDownloadCommandFile = 1,    // "/download/dragon_commands.xml"
    kDownloadRecogniser = 2,     // "/download/FluencyDirect-RadiologyRecognizer.msi"
    kDownloadMikeControl = 3,    // "/download/SpMikeCtrl.msi"
    kDownloadMikeControl64 = 4,  // "/download/SpMikeCtrl64.msi"
};

// The request path of a kind ("/download/..."); empty for any other kind.
std::string DownloadFilePath(int kind);
// The file name a kind is kept under while it is handled.
std::string DownloadFileName(int kind);
// "%s://%s:%d/%s": the path keeps its own leading "/", so the address has
// two slashes after the port.
std::string FileDownloadAddress(const std::string& scheme, const std::string& host, uint16_t port,
                                const std::string& path);

// The microphone control's installation result: status 1 (32-bit part
// installed) or 2 (64-bit part installed) with code 0 succeeded; otherwise
// 3/6 installer failed (its code), 4/7 not trusted (13), 5/8 not writable (13).
struct SMikeControlResult {
    int status = 0;
    int code = 0;
};
std::string MikeControlResultText(const SMikeControlResult& result);
inline constexpr char kMikeControlCaption[] = "SpeechMike control";
inline constexpr char kCommandFileNote[] =
    "The next dialog box will ask you to save the downloaded file to a folder.\n"
    "You can import this file later with Speech Recognition->My commands->Manage->Import";
inline constexpr char kCommandFileCaption[] = "Dragon NaturallySpeaking";
inline constexpr char kRecogniserCommandLine[] = "REINSTALL=ALL REINSTALLMODE=vamus";
// Told to the user when a download was handled.
inline constexpr char kDownloadReadyText[] = "Download ready";

// The save-file question for the command file.
struct SSaveFileQuestion {
    std::string defaultExtension = "xml";
    std::string defaultName = "dragon_commands.xml";
    std::string filter = "Dragon XML Command Files (*.xml)|*.xml|All Files (*.*)|*.*||";
    bool hideReadOnly = true;
    bool askBeforeOverwriting = true;
};

// Where the files go and what checks them.
struct SFileDownloadPlaces {
    std::string scheme, host;
    uint16_t port = 0;
    std::filesystem::path pluginsFolder;  // the recogniser's installer
    std::filesystem::path programFolder;  // the microphone control's installers
    signature::STrust trust;
    bool sixtyFourBit = sizeof(void*) == 8;  // the 64-bit control follows the 32-bit one
};

// What the pumps need of the application; called on transfer threads.
class IFileDownloadHost {
public:
    enum EIcon { kInformation, kExclamation };
    virtual ~IFileDownloadHost() = default;
    // The application's message box with an OK button.
    virtual void ShowMessage(const std::string& text, const std::string& caption, EIcon icon) = 0;
    // A save-file dialog owned by `owner`, run through the application's
    // modal dialog runner; empty when the user cancelled.
    virtual std::filesystem::path AskSavePath(void* owner, const SSaveFileQuestion& question) = 0;
    // Installs the checked package with `commandLine`: 0 when it installed,
    // else the installer's code.
    virtual int InstallPackage(const signature::CCheckedFile& checked, const std::string& commandLine) = 0;
    // A short note to the user ("Download ready").
    virtual void NotifyUser(const std::string& text) = 0;
};

class CFileDownloadPump final : public CTempPump {
public:
    static constexpr int32_t kPriority = 302;
    // The largest file and signature kept (refused before buffering).
    static constexpr uint32_t kMaxFileBytes = 256u << 20;
    static constexpr uint32_t kMaxSignatureBytes = 64u << 10;

    // Fetches the kind's file from the server of `places`; `owner` owns the
    // dialogs (null: none).
    CFileDownloadPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, int kind, void* owner,
                      SFileDownloadPlaces places, IFileDownloadHost& host);
    ~CFileDownloadPump() override;

    int Kind() const { return m_kind; }
    bool PrepareStorage(uint32_t size) override;
    void OnReply() override;

private:
    // The signature of the file kept at `file`.
    CFileDownloadPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, int kind, void* owner,
                      SFileDownloadPlaces places, IFileDownloadHost& host, std::filesystem::path file);
    // Handles the kept file once (its signature stored or not) and deletes it.
    void HandleInstaller();
    void Report(const SMikeControlResult& result);

    const int m_kind;
    void* const m_owner;
    const SFileDownloadPlaces m_places;
    IFileDownloadHost& m_host;
    const std::filesystem::path m_file;  // the signature stage's file; empty: the file stage
    bool m_handled = false;
};

// Makes and starts the pump of a kind (ignored for an unknown kind or a
// server without a host).
void StartFileDownload(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, int kind, void* owner,
                       const SFileDownloadPlaces& places, IFileDownloadHost& host);
