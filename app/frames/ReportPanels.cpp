/*
 * Keeps two holders, one for the report frame and one for the transcribe frame, each owning its
 * panels and a plain pointer to the current one. AttachToFrames makes the containers, without
 * which AddPanel makes no panel. The Create methods go through AddPanel, which decides whether the
 * new panel shows or waits hidden. Closing a current panel leaves its holder with none until
 * AddPanel or ShowPanel sets another. The hooks supply the mode, the input target and the picked
 * study.
 */
#include "app/frames/ReportPanels.h"

#include <algorithm>

#include "app/frames/PanelFrames.h"
#include "platform/Window.h"

// Without hooks the built-in defaults stand in, so m_hooks is never null and is called unchecked
// throughout.
CReportPanels::CReportPanels(CPanelFrames& frames, IReportPanelFactory* factory, IReportPanelHooks* hooks)
    : m_frames(frames), m_factory(factory), m_hooks(hooks ? hooks : &m_noHooks) {}

CReportPanels::~CReportPanels() { Clear(); }

void CReportPanels::AttachToFrames() {
    if (!m_factory) return;
    // A container that exists is kept, so a repeated call fills in only what is still lacking.
    if (m_frames.Report().hwnd && !m_report.container) m_report.container = m_factory->CreateContainer(m_frames.Report().hwnd);
    if (m_frames.Transcribe().hwnd && !m_transcribe.container) {
        m_transcribe.container = m_factory->CreateContainer(m_frames.Transcribe().hwnd);
        // The container has to be stored before this call, because AddPanel reads it from the
        // holder.
        if (m_transcribe.container && !CreateTranscribePanel(nullptr)) {
            if (IsWindow(m_transcribe.container)) DestroyWindow(m_transcribe.container);
            m_transcribe.container = nullptr;
        }
    }
}

void CReportPanels::Clear() {
    // Panels first: their windows are children of the frames' containers.
    for (SHolder* holder : {&m_report, &m_transcribe}) {
        // This pointer owns nothing and would dangle once the panels are cleared.
        holder->current = nullptr;
        holder->panels.clear();
        // The container may already have gone with its parent window, hence the IsWindow check.
        if (holder->container && IsWindow(holder->container)) DestroyWindow(holder->container);
        holder->container = nullptr;
    }
}

void CReportPanels::ClearStudyPanels(bool transcribe) {
    SHolder& holder = transcribe ? m_transcribe : m_report;
    auto& panels = holder.panels;
    for (auto it = panels.begin(); it != panels.end();) {
        if (!(*it)->Study()) {
            ++it;
            continue;
        }
        if (holder.current == it->get()) holder.current = nullptr;
        // The panel's window goes with the panel.
        it = panels.erase(it);
    }
}

void CReportPanels::CloseStudyPanels(const CDcvStudy* study) {
    // Null would match the transcribe panel that has no study and close it.
    if (!study) return;
    for (SHolder* holder : {&m_report, &m_transcribe}) {
        auto& panels = holder->panels;
        for (auto it = panels.begin(); it != panels.end();) {
            // The search goes on after a match, since nothing stops a study from having several
            // panels in one holder.
            if ((*it)->Study() != study) {
                ++it;
                continue;
            }
            if (holder->current == it->get()) holder->current = nullptr;
            it = panels.erase(it);
        }
    }
}

IReportPanel* CReportPanels::AddPanel(SHolder& holder, const SCardFrame& frame, EReportPanelKind kind,
                                      CDcvStudy* study) {
    if (!m_factory || !frame.hwnd || !holder.container) return nullptr;
    std::unique_ptr<IReportPanel> panel = m_factory->CreatePanel(kind, frame.hwnd, holder.container, study);
    if (!panel) return nullptr;
    // Taken before the move, which leaves `panel` empty.
    IReportPanel* made = panel.get();
    holder.panels.push_back(std::move(panel));
    // The frame shows the picked study's panel: a panel of another study
    // (a prior joining after the loaded study) waits hidden for its tab. With
    // no study picked yet, or only the panel of no study shown, the new one shows.
    CDcvStudy* picked = m_hooks->CurrentStudy();
    // With study A shown and picked, a panel for B stays hidden, while a second panel for A takes
    // over from the first. After the current panel was closed, the new one shows whichever study
    // is picked.
    if (holder.current && picked && holder.current->Study() && study != picked) {
        made->SetCurrent(false);
        return made;
    }
    if (holder.current) holder.current->SetCurrent(false);
    holder.current = made;
    made->SetCurrent(true);
    return made;
}

IReportPanel* CReportPanels::CreateReportPanel(CDcvStudy* study) {
    IReportPanel* panel = AddPanel(m_report, m_frames.Report(), EReportPanelKind::kReport, study);
    // A panel exists only if AddPanel found a factory, so m_factory needs no check of its own
    // here.
    if (panel) m_factory->LoadReport(study, "Lock");
    return panel;
}

IReportPanel* CReportPanels::CreateTranscribePanel(CDcvStudy* study) {
    return AddPanel(m_transcribe, m_frames.Transcribe(), EReportPanelKind::kTranscribe, study);
}

IReportPanel* CReportPanels::CreateReportPanelForStudy(CDcvStudy* study) {
    m_hooks->Log("CreateReportPanel begin");
    IReportPanel* panel = nullptr;
    // Dictation mode is asked first and wins if both modes are on; the result is then null.
    if (!m_hooks->IsDictationMode()) {
        if (m_hooks->IsTranscriptionMode()) panel = CreateTranscribePanel(study);
        else panel = CreateReportPanel(study);
    }
    m_hooks->Log("CreateReportPanel end");
    return panel;
}

std::vector<IReportPanel*> CReportPanels::Panels(bool transcribe) const {
    std::vector<IReportPanel*> panels;
    for (const auto& panel : (transcribe ? m_transcribe : m_report).panels) panels.push_back(panel.get());
    return panels;
}

void CReportPanels::ShowPanel(bool transcribe, IReportPanel* panel) {
    SHolder& holder = transcribe ? m_transcribe : m_report;
    if (!panel || holder.current == panel) return;
    // The pointer is only compared until it is found among the holder's own panels, so one that
    // belongs to the other frame is ignored without being called.
    const bool own = std::any_of(holder.panels.begin(), holder.panels.end(),
                                 [panel](const std::unique_ptr<IReportPanel>& p) { return p.get() == panel; });
    if (!own) return;
    if (holder.current) holder.current->SetCurrent(false);
    holder.current = panel;
    panel->SetCurrent(true);
}

// The oldest match wins. A null study finds a panel without a study, such as the transcribe
// frame's first one.
IReportPanel* CReportPanels::Find(const SHolder& holder, const CDcvStudy* study) {
    for (const auto& panel : holder.panels)
        if (panel->Study() == study) return panel.get();
    return nullptr;
}

IReportPanel* CReportPanels::FindReportPanel(const CDcvStudy* study) {
    return Find(m_hooks->InputTarget() == kTranscriptionTarget ? m_transcribe : m_report, study);
}

IReportPanel* CReportPanels::FindCurrentReportPanel() { return Find(m_report, m_hooks->CurrentStudy()); }

IReportPanel* CReportPanels::FindCurrentTranscribePanel() { return Find(m_transcribe, m_hooks->CurrentStudy()); }

std::string CReportPanels::ConvertReportText(const std::string& text) {
    IReportPanel* panel = FindReportPanel(m_hooks->CurrentStudy());
    // Without a panel for the picked study the text comes back unchanged.
    return panel ? panel->ConvertReportText(text) : text;
}

bool CReportPanels::ShowCardFrameOfPanel(IReportPanel* panel, bool show) {
    if (!panel || !panel->Window()) return false;
    const HWND parent = GetParent(panel->Window());
    // Only the direct parent counts, which is the card frame the panel was created in. The hwnd
    // test keeps a frame without a window from matching a panel without a parent.
    for (SCardFrame* frame : {&m_frames.Info(), &m_frames.Report(), &m_frames.PatientFolder(), &m_frames.Fourth(),
                              &m_frames.Transcribe()})
        if (frame->hwnd && frame->hwnd == parent) {
            m_frames.ShowFrame(*frame, show);
            return true;
        }
    return false;
}
