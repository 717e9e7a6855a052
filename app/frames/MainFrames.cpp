/*
 * Decides which monitors carry a main frame and which is the master, and creates, places,
 * renumbers and closes the frames to match. InitMonitors comes first: it enumerates the monitors,
 * sorts them into reading order and pairs monitor k with record k. CreateMainFrames then settles
 * the master, makes its window and goes through ShowMainFrames to make the slaves. The records
 * hold the window handles, while the factory makes and destroys the windows. m_masterIndex,
 * m_masterFrame and the monitor's master flag describe one choice and have to change together.
 */
#include "app/frames/MainFrames.h"

#include <algorithm>
#include <cstdio>

#include "app/frames/PanelFrames.h"
#include "app/settings/ProfileAccess.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "settings/PropertyManager.h"

const char* const kCannotDeleteMasterFrameText = "Cannot delete the master frame";

namespace {

std::string Format(const char* pattern, int n) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, pattern, n);
    return buffer;
}

// The calibration of a record, from "Special\Monitors\Monitor<n>".
void ReadCalibration(CProfileAccess& profile, CMainFrmInfo& record) {
    const std::string section = Format("Special\\Monitors\\Monitor%d", record.recordNumber);
    double x = 1.0, y = 1.0;
    const std::string tx = profile.GetProfileString(section, "CalibX", "");
    const std::string ty = profile.GetProfileString(section, "CalibY", "");
    // Both texts must parse to a number above 0 and at most 1e6. One bad value drops both: "0.25"
    // with an empty CalibY gives 1.0 and 1.0 and leaves the record uncalibrated.
    const bool valid = std::sscanf(tx.c_str(), "%lf", &x) == 1 && std::sscanf(ty.c_str(), "%lf", &y) == 1 && x > 0 &&
                       y > 0 && x <= 1e6 && y <= 1e6;
    if (!valid) x = y = 1.0;
    record.calibX = x;
    record.calibY = y;
    record.calibrated = valid ? 1 : 0;
    record.oldCalibration = record.calibrated;
}

}  // namespace

// Takes a wide signed value so that a negative setting is raised instead of wrapping round: -5
// gives 64, 5000 gives 1536.
unsigned ClampDpi(long long dpi) { return static_cast<unsigned>(std::clamp<long long>(dpi, 64, 1536)); }

// Returns indexes into rects, row by row from the top and left to right within a row. With (left,
// top, bottom) of (1920, 0, 1080), (0, 100, 1180) and (0, 1180, 2260), the first row starts at
// index 0, takes index 1 because 100 is less than 1080, and now ends at 1180, which leaves index 2
// out; the result is 1, 0, 2.
std::vector<size_t> ReadingOrder(const std::vector<RECT>& rects) {
    std::vector<size_t> order;
    std::vector<bool> pending(rects.size(), true);
    size_t left = rects.size();
    while (left > 0) {
        // The pending monitor with the smallest top; of equal tops the later one.
        size_t first = rects.size();
        for (size_t i = 0; i < rects.size(); ++i)
            if (pending[i] && (first == rects.size() || rects[i].top <= rects[first].top)) first = i;
        std::vector<size_t> row{first};
        pending[first] = false;
        int32_t bound = rects[first].bottom;
        // Taking a monitor can push the row's lower bound down, so one passed over earlier may now
        // start inside the row; the scan repeats until a pass adds none.
        for (bool took = true; took;) {
            took = false;
            for (size_t i = 0; i < rects.size(); ++i) {
                if (!pending[i] || rects[i].top >= bound) continue;
                row.push_back(i);
                pending[i] = false;
                bound = std::max(bound, rects[i].bottom);
                took = true;
            }
        }
        // The stable sort leaves equal left edges in the order they were taken. Three identical
        // rectangles come out as 2, 0, 1, since the search above settles on the last of equal
        // tops.
        std::stable_sort(row.begin(), row.end(), [&](size_t a, size_t b) { return rects[a].left < rects[b].left; });
        left -= row.size();
        order.insert(order.end(), row.begin(), row.end());
    }
    return order;
}

// Without hooks m_hooks points at m_noHooks, so the methods below call it without testing for
// null.
CMainFrames::CMainFrames(CProfileAccess& profile, IPropertyManager& tree, IFrameFactory& factory,
                         IMainFrameHooks* hooks, const ColorSet* colors)
    : m_profile(profile), m_tree(tree), m_factory(factory), m_hooks(hooks ? hooks : &m_noHooks), m_colors(colors) {}

CMainFrames::~CMainFrames() { CloseAllFrames(); }

// The layout text decides by position: M claims the master role, S is a slave, and another letter
// disables the monitor. Past the end of the text the system's primary monitor makes the claim. For
// the monitors InitMonitors adds, these flags are provisional, as it sets them again from the
// profile.
void CMainFrames::AddMonitor(std::unique_ptr<CMonitorInfo> monitor) {
    const size_t position = m_monitors.size();
    CMonitorInfo& m = *monitor;
    m_monitors.push_back(std::move(monitor));
    if (position >= static_cast<size_t>(kMaxMonitors)) {
        m.disabled = 1;
    } else if (position >= m_layoutText.size()) {
        m.master = m.primary ? 1 : 0;
    } else {
        const char letter = m_layoutText[position];
        if (letter == 'M' || letter == 'm') m.master = 1;
        else if (letter != 'S' && letter != 's') m.disabled = 1;
    }
    // One master: a later claim stays a slave.
    if (m.master && !m_records.empty() && m_records.front()->monitor && m_records.front()->monitor->master)
        m.master = 0;
    auto record = std::make_unique<CMainFrmInfo>();
    record->monitor = &m;
    record->monitorRect = m.rcMonitor;
    record->workRect = m.rcWork;
    record->number = static_cast<int>(position) * 10;
    m.frameInfo = record.get();
    // A master's record goes to the front, which is why the test above looks at the first record
    // alone.
    if (m.master) {
        record->recordNumber = 0;
        m_records.insert(m_records.begin(), std::move(record));
    } else {
        record->recordNumber = m_recordCounter;
        m_records.push_back(std::move(record));
    }
    // The record pointer has been moved from by now, so the record is fetched from the end of the
    // list it went to. Its recordNumber must be set already, because the profile section is named
    // after it.
    ReadCalibration(m_profile, *(m.master ? m_records.front() : m_records.back()));
    ++m_recordCounter;
}

// Moves the owning pointers, not the CMonitorInfo objects, so the records' monitor pointers stay
// valid. The records keep their own order and may not match by index until InitMonitors links them
// anew.
void CMainFrames::OrderMonitors() {
    std::vector<RECT> rects;
    for (const auto& m : m_monitors) rects.push_back(m->rcMonitor);
    std::vector<std::unique_ptr<CMonitorInfo>> ordered;
    for (size_t i : ReadingOrder(rects)) ordered.push_back(std::move(m_monitors[i]));
    m_monitors = std::move(ordered);
}

void CMainFrames::MakeMetrics(CMonitorInfo& monitor, unsigned dpi) {
    const SToolbarFactors& f = GetToolbarFactors();
    const float unit = static_cast<float>(UIUnitForDpi(m_baseSize, dpi));
    // An existing metrics object is rescaled and not replaced, because frames are handed its raw
    // pointer.
    if (monitor.metrics) monitor.metrics->SetScale(unit);
    else monitor.metrics = std::make_unique<CToolbarMetrics>(m_colors, unit, f.thumbnail, f.overlayIcon, f.font);
}

void CMainFrames::ApplyUnitSizes(bool useRawAt96) {
    for (const auto& m : m_monitors)
        MakeMetrics(*m, useRawAt96 && m->effectiveDpiX == 96 ? m->rawDpiX : m->effectiveDpiX);
}

void CMainFrames::ReapplyUnitSizes() {
    for (const auto& m : m_monitors)
        if (m->metrics) m->metrics->SetScale(m->metrics->GetUnit());
}

void CMainFrames::InitMonitors(const SMonitorSetup& setup) {
    m_layoutText = setup.layoutText;
    m_baseSize = std::clamp(setup.baseSize, 24, 64);
    m_splitColumns = std::clamp(setup.splitColumns, 1, kMaxMonitors);
    m_splitRows = std::max(1, setup.splitRows);
    // Columns win over rows: if the limit were 10, 4 by 3 cells would become 4 by 2. At least one
    // row remains, as the columns are already within the limit.
    if (m_splitColumns * m_splitRows > kMaxMonitors) m_splitRows = kMaxMonitors / m_splitColumns;

    // Enumerate; the primary monitor is followed by its extra copies.
    const std::vector<SMonitorInfo> system = GetMonitors();
    for (size_t i = 0; i < system.size() && m_monitors.size() < static_cast<size_t>(kMaxMonitors); ++i) {
        auto make = [&](bool primary) {
            auto m = std::make_unique<CMonitorInfo>();
            m->hMonitor = reinterpret_cast<HMONITOR>(i + 1);
            m->rcMonitor = system[i].rcMonitor;
            m->rcWork = system[i].rcWork;
            m->primary = primary;
            return m;
        };
        AddMonitor(make(system[i].primary));
        // The copies are made as non-primary, so without a layout text they do not claim the
        // master role.
        if (system[i].primary)
            for (int e = 0; e < setup.extraMonitors && m_monitors.size() < static_cast<size_t>(kMaxMonitors); ++e)
                AddMonitor(make(false));
    }
    m_monitorCount = static_cast<int>(m_monitors.size());

    // Filled in only after AddMonitor has read the text; four monitors give "MSSS". The search for
    // the master and the first choice of enabled frames below use it.
    if (m_layoutText.empty() && m_monitorCount > 0) m_layoutText = "M" + std::string(m_monitorCount - 1, 'S');
    OrderMonitors();

    // The master's position: "Frames" / "Primary" (1-based), else the first "M".
    const int records = static_cast<int>(m_records.size());
    int primary = static_cast<int>(m_profile.GetProfileInt("Frames", "Primary", 0));
    // The stored value is 1-based, and 0 means that none is stored. A text of "SMS" gives index 1
    // and stores 2; from then on the stored value decides.
    if (primary == 0) {
        const size_t m = m_layoutText.find('M');
        m_masterIndex = static_cast<int>(m == std::string::npos ? m_layoutText.size() : m);
        m_profile.WriteProfileInt("Frames", "Primary", static_cast<uint32_t>(m_masterIndex + 1));
    } else {
        m_masterIndex = primary - 1;
    }
    // A position stored with more monitors attached may lie past the end: 4 with two records gives
    // index 3, cut to 1.
    m_masterIndex = std::clamp(m_masterIndex, 0, std::max(0, records - 1));
    m_tree.Create("Local/Frames/Primary", kPropInt);
    m_tree.SetInt("Local/Frames/Primary", 1, true);
    m_tree.SetIntIfDifferent("Local/Frames/Primary", m_masterIndex + 1, false);

    int enabledSoFar = 0;
    // Pairs monitor k with record k after the sort and rewrites the links on both sides along with
    // the rectangles; the master index counts on this common order.
    for (size_t k = 0; k < m_monitors.size() && k < m_records.size(); ++k) {
        CMonitorInfo& m = *m_monitors[k];
        CMainFrmInfo& record = *m_records[k];
        const int n = static_cast<int>(k) + 1;
        // DPI as the monitor reports it; a profile value overrides the effective one.
        const UINT raw = GetRawDpiForMonitor(m.hMonitor), effective = GetDpiForMonitor(m.hMonitor);
        if (effective == 0) {
            m.rawDpiX = m.rawDpiY = m.effectiveDpiX = m.effectiveDpiY = 96;
        } else {
            m.rawDpiX = m.rawDpiY = raw;
            m.effectiveDpiX = m.effectiveDpiY = effective;
        }
        const std::string dpiPath = Format("Local/Monitor/Monitor%d/Dpi", n);
        m_tree.SetInt(dpiPath, static_cast<int32_t>(m.effectiveDpiX), true);
        // Here -1 stands for no entry. Other values override the effective DPI but not the raw
        // one, and ClampDpi turns a stored 0 into 64.
        const auto configured = static_cast<int32_t>(m_profile.GetProfileInt("Monitor", Format("Monitor%dDPI", n), -1u));
        if (configured != -1) {
            m.effectiveDpiX = m.effectiveDpiY = ClampDpi(configured);
            m_tree.SetInt(dpiPath, static_cast<int32_t>(m.effectiveDpiX), false);
        }
        for (unsigned* v : {&m.rawDpiX, &m.rawDpiY, &m.effectiveDpiX, &m.effectiveDpiY}) *v = ClampDpi(*v);
        m.dpiX = m.effectiveDpiX;
        m.dpiY = m.effectiveDpiY;
        MakeMetrics(m, m.dpiX);

        record.monitor = &m;
        record.monitorRect = m.rcMonitor;
        record.workRect = m.rcWork;
        m.frameInfo = &record;

        record.thumbnails = static_cast<int>(m_profile.GetProfileInt("Frames", Format("Frame%dThumbnails", n), 1));
        const std::string thumbPath = Format("Local/Frames/Frame%d/Thumbnails", n);
        m_tree.SetInt(thumbPath, 1, true);
        m_tree.SetIntIfDifferent(thumbPath, record.thumbnails, false);

        auto enabled = static_cast<int32_t>(m_profile.GetProfileInt("Frames", Format("Frame%dEnabled", n), -1u));
        if (enabled == -1) {
            // Without a stored choice the layout letter decides, and the answer is written back,
            // so a later start follows the profile and not the text.
            enabled = k < m_layoutText.size() && m_layoutText[k] == 'D' ? 0 : 1;
            m_profile.WriteProfileInt("Frames", Format("Frame%dEnabled", n), static_cast<uint32_t>(enabled));
        }
        m.disabled = enabled ? 0 : 1;
        m.master = static_cast<int>(k) == m_masterIndex ? 1 : 0;
        if (m.master) m.disabled = 0;
        const std::string enabledPath = Format("Local/Frames/Frame%d/Enabled", n);
        m_tree.SetInt(enabledPath, 1, true);
        m_tree.SetIntIfDifferent(enabledPath, m.disabled ? 0 : 1, false);
        // Page numbers run over the enabled monitors alone: enabled, disabled, enabled gives 0,
        // -1, 1.
        record.number = m.disabled ? -1 : enabledSoFar++;
    }
}

// Tells the factory only of frames whose number changed. It has to run after an enabled flag
// changes and before a request is built, since RequestFor copies the number.
void CMainFrames::Renumber() {
    int enabled = 0;
    for (const auto& record : m_records) {
        const int number = record->monitor && record->monitor->disabled ? -1 : enabled++;
        if (number == record->number) continue;
        record->number = number;
        // A frame that exists shows its new page (or none).
        if (record->frame) m_factory.PageNumberChanged(record->frame, number);
    }
}

CMainFrmInfo* CMainFrames::MasterRecord() const {
    if (m_masterIndex < 0 || m_masterIndex >= static_cast<int>(m_records.size())) return nullptr;
    return m_records[static_cast<size_t>(m_masterIndex)].get();
}

HWND CMainFrames::GetMainFrameAt(int index) const {
    if (index < 0 || index >= static_cast<int>(m_records.size())) return nullptr;
    return m_records[static_cast<size_t>(index)]->frame;
}

SFrameRequest CMainFrames::RequestFor(const CMainFrmInfo& record, EFrameKind kind) const {
    SFrameRequest r;
    r.kind = kind;
    r.number = record.number;
    const bool master = kind == EFrameKind::kMasterFrame;
    r.resourceId = master ? kMasterFrameResource : kSlaveFrameResource;
    r.style = master ? kMasterFrameStyle : kSlaveFrameStyle;
    r.rect = record.workRect;
    r.split = m_gridOn;
    r.thumbnails = record.thumbnails;
    // The index is found by address, so the record passed in must be the one held in m_records,
    // not a copy.
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].get() == &record) r.index = static_cast<int>(i);
    if (record.monitor) {
        r.dpi = record.monitor->dpiX;
        r.metrics = record.monitor->metrics.get();
        r.unit = r.metrics ? static_cast<int>(r.metrics->GetUnit()) : UIUnitForDpi(m_baseSize, r.dpi);
    }
    return r;
}

// A second call returns at once when the master window exists. The roles are settled before the
// windows are made, because the role text, the page numbers and the requests are derived from
// them.
bool CMainFrames::CreateMainFrames() {
    if (m_masterFrame) return true;
    // A disabled monitor is never master; without one, the first usable record.
    for (const auto& m : m_monitors)
        if (m->disabled) m->master = 0;
    const bool anyMaster =
        std::any_of(m_monitors.begin(), m_monitors.end(), [](const auto& m) { return m->master != 0; });
    if (!anyMaster && !m_records.empty()) {
        bool found = false;
        // The first record with an enabled monitor among the enumerated ones becomes master. If
        // there is none, the first record's monitor is enabled and takes the role.
        for (size_t i = 0; i < m_records.size(); ++i) {
            CMonitorInfo* m = m_records[i]->monitor;
            const auto at = std::find_if(m_monitors.begin(), m_monitors.end(), [m](const auto& p) { return p.get() == m; });
            if (m && at - m_monitors.begin() < m_monitorCount && !m->disabled) {
                m->master = 1;
                m_masterIndex = static_cast<int>(i);
                found = true;
                break;
            }
        }
        if (!found && m_records.front()->monitor) {
            m_records.front()->monitor->disabled = 0;
            m_records.front()->monitor->master = 1;
            m_masterIndex = 0;
        }
    }
    if (m_monitorCount == 1) {
        const RECT& r = m_monitors.front()->rcMonitor;
        m_splitPortrait = r.Width() < r.Height();
        if (m_splitColumns > 1 || m_splitRows > 1) {
            AddVirtualMonitors(m_splitColumns, m_splitRows);
            ArrangeVirtualMonitors(m_splitColumns, m_splitRows);
        }
    }
    if (m_records.empty() && !m_monitors.empty()) {
        auto record = std::make_unique<CMainFrmInfo>();
        CMonitorInfo& m = *m_monitors.front();
        record->monitor = &m;
        record->monitorRect = m.rcMonitor;
        record->workRect = m.rcWork;
        m.frameInfo = record.get();
        m.master = 1;
        m.disabled = 0;
        m_records.push_back(std::move(record));
        m_masterIndex = 0;
    }
    CMainFrmInfo* master = MasterRecord();
    // Index and flag must agree: if the monitor of the record at m_masterIndex is not flagged as
    // master, no window is made.
    if (!master || !master->monitor || !master->monitor->master) return false;

    BuildMonitorRoleText();
    Renumber();

    HWND frame = m_factory.CreateFrame(RequestFor(*master, EFrameKind::kMasterFrame));
    if (!frame) return false;
    m_masterFrame = m_activeFrame = master->frame = frame;
    PlaceFrame(*master, true);
    ShowMainFrames();
    if (m_panels && !m_panels->CreatePanelFrames()) return false;
    for (size_t i = 0; i < m_records.size(); ++i) m_records[i]->primary = m_records[i]->frame == m_masterFrame;
    MarkFramesCreated();
    return true;
}

void CMainFrames::PlaceFrame(CMainFrmInfo& record, bool keepState) {
    if (!record.frame) return;
    const RECT& r = record.workRect;
    // A frame that places itself gets its rectangle through FramePlaced below; others are moved
    // and shown here without being activated.
    if (!m_factory.PlacesItself(record.frame)) {
        SetWindowPos(record.frame, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(record.frame, SW_SHOWNA);
    }
    if (!keepState) record.shown = true;
    m_factory.FramePlaced(record.frame, r, record.monitor ? record.monitor->dpiX : 96,
                          record.monitor ? record.monitor->metrics.get() : nullptr);
    UpdateWindow(record.frame);
}

void CMainFrames::HideForStandby() {
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
        if ((*it)->frame && IsWindowVisible((*it)->frame)) ShowWindow((*it)->frame, SW_HIDE);
}

void CMainFrames::ShowAfterStandby(bool keepHidden) {
    for (const auto& record : m_records) {
        if (!record->frame) continue;
        if (keepHidden) {
            const RECT& r = record->workRect;
            if (!m_factory.PlacesItself(record->frame))
                SetWindowPos(record->frame, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
            continue;
        }
        PlaceFrame(*record, false);
        // PlaceFrame itself calls ShowWindow only for frames that do not place themselves, so the
        // others rely on this call.
        ShowWindow(record->frame, SW_SHOW);
    }
    if (!keepHidden && m_masterFrame) BringWindowToTop(m_masterFrame);
}

void CMainFrames::ShowMainFrames() {
    for (size_t i = 0; i < m_records.size(); ++i) {
        CMainFrmInfo& record = *m_records[i];
        if (static_cast<int>(i) == m_masterIndex) PlaceMasterFrame(record, record.number, true);
        else CreateMainFrame(record, record.number, true);
    }
}

bool CMainFrames::CreateMainFrame(CMainFrmInfo& record, int number, bool keepState) {
    if (!record.monitor || record.monitor->disabled) return false;
    if (record.frame) {
        PlaceFrame(record, keepState);
        return true;
    }
    // Set before the request is built, which copies it. For a frame that already exists the number
    // passed in is not used.
    record.number = number;
    HWND frame = m_factory.CreateFrame(RequestFor(record, EFrameKind::kSlaveFrame));
    if (!frame) return false;
    record.frame = frame;
    record.created = 1;
    PlaceFrame(record, keepState);
    // Counts slave windows; the master made in CreateMainFrames is not included.
    ++m_frameWindowCount;
    return true;
}

bool CMainFrames::PlaceMasterFrame(CMainFrmInfo& record, int number, bool keepState) {
    if (!record.monitor || !record.monitor->master) return false;
    // A negative count sets no limit. With 2 monitors in the session, numbers 0 and 1 are placed
    // and 2 is refused.
    const int sessionMonitors = m_hooks->CollaborationMonitorCount();
    if (sessionMonitors >= 0 && number >= sessionMonitors) return false;
    if (!record.frame) record.frame = m_masterFrame;
    PlaceFrame(record, keepState);
    if (sessionMonitors >= 0) m_hooks->CollaborationMonitorShown(number);
    return true;
}

void CMainFrames::ResetPages(CMainFrmInfo& record) {
    // The grid pages belong to the grid collection; they learn of the change
    // through the hook.
    (void)record;
}

// Counts the records with a window ahead of this one: with windows at records 0, 2 and 3, record 3
// has place 2.
int CMainFrames::ShownPlace(const CMainFrmInfo& record) const {
    int place = 0;
    for (const auto& r : m_records) {
        if (r.get() == &record) break;
        place += r->frame != nullptr;
    }
    return place;
}

// The master is refused. The order matters: the place is taken and dialogs are closed while the
// frame still exists, then OnMainFrameDestroyed moves the active frame on and clears record.frame,
// so the factory is given the local copy of the handle.
void CMainFrames::DestroyMainFrame(CMainFrmInfo& record, bool tellCollaboration) {
    if (!record.frame || (record.monitor && record.monitor->master) || record.frame == m_masterFrame) return;
    HWND frame = record.frame;
    // The digit the focus order knows the frame by; the frames' numbers may
    // already be those of after a change of the monitor set.
    const int shownAs = ShownPlace(record);
    const auto position = std::find_if(m_records.begin(), m_records.end(),
                                       [&record](const auto& r) { return r.get() == &record; }) - m_records.begin();
    m_hooks->CloseModalDialogsOfFrame(frame);
    ResetPages(record);
    OnMainFrameDestroyed(frame);
    m_factory.DestroyFrame(frame);
    record.frame = nullptr;
    --m_frameWindowCount;
    if (tellCollaboration) m_hooks->CollaborationMonitorGone(static_cast<int>(position));
    // The focus order gets the place among the existing frames, not the record index, held to one
    // digit: place 2 gives '2', 12 gives '9'.
    m_hooks->FocusKey(static_cast<char>('0' + std::clamp(shownAs, 0, 9)));
}

void CMainFrames::OnMainFrameDestroyed(HWND frame) {
    if (frame == m_activeFrame) {
        // The first record's frame takes over as active; if that is the one going, there is none.
        // The foreground is left alone in dictation or transcription mode.
        m_activeFrame = m_records.empty() ? nullptr : m_records.front()->frame;
        if (m_activeFrame == frame) m_activeFrame = nullptr;
        if (m_activeFrame && !m_hooks->InDictationOrTranscriptionMode()) SetForegroundWindow(m_activeFrame);
    }
    for (const auto& record : m_records)
        if (record->frame == frame) {
            record->frame = nullptr;
            record->created = 0;
        }
}

// Hands over the role without making or moving a window. A new index whose record has no window
// changes no role, yet the renumbering and the hook still run.
void CMainFrames::SetMasterFrame(int newIndex, int oldIndex) {
    const int count = static_cast<int>(m_records.size());
    if (newIndex >= 0 && newIndex < count && m_records[static_cast<size_t>(newIndex)]->frame) {
        CMainFrmInfo& now = *m_records[static_cast<size_t>(newIndex)];
        m_masterFrame = now.frame;
        // The old master is cleared before the new one is set, so equal indexes still end with the
        // flag on.
        if (oldIndex >= 0 && oldIndex < count && m_records[static_cast<size_t>(oldIndex)]->monitor) {
            m_records[static_cast<size_t>(oldIndex)]->monitor->master = 0;
            m_records[static_cast<size_t>(oldIndex)]->primary = 0;
        }
        if (now.monitor) now.monitor->master = 1;
        now.primary = 1;
        m_masterIndex = newIndex;
    }
    Renumber();
    m_hooks->FramesChanged();
}

void CMainFrames::MarkFramesCreated() {
    for (const auto& record : m_records)
        if (record->frame) record->created = 1;
}

// The master goes last. Handles are cleared on the way, so a second run, such as the destructor's
// after an explicit close, finds nothing to destroy.
void CMainFrames::CloseAllFrames() {
    for (const auto& record : m_records) {
        if (record->frame && record->frame != m_masterFrame) {
            m_factory.DestroyFrame(record->frame);
            --m_frameWindowCount;
        }
        record->frame = nullptr;
        record->created = 0;
    }
    if (m_masterFrame) m_factory.DestroyFrame(m_masterFrame);
    m_masterFrame = m_activeFrame = nullptr;
}

void CMainFrames::ShowAllFrames() {
    if (m_hooks->IsStandby() || m_hooks->IsClosingOrExiting() || m_hooks->BusyCount() > 0) return;
    for (const auto& record : m_records)
        if (record->frame && record->frame != m_masterFrame) {
            ShowWindow(record->frame, SW_RESTORE);
            SetForegroundWindow(record->frame);
        }
    // Restored after the slaves, so that the last request for the foreground is the master's.
    if (m_masterFrame) {
        ShowWindow(m_masterFrame, SW_RESTORE);
        SetForegroundWindow(m_masterFrame);
    }
}

void CMainFrames::RaiseMainFrames() {
    // The master stands in when no frame is active; with neither, nothing happens.
    HWND active = m_activeFrame ? m_activeFrame : m_masterFrame;
    if (!active) return;
    if (!m_hooks->InDictationOrTranscriptionMode()) SetForegroundWindow(active);
    HWND first = nullptr;
    for (const auto& record : m_records) {
        if (!record->frame || record->frame == active) continue;
        SetWindowPos(record->frame, active, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        if (!first) first = record->frame;
    }
    if (first) SetWindowPos(active, first, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

void CMainFrames::BuildMonitorRoleText() {
    m_layoutText.clear();
    // One letter per monitor in list order, the master flag tested before the disabled one:
    // master, disabled, slave gives "MDS".
    for (const auto& m : m_monitors) m_layoutText += !m ? 'D' : m->master ? 'M' : m->disabled ? 'D' : 'S';
}
