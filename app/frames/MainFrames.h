#pragma once
// The monitors the viewer uses and the main frame on each: the monitors in
// reading order, which one holds the master frame, which stay empty, each
// monitor's DPI and UI unit, the frames' creation, placement, numbering and
// z-order, the virtual grid that splits one screen into several monitors,
// and the look-ups of which monitor, frame or panel lies under a point.

#include <memory>
#include <string>
#include <vector>

#include "app/frames/FrameFactory.h"
#include "platform/Types.h"
#include "widgets/ToolbarMetrics.h"

class CProfileAccess;
class IPropertyManager;
class CPanelFrames;
struct CMainFrmInfo;
struct ColorSet;

// One monitor in use.
struct CMonitorInfo {
    HMONITOR hMonitor = nullptr;
    RECT rcMonitor{};
    RECT rcWork{};
    bool primary = false;
    std::unique_ptr<CToolbarMetrics> metrics;
    int disabled = 0;             // 1: no frame on this monitor
    int pending = 0;              // scratch flag of the ordering
    CMainFrmInfo* frameInfo = nullptr;
    int master = 0;
    unsigned dpiX = 96, dpiY = 96;
    unsigned rawDpiX = 96, rawDpiY = 96, effectiveDpiX = 96, effectiveDpiY = 96;
};

// Tells a step that runs its own message loop over a frame record (a
// modal dialog) that the record was deleted meanwhile: the step points
// `gone` at its flag, the record's end sets it. A copied record has no
// watcher.
struct SRecordWatch {
    bool* gone = nullptr;
    SRecordWatch() = default;
    SRecordWatch(const SRecordWatch&) {}
    SRecordWatch& operator=(const SRecordWatch&) { return *this; }
    ~SRecordWatch() {
        if (gone) *gone = true;
    }
};

// One frame placement record.
struct CMainFrmInfo {
    CMonitorInfo* monitor = nullptr;
    HWND frame = nullptr;
    RECT monitorRect{};
    RECT workRect{};
    int created = 0;
    int primary = 0;
    int number = 0;
    int recordNumber = 0;  // numbers the calibration section
    int thumbnails = 1;
    double calibX = 1.0, calibY = 1.0;  // millimetres per pixel, horizontally and vertically
    bool shown = false;
    // The monitor's calibration: made (the pitches hold), to be checked
    // again, refused when the viewer asked for it, and cancelled last time.
    int calibrated = 0;
    int recalibrate = 0;
    int refused = 0;
    int declined = 0;
    // The pitches came from the profile (a calibration of an earlier run)
    // and the user has not confirmed or redone them in this one: the
    // monitor may have changed meanwhile.
    int oldCalibration = 0;
    SRecordWatch watch;
};

// What the main frames need of later subsystems; each default does nothing.
class IMainFrameHooks {
public:
    virtual ~IMainFrameHooks() = default;
    virtual bool IsStandby() { return false; }
    virtual bool IsClosingOrExiting() { return false; }
    virtual int BusyCount() { return 0; }
    virtual bool InDictationOrTranscriptionMode() { return false; }
    // -1 without a running collaboration session, else its monitor count.
    virtual int CollaborationMonitorCount() { return -1; }
    virtual void CollaborationMonitorShown(int index) { (void)index; }
    virtual void CollaborationMonitorGone(int index) { (void)index; }
    // The focus-key handler with a frame's letter or digit. A main frame's
    // digit is its place among the main frames shown; when one goes, the
    // frames behind it move one place down.
    virtual void FocusKey(char letter) { (void)letter; }
    // The main frames shown from place `from` on move by `by` places (a
    // frame is made in front of them).
    virtual void MainFramesMoved(int from, int by) { (void)from, (void)by; }
    // The application message box with a string-table text.
    virtual void ShowMessage(int stringId, const std::string& text) { (void)stringId, (void)text; }
    // Frames were added or removed: views refresh their layouts.
    virtual void FramesChanged() {}
    // A frame is about to go: the dialogs it owns are closed first, so none
    // is left running over a window that no longer exists.
    virtual void CloseModalDialogsOfFrame(HWND frame) { (void)frame; }
};

// Start-up values of the monitor set (section "Special" and "Frames").
struct SMonitorSetup {
    std::string layoutText;   // "Special" / "UsedMonitors"
    int splitColumns = 1;     // "Special" / "SplitMonitors"
    int splitRows = 1;        // "Special" / "SplitMonitorsV"
    int baseSize = 32;        // "Frames" / "FrameBaseSize"
    int extraMonitors = 0;    // copies of the primary monitor to add
};

constexpr int kMaxMonitors = 8;
constexpr int kMasterFrameResource = 130, kSlaveFrameResource = 131;
constexpr DWORD kMasterFrameStyle = 0xCF8000, kSlaveFrameStyle = 0xCF0000;
// String 40300.
constexpr int kCannotDeleteMasterFrame = 40300;
extern const char* const kCannotDeleteMasterFrameText;

class CMainFrames {
public:
    CMainFrames(CProfileAccess& profile, IPropertyManager& tree, IFrameFactory& factory,
                IMainFrameHooks* hooks = nullptr, const ColorSet* colors = nullptr);
    ~CMainFrames();
    CMainFrames(const CMainFrames&) = delete;
    CMainFrames& operator=(const CMainFrames&) = delete;

    void SetPanelFrames(CPanelFrames* panels) { m_panels = panels; }

    // Start-up: the monitor and frame lists, DPI and metrics.
    void InitMonitors(const SMonitorSetup& setup);
    bool CreateMainFrames();
    void ShowMainFrames();
    // Standby: every main frame hidden, from the last record to the first.
    void HideForStandby();
    // Standby left: each frame placed on its record again; unless
    // `keepHidden` it is shown and the master frame comes to the top.
    void ShowAfterStandby(bool keepHidden);
    bool CreateMainFrame(CMainFrmInfo& record, int number, bool keepState);
    bool PlaceMasterFrame(CMainFrmInfo& record, int number, bool keepState);
    void DestroyMainFrame(CMainFrmInfo& record, bool tellCollaboration);
    // The record's place among the main frames shown: how many records
    // before it have a frame.
    int ShownPlace(const CMainFrmInfo& record) const;
    void SetMasterFrame(int newIndex, int oldIndex);
    void MarkFramesCreated();
    void OnMainFrameDestroyed(HWND frame);
    // Destroys every frame (shutdown).
    void CloseAllFrames();
    // Brings every frame forward, the master last (a second instance asked).
    void ShowAllFrames();
    void RaiseMainFrames();
    // Renumbers the records: -1 for a disabled monitor, else the running
    // count of enabled ones.
    void Renumber();
    // The desktop's monitors changed (a screen resized or moved): each
    // monitor takes its new rectangles, a split screen is divided again, and
    // every frame follows to its monitor or cell. A monitor that came or went
    // changes the frames at the next start. Returns whether anything moved.
    bool ReReadMonitors();

    // Virtual monitor grid.
    void ApplyVirtualGrid(int columns, int rows);
    void AddVirtualMonitors(int columns, int rows);
    void RemoveVirtualMonitors(int columns, int rows);
    void ArrangeVirtualMonitors(int columns, int rows);
    bool VirtualGridOn() const { return m_gridOn; }
    int GridColumns() const { return m_gridColumns; }
    int GridRows() const { return m_gridRows; }
    int SmallestCellWidth() const { return m_smallestCellWidth; }
    int SmallestCellHeight() const { return m_smallestCellHeight; }

    // Geometry.
    int MonitorFromRect(const RECT& rect) const;
    int MonitorFromPoint(POINT pt, bool nearest) const;
    CMonitorInfo* GetMonitorInfo(int index) const;
    // The monitors in use, in their order, as the platform describes
    // monitors (for the placement rules of stored window positions).
    std::vector<SMonitorInfo> MonitorList() const;
    const CToolbarMetrics* GetToolbarMetricsForRect(const RECT& rect) const;
    const CToolbarMetrics* GetToolbarMetricsAtPoint(POINT pt) const;
    const CToolbarMetrics* GetToolbarMetricsFor(HWND window) const;
    // A main frame or a card frame with that handle, or null.
    HWND FindFrameByHwnd(HWND window) const;
    HWND FindFrameAtPoint(POINT pt) const;
    HWND FindMainFrameAtPoint(POINT pt) const;
    HWND GetPanelAtPoint(POINT pt) const;
    HWND GetImagePanelAtPoint(POINT pt) const;

    // The base UI unit and the unit of a monitor at a DPI.
    int BaseSize() const { return m_baseSize; }
    void SetBaseSize(int size) { m_baseSize = size; }
    // Every monitor's metrics from its DPI (effective, or raw when the
    // effective one is exactly 96) and the base size.
    void ApplyUnitSizes(bool useRawAt96);
    // Every monitor's metrics takes its unit again, with the size factors now set.
    void ReapplyUnitSizes();

    // State.
    const std::vector<std::unique_ptr<CMonitorInfo>>& Monitors() const { return m_monitors; }
    const std::vector<std::unique_ptr<CMainFrmInfo>>& Records() const { return m_records; }
    int MonitorCount() const { return m_monitorCount; }
    int MasterIndex() const { return m_masterIndex; }
    void SetMasterIndex(int index) { m_masterIndex = index; }
    const std::string& LayoutText() const { return m_layoutText; }
    // The used-monitor text anew from the monitor list: M the master
    // frame's monitor, S any other enabled one, D a disabled (or empty)
    // entry; one letter for each of up to eight monitors.
    void BuildMonitorRoleText();
    HWND MasterFrame() const { return m_masterFrame; }
    HWND ActiveFrame() const { return m_activeFrame; }
    void SetActiveFrame(HWND frame) { m_activeFrame = frame; }
    int FrameWindowCount() const { return m_frameWindowCount; }
    bool SplitPortrait() const { return m_splitPortrait; }
    HWND GetMainFrameAt(int index) const;
    CMainFrmInfo* MasterRecord() const;
    IFrameFactory& Factory() { return m_factory; }
    CProfileAccess& Profile() { return m_profile; }
    IPropertyManager& Tree() { return m_tree; }
    IMainFrameHooks& Hooks() { return *m_hooks; }

private:
    void AddMonitor(std::unique_ptr<CMonitorInfo> monitor);
    void OrderMonitors();
    void MakeMetrics(CMonitorInfo& monitor, unsigned dpi);
    void PlaceFrame(CMainFrmInfo& record, bool keepState);
    SFrameRequest RequestFor(const CMainFrmInfo& record, EFrameKind kind) const;
    void ResetPages(CMainFrmInfo& record);

    CProfileAccess& m_profile;
    IPropertyManager& m_tree;
    IFrameFactory& m_factory;
    IMainFrameHooks m_noHooks;
    IMainFrameHooks* m_hooks;
    const ColorSet* m_colors;
    CPanelFrames* m_panels = nullptr;

    std::vector<std::unique_ptr<CMonitorInfo>> m_monitors;
    std::vector<std::unique_ptr<CMainFrmInfo>> m_records;
    std::string m_layoutText;
    int m_monitorCount = 0;
    int m_recordCounter = 0;
    int m_masterIndex = 0;
    int m_frameWindowCount = 0;
    int m_baseSize = 32;
    HWND m_masterFrame = nullptr;
    HWND m_activeFrame = nullptr;
    bool m_splitPortrait = false;
    int m_splitColumns = 1, m_splitRows = 1;
    bool m_gridOn = false;
    int m_gridColumns = 1, m_gridRows = 1;
    int m_smallestCellWidth = 0, m_smallestCellHeight = 0;
    RECT m_screenRect{}, m_screenWork{};  // the first screen before it was split
};

// The reading order of monitor rectangles: rows top to bottom (a row takes
// every monitor whose top lies above the lowest bottom taken so far), each
// row left to right. Returns indexes into `rects`.
std::vector<size_t> ReadingOrder(const std::vector<RECT>& rects);
// The cells of a columns × rows grid over `area`, row by row; the last column
// and row end at the area's edges, so rounding loses no pixel.
std::vector<RECT> GridCells(const RECT& area, int columns, int rows);
// A DPI as the profile may give it, clamped to 64 .. 1536.
unsigned ClampDpi(long long dpi);
