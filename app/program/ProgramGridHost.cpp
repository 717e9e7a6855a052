/*
 * Answers the layout grid's questions and passes on its events through callbacks, testing each
 * before the call, so an unset one gives a fallback answer or no effect. Redraw batches go to the
 * tiles' host, so a BeginBatchUpdate without its EndBatchUpdate holds back the tiles too. The two
 * calls that drop the layout name do nothing while the layout hold is above 0.
 */
#include "app/program/ProgramGridHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/program/ViewportHosts.h"
#include "layout/ImageCellPanel.h"
#include "platform/Display.h"
#include "platform/MonitorIndex.h"
#include "platform/Window.h"
#include "settings/ColorSettings.h"
#include "widgets/ToolbarMetrics.h"

int CProgramGridHost::GetRepaintHold() const { return m_batch.BatchDepth(); }

void CProgramGridHost::BeginBatchUpdate() { m_batch.BeginBatchUpdate(); }

void CProgramGridHost::EndBatchUpdate() { m_batch.EndBatchUpdate(); }

bool CProgramGridHost::IsMainFrame(HWND topLevel) const {
    if (!topLevel || !mainFrames) return false;
    const std::vector<HWND> frames = mainFrames();
    return std::find(frames.begin(), frames.end(), topLevel) != frames.end();
}

// A null panel, or one that is no image cell, reports null to the callback.
void CProgramGridHost::SetActiveImagePanel(ICellPanel* panel) {
    if (!activeImagePanel) return;
    auto* image = dynamic_cast<CImageCellPanel*>(panel);
    activeImagePanel(image ? &image->Panel() : nullptr);
}

// Gives 32 at scale 1 and 48 at scale 1.5; a window without metrics takes the master frame's.
int CProgramGridHost::GetToolbarUnit(HWND window) const {
    const IToolbarMetrics* metrics = metricsOf ? metricsOf(window) : nullptr;
    if (!metrics && metricsOf) metrics = metricsOf(nullptr);
    return metrics ? static_cast<int>(std::lround(32.0f * metrics->GetUIScale())) : 32;
}

void CProgramGridHost::FatalError(const std::string& text) {
    if (fatalError) fatalError(text);
}

// A loaded colour set answers first; otherwise an index outside the default table gives 0, black.
COLORREF CProgramGridHost::GetColor(int index) const {
    const IToolbarMetrics* metrics = metricsOf ? metricsOf(nullptr) : nullptr;
    if (const ColorSet* colors = metrics ? metrics->GetColorSettings() : nullptr)
        if (colors->loaded) return GetModalityColor(*colors, 0, index);
    const auto& table = ColorTable();
    return index >= 0 && index < static_cast<int>(table.size()) ? table[static_cast<size_t>(index)].value : 0;
}

// A negative monitor index is raised to 0.
int CProgramGridHost::GetFrameMonitor(HWND frame) const {
    return frame ? std::max(GetMonitorIndex(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST)), 0) : 0;
}

void CProgramGridHost::ApplyCurrentLayout() {
    if (layoutHold && layoutHold() > 0) return;
    if (forgetLayoutName) forgetLayoutName();
}

void CProgramGridHost::LeaveLayoutForPageGrid() {
    if (layoutHold && layoutHold() > 0) return;
    if (leavePageGridLayout) leavePageGridLayout();
    else if (forgetLayoutName) forgetLayoutName();
}
