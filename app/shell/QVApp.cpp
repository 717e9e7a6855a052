/*
 * Carries the viewer process from its command line to its last log line. InitInstance builds the
 * core objects, takes the per-user lock or hands the launch to the running viewer, then brings up
 * channel, message window, profile, cache, schedulers and frames in that order. Run drives the
 * message loop, and ExitInstance takes the same objects down again. Parts the process can do
 * without are reached through pointers in m_services that may be null. Other threads pass work to
 * the user-interface thread by posting to the message window. LoadUserProfile and SaveSettings
 * move values between the settings tree, the registry and the members.
 */
#include "app/shell/QVApp.h"

#include "app/frames/CardFrame.h"
#include "app/frames/FrameHooks.h"
#include "app/frames/PanelFrames.h"
#include "app/shell/AppShell.h"
#include "commands/AppCommandMap.h"
#include "commands/ExternalCommand.h"

#include <cmath>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <new>

#include "Resources.h"
#include "app/shell/AppRecords.h"
#include "app/dialogs/KitNotificationPanel.h"
#include "app/frames/MainFrame.h"
#include "app/dialogs/TrayMenu.h"
#include "layout/ThumbnailPanelWnd.h"
#include "viewport/ThumbnailPanelManager.h"
#include "app/settings/OptionKeys.h"
#include "app/settings/ProfileAccess.h"
#include "app/shell/LogFiles.h"
#include "StringTable.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/SystemItem.h"
#include "dicom/DicomCodecs.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomLog.h"
#include "dicom/QVPrivateBlock.h"
#include "platform/Display.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#include "settings/ProtectedText.h"
#include "settings/Scheduler.h"
#include "platform/Window.h"
#include "platform/WindowObject.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "widgets/InactiveWnd.h"
#include "widgets/PngResourceCache.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

const char* const kMinimumCacheText =
    "The minimal cache size is 128 MByte.\nThe program can't start with the current setting.\n"
    "Do you grow the cache size to the minimal size?";

namespace {

constexpr const char* kProductTitle = "Corvane PACS Viewer";
// How soon an exit put off for a dialog's loop is tried again.
constexpr UINT kExitRetryMs = 10;

void LogStep(const std::string& text) { LogPerfEvent(text.c_str()); }

}  // namespace

std::filesystem::path ViewerSocketPath() { return DefaultChannelPath(); }
std::filesystem::path ViewerLockPath() { return folders::RuntimeFolder() / "viewer.lock"; }

// The first result is the memory in MiB less 128, the second an eighth of the memory in MiB. With
// 8 GiB (2^33 bytes) they are 8192 - 128 = 8064 and 1024. An unknown size of 0 gives -128, which
// ComputeMemoryLimits catches as too little memory.
void ComputeMemoryDefaults(uint64_t physicalBytes, int64_t& mapLimitMB, int64_t& bigBitmapLimit) {
    mapLimitMB = static_cast<int64_t>(physicalBytes >> 20) - 128;
    bigBitmapLimit = static_cast<int64_t>(physicalBytes >> 23);
}

// The settings tree exists from construction on, so the kit gets its store before a profile is
// loaded. The kit receives a plain pointer; m_settings keeps the ownership.
CQVApp::CQVApp(SAppServices services)
    : m_services(services), m_settings(std::make_unique<CPropertyManager>()), m_uiThread(std::this_thread::get_id()) {
    // What the pixel pipeline answers before this application is installed.
    m_builtInImaging = &ImagingHost();
    m_ownKit.SetStore(m_settings.get());
    m_ownKit.SetMetricsSource([this](HWND owner) -> const IToolbarMetrics* {
        return m_services.frames ? m_services.frames->MetricsFor(owner) : nullptr;
    });
    // The kit's modal windows run inside this application's modal bracket.
    SetWidgetServices(&m_widgetServices);
}

std::vector<HWND> CQVApp::MainFrames() {
    return m_services.frames ? m_services.frames->MainFrameWindows() : std::vector<HWND>{};
}

std::vector<IModalHost::SCardFrame> CQVApp::CardFrames() {
    std::vector<SCardFrame> cards;
    if (!m_services.frames) return cards;
    for (const auto& [hwnd, letter] : m_services.frames->CardFrameWindows()) cards.push_back({hwnd, letter});
    return cards;
}

namespace {
// Null stands for no window, a window without an object behind it, or an object of another class.
// The callers treat all three as a window without an overlay.
CTQInactiveWnd* OverlayOf(HWND window) {
    return window ? dynamic_cast<CTQInactiveWnd*>(CWindowObject::FromHandle(window)) : nullptr;
}
}  // namespace

bool CQVApp::HasOverlay(HWND window) { return OverlayOf(window) != nullptr; }

// A window without an overlay counts as not covered; HasOverlay tells the two cases apart.
bool CQVApp::IsCovered(HWND window) {
    CTQInactiveWnd* overlay = OverlayOf(window);
    return overlay && overlay->GetInactiveCount() > 0;
}

void CQVApp::SetCovered(HWND window, bool covered) {
    if (CTQInactiveWnd* overlay = OverlayOf(window)) overlay->SetInactive(covered);
}

// Fixes the owner for boxes that open during the modal state. The newest modal window goes before
// the active frame, so a box opened from a dialog belongs to that dialog and not to the frame
// beneath it.
void CQVApp::OnModalStateBegins() {
    HWND newest = m_modal.NewestModalWindow();
    m_dialogOwner = newest ? newest : (m_services.frames ? m_services.frames->ActiveFrameWindow() : nullptr);
}

HWND CQVApp::GetActiveFrameWindow() {
    // A window that went while the modal state lasted owns nothing.
    if (m_dialogOwner && !IsModalStateFree() && IsWindow(m_dialogOwner)) return m_dialogOwner;
    // Outside a modal state, or when the remembered owner has gone, the frame that is active now
    // is asked for afresh. Null when there are no frames.
    return m_services.frames ? m_services.frames->ActiveFrameWindow() : nullptr;
}

bool CQVApp::MasterFrameRect(RECT& rect) {
    HWND master = MasterFrame();
    return master && GetWindowRect(master, &rect);
}

// Without frames, or without metrics for the master frame, the unit is 32, so callers get a usable
// size even before the frames exist.
int CQVApp::MetricsUnit() {
    const IToolbarMetrics* metrics = m_services.frames ? m_services.frames->MetricsFor(MasterFrame()) : nullptr;
    return metrics ? metrics->Scale(1.0f) : 32;
}

// Null tells the caller that no panel can be made yet, because the frames, the master frame or its
// metrics are lacking. The callback hands the panel's number back to m_notifications, which then
// drops its entry for it.
std::unique_ptr<INotificationPanel> CQVApp::CreatePanel(uint32_t id) {
    HWND master = MasterFrame();
    const IToolbarMetrics* metrics = m_services.frames && master ? m_services.frames->MetricsFor(master) : nullptr;
    if (!metrics) return nullptr;
    // The kit's panel only reads its metrics.
    return std::make_unique<CKitNotificationPanel>(id, const_cast<IToolbarMetrics*>(metrics), master,
                                                   [this](uint32_t gone) { m_notifications.RemoveNotification(gone); });
}

// No menu opens once an exit is pending. The metrics belong to the anchor point and not to the
// master frame, and the kit's own fallback metrics serve when the frames have none for that point
// or do not exist.
void CQVApp::ShowTrayMenu(int x, int y, bool standby) {
    if (m_exitRequested) return;
    const POINT anchor{x, y};
    const IToolbarMetrics* metrics = m_services.frames ? m_services.frames->MetricsAtPoint(anchor) : nullptr;
    if (!metrics) metrics = &m_ownKit.FallbackMetrics();
    CTrayMenu::SActions actions;
    actions.toggleStandby = [this] { ToggleStandby(); };
    actions.about = [this] {
        if (m_widgetServices.RunCommand("About", {}) < 0) LogStep("tray: the about box is not built yet");
    };
    actions.exit = [this] {
        if (m_wnd) m_wnd->RequestExit();
    };
    // The pop-up only reads its metrics.
    CTrayMenu menu(const_cast<IToolbarMetrics*>(metrics), std::move(actions));
    menu.Run(m_wnd ? m_wnd->Handle() : nullptr, anchor, standby);
}

void CQVApp::SaveWindowLayout() {
    if (m_services.frames) m_services.frames->SaveWindowLayout(m_focus.InputTarget());
}

// An empty text can mean that no profile exists yet, that nothing is stored or that an empty text
// is stored; the caller cannot tell these apart. The profile exists from phase 3 of InitInstance
// on.
std::string CQVApp::GetProfileString(std::string_view section, std::string_view entry) {
    if (!m_profile) return {};
    if (IsUserInterfaceThread()) return m_profile->GetProfileString(section, entry, "");
    // The settings tree belongs to the user-interface thread: other threads
    // read the store alone, without the mirror.
    std::string value;
    m_registry->ReadString(m_profile->UserKey() + "\\" + std::string(section), entry, value);
    return value;
}

// False also when there is no profile yet. There is no separate road for other threads here as in
// GetProfileString, so call it on the user-interface thread.
bool CQVApp::WriteProfileString(std::string_view section, std::string_view entry, std::string_view text) {
    return m_profile && m_profile->WriteProfileString(section, entry, text);
}

// ExitInstance runs here too, so an application that is destroyed after a start that ended early
// still gives up its lock, window and global pointers. The widget services are withdrawn only
// while they are still this object's, so another installed set stays in force.
CQVApp::~CQVApp() {
    ExitInstance();
    if (&WidgetServices() == &m_widgetServices) SetWidgetServices(nullptr);
}

namespace {
// The run-time calls the new-handler as a plain function without a context, on whichever thread
// ran short of memory. The pointer is therefore global and atomic.
std::atomic<CQVApp*> g_memoryApp{nullptr};

// The run-time's handler does not learn the size: ask for a slice that lets
// most allocations through.
constexpr size_t kUnknownAllocationGain = size_t{16} << 20;

// Returning from a new-handler makes the run-time try the allocation again. So this may return
// only after memory was really given back; otherwise the process has to end here, or the same
// allocation would fail in an endless loop.
void NewHandler() {
    CQVApp* app = g_memoryApp.load();
    if (app && app->OnOutOfMemory(kUnknownAllocationGain) == 1) return;
    // Without an application the allocation is hopeless.
    std::_Exit(kExitOutOfMemory);
}
}  // namespace

// Returns 1 when the mapped views gave back enough for another try. If not, it unmaps everything,
// writes one line and the crash record, and ends the process.
int CQVApp::OnOutOfMemory(size_t size) {
    IMappedViewList* views = m_services.mappedViews;
    if (views && views->AdjustToMemory(size)) return 1;
    if (views) views->UnmapAll();
    // No allocation from here on: the log line is a fixed text.
    static const char kLine[] = "qvstation: out of memory; the process ends\n";
    (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    if (m_services.crashRecorder) m_services.crashRecorder->WriteCrashRecord("out of memory");
    if (m_processEnd) m_processEnd(kExitOutOfMemory);
    else std::_Exit(kExitOutOfMemory);
    // Reached only when m_processEnd is set and returns. The 0 then tells NewHandler not to try
    // again, and NewHandler ends the process itself.
    return 0;
}

// The result is false in every case, so a start-up step can write "return Fail(...)". Step 48 with
// "the schedulers cannot be created" leaves "start-up step 48: the schedulers cannot be created"
// in m_failure, on the error stream and, if a log can be opened, in the log.
bool CQVApp::Fail(int code, int step, const std::string& what) {
    m_exitCode = code;
    m_failure = "start-up step " + std::to_string(step) + ": " + what;
    std::fprintf(stderr, "qvstation: %s\n", m_failure.c_str());
    // A failure before the log's own step still leaves a log file.
    if (!m_logStarted) m_logStarted = StartLogWriterInLogsFolder(m_versionText);
    if (m_logStarted) LogStep(m_failure);
    return false;
}

// Notes a step that was left out without ending the start. Before the log exists the line only
// waits in m_skipped, and InitInstance writes the waiting lines once the log has started; later
// lines go to both at once.
void CQVApp::Skipped(int step, const char* what) {
    std::string line = "start-up step " + std::to_string(step) + ": " + what + " not built; skipped";
    m_skipped.push_back(line);
    if (m_logStarted) LogStep(line);
}

std::string CQVApp::GetVersionText() const { return VersionText(m_versionText); }
std::string CQVApp::GetProductTitle() { return kProductTitle; }
// The words 1 to 3 become the modes 0 to 2. A word outside that range is also offered to the
// frames but is still converted, so 0 gives -1 and callers have to expect a value out of range.
int CQVApp::GetReportDisplayMode() {
    const int word = m_focus.InputTarget();
    if ((word < 1 || word > 3) && m_services.frames) m_services.frames->OfferDisplayModeWord(word);
    m_reportDisplayMode = word - 1;
    return m_reportDisplayMode;
}
std::string CQVApp::GetProductVersionText() { return std::string(kProductTitle) + " Version " + m_versionText; }
// On unless the profile holds an explicit 0: a missing profile and a missing entry both give true.
bool CQVApp::UsePackedThumbnails() {
    return !m_profile || m_profile->GetProfileInt("Special", "PackedThumbnails", 1) != 0;
}

std::string CQVApp::TrayTooltip() { return std::string(kProductTitle) + "\n" + GetVersionText(); }

std::string CQVApp::DefaultProfileText() {
    // Written as embedded: already well-formed XML, so the file reads back
    // into the same tree.
    return std::string(DefaultProfileResource());
}

// True means the start is used up and InitInstance ends at once. This runs before the lock is
// tried, so the words also work while another viewer runs. The two exported files go to the
// current working folder and replace files of the same name there.
bool CQVApp::RunOneShotWord(const std::vector<std::string>& args) {
    switch (FindOneShotWord(args)) {
        case kOneShotNone: return false;
        case kOneShotDefaultProfile: {
            std::ofstream out("default_profile.xml", std::ios::binary | std::ios::trunc);
            if (out) out << DefaultProfileText();
            return true;
        }
        case kOneShotSeriesKeywords: {
            // The built-in keyword model, byte for byte, for a site to edit
            // and place in the configuration folder.
            std::ofstream out("series_description_keywords.xml", std::ios::binary | std::ios::trunc);
            if (out) out << SeriesDescriptionKeywordsResource();
            if (!out) std::fprintf(stderr, "qvstation: series_description_keywords.xml could not be written\n");
            return true;
        }
        case kOneShotDictationCommands:
            if (m_services.speech) m_services.speech->ExportDictationCommands();
            return true;
        case kOneShotSnapshot: {
            SChannelFrame frame;
            frame.kind = kFrameSnapshot;
            SendChannelFrame(ViewerSocketPath(), frame);  // no viewer: nothing to do
            return true;
        }
    }
    return true;
}

namespace {
// The thumbnail manager's profile: the user's values of CProfileAccess.
class CProfileThumbnailStore final : public IThumbnailSettingsStore {
public:
    // Only refers to the profile, so it is made on the stack around a single load or save and must
    // not outlive m_profile.
    explicit CProfileThumbnailStore(CProfileAccess& profile) : m_profile(profile) {}
    std::string ReadString(const char* section, const char* entry) override {
        return m_profile.GetProfileString(section, entry, "");
    }
    bool ReadInt(const char* section, const char* entry, uint32_t& out) override {
        // A value no setting takes stands for "not stored".
        constexpr uint32_t kAbsent = 0xFFFFFFFFu;
        const uint32_t value = m_profile.GetProfileInt(section, entry, kAbsent);
        // The output is left untouched here, so whatever default the caller put there stays in
        // force.
        if (value == kAbsent) return false;
        out = value;
        return true;
    }
    void WriteInt(const char* section, const char* entry, uint32_t value) override {
        m_profile.WriteProfileInt(section, entry, value);
    }
    void WriteString(const char* section, const char* entry, const std::string& text) override {
        m_profile.WriteProfileString(section, entry, text);
    }
    void DeleteValue(const char* section, const char* entry) override { m_profile.DeleteProfileValue(section, entry); }

private:
    CProfileAccess& m_profile;
};

}  // namespace

// False does not have to mean a failure: a one-shot word, a hand-over to the running viewer, a
// setup start, a refused standby start and finalclear end here as well. Failures go through Fail,
// which sets m_exitCode and m_failure. m_running is set at the very end, so a start that stops
// earlier makes BeginExit do nothing and no half-loaded settings are saved.
bool CQVApp::InitInstance(const std::vector<std::string>& args) {
    m_args = args;
    // Phase 1-2: one-shot words, the program path.
    if (RunOneShotWord(args)) return false;
    // The pointer is stored before the handler is installed, because NewHandler ends the process
    // when it finds no application.
    g_memoryApp.store(this);
    std::set_new_handler(&NewHandler);
    m_newHandlerInstalled = true;
    m_programPath = args.empty() ? std::string("qvstation") : args[0];
    m_programName = std::filesystem::path(m_programPath).filename().string();
    // The temporary folder and its lock, before any worker thread starts.
    m_folders.GetTempFolder();

    // Phase 3: core objects. The settings tree exists since construction.
    if (!m_registry) m_registry = &CRegistryStore::Default();
    // A settings file that cannot be read is named once; the run goes on
    // with the defaults and leaves the file as it is.
    if (const std::string problem = m_registry->LoadProblem(); !problem.empty()) {
        LogStep(problem);
        if (m_services.messageBox) m_services.messageBox->Show(problem, "Settings", IMessageBox::kOk, IMessageBox::kWarning);
    }
    // From here on the profile functions reach the store. The profile keeps using both the
    // registry and the settings tree, so both have to live longer than it.
    m_profile = std::make_unique<CProfileAccess>(*m_registry, *m_settings);
    LoadDefaultColors(m_colors);
    // A service that is absent is only noted as skipped, while one that is present and fails ends
    // the start. The plug-in list, the main frames and the cache manager follow the same rule
    // further down.
    if (!m_services.speech) Skipped(16, "audio control");
    else if (!m_services.speech->CreateAudioControl())
        return Fail(kExitServices, 16, "the audio control cannot be created");

    // Phase 4: settings readers, commands, identity, logging.
    ReadSpecialSettings(*m_profile, m_special);
    // A configured "PacketSize" fixes every transfer's packet size; 0 adapts.
    SetFixedPacketSize(static_cast<uint32_t>(std::max<int64_t>(0, m_special.packetSize)));
    if (m_services.commands && !m_services.commands->Initialize())
        return Fail(kExitServices, 21, "the command registry cannot be initialised");
    // The command registry builds every built-in command.
    m_commands = std::make_unique<CommandsContainer>();
    m_commands->Initialize();
    SetCommands(m_commands.get());
    // The registry's shortcut manager, unless one was supplied.
    if (!m_services.shortcuts) {
        // m_services.shortcuts only borrows this object. ExitInstance clears the borrowed pointer
        // when it deletes the service; a manager supplied from outside is left alone there.
        m_shortcutService = std::make_unique<CShortcutService>(*m_commands);
        m_services.shortcuts = m_shortcutService.get();
    }
    m_services.shortcuts->RegisterBuiltInTables();
    // The command items of menus and toolbars, once, before any profile
    // load reads a toolbar layout into them. A manager installed before us
    // (a test's) stays the process's.
    m_commandManager = std::make_unique<CCommandManager>();
    m_commandManager->SetRegistry(m_commands.get());
    m_commandManager->RegisterCommandItems();
    m_displaySwitches.SetCommands(m_commandManager.get());
    if (!GetCommandManager()) SetCommandManager(m_commandManager.get());
    // The command groups and their initial states; the session group is
    // disabled until a view session exists.
    FillStartupCommandGroups(*m_commands, m_groups);
    // Commands that later parts register (mouse modes, annotation tools,
    // layouts) join their groups when those parts exist.
    if (!m_groups.missing.empty())
        m_skipped.push_back("start-up step 22: " + std::to_string(m_groups.missing.size()) +
                            " group members not registered yet; left out of their groups");
    ApplyInitialGroupStates(m_groups);
    // The thumbnail strips' settings, once the command table exists.
    m_thumbnailManager = std::make_unique<CThumbnailPanelManager>();
    SetThumbnailPanelManager(m_thumbnailManager.get());
    // Held until start-up is complete: the strips keep their stored size.
    m_thumbnailManager->RaiseSettingsCounter();
    {
        CProfileThumbnailStore store(*m_profile);
        m_thumbnailManager->LoadSettings(store, m_commands.get());
    }
    m_generators = std::make_unique<CIPGeneratorStore>();
    m_generators->Populate();
    m_admin = ::geteuid() == 0;
    m_serverVersion = 7200000;
    SetConnectApp(this);
    // Comes before the log writer starts, as the log file goes into this folder. The result is not
    // looked at: the user has been told by then, and the start goes on with m_logStarted saying
    // whether lines can be written.
    CreateLogsFolder();
    m_logStarted = StartLogWriterInLogsFolder(m_versionText);
    LogStep("qvstation started");
    // Crashes are written from here on (the profile may switch it off).
    if (m_services.crashRecorder) {
        // The recorder gets the folder and an identity text up front. The filter is switched on
        // without asking the profile, which is not loaded yet; LoadUserProfile sets it again from
        // Frame/Maintain/EnableCrashDump.
        m_services.crashRecorder->Start(folders::LogsFolder().string(),
                                        std::string(kProductTitle) + "\n" + m_versionText + "\n");
        m_services.crashRecorder->SetCrashFilter(true);
    }
    if (!m_folders.Refusal().empty()) LogStep("temporary folder " + m_folders.Refusal() + "; using " + m_folders.GetTempFolder());
    // What was skipped before the log existed.
    for (const std::string& line : m_skipped) LogStep(line);

    // Phase 5: single instance, through the lock file and socket of the
    // per-user runtime folder.
    m_runtimeFolder = folders::RuntimeFolder();
    if (!folders::EnsureFolder(m_runtimeFolder))
        return Fail(kExitRuntimeFolder, 26, "the runtime folder " + m_runtimeFolder.string() + " cannot be created");
    // The lock decides which process is the viewer, and only its holder goes on to bind the
    // socket. Two starts at the same moment therefore cannot both become the viewer. A lock file
    // that cannot be opened ends the start, since it would leave that question open.
    switch (m_lockFile.TryTake(ViewerLockPath())) {
        case CLockFile::kTaken: break;
        case CLockFile::kFailed:
            return Fail(kExitRuntimeFolder, 26, "the lock file " + ViewerLockPath().string() + " cannot be opened");
        case CLockFile::kHeldElsewhere: {
            SChannelFrame show;
            show.kind = kFrameShowViewer;
            // A launch file goes to the running viewer as an open request.
            CCmdLineInfo launch;
            launch.Parse(args);
            if (!launch.m_fileName.empty()) {
                std::error_code ec;
                // The running viewer may have another working folder, so a relative name is made
                // absolute here. "scan.dcm" launched from /data goes out as
                // [open("/data/scan.dcm")]. If the conversion fails, the name is sent as it was
                // typed.
                const std::filesystem::path file = std::filesystem::absolute(launch.m_fileName, ec);
                show.kind = kFrameDdeExecute;
                show.payload = "[open(\"" + (ec ? launch.m_fileName : file.string()) + "\")]";
            }
            // The running viewer may be between taking its lock and opening
            // its channel; give it a moment.
            for (int attempt = 0; attempt < 100; ++attempt) {
                // A hundred tries with 20 ms between them wait about two seconds, plus the time
                // the sends take. To show itself the viewer only has to receive the frame, so a
                // delivered frame ends this start with kExitOk.
                if (show.kind == kFrameShowViewer) {
                    if (SendChannelFrame(ViewerSocketPath(), show)) {
                        LogStep("another viewer runs: asked it to show itself");
                        m_exitCode = kExitOk;
                        return false;
                    }
                } else {
                    // A launch file: this start ends with what became of it.
                    SChannelFrame answer;
                    // Only kNoViewer leads to the pause and another try. A missing answer ends the
                    // start at once, because the request may have arrived and sending it again
                    // could open the file twice.
                    switch (SendChannelRequest(ViewerSocketPath(), show, answer, kHandOverAnswerMs)) {
                        case kNoViewer: break;
                        case kNoAnswer:
                            return Fail(kExitHandOverFailed, 26, "the running viewer did not answer the open request");
                        case kAnswered:
                            if (answer.argument == 1) {
                                LogStep("another viewer runs: it opened " + launch.m_fileName);
                                m_exitCode = kExitOk;
                                return false;
                            }
                            return Fail(kExitLaunchRefused, 26,
                                        "the running viewer could not open " + launch.m_fileName + ": " +
                                            answer.payload);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return Fail(kExitHandOverFailed, 26, "another viewer holds the lock but does not answer");
        }
    }
    {
        std::string error;
        // Done while holding the lock, so no other start is binding the same path at this moment.
        if (!m_channel.Bind(ViewerSocketPath(), error))
            return Fail(kExitChannel, 26, "the local channel cannot be opened: " + error);
    }
    Skipped(28, "session-bookmark store");

    // Phase 6: codecs, message window.
    SetDicomLogSink([](const std::string& line) { LogPerfEvent(line.c_str()); });
    RegisterDicomCodecs();
    RegisterQVPrivateDictionary();
    m_codecsRegistered = true;
    InstallLockPump();
    // The window comes before the value bridge and the channel, since both deliver to its handle.
    // If it cannot be created the object is dropped first, so PostToMessageWindow and ExitInstance
    // find no half-made window.
    m_wnd = std::make_unique<CQVWnd>(*this, TrayIcon());
    if (!m_wnd->Create()) {
        m_wnd.reset();
        return Fail(kExitMessageWindow, 34, "the hidden message window cannot be created");
    }
    // Values written on other threads reach their widgets and commands on
    // this thread, through the message window (41055).
    SetSystemValueWindow(m_wnd->Handle());
    m_valueBridge = std::make_unique<CUIThreadBridge>(m_wnd->Handle());
    SetInputDataThreadBridge(m_valueBridge.get());
    // Started only now that the window exists: OnChannelFrame runs on the channel's thread and
    // passes its frames on to the window, and a frame that arrived earlier would be lost.
    m_channel.Start([this](const SChannelFrame& frame, std::shared_ptr<CChannelReply> reply) {
        OnChannelFrame(frame, reply);
    });
    SetImportMessages(this);
    SetNotificationQueue(&m_notifications);

    // Phase 7: profile and layouts.
    RegisterSettingsDefaults(*m_settings, m_special.frameBaseSize, &m_colors);
    // The defaults of the viewer switches, the AutoPS settings and the spine labels are all in the
    // tree before LoadUserProfile runs, so the profile's values are laid over them and not the
    // other way round.
    m_viewer.RegisterDefaults(*m_settings);
    SAutoPSSettings::WriteDefaults(*m_settings);
    RegisterSpineLabelDefaults(*m_settings);
    m_overlayPositionMap = BuildOverlayPositionMap();
    m_legacyModalityMap = BuildLegacyModalityMap();
    // The start loads the built-in profile and nothing else. An error therefore concerns the
    // program's own resource and not a user's file, which is why it is fatal.
    if (const int32_t error = LoadUserProfile(kProfileBuiltIn); error != 0)
        return Fail(kExitDefaults, 37, "the built-in default profile is damaged (error " + std::to_string(error) + ")");
    m_viewer.LoadPrefetchSwitches(*m_profile);
    m_viewer.CopyCompressionToEffective();
    CPrefetchCacheSettings(*m_registry, m_profile->SetupKey(), m_profile->UserKey(), *m_settings).LoadPrefetch(m_prefetch);
    m_confirm.ReadCalibrationDisclaimer(*m_profile);
    m_confirm.SetModalStateHooks([this](bool leave) { NotifyModalState(leave); });
    m_uiThread = std::this_thread::get_id();
    m_modal.SetUiThread(m_uiThread);
    SetImagingHost(this);
    SetStudyModelServices(this);
    // The image host gets its documents, callbacks and figures before SetImageHost publishes it,
    // so nobody can find it half filled.
    m_imageHost.SetDocuments(m_services.documents);
    m_imageHost.SetAppState([this] { return AppState(); });
    m_imageHost.SetTempFolder([this] { return GetTempFolder(); });
    m_imageHost.SetFigures(m_services.figures);
    SetImageHost(&m_imageHost);
    if (!m_generators->LoadFromSettings(*m_settings)) LogStep("image-enhancement presets: none stored or unreadable");
    if (!m_services.hangingProtocols) Skipped(38, "hanging-protocol layouts");
    else m_services.hangingProtocols->LoadLayouts(*m_settings);

    // Phase 8: command line, cache, schedulers, services.
    m_cmdLine = CCmdLineInfo();
    m_cmdLine.Parse(args);
    // Ends without Fail, so neither an exit code nor a failure text is set. The settings are
    // loaded by then, but the version entry, cache and frames are not touched.
    if (m_cmdLine.setup) {
        LogStep("setup start: ends after the command line");
        return false;
    }
    const bool noFile = m_cmdLine.m_shellCommand == CCmdLineInfo::FileNew;
    if (noFile && m_cmdLine.standby && m_options.standbyEnable == 0) {
        LogStep("standby start while Frame/StandbyEnable is 0: ends");
        return false;
    }
    // Written for real starts only, after the setup start and the refused standby start have left.
    m_registry->WriteString(m_profile->SetupKey(), "Version", m_versionText);
    m_registry->WriteString(m_profile->SetupKey(), "Platform", "x64");
    m_startInStandby = m_options.standbyEnable != 0;
    if (m_startInStandby) {
        m_wnd->AddTaskbarIcon();
        m_trayIconAdded = true;
    }
    // CheckCache has already reported the reason through Fail when it answers false, so nothing is
    // added here.
    if (!CheckCache()) return false;
    ComputeMemoryLimits();
    if (!CreateSchedulers()) return Fail(kExitSchedulers, 48, "the schedulers cannot be created");
    ApplyPriorityBounds();
    // Has to follow CheckCache, which creates the cache manager that does the emptying. The start
    // then ends before speech, plug-ins and frames are loaded.
    if (m_cmdLine.finalclear) {
        if (m_services.cache) m_services.cache->EmptyQuietly();
        else Skipped(50, "cache clearing");
        return false;
    }
    if (!m_services.speech) Skipped(51, "speech engine");
    else m_services.speech->LoadSpeechWrapper();
    if (!m_services.plugins) Skipped(51, "plug-in list");
    else if (!m_services.plugins->CreatePluginList())
        return Fail(kExitServices, 51, "the plug-in list cannot be created");

    // Phase 9: frames.
    if (!m_services.frames) Skipped(52, "main frames");
    else if (!m_services.frames->CreateMainFrames())
        return Fail(kExitServices, 52, "the main frames cannot be created");
    // The archive hears every minute whether the reader works.
    if (m_wnd) SetTimer(m_wnd->Handle(), appmsg::kTimerActivity, kActivityPeriodMs, nullptr);
    // The prefetch cycle's first tick comes soon after the start.
    StartPrefetchTimer(15);
    // Notifications queued during start-up wait for the master frame.
    m_notifications.RequestNotificationLayout();
    // The standby option decides here, not the standby word: with StandbyEnable other than 0 and
    // no file given, the viewer starts hidden. m_standby is set directly because there is no
    // document to close and no layout to save. Otherwise opening is posted, so it happens once the
    // message loop runs; a FileDDE start posts nothing.
    if (m_trayIconAdded && noFile) {
        m_standby = true;
        LogStep("started in standby");
    } else if (m_cmdLine.m_shellCommand != CCmdLineInfo::FileDDE) {
        PostToMessageWindow(appmsg::kOpenCommandLine, 0, 0);
    }
    // The counterpart of RaiseSettingsCounter further up, made once the frames and their strips
    // have been created.
    if (m_thumbnailManager) m_thumbnailManager->LowerSettingsCounter();
    m_running = true;
    LogStep("start-up complete");
    return true;
}

std::string CQVApp::CacheFallbackFolder() { return (folders::CacheFolder() / "Cache").string() + "/"; }

// Settles the folder first, then the size, then the safety margin, and only then creates the cache
// manager, which is given all three. False is returned only through Fail; a nearly full drive
// gives a warning and the start goes on.
bool CQVApp::CheckCache() {
    // The machine's cache values (setup key, mirrored under "Local/Cache").
    CPrefetchCacheSettings store(*m_registry, m_profile->SetupKey(), m_profile->UserKey(), *m_settings);
    store.LoadCache(m_cache);
    m_clearCacheMode = m_cache.clearMode;
    SetMachineCacheSafety(m_cache.safetyMB, m_cache.safetyPercent);
    if (m_cache.folder.empty() || m_cache.size == 0) {
        std::string folder;
        uint64_t size = m_cache.size;
        CPrefetchCacheSettings::GetDefaultCacheFolder(folder, size);
        m_cache.folder = folder;
        if (m_cache.size == 0) m_cache.size = size;
    }
    const auto ask = [this](const std::string& question) {
        // Without a box nobody can answer: a missing folder is created.
        if (!m_services.messageBox) return true;
        return m_services.messageBox->Show(question, "Cache directory", IMessageBox::kYesNo, IMessageBox::kInformation) ==
               IMessageBox::IDYES;
    };
    std::string shown;
    // The last text is kept besides being shown, so that the failure line can name the reason even
    // when there is no message box.
    const auto showError = [this, &shown](const std::string& text) {
        shown = text;
        if (m_services.messageBox) m_services.messageBox->Show(text, "Cache directory error", IMessageBox::kOk, IMessageBox::kStop);
    };
    std::string folder = m_cache.folder;
    std::string ownFolder;
    uint64_t ownSize = 1;
    CPrefetchCacheSettings::GetDefaultCacheFolder(ownFolder, ownSize);
    // The viewer's own folder is made without a question; a configured one
    // that is missing is offered for creation.
    if (folder == ownFolder) CPrefetchCacheSettings::CheckCacheFolder(folder, true, {});
    // The call may replace the folder by the fallback one, which the comparison after it detects.
    // m_cache.folder keeps the configured name, so a folder that cannot be used today is tried
    // again at the next start.
    if (!CPrefetchCacheSettings::EnsureCacheFolder(folder, CacheFallbackFolder(), ask, showError)) {
        return Fail(kExitCacheFolder, 44,
                    "the cache folder " + m_cache.folder + " cannot be used" + (shown.empty() ? "" : ": " + shown));
    }
    if (folder != m_cache.folder) LogStep("cache folder " + m_cache.folder + " unusable; using " + folder);
    m_cacheFolder = folder;
    // A stored size above INT64_MAX is capped before the cast. It would otherwise turn negative
    // and look like a size below the minimum.
    m_cacheSize = static_cast<int64_t>(std::min<uint64_t>(m_cache.size, uint64_t{INT64_MAX}));
    // Growing needs a yes, or no message box at all; any other answer ends the start. The grown
    // size is stored, so the question does not come back at the next start.
    if (m_cacheSize < kMinimumCacheSize) {
        int answer = IMessageBox::IDYES;
        if (m_services.messageBox)
            answer = m_services.messageBox->Show(kMinimumCacheText, "", IMessageBox::kYesNo, IMessageBox::kStop);
        else
            LogStep("cache below the minimum size; no message box: grown to the minimum");
        if (answer != IMessageBox::IDYES)
            return Fail(kExitCacheSize, 44, "the cache size is below the minimum of 128 MiB");
        m_cacheSize = kMinimumCacheSize;
        m_cache.size = static_cast<uint64_t>(kMinimumCacheSize);
        store.StoreCache(m_cache);
    }
    // Set before the manager is created, because Create and the free-space test below both read
    // the margin back through GetCacheSafetySize.
    SetCacheSafetyBytes(GetCacheSafetyForSize(m_cacheSize));
    if (!m_services.cache) {
        Skipped(45, "cache manager");
    } else if (!m_services.cache->Create(m_cacheFolder, m_cacheSize, GetCacheSafetySize())) {
        return Fail(kExitServices, 45, "the cache manager cannot be created");
    }
    if (m_services.cache) m_services.cache->LoadIndex();
    struct statvfs fs {};
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1,000,000 blocks of
    // 4096 bytes are 4,096,000,000 bytes. Both are widened before the multiplication. If the drive
    // cannot be examined, the warning is left out.
    if (::statvfs(m_cacheFolder.c_str(), &fs) == 0) {
        const int64_t freeBytes = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
        if (freeBytes < GetCacheSafetySize()) {
            const char* text = "The drive holding the local cache is running dangerously low on disk space!\n"
                               "Please resolve the situation as soon as possible.\n";
            LogStep(text);
            if (m_services.messageBox) m_services.messageBox->Show(text, "", IMessageBox::kOk, IMessageBox::kStop);
        }
    }
    return true;
}

// Works out the two limits from the physical memory and lets the registry replace them. The
// defaults are kept in members as well, so that SetMemorySettings can return to them without
// measuring again.
void CQVApp::ComputeMemoryLimits() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 when it does not know a value; the size then counts as 0 and the warning
    // below appears.
    const uint64_t physical = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
    int64_t mapDefault = 0, bigDefault = 0;
    ComputeMemoryDefaults(physical, mapDefault, bigDefault);
    if (mapDefault < 16) {
        const char* text = "Your system does not appear to have enough physical memory.\n"
                           "Performance may degrade to unacceptable levels!";
        LogStep(text);
        if (m_services.messageBox) m_services.messageBox->Show(text, "Warning", IMessageBox::kOk, IMessageBox::kWarning);
    }
    const uint32_t mapOverride = m_profile->ImportRegistryInt("Special", "MapLimitOverride", 0);
    // The default is raised to 0 before the cast, since -128 as an unsigned 32-bit number would
    // read as 4294967168.
    const uint32_t mapLimit = m_profile->ImportRegistryInt("Special", "MapLimit", static_cast<uint32_t>(std::max<int64_t>(0, mapDefault)));
    const uint32_t bigOverride = m_profile->ImportRegistryInt("Special", "BDIBLimitOverride", 0);
    const uint32_t bigLimit = m_profile->ImportRegistryInt("Special", "BDIBLimit", static_cast<uint32_t>(bigDefault));
    m_mapDefault = mapDefault;
    m_bigBitmapDefault = bigDefault;
    // A stored limit counts only while its override flag is set. With a default of 8064 and a
    // stored MapLimit of 2000, the limit is 8064 without the flag and 2000 with it.
    m_mapLimit = mapOverride != 0 ? static_cast<int64_t>(mapLimit) : mapDefault;
    m_bigBitmapLimit = bigOverride != 0 ? static_cast<int64_t>(bigLimit) : bigDefault;
}

// The memory values live where the start reads them: the machine's setup
// key, section "Special".
CQVApp::SMemorySettings CQVApp::MemorySettings() {
    // Flags and limits are read from the registry each time, while the defaults are those
    // ComputeMemoryLimits kept. Needs m_profile, so it is not to be called before phase 3 of the
    // start.
    SMemorySettings m;
    m.mapDefault = m_mapDefault;
    m.bigDefault = m_bigBitmapDefault;
    m.mapOverride = m_profile->ImportRegistryInt("Special", "MapLimitOverride", 0) != 0;
    m.bigOverride = m_profile->ImportRegistryInt("Special", "BDIBLimitOverride", 0) != 0;
    m.mapLimit = m_profile->ImportRegistryInt("Special", "MapLimit", static_cast<uint32_t>(std::max<int64_t>(0, m_mapDefault)));
    m.bigLimit = m_profile->ImportRegistryInt("Special", "BDIBLimit", static_cast<uint32_t>(std::max<int64_t>(0, m_bigBitmapDefault)));
    return m;
}

// Writes both flags but a limit only when its override is on, so switching an override off leaves
// the number the user once chose in this store. The limits in force change at once, without a
// restart.
void CQVApp::SetMemorySettings(const SMemorySettings& m) {
    const auto write = [this](const char* entry, int64_t value) {
        const std::string text = std::to_string(std::max<int64_t>(0, value));
        m_profile->WriteSetupString("Special", entry, text.c_str());
    };
    write("MapLimitOverride", m.mapOverride ? 1 : 0);
    write("BDIBLimitOverride", m.bigOverride ? 1 : 0);
    if (m.mapOverride) write("MapLimit", m.mapLimit);
    if (m.bigOverride) write("BDIBLimit", m.bigLimit);
    m_mapLimit = m.mapOverride ? m.mapLimit : m_mapDefault;
    m_bigBitmapLimit = m.bigOverride ? m.bigLimit : m_bigBitmapDefault;
}

// A negative number becomes 0, which means that the packet size adapts.
void CQVApp::SetPacketSize(int32_t bytes) {
    m_special.packetSize = std::max(0, bytes);
    SetFixedPacketSize(static_cast<uint32_t>(m_special.packetSize));
}

// The new colours are stored before anybody is told, since the templates and the repainting frames
// may ask for them straight away.
void CQVApp::SetColors(const ColorSet& colors) {
    m_colors = colors;
    if (m_services.overlayTemplates) m_services.overlayTemplates->OnColoursChanged();
    if (m_services.frames)
        for (HWND frame : m_services.frames->MainFrameWindows())
            RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
}

// n is the number of hardware threads but at least 4, which also covers the 0 that
// hardware_concurrency may return. With 8 threads the image scheduler gets 16 and 8, with 2
// threads 8 and 4. The other two schedulers have fixed numbers.
bool CQVApp::CreateSchedulers() {
    const int n = std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
    m_imageScheduler = std::make_unique<CScheduler>(12, 2 * n, n, 0, false);
    m_httpScheduler = std::make_unique<CScheduler>(13, 6, 3, 0, true);
    m_downloadScheduler = std::make_unique<CScheduler>(14, 1, 1, 0, false);
    // Other code finds the schedulers through these plain pointers while the members own them.
    // ExitInstance therefore sets the pointers to null before it deletes the schedulers.
    SetObject(kObjImageScheduler, m_imageScheduler.get());
    SetObject(kObjHttpScheduler, m_httpScheduler.get());
    SetObject(kObjDownloadScheduler, m_downloadScheduler.get());
    // Comes last because the stream scheduler is built on the HTTP and the image scheduler. When
    // the service returns none, the start simply goes on.
    if (!m_services.stream) Skipped(48, "stream scheduler");
    else if (CScheduler* stream = m_services.stream->CreateStreamScheduler(*m_httpScheduler, *m_imageScheduler))
        SetStreamScheduler(stream);
    return true;
}

// The HTTP scheduler takes its own six levels; the image and the download scheduler share those of
// the processor.
void CQVApp::ApplyPriorityBounds() {
    const int32_t* h = m_special.httpBounds;
    if (m_httpScheduler) m_httpScheduler->SetPriorityLevels(h[0], h[1], h[2], h[3], h[4], h[5], 410, 60);
    SetSchedulerPriorityBounds(m_special.cpuBounds, 410, 60);
}

// Does not reach the HTTP scheduler. The array must hold six levels. SaveSettings later stores the
// image scheduler's levels, so values set here are kept for the next start.
void CQVApp::SetSchedulerPriorityBounds(const int32_t levels[6], int32_t threshold, int32_t limit) {
    const int32_t* c = levels;
    for (CScheduler* scheduler : {m_imageScheduler.get(), m_downloadScheduler.get()})
        if (scheduler) scheduler->SetPriorityLevels(c[0], c[1], c[2], c[3], c[4], c[5], threshold, limit);
}

void CQVApp::OnChannelFrame(const SChannelFrame& frame, const std::shared_ptr<CChannelReply>& reply) {
    // Runs on the channel's thread: only posts and the window's locked queue.
    switch (frame.kind) {
        case kFrameShowViewer: PostToMessageWindow(appmsg::kShowViewer, 0, 0); break;
        case kFrameCopyData:
            if (m_wnd) m_wnd->QueuePartnerText(frame.payload, frame.connection);
            break;
        case kFrameDdeExecute: {
            // The request travels as a plain pointer in lParam and belongs to the receiver once it
            // is posted. Its lambda shares the reply object, so the answer can be sent long after
            // this function has returned; a request without a reply object gets no lambda.
            auto* request = new SDdeRequest{frame.payload, {}, frame.argument};
            if (reply)
                request->reply = [reply](bool success, const std::string& text) { reply->Send(success, text); };
            // Not posted: the request is dropped, and the sender sees its connection end.
            if (!PostToMessageWindow(appmsg::kDdeCommand, 0, reinterpret_cast<LPARAM>(request))) delete request;
            break;
        }
        case kFrameSnapshot:
            // The channel takes only the same user's processes.
            if (m_services.crashRecorder) m_services.crashRecorder->RequestSnapshot();
            else LogPerfEvent("memory snapshot requested; no record writer");
            break;
        default: break;
    }
}

int CQVApp::GetCurrentDocumentId() {
    return m_services.documents ? m_services.documents->CurrentDocumentId() : -1;
}

// Waits until the window has handled the message, so a worker must not call it while holding
// something the user-interface thread may wait for. A missing window gives 0, which looks the same
// as a handler's 0.
LRESULT CQVApp::SendToMessageWindow(UINT msg, WPARAM wParam, LPARAM lParam) {
    return m_wnd && m_wnd->Handle() ? SendMessage(m_wnd->Handle(), msg, wParam, lParam) : 0;
}

// FALSE means that nothing was queued. A caller that put a heap object into a parameter then still
// owns it and has to delete it, as OnChannelFrame, PostStudyAttached, PostImportMessage and
// PostProcessingDone do.
BOOL CQVApp::PostToMessageWindow(UINT msg, WPARAM wParam, LPARAM lParam) {
    return m_wnd && m_wnd->Handle() ? PostMessage(m_wnd->Handle(), msg, wParam, lParam) : FALSE;
}

void CQVApp::PumpMessages(uint32_t first, uint32_t last) { ::PumpMessages(first, last); }

void CQVApp::PostStudyAttached(int32_t documentGeneration, CDcvStudy* study) {
    auto* request = new SReportPanelRequest;
    request->documentId = documentGeneration;
    request->study = study;
    if (!PostToMessageWindow(appmsg::kReportPanelRequest, 0, reinterpret_cast<LPARAM>(request))) delete request;
}

// The report window is asked, not the document service. Without a report host no document counts
// as loaded.
bool CQVApp::IsDocumentLoaded(int documentId) {
    IReportWindowHost* reports = ReportWindow().Host();
    return reports && reports->IsDocumentOpen(documentId);
}

void CQVApp::CreateReportPanel(const SReportPanelRequest& request) {
    if (IReportWindowHost* reports = ReportWindow().Host()) reports->CreatePanelForStudy(request.study);
}

void CQVApp::ShowAllFrames() {
    if (m_standby || m_exitRequested || m_closing) return;
    if (m_services.frames) m_services.frames->ShowAllFrames();
    else LogStep("show request: no frames to show");
}

// The old state is taken before SetStandby changes it, so the saved sessions are offered only when
// standby was really left and not when it was entered or refused. Without a master frame nothing
// happens and the answer is still true.
bool CQVApp::ToggleStandby() {
    if (InteractionMode() == 14) return false;
    if (!MasterFrame()) return true;
    const bool leaving = m_standby;
    // Leaving offers the saved sessions (the session bookmarks).
    if (SetStandby(!m_standby) && leaving && !m_standby && standbyHooks.offerBookmarks) standbyHooks.offerBookmarks();
    return true;
}

// With standby switched off, or without a master frame to hide, this is a real exit. Otherwise the
// viewer goes into standby once the user has agreed to close a shared session; in calibration mode
// it stays as it is.
void CQVApp::QuitOrStandby() {
    if (m_closing) return;
    if (m_options.standbyEnable == 0 || !MasterFrame()) {
        // The exit road asks about a shared reading session itself.
        if (m_wnd) PostMessage(m_wnd->Handle(), WM_CLOSE, 0, 0);
        else ExitViewer();
        return;
    }
    if (!Confirmations().ConfirmCloseCollaboration(false)) return;
    if (InteractionMode() != kMouseToolCalibration) SetStandby(true);
}

// True also when the wanted state already holds; false only when a document refuses to close.
// Entering has the order cache state, layout, documents, settings, flag, frames: the layout is
// read while the frames still show, and the frames are hidden only when nothing can refuse any
// more.
bool CQVApp::SetStandby(bool on) {
    if (on == m_standby) return true;
    m_standbySwitching = true;
    // A prefetch run stops while the viewer enters standby.
    if (on) UpdatePrefetchHeld(true);
    if (on) {
        CAppWaitCursor wait;
        if (m_services.cache) m_services.cache->WriteState();
        const bool inputModes = standbyHooks.inputModes && standbyHooks.inputModes();
        if (!inputModes) SaveWindowLayout();
        if (m_services.documents && !m_services.documents->CloseAll()) {
            // The document refused (its report question was cancelled): nothing hidden, nothing saved.
            m_standbySwitching = false;
            UpdatePrefetchHeld();
            LogStep("standby refused: the document did not close");
            return false;
        }
        SaveSettings(true);
        if (standbyHooks.clearInputModes) standbyHooks.clearInputModes();
    }
    // The flag changes only here, after the last point at which entering can be refused, so the
    // refusing branch has nothing to turn back but the switching mark and the prefetch hold.
    m_standby = on;
    m_standbySwitching = false;
    UpdatePrefetchHeld();
    if (on) {
        // The tray icon is the way back (without a desktop tray, the next launch is).
        if (!m_trayIconAdded && m_wnd) m_trayIconAdded = m_wnd->AddTaskbarIcon();
        if (m_services.frames) m_services.frames->HideFramesForStandby();
        if (standbyHooks.enhancementDialog) standbyHooks.enhancementDialog(false);
        // An exit asked for in the meantime goes before waiting partner commands. It is posted and
        // not called, so it runs after this function has returned.
        if (m_exitRequested) {
            if (m_wnd) PostMessage(m_wnd->Handle(), appmsg::kExitViewer, 0, 0);
            else PostQuitMessage(0);
        } else if (standbyHooks.runPendingDde) {
            standbyHooks.runPendingDde();
        }
        LogStep("standby entered");
        return true;
    }
    // Leaving needs no closing or saving: the frames come back first, then the enhancement dialog
    // and the prefetch. m_keepFramesHidden tells the frames whether they are to stay out of sight.
    if (m_services.frames) m_services.frames->ShowFramesAfterStandby(m_keepFramesHidden);
    if (standbyHooks.enhancementDialog) standbyHooks.enhancementDialog(true);
    ResumePrefetchAfterStandby();
    LogStep("standby left");
    return true;
}

// A second request while the document is closing is ignored through m_closing. The quit message at
// the end only stops the loop; taking the objects down is left to ExitInstance.
void CQVApp::ExitViewer() {
    if (m_closing) return;
    // Asked from inside a dialog's or a box's loop: another thread may wait
    // for that answer (a transfer's sign-in), and closing the document waits
    // for that thread, so neither would ever go on. The dialogs are ended
    // and the exit comes again once their loops have returned.
    if (m_modal.ModalStackSize() > 0 || m_modal.Nesting() > 0 || m_modal.IsShowingMessageBox()) {
        m_exitRequested = true;
        LogStep("exit requested inside a dialog: its loops end first");
        m_modal.CloseAllModalDialogs();
        if (CQVWnd* window = MessageWindow())
            SetTimer(window->Handle(), appmsg::kTimerDeferredExit, kExitRetryMs, nullptr);
        return;
    }
    // The frames' shell asks, records the layout, closes the document and
    // the frames, and empties the cache when the machine says so.
    const auto closeDocument = [this] { return CloseDocumentForExit(); };
    // Closing the document is handed over as a function, so the frames can do their asking and
    // layout saving before it. When the exit is refused both flags are cleared; a m_closing left
    // set would make ShowAllFrames and each later exit request return at once.
    const bool mayEnd = m_services.frames ? m_services.frames->CloseFramesForExit(closeDocument) : closeDocument();
    if (!mayEnd) {
        m_closing = false;
        m_exitRequested = false;
        return;
    }
    LogStep("exit requested: closing");
    PostQuitMessage(0);
}

// The flag is set before the documents close, so that modality changes during the closing are
// ignored by SetCurrentModality. A refusal takes it back.
bool CQVApp::CloseDocumentForExit() {
    m_closing = true;
    if (m_services.documents && !m_services.documents->CloseAll()) {
        // The document refused: the viewer keeps running.
        m_closing = false;
        m_exitRequested = false;
        return false;
    }
    return true;
}

void CQVApp::ClearCacheForExit() {
    if (m_services.cache) m_services.cache->ClearForExit();
}

void CQVApp::ProcessPartnerCommands(std::deque<SPartnerText> texts) {
    for (const SPartnerText& text : texts) {
        if (m_partnerTexts) m_partnerTexts(text.partner, text.text);
        // Partner texts may carry passwords: only their sizes are logged.
        else LogPerfEvent("partner command dropped: the session is not running; bytes", text.text.size());
    }
}

// Works from the arguments InitInstance kept. With no file and no standby it puts the default
// modality in force, so the viewer switches have defined values before a study is opened.
void CQVApp::OpenCommandLineFiles() {
    CCmdLineInfo info;
    info.Parse(m_args);
    if (info.m_fileName.empty()) {
        // No study to follow: the general settings are in force.
        if (!m_standby) SetCurrentModality(kModalityDefault);
        return;
    }
    if (m_services.documents) m_services.documents->OpenFile(info.m_fileName);
    else LogStep("open " + info.m_fileName + ": documents not built; skipped");
}

void CQVApp::PostImportMessage(const std::string& caption, const std::string& text) {
    auto* request = new SMessageBoxRequest;
    request->caption = caption;
    request->text = text;
    if (!PostToMessageWindow(appmsg::kMessageBoxRequest, 0, reinterpret_cast<LPARAM>(request))) delete request;
}

// The holder takes over the caller's reference to the record, so the caller must not give it up a
// second time. If posting fails, deleting the holder releases the record.
void CQVApp::PostProcessingDone(SImageProcessingData* record) {
    auto* holder = new SProcessingHolder;
    holder->completion = CRefPtr<CReferenceCounted>::Adopt(record);
    if (!PostToMessageWindow(kMsgImageProcessingDone, reinterpret_cast<WPARAM>(holder), 0)) delete holder;
}

namespace {

// The windows a partner's command text may name, as this application has them.
class CAppExternalTargets final : public IExternalCommandTargets {
public:
    // Made on the stack for one command text in HandleExternalCommand, so plain references to the
    // application are enough. The registry may be null.
    CAppExternalTargets(CQVApp& app, CModalManager& modal, ITQCom* registry)
        : m_app(app), m_modal(modal), m_registry(registry) {}
    void MicrophoneEvent(uint32_t code) override {
        if (m_app.microphoneEvent)
            m_app.microphoneEvent(code);
        else
            LogPerfEvent("microphone event without a dictation audio control", code);
    }
    // Null means that the named target does not exist at the moment. The report target switches to
    // the transcription frame while that one has the input, and a report panel is looked up by the
    // report frame and its study.
    HWND TargetWindow(EExternalTarget target) override {
        IReportWindowHost* reports = m_app.ReportWindow().Host();
        switch (target) {
            case EExternalTarget::kMasterFrame: return m_app.MasterFrame();
            case EExternalTarget::kReportFrame:
                if (!reports) return nullptr;
                return reports->InputTarget() == kTranscriptionTarget ? reports->TranscribeFrame() : reports->ReportFrame();
            case EExternalTarget::kReportPanel: {
                IReportPanel* panel = reports ? reports->FindPanel(reports->ReportFrame(), reports->ReportStudy()) : nullptr;
                return panel ? panel->Window() : nullptr;
            }
            case EExternalTarget::kModal: {
                IModalDialog* dialog = m_modal.GetTopModalDialog();
                return dialog ? dialog->Window() : nullptr;
            }
        }
        return nullptr;
    }
    // For a dialog the ids 1 and 2 (OK and Cancel) are accepted without looking for a button;
    // other ids need a control of that number in the top dialog. For the master frame the
    // application's own routes are asked before the registry.
    bool TakesCommand(EExternalTarget target, uint32_t id) override {
        // A dialog takes its buttons' ids; the frames and panels the commands'.
        if (target == EExternalTarget::kModal) {
            IModalDialog* dialog = m_modal.GetTopModalDialog();
            return id == 1 || id == 2 || (dialog && GetDlgItem(dialog->Window(), int(id)) != nullptr);
        }
        if (target == EExternalTarget::kMasterFrame && FindAppCommandRoute(id)) return true;
        return m_registry && m_registry->FindById(int32_t(id)) != nullptr;
    }
    // Posted so that the partner's text is dealt with before the command itself runs, which may
    // open a dialog and take long.
    void PostCommand(HWND window, uint32_t id) override { PostMessage(window, kCommandMessage, WPARAM(id), 0); }
    ITQCom* Registry() override { return m_registry; }
    void ShowUnknown(const std::string& message) override { m_app.ShowMessage(kProductTitle, message); }

private:
    CQVApp& m_app;
    CModalManager& m_modal;
    ITQCom* m_registry;
};

}  // namespace

EExternalResult CQVApp::HandleExternalCommand(const std::string& text) {
    CAppExternalTargets targets(*this, m_modal, m_commands.get());
    return ::HandleExternalCommand(text, targets);
}

// When no handler is set the request is refused at once, so the sender is not left waiting for an
// answer.
void CQVApp::ExecuteMicrophoneRequest(uint32_t topic, const std::string& payload, const DdeReply& reply) {
    if (m_microphoneTopics) m_microphoneTopics(topic, payload, reply);
    else if (reply) reply(false, "The viewer takes no microphone texts");
}

void CQVApp::ShowMessage(const std::string& caption, const std::string& text) {
    if (m_services.messageBox)
        m_services.messageBox->Show(text, caption, IMessageBox::kOk, IMessageBox::kWarning);
    else
        LogStep("message for the user (no message box yet): " + caption + ": " + text);
}

// A thread inherits the signal mask of the thread that starts it, and sigwait needs the signals
// blocked. So call this before starting threads that must not be interrupted by them.
void BlockTerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Runs the message loop with a helper thread beside it that turns termination signals into window
// messages. The helper never touches the application object: it has copies of the window handle
// and the hook.
int CQVApp::Run() {
    BlockTerminationSignals();
    const HWND hwnd = m_wnd ? m_wnd->Handle() : nullptr;
    std::thread signals([hwnd, terminating = m_terminationHook] {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&set, s);
        for (;;) {
            // A signal does not end this thread, since the window may refuse to close; it goes on
            // waiting for the next one. Only SIGUSR1 leaves the loop.
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (sig == SIGUSR1) return;  // the loop has ended
            LogPerfEvent("termination signal: closing", static_cast<uint64_t>(sig));
            // A reply the loop waits for must not hold the end up.
            if (terminating) terminating();
            // SIGTERM is how the desktop session ends a program here.
            PostMessage(hwnd, sig == SIGTERM ? WM_QUERYENDSESSION : WM_CLOSE, 0, 0);
        }
    });
    const int code = m_loop.Run();
    // SIGUSR1 is blocked in the helper thread, so it stays pending even when it is sent before
    // sigwait is reached. The join therefore cannot miss it.
    pthread_kill(signals.native_handle(), SIGUSR1);
    signals.join();
    return code;
}

// Does its work once per completed start: the first call clears m_running, and the later call from
// ExitInstance returns at once.
void CQVApp::BeginExit() {
    if (!m_running) return;
    m_running = false;  // the upload below knows the program ends
    LogStep("ExitInstance()");
    // What the user would lose first: the open dialogs, the window layout
    // (not in standby, where the frames are hidden) and every setting, while
    // the tree, the services, the schedulers and the server session still exist.
    m_modal.CloseAllModalDialogs();
    if (!m_standby) SaveWindowLayout();
    SaveSettings(true);
}

// Brings uploads and transfers to an end while the server session still exists, so it belongs
// before EndServerSession. False says that something was still busy when its wait ended.
bool CQVApp::EndTransfers(const SExitWaits& waits, const std::function<void(int)>& stopDocuments) {
    CScheduler* downloads = GetDownloadScheduler();
    // The other documents' transfers first (id 2 and up: the hidden ones).
    if (downloads && stopDocuments) stopDocuments(-3);
    // What the cache still holds in memory goes to its index.
    if (m_services.cache) m_services.cache->WriteState();
    // The periodic work stops; one last forced tick tells the servers what
    // the cache now holds, and its uploads may finish.
    // The old log files go before the last status work.
    RotateLogs();
    if (m_wnd) {
        KillTimer(m_wnd->Handle(), appmsg::kTimerActivity);
        KillTimer(m_wnd->Handle(), appmsg::kTimerStatus);
    }
    // No prefetch starts any more, and a running one stops at its next look
    // (the server session's end waits for it).
    StopPrefetch(false);
    StatusWork().EnableCacheInfo(CStatusTick::kMainServer, false);
    StatusWork().EnableCacheInfo(CStatusTick::kPrefetchServer, false);
    StatusTick(1);
    const auto sending = [this] {
        return StatusWork().SendState(CStatusTick::kMainServer) == CStatusTick::kSendRunning ||
               StatusWork().SendState(CStatusTick::kPrefetchServer) == CStatusTick::kSendRunning;
    };
    bool ended = WaitWhileBusy(waits, "cache-state upload", sending);
    // Every document's transfers, then what the schedulers still hold;
    // input that arrives meanwhile is dropped, never dispatched.
    if (downloads) {
        if (stopDocuments) stopDocuments(-1);
        // The draining stands to the left of the &&, so it also runs when the upload before it did
        // not finish in time.
        ended = DrainSchedulers(waits, {{"HTTP", GetHttpScheduler()},
                                        {"image", GetImageScheduler()},
                                        {"download", downloads}}) &&
                ended;
    }
    return ended;
}

// The prefetch run has to end before the disconnect, as it uses the session; the remaining users
// are waited for after it. Both functions may be empty, and the second wait takes place whatever
// the first one gave.
bool CQVApp::EndServerSession(const SExitWaits& waits, const std::function<void()>& disconnect,
                              const std::function<int()>& users) {
    bool ended = WaitWhileBusy(waits, "prefetch run", [this] { return PrefetchActive(); });
    if (disconnect) disconnect();
    if (users)
        ended = WaitWhileBusy(waits, "server session users", [&users] { return users() > 0; },
                              [&users] { return std::to_string(users()); }) &&
                ended;
    return ended;
}

// The result is a reference, so without a profile it refers to a static empty text and not to a
// temporary that would be gone on return.
const std::string& CQVApp::UserRegistryKey() const {
    static const std::string none;
    return m_profile ? m_profile->UserKey() : none;
}

// Also copes with a start that stopped halfway, since the owned objects are tested before they are
// taken down. Global pointers such as the command manager, the bridge and the hosts are cleared
// only while they still point to this application's objects, so one installed by somebody else
// stays.
void CQVApp::ExitInstance() {
    BeginExit();
    // A snapshot being written ends first; crashes are still caught.
    if (m_services.crashRecorder) m_services.crashRecorder->Stop();
    // From here on a value change runs where it is made.
    if (m_valueBridge) {
        if (GetInputDataThreadBridge() == m_valueBridge.get()) SetInputDataThreadBridge(nullptr);
        // Has to happen while m_wnd exists, because the handle is needed for the comparison.
        if (m_wnd && GetSystemValueWindow() == m_wnd->Handle()) SetSystemValueWindow(nullptr);
        m_valueBridge.reset();
    }
    if (m_newHandlerInstalled) {
        // The reverse of the start: the handler goes before the pointer, so NewHandler cannot find
        // an empty pointer and end the process during a normal exit.
        std::set_new_handler(nullptr);
        g_memoryApp.store(nullptr);
        m_newHandlerInstalled = false;
    }
    if (ImportMessages() == this) SetImportMessages(nullptr);
    // Strips made later (or still standing) no longer reach the manager.
    if (GetThumbnailPanelManager() == m_thumbnailManager.get()) SetThumbnailPanelManager(nullptr);
    if (NotificationQueue() == &m_notifications) SetNotificationQueue(nullptr);
    if (m_shortcutService) {
        // Reaches into m_commands, so it must run before the command registry is deleted further
        // down.
        RemoveBuiltInShortcutTables(m_commands->GetShortcuts());
        m_services.shortcuts = nullptr;
        m_shortcutService.reset();
    }
    if (m_commandManager) {
        if (GetCommandManager() == m_commandManager.get()) SetCommandManager(nullptr);
        m_commandManager->Clear();
        m_displaySwitches.SetCommands(nullptr);
        m_commandManager.reset();
    }
    if (m_commands) {
        if (GetCommands() == m_commands.get()) SetCommands(nullptr);
        m_commands->DeleteAll();
        m_commands.reset();
    }
    // The import's settings point back here.
    SetDicomImportSettings(nullptr);
    if (&ImagingHost() == this) SetImagingHost(nullptr);
    if (&StudyModelServices() == this) SetStudyModelServices(nullptr);
    if (GetImageHost() == &m_imageHost) SetImageHost(nullptr);
    // The channel's thread posts through m_wnd, so it is stopped before the window is destroyed.
    m_channel.Stop();
    if (m_wnd) {
        m_wnd->Destroy();
        m_wnd.reset();
    }
    if (!m_args.empty()) UninstallLockPump();
    if (m_generators) {
        // Saved into the tree with the other settings.
        m_generators->SaveToSettings(*m_settings);
        m_generators.reset();
    }
    // The shared pointers are cleared before the objects go, so a late caller finds null and not a
    // deleted scheduler.
    SetObject(kObjImageScheduler, nullptr);
    SetObject(kObjHttpScheduler, nullptr);
    SetObject(kObjDownloadScheduler, nullptr);
    m_downloadScheduler.reset();
    m_httpScheduler.reset();
    m_imageScheduler.reset();
    // Released only after the channel has stopped and the schedulers are gone. A new start can
    // then take the lock without running beside this process's transfers.
    m_lockFile.Release();
    if (m_codecsRegistered) {
        // The sink writes to the log, so it is removed before the log writer shuts down below.
        SetDicomLogSink({});
        UnregisterDicomCodecs();
        m_codecsRegistered = false;
    }
    if (ConnectApp() == this) SetConnectApp(nullptr);
    FreePngResourceCache();
    if (m_logStarted) {
        LogStep("qvstation ends");
        ShutdownLogWriter();
        m_logStarted = false;
    }
}

// Ignored while the viewer closes or an append is pending. Two effective switches are copied into
// members for quick access, so they change only through this call; an open document is told the
// modality MakeCurrent returned, which need not be the one passed in.
void CQVApp::SetCurrentModality(int modalityIndex) {
    if (m_closing || m_appendPending) return;
    const int splitModality = m_viewer.MakeCurrent(modalityIndex);
    const int current = m_viewer.CurrentModality();
    m_enableBiRads = m_viewer.Effective(kVkEnableBiRads, current) != 0;
    m_autoFindLocalizers = m_viewer.Effective(kVkAutoFindLocalizers, current) != 0;
    if (m_services.documents && GetCurrentDocumentId() != -1) m_services.documents->SetSplitLengthModality(splitModality);
}

void CQVApp::SetCurrentModalityByName(std::string_view modalityList) {
    SetCurrentModality(GetModalityId(SelectPrimaryModality(modalityList)));
}

// Puts the modality in force first, then those of the document without repeats or values out of
// range. With 3 in force and 3, 5, 5, -1 in the document, the list becomes 3, 5 (for a count above
// 5). Without a document it stays empty.
void CQVApp::CollectDocumentModalities() {
    m_documentModalities.clear();
    if (GetCurrentDocumentId() == -1) return;
    m_documentModalities.push_back(m_viewer.CurrentModality());
    if (!m_services.documents) return;
    for (int m : m_services.documents->CurrentDocumentModalities()) {
        if (m < 0 || m >= kModalityCount) continue;
        if (std::find(m_documentModalities.begin(), m_documentModalities.end(), m) == m_documentModalities.end())
            m_documentModalities.push_back(m);
    }
}

namespace {
// Only 0 and 2 have a text of their own; every other number, 1 included, is stored as push
// buttons.
const char* SpeechMikeTypeText(int32_t type) {
    switch (type) {
        case 0: return "None";
        case 2: return "4-position switch";
        default: return "Push buttons";
    }
}
}  // namespace

void CQVApp::OnActivityTimer() {
    m_userActivity.Signal();
    StatusTick(0);
}

std::string CQVApp::GetLogsFolder() { return folders::LogsFolder().string() + "/"; }
std::string CQVApp::GetDataFolder() { return folders::ReportDataFolder().string() + "/"; }

bool CQVApp::CreateLogsFolder() {
    const std::filesystem::path folder = folders::LogsFolder();
    // Cleared first, so that the number shown belongs to this attempt and not to an earlier call.
    // The text is filled by replacing its "%d"; an error of 13 appears as "13", and a text without
    // the mark is shown unchanged.
    errno = 0;
    if (folders::EnsureFolder(folder)) return true;
    const int error = errno;
    std::string text(LoadStringText(41090));
    if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(error));
    m_modal.ShowMessageBox(nullptr, text, {}, kMbIconHand);
    return false;
}

// Returns how many files went, which may be fewer than were chosen, since a file that cannot be
// deleted stays.
size_t CQVApp::RotateLogs() {
    // The fallback matters only when GetInt succeeds. For a key that cannot be read the 0 switches
    // that rule off, as an age or a count limit of 0 means no rule, so the files stay.
    auto read = [this](const char* key, int fallback) {
        int value = fallback;
        // A key that cannot be read counts as 0, as the options page shows it.
        if (!m_settings || !m_settings->GetInt(key, value, false)) value = 0;
        return value;
    };
    logfiles::SLogLimits limits;
    limits.unsentAgeDays = read("Frame/Maintain/MaxUnsentLogAge", 30);
    limits.countLimit = read("Frame/Maintain/MaxLogNumber", 25);
    limits.sentAgeDays = read("Frame/Maintain/MaxSentLogAge", 3);
    const std::vector<std::filesystem::path> expired =
        logfiles::SelectRotation(folders::LogsFolder(), limits, logfiles::LocalNow());
    const size_t deleted = logfiles::DeleteFiles(expired);
    if (!expired.empty())
        LogStep("old log files: " + std::to_string(deleted) + " of " + std::to_string(expired.size()) + " deleted");
    return deleted;
}

void CQVApp::ApplyGlobalSpeech() {
    if (m_speechLauncher) m_speechLauncher->ApplyGlobalSpeech();
}

void CQVApp::SpeechSetupFileFailed() {
    if (m_services.messageBox)
        m_services.messageBox->Show(std::string(LoadStringText(42109)), std::string(LoadStringText(41202)),
                                    IMessageBox::kOk, IMessageBox::kWarning);
}

// Nothing is posted without a server or without a file to send. When SendNetDumps cannot be read
// the net dumps are left out, although the starting value is 1.
void CQVApp::SendLogFiles() {
    ILogUploadPoster* poster = m_services.logUploads;
    if (!poster || !poster->HasServer()) return;
    int sendNetDumps = 1;
    if (!m_settings || !m_settings->GetInt("Frame/Maintain/SendNetDumps", sendNetDumps, false)) sendNetDumps = 0;
    std::vector<std::string> files;
    for (const auto& path : logfiles::SelectCrashUpload(folders::LogsFolder(), sendNetDumps != 0))
        files.push_back(path.string());
    if (files.empty()) return;
    LogStep(std::string(LoadStringText(41657)));
    poster->PostLogFiles(std::move(files), 550, true);
}

// Takes all unsent session logs, whether or not a crash record exists; SendLogFiles takes session
// logs only as companions of a record.
void CQVApp::SendSessionLogs() {
    ILogUploadPoster* poster = m_services.logUploads;
    if (!poster || !poster->HasServer()) return;
    std::vector<std::string> files;
    for (const auto& path : logfiles::SelectSessionLogUpload(folders::LogsFolder())) files.push_back(path.string());
    if (files.empty()) return;
    LogStep(std::string(LoadStringText(41658)));
    poster->PostLogFiles(std::move(files), 302, false);
}

// Brings the members into the registry and the settings tree, in that order, and with upload set
// offers the tree to the server. Entering standby and BeginExit both pass true. Before the profile
// exists there is nothing to save and nothing happens.
void CQVApp::SaveSettings(bool upload) {
    if (!m_profile) return;
    CProfileAccess& p = *m_profile;
    // Hundreds of values: the registry file is rewritten once for all of them.
    std::optional<CRegistryStore::CBatch> batch;
    // The batch lives until the function returns, on whichever path, so the early returns near the
    // end need no closing step of their own.
    if (m_registry) batch.emplace(*m_registry);
    if (m_thumbnailManager) {
        CProfileThumbnailStore store(p);
        m_thumbnailManager->SaveSettings(store);
    }
    // 1. Machine values of the registry section "Special".
    if (!m_special.usedMonitors.empty()) p.WriteProfileString("Special", "UsedMonitors", m_special.usedMonitors);
    p.WriteProfileInt("Special", "ForcedGreyscaleMonitors", m_special.forcedGreyscaleMonitors);
    p.WriteProfileInt("Special", "ForcedColorMonitors", m_special.forcedColorMonitors);
    p.WriteProfileInt("Special", "ForcedBigMonitors", m_special.forcedBigMonitors);
    // 64 characters are enough: the largest float has 39 digits before the point, and with the
    // point and six decimals that makes 46, plus a sign and the closing zero.
    char pixel[64];
    std::snprintf(pixel, sizeof pixel, "%f", static_cast<double>(m_special.forcedBigPixel));
    p.WriteProfileString("Special", "ForcedBigPixel", pixel);
    p.WriteProfileInt("Special", "SplitMonitors", static_cast<uint32_t>(m_special.splitMonitors));
    p.WriteProfileInt("Special", "SplitMonitorsV", static_cast<uint32_t>(m_special.splitMonitorsV));
    // On a machine with less than 128 MiB, or with unknown memory, the default limit is negative.
    // It is stored as 0, as the cast would make a huge number of it.
    p.WriteProfileInt("Special", "MapLimit", static_cast<uint32_t>(std::max<int64_t>(0, m_mapLimit)));
    p.WriteProfileInt("Special", "BDIBLimit", static_cast<uint32_t>(std::max<int64_t>(0, m_bigBitmapLimit)));
    // Reads the flag and writes it back as 0 or 1, so an odd stored number such as 5 becomes 1. No
    // member holds the flag, which is why it comes from the profile.
    p.WriteProfileInt("Special", "MapLimitOverride", p.GetProfileInt("Special", "MapLimitOverride", 0) != 0 ? 1 : 0);
    p.WriteProfileInt("Special", "BDIBLimitOverride", p.GetProfileInt("Special", "BDIBLimitOverride", 0) != 0 ? 1 : 0);
    p.WriteProfileInt("Special", "PacketSize", static_cast<uint32_t>(m_special.packetSize));
    static const char* const kBoundNames[6] = {"Idle", "Lowest", "Below", "Normal", "Above", "Highest"};
    if (m_httpScheduler && m_services.cache)
        for (int i = 0; i < 6; ++i)
            p.WriteProfileInt("Special", std::string("PriorityBound") + kBoundNames[i],
                              static_cast<uint32_t>(m_httpScheduler->GetLevel(i)));
    // The image scheduler's levels have names ending in "Cpu", such as PriorityBoundIdleCpu, next
    // to PriorityBoundIdle of the HTTP scheduler.
    if (m_imageScheduler)
        for (int i = 0; i < 6; ++i)
            p.WriteProfileInt("Special", std::string("PriorityBound") + kBoundNames[i] + "Cpu",
                              static_cast<uint32_t>(m_imageScheduler->GetLevel(i)));
    // 2. The proxy switch follows the profile.
    m_special.useProxy = p.GetProfileInt("Special", "UseProxy", 1) != 0;
    SetUseSystemProxy(m_special.useProxy);
    // 3. The dictation device by name.
    p.WriteProfileString("Special", "SpeechMikeType", SpeechMikeTypeText(m_special.speechMikeType));
    // 4. The prefetch switches of every modality and the machine's prefetch values.
    m_viewer.SavePrefetchSwitches(p);
    CPrefetchCacheSettings(*m_registry, p.SetupKey(), p.UserKey(), *m_settings).StorePrefetch(m_prefetch);
    // 5. The registry's own command settings (the stored macros), colours.
    if (m_commands) m_commands->SaveMacros(m_settings.get());
    SaveColors(m_colors, *m_settings);
    m_autoPS.Save(*m_settings);
    // 6. The services that keep one XML value each, written whole every time
    // (an equal text leaves the tree unchanged).
    if (m_services.overlayTemplates)
        m_settings->SetXML("Settings/Tags", m_services.overlayTemplates->WriteTemplateChanges(), false);
    if (CCommandManager* toolbars = GetCommandManager()) toolbars->SaveLayoutToSettings(*m_settings);
    // Only when WriteShortcuts answers true is the value replaced; otherwise the tree keeps what
    // it had.
    if (std::string shortcuts; m_services.shortcuts && m_services.shortcuts->WriteShortcuts(shortcuts))
        m_settings->SetXML("Input/Shortcuts", shortcuts, false);
    if (m_generators) m_generators->SaveToSettings(*m_settings);
    // 7-9. The option keys, the viewer switches, the keys after them.
    StoreOptionKeysBeforeViewer(m_options, *m_settings);
    m_viewer.Store(*m_settings);
    m_displaySwitches.StoreInSettings(*m_settings);
    SaveExternalEngineData(*m_settings, m_speechSettings.values, protected_text::DefaultKeyFile());
    StoreOptionKeysAfterViewer(m_options, *m_settings);
    m_options.psCurrentMode = m_options.psMode;
    m_options.psCurrentSend = m_options.psSend;
    // 10. The spine label sets, the panel placement switches.
    if (m_spineManager) m_spineManager->SaveSets(*m_settings);
    else SaveSpineLabelSets(*m_settings, m_spineSets, m_spinePlaneMask);
    if (m_services.frames) m_services.frames->SavePanelSettings();
    // 11. The hanging-protocol layouts.
    if (std::string layouts; m_services.hangingProtocols && m_services.hangingProtocols->WriteLayouts(layouts))
        m_settings->SetXML("HangingProtocol/Layouts", layouts, false);
    // 12. Upload only when a saved container changed.
    if (!upload) return;
    // Only these five containers count. A change under "Local", such as a cache folder or a
    // prefetch cycle, belongs to the machine and does not cause an upload. IsDirty stands to the
    // left of the ||, so each container is asked even after one was found changed.
    bool changed = false;
    for (const char* container : {"Frame", "Report", "Settings", "Input", "HangingProtocol"})
        changed = m_settings->IsDirty(container) || changed;
    if (!changed) return;
    // The second argument is true while the program ends, because BeginExit clears m_running
    // before it calls this function.
    if (m_services.profileUploader) m_services.profileUploader->UploadProfile(*m_settings, !m_running);
    else LogStep("settings changed; no profile upload yet");
}

void CQVApp::SetPrefetch(const SPrefetchSettings& settings) {
    m_prefetch = settings;
    m_prefetch.cycleMinutes = std::clamp(m_prefetch.cycleMinutes, 1, 999);
    m_settings->SetInt("Local/Prefetch/Enable", m_prefetch.enabled ? 1 : 0, false);
    m_settings->SetInt("Local/Prefetch/StandBy", m_prefetch.standbyOnly ? 1 : 0, false);
    m_settings->SetInt("Local/Prefetch/CycleTime", m_prefetch.cycleMinutes, false);
    m_settings->SetInt("Local/Prefetch/Intensity", m_prefetch.intensity, false);
    m_settings->SetString("Local/Prefetch/Server",
                          m_prefetch.scheme + "://" + m_prefetch.host + ":" + std::to_string(m_prefetch.port), false);
    if (m_registry && m_profile)
        CPrefetchCacheSettings(*m_registry, m_profile->SetupKey(), m_profile->UserKey(), *m_settings).StorePrefetch(m_prefetch);
}

// Values out of range are moved to the nearest limit and not refused: 0 purge days become 1 and
// 150 become 99, while a clear mode of 7 becomes 2.
void CQVApp::SetCacheOptions(bool purge, int purgeDays, int clearMode) {
    m_cache.purge = purge;
    m_cache.purgeDays = std::clamp(purgeDays, 1, 99);
    m_cache.clearMode = std::clamp(clearMode, 0, 2);
    // The store takes the tree's values over the member's.
    m_settings->SetInt("Local/Cache/PurgeTime", m_cache.purgeDays, false);
    m_settings->SetInt("Local/Cache/ClearCacheOnAction", m_cache.clearMode, false);
    if (m_registry && m_profile)
        CPrefetchCacheSettings(*m_registry, m_profile->SetupKey(), m_profile->UserKey(), *m_settings)
            .StoreCacheOptions(m_cache);
    m_clearCacheMode = m_cache.clearMode;
}

// Applies the cache page while the viewer runs and tells whether anything changed. An empty folder
// means to keep the present one and a size of 0 asks for the drive's default. A refused or
// unusable folder only cancels the move; size and margin are still applied.
bool CQVApp::ApplyCacheSettings(const std::string& folderIn, int64_t sizeGiB, int64_t safetyMB) {
    const auto ask = [this](const std::string& question) {
        return m_modal.ShowMessageBox(nullptr, question, "Cache directory", kMbYesNo | kMbIconQuestion) == kIdYes;
    };
    const auto showError = [this](const std::string& text) {
        m_modal.ShowMessageBox(nullptr, text, "Cache directory error", kMbOk | kMbIconHand);
    };
    // Values from the options page: never negative, never beyond 64 bits.
    sizeGiB = std::clamp<int64_t>(sizeGiB, 0, int64_t{1} << 30);
    safetyMB = std::clamp<int64_t>(safetyMB, 0, int64_t{1} << 30);
    // The limit above keeps this shift in range: 2^30 GiB gives 2^60 bytes. A size of 4 GiB gives
    // 4294967296.
    int64_t newSize = sizeGiB << 30;
    bool sizeChanged = newSize != m_cacheSize;
    std::string folder = CPrefetchCacheSettings::WithSlash(folderIn);
    // Paths name different folders when they differ in case here.
    bool folderChange = !folder.empty() && folder != m_cacheFolder;
    const bool documentOpen = GetCurrentDocumentId() != -1;
    if (folderChange && documentOpen &&
        m_modal.ShowMessageBox(nullptr,
                               "If you change the cache directory\nthe loaded study will be closed\n"
                               "Do you want to do this?",
                               "Warning", kMbYesNo | kMbIconExclamation) != kIdYes)
        folderChange = false;
    if (folderChange && !CPrefetchCacheSettings::EnsureCacheFolder(folder, CacheFallbackFolder(), ask, showError))
        folderChange = false;
    if (folderChange && folder == m_cacheFolder) folderChange = false;  // fell back to where it is
    // The document is closed only after the new folder has proved usable and really different, so
    // a bad path does not cost the user the loaded study. If the document refuses to close, the
    // cache stays where it is.
    if (folderChange && documentOpen) {
        const bool closed = !m_services.documents || m_services.documents->CloseAll();
        if (!closed) folderChange = false;
    }
    if (folderChange) {
        // Another file system: no more than its own default size, at least 1 GiB.
        struct stat before {}, after {};
        // A folder that stat cannot examine counts as another file system, so the size is then
        // limited as well.
        const bool sameDevice = ::stat(m_cacheFolder.c_str(), &before) == 0 && ::stat(folder.c_str(), &after) == 0 &&
                                before.st_dev == after.st_dev;
        if (!sameDevice) {
            std::string probe = folder;
            uint64_t driveDefault = 0;
            CPrefetchCacheSettings::GetDefaultCacheFolder(probe, driveDefault);
            // With 100 GiB wanted and a drive default of 40 GiB the size becomes 40 GiB; with a
            // drive default of 0 it becomes 1 GiB.
            newSize = std::max<int64_t>(std::min<int64_t>(static_cast<int64_t>(driveDefault), newSize), int64_t{1} << 30);
            sizeChanged = newSize != m_cacheSize;
        }
        m_cacheFolder = folder;
    }
    if (sizeChanged) {
        // A size of 0 is replaced by the default for the folder now in force, so this has to
        // follow the move above.
        if (newSize == 0) {
            std::string probe = m_cacheFolder;
            uint64_t driveDefault = 0;
            CPrefetchCacheSettings::GetDefaultCacheFolder(probe, driveDefault);
            newSize = static_cast<int64_t>(driveDefault);
        }
        m_cacheSize = newSize;
    }
    const int64_t newSafety = safetyMB << 20;
    bool safetyChanged = false;
    if (static_cast<uint64_t>(newSafety) != m_cache.safetyBytes) {
        safetyChanged = true;
        m_cache.safetyMB = static_cast<int32_t>(safetyMB);
        m_cache.safetyBytes = static_cast<uint64_t>(newSafety);
        SetMachineCacheSafety(m_cache.safetyMB, m_cache.safetyPercent);
        // A margin of 0 does not mean none: it is then worked out from the cache size. A margin of
        // 500 MB is used as 500 << 20 = 524288000 bytes.
        SetCacheSafetyBytes(safetyMB == 0 ? GetCacheSafetyForSize(m_cacheSize) : newSafety);
    }
    // Stored as applied, so the next start finds the same cache.
    m_cache.folder = m_cacheFolder;
    m_cache.size = static_cast<uint64_t>(m_cacheSize);
    m_settings->SetString("Local/Cache/Path", m_cacheFolder, false);
    // This entry is in whole GiB, so a smaller cache is not written here: 128 MiB >> 30 would give
    // 0. The exact size goes out through StoreCache.
    if (m_cacheSize >= (int64_t{1} << 30)) m_settings->SetInt("Local/Cache/Size", static_cast<int32_t>(m_cacheSize >> 30), false);
    CPrefetchCacheSettings(*m_registry, m_profile->SetupKey(), m_profile->UserKey(), *m_settings).StoreCache(m_cache);
    m_clearCacheMode = m_cache.clearMode;
    if (m_services.cache) {
        if (folderChange && !m_services.cache->ChangeFolder(m_cacheFolder))
            LogStep("the cache could not move to " + m_cacheFolder);
        // Follows the move, so that the limits and the disk check after it apply to the folder now
        // in use.
        if (sizeChanged || safetyChanged) m_services.cache->SetLimits(m_cacheSize, GetCacheSafetySize());
        if (folderChange || sizeChanged || safetyChanged) m_services.cache->CheckDiskSpace();
    }
    return folderChange || sizeChanged || safetyChanged;
}

int CQVApp::ChooseRecordingStudy() {
    if (!m_services.recordList) return 0;
    HWND owner = m_services.frames ? m_services.frames->ActiveFrameWindow() : nullptr;
    if (!owner) owner = MasterFrame();
    return m_confirm.ChooseRecordingStudy(*m_services.recordList, m_recordChoice, owner);
}

// The help command needs both the switch and an address to open. The pointer is null when the
// command is not registered, and then there is nothing to switch.
void CQVApp::ApplyHelpCommands() {
    if (!m_groups.showHelpContents) return;
    if (m_options.helpCommandsEnabled && !m_options.helpUrl.empty())
        m_groups.showHelpContents->Enable();
    else
        m_groups.showHelpContents->Disable();
}

// Loads a profile into the tree and then brings every member that depends on it up to date. An
// error does not stop this: the members follow whatever the tree holds, and the caller decides
// what the error means. It can run again later with another source, so each step has to replace
// what an earlier profile left.
int32_t CQVApp::LoadUserProfile(int source) {
    CProfileLoader loader(*m_settings, m_options);
    loader.SetBuiltInProfile(DefaultProfileResource());
    loader.SetServerProfileText(m_serverProfileText);
    loader.SetServices(m_services.commands, m_services.shortcuts);
    loader.SetXmlServices(m_services.overlayTemplates, GetCommandManager());
    loader.SetColors(&m_colors);
    loader.SetKeyFile(protected_text::DefaultKeyFile());
    const int32_t error = loader.LoadUserProfile(source);
    ApplyHelpCommands();
    m_displayFormats.Set(
        CDisplayFormats::FromServerSettings(m_options.listNameFormat, m_options.dateFormat, m_options.timeFormat));
    // The stored macros are the registry's own command settings.
    if (m_commands) m_commands->LoadMacros(m_settings.get());
    m_viewer.Load(*m_settings, GetCurrentDocumentId() != -1);
    m_autoPS.Load(*m_settings);
    m_displaySwitches.LoadFromSettings(*m_settings);
    m_backlight = m_options.backlight != 0;
    LoadExternalEngineData(*m_settings, m_speechSettings.values, protected_text::DefaultKeyFile());
    // Emptied first, so that a profile without this key does not keep the engine list of the one
    // before.
    m_speechSettings.serverEngineList.clear();
    m_settings->GetString("Server/speech_recognition", m_speechSettings.serverEngineList, false);
    m_speechSettings.ApplyServerEngineList();
    for (const std::string& refused : m_speechSettings.refusedLines)
        LogPerfEvent(("speech engine list: " + refused + " not taken").c_str());
    if (speechEnginesLoaded) speechEnginesLoaded();
    // When a spine manager can be had it loads the sets and the members become a copy of its
    // state. Without one the members are loaded directly, and the plane mask is taken from the
    // first set if there is one.
    if (ISpineManager* spine = SpineManager()) {
        spine->LoadSets(*m_settings);
        m_spineSets = spine->GetSets();
        m_spinePlaneMask = spine->GetPlaneMask();
    } else {
        LoadSpineLabelSets(*m_settings, m_spineSets, false, m_spinePlaneMask);
        if (!m_spineSets.empty()) m_spinePlaneMask = m_spineSets.front().PlaneMask();
    }
    LoadBodyParts();
    std::string coercion;
    m_settings->GetString("Server/coercion", coercion, false);
    // Has to come before ApplyImportSettings, which passes the current coercion rules on to the
    // import.
    m_coercion.Update(coercion, [](const std::string& line) { LogStep("coercion rules: " + line); });
    ApplyImportSettings();
    // The layouts and rules of this profile (the server's, after sign-in).
    if (m_services.hangingProtocols) m_services.hangingProtocols->LoadLayouts(*m_settings);
    // Starts from 1, so a profile without the key leaves the crash filter on.
    int32_t crashDump = 1;
    m_settings->GetInt("Frame/Maintain/EnableCrashDump", crashDump, false);
    if (m_services.crashRecorder) m_services.crashRecorder->SetCrashFilter(crashDump != 0);
    return error;
}

void CQVApp::LoadBodyParts() {
    // Entries add to those of earlier loads; an unreadable list keeps what it
    // held before the fault and says so once.
    if (!m_bodyParts.Load(*m_settings)) LogStep("the profile's body-part list is not readable; the rest was kept");
}

bool CQVApp::SetHangingProtocol(const std::string& name) {
    return m_services.hangingProtocols && m_services.hangingProtocols->SetHangingProtocol(name);
}

// An unchanged text returns early and saves building new import settings.
void CQVApp::SetAttachmentVisibility(const std::string& text) {
    if (text == m_attachmentVisibility) return;
    m_attachmentVisibility = text;
    ApplyImportSettings();
}

void CQVApp::ApplyImportSettings() {
    // A new object is filled and then published whole, never changed afterwards. An import on
    // another thread that still holds the former one through its shared pointer thus keeps a
    // consistent set.
    auto settings = std::make_shared<SDicomImportSettings>();
    auto flag = [this](const char* path, bool fallback) {
        int32_t value = fallback ? 1 : 0;
        m_settings->GetInt(path, value, false);
        return value != 0;
    };
    settings->showForProcessing = flag("Settings/Load/ShowForProc", false);
    settings->showDocuments = flag("Settings/Load/ShowDoc", true);
    settings->showTechNotes = flag("Frame/Warnings/ShowTechNotes", false);
    settings->showTechNotesInModal = flag("Frame/Warnings/ShowTechNotesInModal", false);
    m_settings->GetInt("Frame/Warnings/ShowTechNotesTime", settings->showTechNotesTime, false);
    settings->attachmentVisibility = m_attachmentVisibility;
    settings->coercion = m_coercion.Current();
    // A study's notes become a notification panel (from the import's thread).
    settings->postNotification = [this](const std::string& title, const std::string& text, int32_t milliseconds) {
        SNotificationMsgData record;
        record.title = title;
        record.text = text;
        record.timerMs = milliseconds;
        // The note is queued first and the layout asked for second, so the layout finds it. Number
        // 0 goes with the record here.
        m_notifications.PostNotification(record, 0);
        m_notifications.RequestNotificationLayout();
    };
    SetDicomImportSettings(std::move(settings));
}

// Posted and not run here, because notes also arrive on the import's thread while the panels
// belong to the user-interface thread.
void CQVApp::PostLayoutCommand() { PostToMessageWindow(0x0111 /* WM_COMMAND */, appmsg::kCmdLayoutNotifications, 0); }

// The frames are updated on the first idle call of a quiet period; higher counts answer false, so
// the loop can go to sleep.
bool CQVApp::FrameworkIdle(long count) {
    if (count > 0) return false;
    if (m_services.frames) m_services.frames->IdleUpdate();
    return true;
}

bool CQVApp::FrameworkPreTranslate(MSG& msg) {
    return CQVMainFrm::PreTranslateFrameMessage(msg) || CCardFrame::PreTranslateCardMessage(msg);
}

namespace {
CImagePanel* ImagePanelOf(HWND window) { return dynamic_cast<CImagePanel*>(CWindowObject::FromHandle(window)); }
}  // namespace

// The output is set only when the answer is true. Without a panel under the point it keeps the
// caller's value.
bool CQVApp::ImagePanelAt(POINT screen, bool& active) {
    CImagePanel* panel = m_services.frames ? ImagePanelOf(m_services.frames->ImagePanelAt(screen)) : nullptr;
    if (!panel) return false;
    const IImagePanelHost* host = GetImagePanelHost();
    active = host && host->GetActivePanel() == panel;
    return true;
}

// The panel is made the active one before it takes the focus, so whatever reacts to the focus
// already finds the right active panel.
void CQVApp::ActivateImagePanelAt(POINT screen) {
    CImagePanel* panel = m_services.frames ? ImagePanelOf(m_services.frames->ImagePanelAt(screen)) : nullptr;
    if (!panel) return;
    if (IImagePanelHost* host = GetImagePanelHost()) host->SetActivePanel(panel);
    SetFocus(panel->GetSafeHwnd());
}

namespace {
// The thumbnail pane of a window: the pane itself or one of its children
// (its scroll bar).
CTHPanelStudy* ThumbnailPaneOf(HWND window) {
    // Climbs from the window through its parents until a pane is found, and gives null once the
    // parents run out.
    for (HWND h = window; h; h = GetParent(h))
        if (auto* pane = dynamic_cast<CTHPanelStudy*>(CWindowObject::FromHandle(h))) return pane;
    return nullptr;
}
}  // namespace

bool CQVApp::IsThumbnailPanel(HWND window) { return ThumbnailPaneOf(window) != nullptr; }

void CQVApp::ThumbnailWheel(HWND panel, POINT client, int delta) {
    CTHPanelStudy* pane = ThumbnailPaneOf(panel);
    if (!pane) return;
    // The item under the pointer takes the wheel first (a thumbnail pages its images).
    POINT screen = client;
    // The point is relative to the window that got the wheel, which may be the scroll bar and not
    // the pane. In screen coordinates it means the same to both.
    ClientToScreen(panel, &screen);
    pane->OnWheel(delta, screen);
}

// Handles the Tab key alone; false leaves the message to the other handlers. When the focus is on
// none of the controls, the first one gets it.
bool CQVApp::DialogMessage(HWND dialog, MSG& msg) {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB || !dialog) return false;
    // The controls in tab order (their z-order), those that can take the focus.
    std::vector<HWND> controls;
    EnumChildWindows(dialog, [&](HWND child) {
        if (IsWindowVisible(child) && IsWindowEnabled(child)) controls.push_back(child);
        return TRUE;
    });
    if (controls.empty()) return false;
    const HWND focus = GetFocus();
    const auto at = std::find(controls.begin(), controls.end(), focus);
    const size_t n = controls.size();
    size_t next = 0;
    if (at != controls.end()) {
        const size_t i = static_cast<size_t>(at - controls.begin());
        // n is added before 1 is taken off because the numbers are unsigned. With three controls,
        // Shift+Tab on the first gives (0 + 3 - 1) % 3 = 2, the last one, and Tab on the last
        // gives (2 + 1) % 3 = 0.
        next = (GetKeyState(VK_SHIFT) & 0x8000) ? (i + n - 1) % n : (i + 1) % n;
    }
    SetFocus(controls[next]);
    return true;
}

int CQVApp::MainFrameCount() { return static_cast<int>(MainFrames().size()); }

// Frames are counted from 0. A number without a frame and a hidden frame are both ignored.
void CQVApp::ActivateMainFrame(int n) {
    const std::vector<HWND> frames = MainFrames();
    if (n >= 0 && n < static_cast<int>(frames.size()) && IsWindowVisible(frames[n])) SetForegroundWindow(frames[n]);
}

void CQVApp::ActivateCardFrame(char key) {
    if (!m_services.frames) return;
    for (const auto& [window, letter] : m_services.frames->CardFrameWindows())
        if (letter == key && window && IsWindowVisible(window)) SetForegroundWindow(window);
}

// Made at the first request and kept from then on. Without a factory the result is null, and
// LoadUserProfile and SaveSettings then handle the spine sets themselves.
ISpineManager* CQVApp::SpineManager() {
    if (!m_spineManager && m_spineFactory) m_spineManager = m_spineFactory();
    return m_spineManager.get();
}

// A pixel size that is zero, negative, infinite or not a number is ignored and the former one
// stays, so SaveSettings has a proper number to write.
void CQVApp::SetMonitorClasses(uint32_t greyscale, uint32_t colour, uint32_t bigMonitors, float bigPixel) {
    m_special.forcedGreyscaleMonitors = greyscale;
    m_special.forcedColorMonitors = colour;
    m_special.forcedBigMonitors = bigMonitors;
    if (std::isfinite(bigPixel) && bigPixel > 0) m_special.forcedBigPixel = bigPixel;
}

// The number is kept in two members and in the tree. SaveSettings writes the device's name from
// m_special, so setting only the option would store the old device.
void CQVApp::SetSpeechMikeType(int type) {
    m_options.speechMikeType = type;
    m_special.speechMikeType = type;
    if (m_settings) m_settings->SetIntIfDifferent("Settings/Audio/SpeechMikeType", type, false);
}

// The profile is written at once because SaveSettings reads UseProxy back from it; without this
// line the next save would undo the change.
void CQVApp::SetUseProxy(bool on) {
    m_special.useProxy = on;
    SetUseSystemProxy(on);
    if (m_profile) m_profile->WriteProfileInt("Special", "UseProxy", on ? 1 : 0);
}
