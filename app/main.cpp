// qvstation: the viewer program. Without tool options it starts the viewer
// (headless until the frames exist) and runs until told to exit: the exit
// command, a window close, or SIGTERM/SIGINT/SIGHUP. The tool options check
// DICOM files or print the settings and end.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Resources.h"
#include "app/AppShell.h"
#include "app/CheckFiles.h"
#include "app/FrameHooks.h"
#include "app/MainFrameFactory.h"
#include "app/ProfileLoader.h"
#include "app/QVApp.h"
#include "app/SettingsCatalogue.h"
#include "app/window/QVWnd.h"
#include "dicom/DicomCodecs.h"
#include "dicom/DicomLog.h"
#include "dicom/QVPrivateBlock.h"
#include "documents/AppDocuments.h"
#include "documents/DocumentModelServices.h"
#include "layout/GridCollection.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"

namespace {

void Usage() {
    std::puts("usage: qvstation [FILE] [-standby] [-setup] [-finalclear] [-dlldebug PLUGIN...]\n"
              "       qvstation -defaultprofile | -dp     write the built-in profile to default_profile.xml\n"
              "       qvstation -createsnapshot | -csh    ask the running viewer for a memory snapshot\n"
              "       qvstation --check FILE...           read DICOM files and decode their pixel data\n"
              "       qvstation --print-profile [FILE]    print the user settings as they would be saved\n"
              "       qvstation --profile FILE            the same for FILE, which must be readable\n"
              "A second start hands its request to the running viewer and ends.");
}

int CheckTool(int argc, char** argv) {
    std::vector<std::string> files;
    int i = 1;
    if (std::string error; !TakeCheckArguments(argc, argv, i, files, error)) {
        std::fprintf(stderr, "qvstation: %s\n", error.c_str());
        Usage();
        return kExitUsage;
    }
    StartLogWriterInLogsFolder("0.1.0");
    SetDicomLogSink([](const std::string& line) { LogPerfEvent(line.c_str()); });
    RegisterDicomCodecs();
    RegisterQVPrivateDictionary();
    const bool allGood = CheckDicomFiles(files);
    SetDicomLogSink({});
    UnregisterDicomCodecs();
    ShutdownLogWriter();
    return allGood ? kExitOk : kExitCheckFailed;
}

int PrintProfileTool(const std::string& path) {
    CPropertyManager settings;
    SAppOptions options;
    RegisterSettingsDefaults(settings, 32, nullptr);
    CProfileLoader loader(settings, options);
    loader.SetBuiltInProfile(DefaultProfileResource());
    loader.SetLocalProfilePath(path.empty() ? folders::ConfigFolder() / "profile.xml" : std::filesystem::path(path));
    const int32_t error = loader.LoadUserProfile(kProfileLocalFile);
    if (error != 0) std::fprintf(stderr, "qvstation: profile read up to an error (code %d)\n", error);
    std::printf("%s\n", settings.SaveProfile().c_str());
    return kExitOk;
}

// The main frames, made once the application has read its profile: the
// shell works on the application's settings tree and monitor set.
class CShellFrames final : public IFrameManager {
public:
    CQVApp* app = nullptr;
    bool CreateMainFrames() override {
        if (!app) return false;
        if (!m_shell) {
            m_shell = std::make_unique<CAppShell>(app->Settings(), CRegistryStore::Default(), m_factory);
            m_factory.SetProfile(&m_shell->Frames().Profile());
            m_factory.SetHost(&m_host);
            m_host.shell = m_shell.get();
            m_host.app = app;
            SMonitorSetup setup;
            setup.layoutText = app->Special().usedMonitors;
            setup.splitColumns = app->Special().splitMonitors;
            setup.splitRows = app->Special().splitMonitorsV;
            setup.baseSize = app->Special().frameBaseSize;
            m_shell->SetMonitorSetup(setup);
        }
        if (!m_shell->CreateMainFrames()) return false;
        // One single-cell page per frame until a study hangs its protocol.
        if (m_collection.GetVirtualHPCount() == 0) m_collection.Reset();
        return true;
    }
    void ShowAllFrames() override {
        if (m_shell) m_shell->ShowAllFrames();
    }
    void CloseAllFrames() override {
        if (m_shell) m_shell->CloseAllFrames();
    }
    void ApplySystemColours() override {
        if (m_shell) m_shell->ApplySystemColours();
    }
    // Before the application (and its settings tree) goes.
    void Release() {
        m_shell.reset();
        m_host.shell = nullptr;
        m_collection.RemoveAllVirtualHPs();
    }

private:
    CQVMainFrm::SContext Context() {
        CQVMainFrm::SContext context;
        context.collection = &m_collection;
        return context;
    }
    // A closed frame ends the viewer through the message window, after the
    // frame's own message has returned.
    struct SFrameHost final : IMainFrameHost {
        CQVApp* app = nullptr;
        CAppShell* shell = nullptr;
        void QuitApplication() override {
            if (app && app->MessageWindow()) PostMessage(app->MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        }
        void FrameActivated(HWND frame) override {
            if (shell) shell->Frames().SetActiveFrame(frame);
        }
    };
    SFrameHost m_host;
    // The pages the frames' grid views show; it outlives the frames.
    CGridCollection m_collection;
    CMainFrameFactory m_factory{Context()};
    std::unique_ptr<CAppShell> m_shell;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (argc > 1) {
        const std::string first = args[1];
        if (first == "--help" || first == "-h") {
            Usage();
            return kExitOk;
        }
        if (first == "--check") return CheckTool(argc, argv);
        if (first == "--print-profile") return PrintProfileTool(argc > 2 ? args[2] : std::string());
        if (first == "--profile") {
            if (argc < 3 || !std::ifstream(args[2])) {
                std::fprintf(stderr, "qvstation: the profile %s cannot be read\n", argc < 3 ? "" : args[2].c_str());
                return kExitUsage;
            }
            return PrintProfileTool(args[2]);
        }
    }
    // Before any thread starts: only the loop's signal thread takes SIGTERM.
    BlockTerminationSignals();
    CShellFrames frames;
    // The program is the one place that knows every layer: the documents
    // come in behind the application's document interface.
    CAppDocuments documents;
    SAppServices services;
    services.frames = &frames;
    services.documents = &documents;
    CQVApp app(services);
    frames.app = &app;
    documents.Attach(&app, nullptr);
    int code = kExitOk;
    if (app.InitInstance(args)) {
        // The study model's document hooks go to the documents.
        CDocumentModelServices modelServices(app);
        SetStudyModelServices(&modelServices);
        code = app.Run();
        SetStudyModelServices(&app);
    } else {
        code = app.ExitCode();
    }
    // The documents go before the schedulers they delete on.
    documents.Shutdown();
    app.ExitInstance();
    frames.Release();
    return code;
}
