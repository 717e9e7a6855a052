/*
 * Makes, shows, hides and destroys the card frames that float beside the main frames, and carries
 * their top-most and auto-open choices between the property tree, the public fields and the live
 * windows. CreatePanelFrames places each frame by the fields that LoadPanelSettings fills;
 * SavePanelSettings later reads most of the on-top state back from the windows. The handles in the
 * SCardFrame slots are the shared state, and a null handle turns most operations on a slot into a
 * no-op. The patient folder may live on its own thread, so its start and end go through the hooks,
 * while the other frames come from the factory on the calling thread.
 */
#include "app/frames/PanelFrames.h"

#include <algorithm>
#include <cstdio>
#include <future>

#include "app/frames/CardFrame.h"
#include "app/frames/MainFrames.h"
#include "app/frames/TabFrame.h"
#include "platform/Window.h"
#include "settings/PropertyManager.h"
#include "widgets/ToolbarMetrics.h"

const char* const kInfoPanelOnTopKey = "Frame/Panels/InfoPanelOnTop";
const char* const kReportPanelOnTopKey = "Frame/Panels/ReportPanelOnTop";
const char* const kPrintPanelOnTopKey = "Frame/Panels/PrintPanelOnTop";
const char* const kPatientFolderFrameOnTopKey = "Frame/Panels/PatientFolderFrameOnTop";
const char* const kReportPanelAutoOpenKey = "Frame/Panels/ReportPanelAutoOpen";
const char* const kPatientFolderFrameAutoOpenKey = "Frame/Panels/PatientFolderFrameAutoOpen";
// The two placeholders must stay a string and then an int, in the order CreatePanelFrames passes
// them to snprintf.
const char* const kLowResourcesText = "Low resources in file %s at line %d";

namespace {

constexpr int kInfoFrameResource = 137, kReportFrameResource = 139, kFolderFrameResource = 138,
              kTranscribeFrameResource = 143;

// A failed read yields the fallback even if GetInt wrote something into v.
int ReadInt(IPropertyManager& tree, const char* path, int fallback) {
    int32_t v = fallback;
    return tree.GetInt(path, v, false) ? v : fallback;
}

// Asks the window itself rather than a kept field, so a change made directly on the window is
// seen.
bool IsTopMost(HWND h) { return (GetWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

}  // namespace

// A null `hooks` is replaced by the object's own do-nothing hooks, so m_hooks is never null and is
// called without a test.
CPanelFrames::CPanelFrames(CMainFrames& frames, IPropertyManager& tree, IPanelFrameHooks* hooks)
    : m_frames(frames), m_tree(tree), m_hooks(hooks ? hooks : &m_noHooks) {
    m_info.letter = 'I';
    m_report.letter = 'R';
    m_folder.letter = 'F';
    m_transcribe.letter = 'T';
    m_fourth.letter = 'A';
}

CPanelFrames::~CPanelFrames() {
    // The folder's thread runs until its frame ends.
    DestroyPanelFrames();
    // Destroying a std::thread that is still joinable terminates the process. DestroyPanelFrames
    // may already have joined it, hence the test.
    if (m_folderThread.joinable()) m_folderThread.join();
}

// These values repeat the fallbacks in LoadPanelSettings, where only the print panel starts on
// top; change both together.
void CPanelFrames::RegisterPanelDefaults(IPropertyManager& tree) {
    const std::pair<const char*, int> defaults[] = {
        {kInfoPanelOnTopKey, 0},      {kReportPanelOnTopKey, 0},    {kPrintPanelOnTopKey, 1},
        {kPatientFolderFrameOnTopKey, 0}, {kReportPanelAutoOpenKey, 0}, {kPatientFolderFrameAutoOpenKey, 0}};
    for (const auto& [key, value] : defaults) tree.SetInt(key, value, true);
}

// A frame already in the wanted state is left alone, because setting HWND_TOPMOST again would also
// lift it above other top-most windows.
void CPanelFrames::ApplyOnTop(const SCardFrame& frame, bool onTop) {
    if (!frame.hwnd || IsTopMost(frame.hwnd) == onTop) return;
    SetWindowPos(frame.hwnd, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CPanelFrames::LoadPanelSettings() {
    infoOnTop = ReadInt(m_tree, kInfoPanelOnTopKey, 0);
    reportOnTop = ReadInt(m_tree, kReportPanelOnTopKey, 0);
    printOnTop = ReadInt(m_tree, kPrintPanelOnTopKey, 1);
    folderOnTop = ReadInt(m_tree, kPatientFolderFrameOnTopKey, 0);
    reportAutoOpen = ReadInt(m_tree, kReportPanelAutoOpenKey, 0);
    folderAutoOpen = ReadInt(m_tree, kPatientFolderFrameAutoOpenKey, 0);
    // Works before or after the frames are made: empty slots are skipped here, and
    // CreatePanelFrames applies the same fields to new frames.
    ApplyOnTop(m_info, infoOnTop != 0);
    ApplyOnTop(m_report, reportOnTop != 0);
    ApplyOnTop(m_transcribe, transcribeOnTop != 0);
    ApplyOnTop(m_folder, folderOnTop != 0);
    // Frames open by themselves only beside a visible master, so settings loaded while it is still
    // hidden bring nothing up.
    const bool masterVisible = m_frames.MasterFrame() && IsWindowVisible(m_frames.MasterFrame());
    if (reportAutoOpen && masterVisible && m_report.hwnd && !IsWindowVisible(m_report.hwnd)) ShowFrame(m_report, true);
    if (folderAutoOpen && masterVisible && m_folder.hwnd && !IsWindowVisible(m_folder.hwnd)) RestoreFolderFrame(true);
}

// SW_RESTORE also brings back a minimised frame and activates it; SW_SHOWNOACTIVATE leaves the
// activation where it is. `open` is not touched here: ShowPatientFolder sets it itself.
void CPanelFrames::RestoreFolderFrame(bool activate) {
    ShowWindow(m_folder.hwnd, activate ? SW_RESTORE : SW_SHOWNOACTIVATE);
    InvalidateRect(m_folder.hwnd, nullptr, TRUE);
}

void CPanelFrames::BringForwardAfterRequest() {
    constexpr UINT kTopNoActivate = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW;
    if (reportAutoOpen && m_report.hwnd) {
        if (!IsWindowVisible(m_report.hwnd)) ShowFrame(m_report, true);
        SetWindowPos(m_report.hwnd, HWND_TOP, 0, 0, 0, 0, kTopNoActivate);
    }
    if (folderAutoOpen && m_folder.hwnd) {
        // The report frame keeps the activation it may just have taken.
        if (!IsWindowVisible(m_folder.hwnd)) RestoreFolderFrame(false);
        SetWindowPos(m_folder.hwnd, HWND_TOP, 0, 0, 0, 0, kTopNoActivate);
    }
}

// For the info, report and folder frames the window's own style is saved, since FlipOnTop changes
// the window without updating the fields. A slot without a window leaves its stored value as it
// was.
void CPanelFrames::SavePanelSettings() {
    if (m_info.hwnd) m_tree.SetIntIfDifferent(kInfoPanelOnTopKey, IsTopMost(m_info.hwnd) ? 1 : 0, false);
    if (m_report.hwnd) m_tree.SetIntIfDifferent(kReportPanelOnTopKey, IsTopMost(m_report.hwnd) ? 1 : 0, false);
    if (m_folder.hwnd) m_tree.SetIntIfDifferent(kPatientFolderFrameOnTopKey, IsTopMost(m_folder.hwnd) ? 1 : 0, false);
    if (m_transcribe.hwnd) m_tree.SetIntIfDifferent(kReportPanelAutoOpenKey, reportAutoOpen, false);
    m_tree.SetIntIfDifferent(kPatientFolderFrameAutoOpenKey, folderAutoOpen, false);
}

// On failure the slot's handle is null and its other fields keep their values.
bool CPanelFrames::MakeFrame(SCardFrame& slot, EFrameKind kind, int resourceId, bool onTop, char letter,
                             int tabFrame) {
    SFrameRequest request;
    request.kind = kind;
    request.resourceId = resourceId;
    request.style = WS_OVERLAPPEDWINDOW;
    request.letter = letter;
    // A card frame first stands in the middle third of the master's work area.
    if (const CMainFrmInfo* master = m_frames.MasterRecord()) {
        // The middle third on each axis: a work area of 1920 by 1080 at the origin gives left 640,
        // top 360, right 1280, bottom 720.
        const RECT& w = master->workRect;
        request.rect = RECT{w.left + w.Width() / 3, w.top + w.Height() / 3, w.left + 2 * w.Width() / 3,
                            w.top + 2 * w.Height() / 3};
        // Without a monitor the request keeps its own default dpi, metrics and unit; with a
        // monitor but no metrics the unit is 32.
        if (master->monitor) {
            request.dpi = master->monitor->dpiX;
            request.metrics = master->monitor->metrics.get();
            request.unit = request.metrics ? static_cast<int>(request.metrics->GetUnit()) : 32;
        }
    } else {
        request.rect = RECT{0, 0, 640, 480};
    }
    slot.hwnd = m_frames.Factory().CreateFrame(request);
    if (!slot.hwnd) return false;
    slot.letter = letter;
    slot.tabFrame = tabFrame;
    slot.open = false;
    ApplyOnTop(slot, onTop);
    return true;
}

bool CPanelFrames::CreatePanelFrames() {
    // The results of MakeFrame are ignored here because the loop over `needed` tests the handles
    // afterwards.
    MakeFrame(m_info, EFrameKind::kInfoFrame, kInfoFrameResource, infoOnTop != 0, 'I', 0);
    MakeFrame(m_report, EFrameKind::kReportFrame, kReportFrameResource, reportOnTop != 0, 'R', 1);

    // The patient-folder thread makes its frame; it signals on failure too,
    // so a thread that fails early never holds start-up.
    if (auto body = m_hooks->PatientFolderThread()) {
        // `ready` travels as a std::function, which needs a copyable callable. A promise and a
        // once_flag cannot be copied, so both are held through shared pointers.
        auto signal = std::make_shared<std::promise<HWND>>();
        std::future<HWND> made = signal->get_future();
        // Assigning over a joinable std::thread would terminate the process, so a thread left from
        // an earlier call is waited for first.
        if (m_folderThread.joinable()) m_folderThread.join();
        m_folderThread = std::thread([body = std::move(body), signal] {
            auto once = std::make_shared<std::once_flag>();
            // Setting a promise twice throws. The first call wins, so the closing ready(nullptr)
            // counts only when the body never reported a frame.
            auto ready = [signal, once](HWND frame) { std::call_once(*once, [&] { signal->set_value(frame); }); };
            // An exception that left the thread function would end the process; caught here, it
            // becomes a null frame if nothing was reported yet.
            try {
                body(ready);
            } catch (...) {
            }
            ready(nullptr);
        });
        // Blocks until the first `ready`. The body must therefore call it as soon as its frame
        // stands, not when the frame's life ends, or this thread waits all that time.
        m_folder.hwnd = made.get();
        m_folder.letter = 'F';
        m_folder.tabFrame = 1;
        if (m_folder.hwnd) ApplyOnTop(m_folder, folderOnTop != 0);
        // Shown at start when it was shown as the last run ended.
        if (m_folder.hwnd && m_hooks->PatientFolderWasVisible()) ShowPatientFolder();
    } else {
        MakeFrame(m_folder, EFrameKind::kPatientFolderFrame, kFolderFrameResource, folderOnTop != 0, 'F', 1);
    }
    m_fourth.hwnd = nullptr;
    MakeFrame(m_transcribe, EFrameKind::kTranscribeFrame, kTranscribeFrameResource, transcribeOnTop != 0, 'T', 1);

    const std::pair<const SCardFrame*, int> needed[] = {
        {&m_info, __LINE__}, {&m_report, __LINE__}, {&m_folder, __LINE__}, {&m_transcribe, __LINE__}};
    // Stops at the first empty slot, so FatalError is called at most once. Frames already made
    // stay until DestroyPanelFrames.
    for (const auto& [frame, line] : needed) {
        if (frame->hwnd) continue;
        char text[256];
        std::snprintf(text, sizeof text, kLowResourcesText, "PanelFrames.cpp", line);
        m_hooks->FatalError(text);
        return false;
    }
    // The panels attach first, because MakeReportTabs hands their container to the tab frame's
    // view.
    m_reportPanels.AttachToFrames();
    MakeReportTabs();
    return true;
}

// The cast gives null when the window object is missing or is no CTabFrame, so callers must test
// the result.
CTabFrame* CPanelFrames::ReportTabFrame() const {
    return m_report.hwnd ? dynamic_cast<CTabFrame*>(CWindowObject::FromHandle(m_report.hwnd)) : nullptr;
}

CTabSheet* CPanelFrames::ReportTabs() {
    CTabFrame* frame = ReportTabFrame();
    return frame ? frame->TabSheet() : nullptr;
}

// The lambda looks up the current panel at each call, so the view follows a change of panel
// without being told.
void CPanelFrames::MakeReportTabs() {
    CTabFrame* frame = m_reportStudies ? ReportTabFrame() : nullptr;
    // The report panels fill what the strip leaves.
    if (!frame || !frame->CreateView(*m_reportStudies, m_reportPanels.ReportContainer(), [this]() -> HWND {
            IReportPanel* panel = m_reportPanels.CurrentPanel(false);
            return panel ? panel->Window() : nullptr;
        }))
        return;
    frame->SetOwner(m_tabOwner);
    frame->TabSheet()->SyncTabs(m_reportStudies->StudyCount());
}

// The view and the panels go while the report frame still exists. Handles are cleared on the way,
// so the second run from the destructor finds nothing left to destroy.
void CPanelFrames::DestroyPanelFrames() {
    if (CTabFrame* frame = ReportTabFrame()) frame->DestroyView();
    m_reportPanels.Clear();
    // The folder's own thread destroys its frame, and ends with it.
    if (m_folder.hwnd && m_folderThread.joinable()) m_hooks->KeepPatientFolderVisible(IsWindowVisible(m_folder.hwnd) != 0);
    // A window can be destroyed only by the thread that created it. Once the hook has taken on the
    // ending, the cleared handle keeps the loop below away from the frame, and the join waits for
    // the thread to finish.
    if (m_folder.hwnd && m_folderThread.joinable() && m_hooks->EndPatientFolder(m_folder.hwnd)) {
        m_folder.hwnd = nullptr;
        m_folder.open = false;
        m_folderThread.join();
    }
    for (SCardFrame* frame : {&m_info, &m_report, &m_folder, &m_fourth, &m_transcribe}) {
        if (frame->hwnd) m_frames.Factory().DestroyFrame(frame->hwnd);
        frame->hwnd = nullptr;
        frame->open = false;
    }
}

bool CPanelFrames::IsBusy() { return m_hooks->IsMessageBoxBusy(); }

// The key is kept even while no pages are set, and SetFolderPages does not replay it;
// FolderStudy() hands it out.
void CPanelFrames::SelectFolderStudy(const std::string& studyKey) {
    m_folderStudy = studyKey;
    if (m_folderPages) m_folderPages->SelectStudy(studyKey);
}

// Showing a frame that is already visible still brings it forward and selects it as input target.
// Hiding a hidden one does nothing, so the focus hook is not called and `open` stays as it was.
void CPanelFrames::ShowFrame(SCardFrame& frame, bool show) {
    if (!frame.hwnd) return;
    if (show) {
        // A top-most frame could cover the running message box. The refusal leaves `open`
        // unchanged.
        if (IsTopMost(frame.hwnd) && IsBusy()) return;
        if (!IsWindowVisible(frame.hwnd)) ShowWindow(frame.hwnd, SW_SHOW);
        SetForegroundWindow(frame.hwnd);
        frame.open = true;
        m_hooks->SelectInputTargetFromPanel(frame.hwnd);
    } else if (IsWindowVisible(frame.hwnd)) {
        ShowWindow(frame.hwnd, SW_HIDE);
        frame.open = false;
        m_hooks->FocusKey(frame.letter);
    }
}

// Goes by `open`, not by visibility. When ShowFrame refuses, `open` stays false and the next
// toggle tries to show the frame again.
void CPanelFrames::ToggleFrame(SCardFrame& frame) {
    if (!frame.hwnd) return;
    if (frame.open) {
        m_hooks->FocusKey(frame.letter);
        ShowWindow(frame.hwnd, SW_HIDE);
        frame.open = false;
    } else {
        ShowFrame(frame, true);
    }
}

// Hides the info frame too, despite the name.
void CPanelFrames::HideReportAndFolderFrames() {
    for (SCardFrame* frame : {&m_info, &m_report, &m_folder}) ShowFrame(*frame, false);
}

bool CPanelFrames::EnterTranscribeMode() {
    if (!m_transcribe.hwnd) return false;
    m_hooks->SetDictationModes(false, true);
    // A repeated call only sets the modes again. The layout must be saved before the frames are
    // hidden, and saving it on a second call would record them as hidden.
    if (m_hooks->InputTarget() != kTranscriptionTarget) {
        m_hooks->SaveWindowLayout();
        m_hooks->SetInputTarget(kTranscriptionTarget, true);
        HideReportAndFolderFrames();
        const auto& records = m_frames.Records();
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if ((*it)->frame) ShowWindow((*it)->frame, SW_HIDE);
    }
    return true;
}

// The dialog belongs to other code and may be gone, hence IsWindow. When the state already
// matches, `activate` has no effect.
void CPanelFrames::SetCollaborationDialogOnTop(bool on, bool activate) {
    if (!m_collaboration || !IsWindow(m_collaboration) || IsTopMost(m_collaboration) == on) return;
    SetWindowPos(m_collaboration, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | (activate ? 0 : SWP_NOACTIVATE));
}

void CPanelFrames::FlipCollaborationDialogOnTop() {
    if (!m_collaboration || !IsWindow(m_collaboration)) return;
    const bool on = !IsTopMost(m_collaboration);
    // The second `on` is the activate argument: becoming top-most activates the dialog, dropping
    // back does not.
    SetCollaborationDialogOnTop(on, on);
}

// The fields are set even for a frame that does not exist yet, so CreatePanelFrames can apply them
// later.
void CPanelFrames::SetPanelsOnTop(bool info, bool report, bool folder) {
    infoOnTop = info ? 1 : 0;
    reportOnTop = report ? 1 : 0;
    folderOnTop = folder ? 1 : 0;
    ApplyOnTop(m_info, info);
    ApplyOnTop(m_report, report);
    ApplyOnTop(m_folder, folder);
}

bool CPanelFrames::IsOnTop(const SCardFrame& frame, int kept) {
    return frame.hwnd && IsWindow(frame.hwnd) ? IsTopMost(frame.hwnd) : kept != 0;
}

bool CPanelFrames::CollaborationDialogOnTop() const {
    return m_collaboration && IsWindow(m_collaboration) && IsTopMost(m_collaboration);
}

void CPanelFrames::FlipOnTop(SCardFrame& frame) {
    if (!frame.hwnd || !IsWindow(frame.hwnd)) return;
    SetWindowPos(frame.hwnd, IsTopMost(frame.hwnd) ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Goes by real visibility, since RestoreFolderFrame can show the folder without setting `open`. A
// minimised folder still counts as visible, so it is hidden here.
void CPanelFrames::TogglePatientFolder() {
    if (!m_folder.hwnd) return;
    if (IsWindowVisible(m_folder.hwnd)) {
        ShowWindow(m_folder.hwnd, SW_HIDE);
        m_folder.open = false;
        m_hooks->FocusKey(m_folder.letter);
    } else {
        ShowFrame(m_folder, true);
    }
}

// Bypasses ShowFrame, so a running message box does not hold the folder back and no input target
// is selected.
void CPanelFrames::ShowPatientFolder() {
    if (!m_folder.hwnd) return;
    RestoreFolderFrame(true);
    SetWindowPos(m_folder.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_folder.open = true;
}

int CPanelFrames::MagnifierSize(const RECT& workArea) {
    // The floor of 3200 gives the minimum of 800: a 1920 by 1080 area yields 3200 / 4 = 800, a
    // 3840 by 2160 one 3840 / 4 = 960.
    return std::max({3200, workArea.Width(), workArea.Height()}) / 4;
}

// The transcribe frame is not in the list, so its window gives false.
bool CPanelFrames::IsCardFrame(HWND window) const {
    if (!window) return false;
    for (const SCardFrame* frame : {&m_info, &m_report, &m_folder, &m_fourth})
        if (frame->hwnd == window) return true;
    return false;
}

void CPanelFrames::ApplySystemColours() {
    // The strip is recoloured only when the studies supply metrics; the frames below are repainted
    // either way.
    if (CTabSheet* tabs = ReportTabs(); tabs && m_reportStudies)
        if (const IToolbarMetrics* metrics = m_reportStudies->FrameMetrics()) tabs->ApplyColors(*metrics);
    for (SCardFrame* frame : {&m_info, &m_report, &m_folder, &m_fourth})
        if (frame->hwnd) m_frames.Factory().ApplySystemColours(frame->hwnd);
}
