#pragma once
// The viewer's one list of loaded plug-ins, in load order, with their menu
// tree: loading (debug plug-ins from the command line, each path once;
// listed ones only when their signature verifies), finding a plug-in by its
// ID, the routing of plug-in commands and update requests, the
// orientation-label broadcast, the busy queries before the document or a
// study closes, and the plug-ins' share of idle time and pre-translation.
// User-interface thread only; the exported API reaches the installed list.

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/AppServices.h"
#include "commands/ViewerCommands.h"
#include "platform/FileSignature.h"
#include "pluginhost/PluginDll.h"
#include "pluginhost/PluginLinkedImageType.h"
#include "pluginhost/PluginMenuTree.h"

class CDcvStudy;
class CDcvGroup;
class CDcvImage;
struct ColorSet;
class CDicomDoc;
class CGridCell;
class CImagePanel;
class IPropertyManager;
class CScheduler;

// The menu item or button state an update request may change.
class IPluginCommandUI {
public:
    virtual void Enable(bool enabled) = 0;
    virtual void SetCheck(int state) = 0;  // 0 clear, 1 checked, 2 indeterminate

protected:
    ~IPluginCommandUI() = default;
};

// A grid cell showing a plug-in window.
struct SPluginCell {
    std::string pluginId;
    HWND window = nullptr;
};


// The server a session works with (host empty: none set).
struct SPluginServer {
    std::string scheme, host;
    int port = 0;
};

// The DICOM container handles lent to plug-ins all go (the document they
// name has closed).
void ForgetPluginDicomHandles();
// The pixel loans still out (QVLockImageData without its release) end: the
// document they name closes. And how many are out.
void ForgetPluginPixelLoans();
size_t PluginPixelLoanCount();
// The new files plug-ins made and never added or destroyed go (the
// plug-ins that made them are gone).
void ForgetPluginNewFiles();
// The image-done functions still waiting are forgotten (their plug-ins or
// their document go); and how many wait.
void ForgetPluginImageDoneCallbacks();
size_t PluginImageDoneCallbackCount();
// The image-done functions whose download ended run (idle time, the
// user-interface thread).
void RunEndedPluginImageDoneCallbacks();
// The image's last stage is in (the user-interface thread): its records
// end and their functions run now.
void EndPluginImageDoneCallbacksOf(const std::string& imageId);
// The plug-ins' tasks end: queued ones are taken out unrun, running ones
// are stopped and waited for (their functions are the plug-ins' code). And
// how many exist.
void EndPluginTasks();
size_t PluginTaskCount();
// Whether a version text of four numbers (or three, the last then 0) is at
// least a.b.c.d (the version test of the plug-in API).
bool ViewerVersionAtLeast(const char* viewerVersion, unsigned a, unsigned b, unsigned c, unsigned d);
// "scheme://host", with ":port" unless http on 80 or https on 443; empty
// without a host.
std::string FormatPluginServer(const SPluginServer& server);
// The overlay font's height for a size in points on a screen of `dpiY`:
// tenths of a point (at least 15) to pixels, negative (a character height);
// 0 for a size that is not positive.
int OverlayFontHeight(double points, int dpiY);
// A percentage as the API's rate: 1 from 100 on, p / 100 between 0 and
// 100, else 0.
double PluginPercentToRate(double percent);
// Decimal places for a series whose largest value is `largest`: 0 from 100
// on, 2 from 10, 3 from 1, 4 from 0.1, 5 from 0.01, 6 from 0.001, else 7
// (exponent form).
int PluginLightPrecision(double largest);
// The study list's kind that an API study number selects: 0 the open
// document's own (0 <= n < 65536), else 1 for a high part of 99 ('c'),
// 3 for 112 ('p') and 2 for any other; `entry` the low 16 bits.
int PluginStudyListKind(int n, int& entry);
// A loaded plug-in's settings path "Plugins/<ID>/<section>/<key>", blanks
// and tabs turned into underscores; empty for an ID no loaded plug-in has.
std::string PluginProfilePath(const char* pluginId, const char* section, const char* key);
// The 3D cursor's point to every plug-in cell (code 100 with its record).
// While the cells hear it, QVSetMagicX may act; a point a plug-in sets
// then is not handed to the plug-in cells again.
void ForwardPointToPluginCells(const std::string& imageId, const std::array<double, 3>& point);
bool PluginPointsHandedOut();
inline constexpr int32_t kCommandPluginAction = 1360;

class CPluginContainer;

// What plug-in cells send to the peers of a shared reading session. The
// session lives in a later part of the program, which hands its outlet to
// the plug-in list; without one (no session) nothing goes to peers.
class IPluginCollaborationPeers {
public:
    virtual ~IPluginCollaborationPeers() = default;
    // The cell's tool state: the code and a record whose first int32 is its
    // size (at least 4), arriving at the peers' cell as kPluginMsgNotify.
    virtual void SendToolState(CPluginContainer& cell, int code, const void* record) = 0;
    // Bytes for the peers' plug-in window of that cell (kPluginMsgCollab).
    virtual void SendData(CPluginContainer& cell, const void* data, int length) = 0;
};

class CPluginList final : public IPluginHost {
public:
    CPluginList();
    ~CPluginList() override;
    CPluginList(const CPluginList&) = delete;
    CPluginList& operator=(const CPluginList&) = delete;

    // The list the exported API works on (null: none, every export is neutral).
    static CPluginList* Current();
    static void SetCurrent(CPluginList* list);

    // Start-up: `onCreate` connects the list, then the debug plug-ins load
    // and the menus are built.
    bool CreatePluginList() override;
    void IdleAll() override;
    bool PreTranslateAll(MSG& msg) override;
    bool WindowTakesKey(HWND focus, uint32_t key, bool ctrl, bool alt, bool shift) override;

    void SetTrust(signature::STrust trust) { m_trust = std::move(trust); }
    void SetDebugPaths(std::vector<std::string> paths) { m_debugPaths = std::move(paths); }
    // Appends and initialises the plug-in when it loads; nothing is reported.
    void LoadPlugin(const std::string& path, bool checkSignature);
    // Loads the debug paths not loaded yet; true when at least one debug
    // plug-in is in the list.
    bool LoadDebugPlugins();
    CPluginDll* FindById(const std::string& pluginId) const;
    void UnloadByName(const std::string& fileName);
    void UnloadAll();

    // 1 when the command belongs to a plug-in (code -1: an update request).
    int DispatchCommand(int32_t command, int32_t code, IPluginCommandUI* commandUI, void* handlerInfo);
    // The orientation-label switch changed: code 60 with the value.
    void BroadcastRefresh(int32_t value);
    // A display switch to every plug-in's message window: kPluginMsgNotify
    // with `code` and a switch record of the value.
    void BroadcastSwitch(WPARAM code, int32_t value);
    // A study has finished opening: each plug-in hears the view session.
    void NewViewSession(const std::string& viewSessionId);
    // The open document closes: each plug-in hears its view session end.
    void CloseViewSession(const std::string& viewSessionId);
    // An image of the open document is complete and was received without
    // loss: each plug-in hears its ID, in list order.
    void ImageNotification(const std::string& imageId);
    bool CanClose();
    bool CanCloseStudy(CDcvStudy* study);

    CPluginMenuTree& MenuTree() { return m_menuTree; }
    const std::list<std::unique_ptr<CPluginDll>>& Plugins() const { return m_plugins; }
    // The linked-image types the loaded plug-ins of the archive's list registered.
    const std::vector<std::unique_ptr<CPluginLinkedImageType>>& LinkedImageTypes() const { return m_linkedTypes; }
    // The type ids of the registered types whose creator text is `name` (a
    // link an imported object names). Any thread: images are read on the
    // workers while the list may change on the user-interface thread.
    std::vector<int> LinkTypesNamed(const std::string& name) const;

    // Set by the program.
    std::function<void(CPluginList&)> onCreate;
    std::function<bool(SPluginCell&)> activeCell;          // the active cell when it shows a plug-in window
    std::function<std::vector<SPluginCell>()> cells;       // every cell showing a plug-in window
    std::function<void(HWND window)> closeCell;            // closes the container of that window
    // The list starts with the three above answered by the live plug-in
    // containers (pluginhost/PluginContainer.h).
    std::function<CDicomDoc*()> document;                  // the open document, or null
    std::function<CGridCell*()> activeGridCell;            // the active cell of the active page, or null
    // Images by image ID in place of the document's map (the fuzzing of the API).
    std::function<CDcvImage*(const std::string& imageId)> findImage;
    // What the session family of the API answers from (each unset one gives
    // its neutral answer).
    std::function<std::string()> userName;                 // the signed-in user
    std::function<SPluginServer()> server;                 // the configured server
    std::function<int()> appMode;                          // the application's mode number
    std::function<const ColorSet*()> colours;              // the configurable colours
    std::function<bool(CGridCell*)> isLiveCell;            // the cell is one of the grid's now
    std::function<int(HWND frame)> monitorOfFrame;         // the monitor index of a main frame, -1 none
    std::function<float(POINT screen)> uiScaleAt;          // unit / 32 of the monitor at or nearest a point, 0 none
    std::function<const void*()> logPalette;               // the entries of the logical palette, or null
    // What the image-panel family answers from (unset: no panels).
    std::function<CImagePanel*()> activeImagePanel;        // the active image panel, or null
    std::function<std::vector<CImagePanel*>()> imagePanels; // every live image panel
    std::function<void()> refreshToolbars;                 // the frames' toolbars shown again
    std::function<bool()> measureInCentimetres;            // lengths are shown in centimetres
    std::function<void()> refreshStudyPanels;              // the study panels shown again
    std::function<void()> redrawFrames;                    // every main frame redrawn now, not erased
    std::function<bool(CDcvImage&)> deleteImage;           // an image made here out of its study (false: it stays)
    std::function<IPropertyManager*()> settings;           // the settings tree the plug-ins' options live in
    std::function<int(const std::string& text, const std::string& caption, unsigned style)> messageBox;  // shown to the user: the button
    std::function<CGridCell*()> oneCellGrid;               // the active page made one empty cell: that cell, or null
    std::function<CScheduler*()> taskScheduler;            // where the plug-ins' tasks run (unset: the image scheduler)
    // The group shown in the cell as a thumbnail drop shows it, that panel
    // made the active one: the panel, or null when nothing was placed.
    std::function<CImagePanel*(CDcvGroup& group, CGridCell& cell)> placeGroup;
    // A plug-in's dialog run modally among the viewer's dialogs through the
    // plug-in's own entry point: the dialog's result.
    std::function<int(CPluginDll& plugin, void* dialog)> runDialog;
    std::function<bool()> orientationShown;                // orientation information is on
    // Collaboration: whether this viewer may act (asking the user to take
    // control over when another viewer holds it; unset: no session, true),
    // and the session's outlet to the peers (unset or null: no session).
    std::function<bool()> collaborationControl;
    std::function<IPluginCollaborationPeers*()> collaborationPeers;

    // The command-UI object of QVEnableCmdUI, valid during an update request.
    static void EnableCommandUI(void* handle, bool enable);

private:
    CPluginDll* Append(std::unique_ptr<CPluginDll> dll);
    void Unload(std::unique_ptr<CPluginDll> dll);
    bool AnswersBusy(HWND window) const;

    std::list<std::unique_ptr<CPluginDll>> m_plugins;
    std::vector<std::unique_ptr<CPluginLinkedImageType>> m_linkedTypes;
    mutable std::mutex m_linkedTypesLock;  // held while m_linkedTypes changes and by LinkTypesNamed
    CPluginMenuTree m_menuTree{*this};
    signature::STrust m_trust;
    std::vector<std::string> m_debugPaths;
};
