/*
 * Copies the viewer's monitor and frame settings into the sheet's structure, and carries the
 * sheet's values back into the running viewer. Each direction handles the application's stored
 * settings first and then the shell's live frames and panels; with no shell it stops after the
 * first part. Values are limited to their ranges on the way back, so the sheet need not have
 * checked them.
 */
#include "app/program/ProgramViewSettings.h"

#include <algorithm>

#include "app/frames/MainFrame.h"
#include "app/frames/MainFrames.h"
#include "app/frames/PanelFrames.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/ShellFrames.h"
#include "app/shell/AppShell.h"
#include "app/shell/CustomizeApply.h"
#include "app/shell/QVApp.h"
#include "viewport/ThumbnailPanelManager.h"

namespace {

// Null when the window is no main frame or its frame has no splitter, so callers test the result.
CQVSplitterWnd* SplitterOf(HWND frame) {
    CQVMainFrm* main = CQVMainFrm::FromWindow(frame);
    return main != nullptr ? main->Splitter() : nullptr;
}

}  // namespace

void ReadViewSettings(CQVApp& app, CShellFrames& frames, SCustomizeMonitors& out) {
    const SSpecialSettings& special = app.Special();
    out.greyscale = special.forcedGreyscaleMonitors;
    out.colour = special.forcedColorMonitors;
    // Limited while still unsigned: a stored 5 reads as 2, and a huge value can't turn negative in
    // the cast.
    out.resolutionSize = static_cast<int>(std::min<uint32_t>(special.forcedBigMonitors, 2));
    out.bigPixel = special.forcedBigPixel;
    out.columns = special.splitMonitors;
    out.rows = special.splitMonitorsV;
    out.pipLocation = app.Options().pipLocation;
    out.pipMaxSize = app.Options().pipMaxSize;
    CAppShell* shell = frames.Shell();
    // Without a shell, the fields filled below keep what the caller put in them.
    if (shell == nullptr) return;
    CMainFrames& mainFrames = shell->Frames();
    const auto& records = mainFrames.Records();
    out.monitorCount = std::max<int>(1, static_cast<int>(records.size()));
    out.split = mainFrames.VirtualGridOn();
    // A live virtual grid overrides the stored columns and rows read above.
    if (out.split) out.columns = mainFrames.GridColumns(), out.rows = mainFrames.GridRows();
    out.disabled = out.thumbnails = 0;
    // One bit per record, so the fourth record (i = 3) sets 1u << 3 = 8. The bound of 32 keeps the
    // shift within the mask's width.
    for (size_t i = 0; i < records.size() && i < 32; ++i) {
        const CMainFrmInfo& record = *records[i];
        if (record.monitor && record.monitor->disabled) out.disabled |= 1u << i;
        if (record.thumbnails) out.thumbnails |= 1u << i;
        // The null test keeps a record without a frame from matching when there is no master frame
        // either.
        if (record.frame && record.frame == mainFrames.MasterFrame()) out.primary = static_cast<int>(i);
        if (record.frame && record.frame == frames.ActiveFrameWindow()) out.selected = static_cast<int>(i);
    }
    CThumbnailPanelManager* thumbnails = GetThumbnailPanelManager();
    const CQVSplitterWnd* master = SplitterOf(frames.MasterFrameWindow());
    // 0 is hidden, 2 above the grid, 1 beside it. With no panel manager the splitter alone
    // decides, and with no master splitter the answer is 1.
    if (thumbnails && !thumbnails->IsVisible()) out.location = 0;
    else out.location = master && master->Orientation() == CQVSplitterWnd::kStacked ? 2 : 1;
    CPanelFrames& panels = shell->Panels();
    out.infoOnTop = CPanelFrames::IsOnTop(panels.Info(), panels.infoOnTop) ? 1 : 0;
    out.reportOnTop = CPanelFrames::IsOnTop(panels.Report(), panels.reportOnTop) ? 1 : 0;
    out.folderOnTop = CPanelFrames::IsOnTop(panels.PatientFolder(), panels.folderOnTop) ? 1 : 0;
    out.collaborationOnTop = panels.CollaborationDialogOnTop() ? 1 : 0;
    out.printOnTop = 0;
}

void ApplyViewSettings(CQVApp& app, CShellFrames& frames, const SCustomizeMonitors& values) {
    // Clamped before the cast, because -1 would otherwise wrap to a huge unsigned number; it
    // becomes 0, and 7 becomes 2.
    app.SetMonitorClasses(values.greyscale, values.colour, static_cast<uint32_t>(std::clamp(values.resolutionSize, 0, 2)),
                          values.bigPixel);
    app.Options().pipLocation = values.pipLocation == 2 ? 2 : 3;
    app.Options().pipMaxSize = std::clamp(values.pipMaxSize, 0.05f, 0.5f);
    CAppShell* shell = frames.Shell();
    if (shell == nullptr) return;
    CPanelFrames& panels = shell->Panels();
    panels.SetPanelsOnTop(values.infoOnTop != 0, values.reportOnTop != 0, values.folderOnTop != 0);
    panels.SetCollaborationDialogOnTop(values.collaborationOnTop != 0, false);
    // The thumbnail panel: hidden, or beside (left of) or above the grid of every frame.
    CThumbnailPanelManager* thumbnails = GetThumbnailPanelManager();
    if (values.location == 0) {
        // Hiding leaves the splitters' orientation and the strip's stored place as they were.
        if (thumbnails) thumbnails->SetVisible(false);
    } else {
        const int orientation = values.location == 2 ? CQVSplitterWnd::kStacked : 0;
        for (HWND frame : frames.MainFrameWindows())
            if (CQVSplitterWnd* splitter = SplitterOf(frame)) splitter->UpdateOrientation(orientation);
        if (thumbnails) {
            // Kept with the strip's setting for the next start.
            thumbnails->SetAboveGrid(values.location == 2);
            thumbnails->SetVisible(true);
        }
    }
    // A split screen takes its new grid of virtual monitors.
    CMainFrames& mainFrames = shell->Frames();
    // An unchanged grid is not applied again, and without a split the sheet's columns and rows are
    // ignored here.
    if (mainFrames.VirtualGridOn() &&
        (values.columns != mainFrames.GridColumns() || values.rows != mainFrames.GridRows())) {
        mainFrames.ApplyVirtualGrid(values.columns, values.rows);
        // The next start splits the screen the same way.
        app.SetSplitMonitors(mainFrames.GridColumns(), mainFrames.GridRows());
    }
}
