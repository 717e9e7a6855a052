#pragma once
// The report frame and the transcription frame: tabbed card frames that
// hold the report panels of the open document under the study strip. The
// report frame carries the toolbar containers 102000 (top), 102002 (right),
// 102003 (left) and 102001 (bottom) of the toolbar layout, so the default
// profile's "Report Top" shows the Report menu, the Audio toolbar and the
// Standard toolbar over the page. The transcription frame is the report
// frame of the transcription mode: it has no toolbars, and its close puts
// the viewer in standby.
#include <memory>

#include "app/frames/FrameFactory.h"
#include "app/frames/FrameToolbars.h"
#include "app/frames/TabFrame.h"

class IToolbarMetrics;

class CReportFrame : public CTabFrame {
public:
    static constexpr const char* kReportVersion = "700006";
    // The report panel's keys: active while the frame is.
    static constexpr int kShortcutTable = 4;

    CReportFrame(char letter, CProfileAccess* profile, ICardFrameHost* host, const IToolbarMetrics* metrics);
    ~CReportFrame() override;
    // Hidden on `rect`, with its toolbars when it was given metrics.
    bool Create(const RECT& rect, HWND owner = nullptr);
    virtual bool IsTranscribeFrame() const { return false; }
    CFrameToolbarManager* Toolbars() const { return m_toolbars.get(); }

    // A page of the frame asked for its default context menu: the context
    // toolbar of the report frame's definitions (100001, pop-up menu 100501)
    // at the cursor. A frame without toolbars has none: false, as without a view.
    bool ShowViewContextMenu(HWND view);

    // The primary monitor's rectangle, shrunk (0, 0, 720, 500 without one).
    RECT DefaultPlacement(const RECT& requested) const override;

    // Every panel's page takes the zoom of the user-interface scale the
    // frame's monitor now has (its toolbars follow their metrics themselves).
    void ApplyUIZoom();

protected:
    // The transcription frame's: its section, its version, without metrics.
    CReportFrame(char letter, const char* section, bool collaborative, CProfileAccess* profile, ICardFrameHost* host,
                 const IToolbarMetrics* metrics);
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    RECT PlaceBands(const RECT& area) override;
    std::string VersionText() const override { return kReportVersion; }

private:
    const IToolbarMetrics* m_metrics;
    std::unique_ptr<CFrameToolbarManager> m_toolbars;
};

class CTranscribeFrame final : public CReportFrame {
public:
    static constexpr const char* kTranscribeVersion = "700005";

    CTranscribeFrame(char letter, CProfileAccess* profile, ICardFrameHost* host);
    bool IsTranscribeFrame() const override { return true; }
    RECT DefaultPlacement(const RECT& requested) const override;

    // The frame's close (its close box and its menu's "Close"): with the
    // session's control the viewer goes to standby, and only then the frame
    // hides; the report frame's close only hides it.
    void CloseTranscription();

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnCommand(UINT id) override;
    std::string VersionText() const override { return kTranscribeVersion; }
};

// Without a stored placement: the primary monitor's rectangle (null: 0, 0,
// 720, 500) less 100 at the left and right and 130 at the top and bottom,
// the report frame another 80 and 50; at least 720 x 500, left and top kept.
RECT ReportFrameDefaultRect(const RECT* primary, bool transcribe);

// The frame factory's maker of the report and transcription frames.
std::unique_ptr<CCardFrame> MakeReportCardFrame(const SFrameRequest& request, CProfileAccess* profile,
                                                ICardFrameHost* host);
