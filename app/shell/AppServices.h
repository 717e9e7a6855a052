#pragma once
// The long-lived services of the application that later subsystems supply.
// Start-up calls each through its interface in its fixed place; a service
// that is not installed is skipped with a log line naming the step.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hanging/HangingProtocols.h"
#include "platform/Messages.h"

class CPropertyManager;
class IMessageBoxKit;
class IToolbarMetrics;
class IDictationRecordList;
class CScheduler;
class CDcvImage;
class CSeriesDescriptorMatcher;
class IImageFigure;

// The command registry and the user-interface items of its commands.
class ICommandRegistry {
public:
    virtual ~ICommandRegistry() = default;
    virtual bool Initialize() = 0;
    // Re-reads the per-command settings from the tree.
    virtual void ReadSettings(CPropertyManager& tree) = 0;
};

// Shortcut tables: the built-in ones and those the profile names.
class IShortcutManager {
public:
    virtual ~IShortcutManager() = default;
    virtual void RegisterBuiltInTables() = 0;
    virtual void ApplyProfile(const std::string& defaultXml, const std::string& userXml) = 0;
    // Appends a table to the active list, or takes it out.
    virtual void SetTableActive(int tableId, bool active) = 0;
    // A key value: the key code plus 0x10000 with Shift, 0x20000 with Ctrl,
    // 0x40000 with Alt. True when a command ran.
    virtual bool HandleKey(uint32_t keyValue) = 0;
    // The tables as the user changed them (differences to the defaults), as
    // the XML value "Input/Shortcuts" holds them; false when this manager
    // keeps no such text.
    virtual bool WriteShortcuts(std::string& xml) { (void)xml; return false; }
};

// The modifier bits of shortcut key values.
constexpr uint32_t kShortcutShift = 0x10000, kShortcutCtrl = 0x20000, kShortcutAlt = 0x40000;

// The answer to the process that sent an execute string: success, or the
// text of what failed.
using DdeReply = std::function<void(bool success, const std::string& text)>;

// Documents: opening the command-line files, closing for exit.
class IDocumentManager {
public:
    virtual ~IDocumentManager() = default;
    virtual void OpenFile(const std::string& path) = 0;
    // False when the open document refuses to close.
    virtual bool CloseAll() = 0;
    virtual int CurrentDocumentId() = 0;
    // The modality indexes the current document's studies report, in study
    // order; empty without a current document.
    virtual std::vector<int> CurrentDocumentModalities() { return {}; }
    // The current document records whose split length is in force.
    virtual void SetSplitLengthModality(int modalityIndex) { (void)modalityIndex; }
    // Every image of every study of the open documents.
    virtual void ForEachDocumentImage(const std::function<void(CDcvImage*)>& action) { (void)action; }
    // An execute string of another process ("[open(...)]", "process:..."); true when it was taken.
    virtual bool ExecuteDdeCommand(const std::string& command) { (void)command; return false; }
    // The same for a sender that waits: `reply` is answered once, when the
    // command has run (a command queued behind a modal loop answers later).
    virtual bool ExecuteDdeRequest(const std::string& command, DdeReply reply) {
        const bool ok = ExecuteDdeCommand(command);
        if (reply) reply(ok, ok ? std::string() : std::string("The viewer did not take the request"));
        return ok;
    }
};

// The local cache.
class ICacheManager {
public:
    virtual ~ICacheManager() = default;
    virtual bool Create(const std::string& folder, int64_t size, int64_t safety) = 0;
    virtual void LoadIndex() = 0;
    // Empties the cache without asking; for the "finalclear" start, which
    // an uninstaller runs with nobody to answer.
    virtual void EmptyQuietly() = 0;
    // The options changed the running cache: its folder (false: it stays
    // where it was), its limits, then a look at the free disk space.
    virtual bool ChangeFolder(const std::string& folder) { (void)folder; return false; }
    virtual void SetLimits(int64_t size, int64_t safety) { (void)size, (void)safety; }
    virtual void CheckDiskSpace() {}
    // Empties the cache without asking and deletes the viewer's own local
    // files (the clear-on-exit mode).
    virtual void ClearForExit() {}
    // Writes out its index, so that nothing of it is lost while the viewer waits.
    virtual void WriteState() {}
};

class ISpeechServices {
public:
    virtual ~ISpeechServices() = default;
    virtual bool CreateAudioControl() = 0;
    virtual void LoadSpeechWrapper() = 0;
    // The dictation command file of the one-shot word.
    virtual bool ExportDictationCommands() = 0;
};

class IPluginHost {
public:
    virtual ~IPluginHost() = default;
    virtual bool CreatePluginList() = 0;
    // Idle time for each loaded plug-in, in list order.
    virtual void IdleAll() {}
    // The plug-ins' own pre-translation; true when one took the message.
    virtual bool PreTranslateAll(MSG& msg) { (void)msg; return false; }
    // Whether the plug-in whose window holds `focus` (or one of its
    // children) takes the key itself.
    virtual bool WindowTakesKey(HWND focus, uint32_t key, bool ctrl, bool alt, bool shift) {
        (void)focus, (void)key, (void)ctrl, (void)alt, (void)shift;
        return false;
    }
};

// The main frames, one per used monitor.
class IFrameManager {
public:
    virtual ~IFrameManager() = default;
    virtual bool CreateMainFrames() = 0;
    // The open study saved and opened again as it was (a changed study's refresh).
    virtual void RefreshSession() {}
    virtual void ShowAllFrames() = 0;
    virtual void CloseAllFrames() = 0;
    // The exit road: true when the viewer may end, false keeps it running.
    // `closeDocument` closes the open document (false: it refused). Frames
    // without a shell of their own close the document, then themselves.
    virtual bool CloseFramesForExit(const std::function<bool()>& closeDocument) {
        if (!closeDocument()) return false;
        CloseAllFrames();
        return true;
    }
    // The system colours changed: bitmaps and frames follow.
    virtual void ApplySystemColours() {}
    // The frames as boxes and dialogs need them; a viewer without frames
    // answers none.
    virtual std::vector<HWND> MainFrameWindows() { return {}; }
    virtual HWND MasterFrameWindow() { return nullptr; }
    // The card frames with the focus letter that names each ('I', 'R', 'F').
    virtual std::vector<std::pair<HWND, char>> CardFrameWindows() { return {}; }
    // The frame that should own dialogs when no modal state recorded one:
    // an active info frame, a shown report, transcription or folder frame,
    // an active fourth card frame, else the active main frame's owner.
    virtual HWND ActiveFrameWindow() { return nullptr; }
    // The metrics of the monitor that holds the window (null window: the
    // monitor at the origin); null before the monitors are known.
    virtual const IToolbarMetrics* MetricsFor(HWND window) { (void)window; return nullptr; }
    // The image panel window under a screen point, or null.
    virtual HWND ImagePanelAt(POINT screen) { (void)screen; return nullptr; }
    // The metrics of the monitor that holds a screen point.
    virtual const IToolbarMetrics* MetricsAtPoint(POINT screen) { (void)screen; return nullptr; }
    // Each frame records its placement ("WindowPos"); inputTargetKind is
    // the current input target's kind (7 records nothing, 6 only the
    // transcription frame).
    virtual void SaveWindowLayout(int inputTargetKind) { (void)inputTargetKind; }
    // The panel frames' placement switches ("Frame/Panels/...") go to the tree.
    virtual void SavePanelSettings() {}
    // The message loop's idle pass: the frames' toolbar buttons show their
    // items' present pictures and states.
    virtual void IdleUpdate() {}
    // The desktop's monitors changed: the frames follow their monitors.
    virtual void DisplayChanged() {}
    // Settings changed: the views take the change bits (message 40976).
    virtual void ApplySettingsChange(uint64_t bits) { (void)bits; }
    // The information panel is told the active view changed: it empties its
    // list and fills it again for the active image after its delay.
    virtual void RefreshInfoPanel() {}
    // A report display mode word outside 1-3, offered to the transcription
    // and information frames (which keep nothing of it).
    virtual void OfferDisplayModeWord(int word) { (void)word; }
    // Standby: the card frames, then every main frame hidden (last first).
    virtual void HideFramesForStandby() {}
    // Standby left: each frame on its record again; unless `keepHidden`
    // shown, the master frame on top.
    virtual void ShowFramesAfterStandby(bool keepHidden) {
        if (!keepHidden) ShowAllFrames();
    }
};

// The application's message box. Answers are the usual IDOK/IDYES/... numbers.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    enum EButtons { kOk, kOkCancel, kYesNo };
    enum EIcon { kStop, kWarning, kInformation };
    static constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;
    virtual int Show(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon) = 0;
    // A question with the caller's buttons (text, answer; the first is the
    // default); `closed` answers a box closed without a button. A box that
    // cannot show them asks yes (the first) or no (the second) of two.
    virtual int Choose(const std::string& text, const std::string& caption, EIcon icon,
                       const std::vector<std::pair<std::string, int>>& buttons, int closed) {
        if (buttons.size() != 2) return closed;
        return Show(text, caption, kYesNo, icon) == IDYES ? buttons[0].second : buttons[1].second;
    }
};

// The cache's list of mapped file views, as the out-of-memory handler uses it.
class IMappedViewList {
public:
    virtual ~IMappedViewList() = default;
    // Lowers the budget to the process's memory situation and trims views to
    // gain at least `minimumBytes`; true when the mapped bytes dropped.
    virtual bool AdjustToMemory(uint64_t minimumBytes) = 0;
    // Budget 0 and trimmed under the list's lock: every view unmapped.
    virtual void UnmapAll() = 0;
};

// Writes the crash record (the memory snapshot and the log's last lines).
class ICrashRecorder {
public:
    virtual ~ICrashRecorder() = default;
    virtual void WriteCrashRecord(const std::string& reason) = 0;
    // The records' folder and the program's title and version lines.
    virtual void Start(const std::string& folder, const std::string& applicationText) {
        (void)folder, (void)applicationText;
    }
    // "Frame/Maintain/EnableCrashDump": crashes are caught and written.
    virtual void SetCrashFilter(bool on) { (void)on; }
    // The servers and opened studies the records name.
    virtual void SetSessionText(const std::string& text) { (void)text; }
    // A snapshot record of the running viewer; false while one is written.
    virtual bool RequestSnapshot() { return false; }
    virtual void Stop() {}
};

// The overlay text template set, kept as the XML value "Settings/Tags":
// read on every profile load, its changes written on every save.
class IOverlayTemplateSet {
public:
    virtual ~IOverlayTemplateSet() = default;
    // The default layer's text, then the user's text over it (empty: none).
    virtual void LoadTemplates(const std::string& defaultXml, const std::string& userXml) = 0;
    // The templates that differ from the defaults.
    virtual std::string WriteTemplateChanges() = 0;
    // The configurable colours changed: the corner texts take them.
    virtual void OnColoursChanged() {}
};

// The user profile's upload to the server (the request engine's side),
// called when a save found a saved section changed; exiting: the program
// ends after this save.
class IProfileUploader {
public:
    virtual ~IProfileUploader() = default;
    virtual void UploadProfile(CPropertyManager& tree, bool exiting) = 0;
};

// The upload of log files to the current server (the request engine's
// side). `files` in body order; `automatic`: crash records and net dumps
// after a connection, else the reader's own request. The poster builds the
// body with logfiles::BuildLogUploadBody and renames the files with
// logfiles::MarkFilesSent once the server answered 200.
class ILogUploadPoster {
public:
    virtual ~ILogUploadPoster() = default;
    // Whether a server is set (its host name is not empty).
    virtual bool HasServer() = 0;
    virtual void PostLogFiles(std::vector<std::string> files, int priority, bool automatic) = 0;
};

// The archive's websocket stream: its scheduler is made once the HTTP and
// image schedulers exist, since it hands work to both. Null: no stream.
class IStreamSchedulerFactory {
public:
    virtual ~IStreamSchedulerFactory() = default;
    virtual CScheduler* CreateStreamScheduler(CScheduler& http, CScheduler& images) = 0;
};

// The figures of images (the stored display states that annotations,
// printing, export and presentation states draw).
class IFigureServices {
public:
    // A new figure of the image, owned by the caller.
    virtual IImageFigure* CreateFigureData(CDcvImage* image) = 0;
    // The source image's place in the study's presentation states is given
    // to the image linked with it.
    virtual void CopyLinkedFigures(CDcvImage* source, CDcvImage* linked) = 0;

protected:
    ~IFigureServices() = default;
};

// Not owned; null where the subsystem is not built.
// The prefetch worker: a run over the prefetch server fills the cache with
// the studies the archive expects the reader to open next.
class IPrefetchWork {
public:
    virtual ~IPrefetchWork() = default;
    // On the user-interface thread, with the running flag set: checks the
    // prefetch server and starts a run on the worker, which clears the flag
    // when it ends. False when no run started (the caller clears the flag).
    virtual bool StartRun() = 0;
    // The prefetch's downloads are cancelled and a waiting run looks at the
    // stop request now.
    virtual void CancelRun() = 0;
};

struct SAppServices {
    ICommandRegistry* commands = nullptr;
    IShortcutManager* shortcuts = nullptr;
    IDocumentManager* documents = nullptr;
    ICacheManager* cache = nullptr;
    IHangingProtocols* hangingProtocols = nullptr;
    // The one series-description matcher (the study model's description words).
    CSeriesDescriptorMatcher* seriesMatcher = nullptr;
    ISpeechServices* speech = nullptr;
    IPluginHost* plugins = nullptr;
    IFrameManager* frames = nullptr;
    IMessageBox* messageBox = nullptr;
    IMappedViewList* mappedViews = nullptr;
    ICrashRecorder* crashRecorder = nullptr;
    IProfileUploader* profileUploader = nullptr;
    IMessageBoxKit* messageBoxKit = nullptr;  // the widget kit's box
    IOverlayTemplateSet* overlayTemplates = nullptr;
    IDictationRecordList* recordList = nullptr;  // the dictation's studies
    IStreamSchedulerFactory* stream = nullptr;
    IFigureServices* figures = nullptr;
    ILogUploadPoster* logUploads = nullptr;
    IPrefetchWork* prefetch = nullptr;
};
