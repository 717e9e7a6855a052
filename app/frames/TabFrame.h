#pragma once
// CTabFrame: the card frame of the report and transcription slots, whose
// content is a strip of study tabs over the card container that hosts the
// frame's panels, one panel per study. Its client, CTabFrameView, owns the
// strip (a CTabSheet over the studies it is given) and lays out, in what
// the frame's bands leave, the strip across the top, the container below
// it and the container's shown panel at the container's size.
// The reports side makes the report and transcription frames on it
// (reports/panels/ReportFrame.h); without that side the frame factory
// makes plain tabbed frames for both slots.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frames/CardFrame.h"
#include "widgets/TabSheet.h"

class CDcvStudy;
class CTabFrame;
class IReportPanel;

// What a tabbed frame asks of the application when it puts a study forward.
class ITabFrameOwner {
public:
    virtual ~ITabFrameOwner() = default;
    // The strip of `frame` now shows `study`'s tab (null: no tab): true
    // when the application took the pick.
    virtual bool OnTabSelected(CTabFrame& frame, CDcvStudy* study) = 0;
    // The application refreshes the study's panel in `frame`; `reload`
    // fills its page from the report again.
    virtual void RefreshStudyPanel(CTabFrame& frame, CDcvStudy* study, bool reload) = 0;
    virtual bool IsDictationOnly() = 0;
    virtual CDcvStudy* CurrentStudy() = 0;
    // `study` becomes the application's current study; its report entries
    // and the report commands' states follow.
    virtual void MakeCurrentStudy(CDcvStudy* study) = 0;
    // The frame's panels, oldest first.
    virtual std::vector<IReportPanel*> FramePanels(CTabFrame& frame) = 0;
    // The panel the frame shows from now on; the others are hidden.
    virtual void ShowFramePanel(CTabFrame& frame, IReportPanel* panel) = 0;
};

class CTabFrameView {
public:
    // `container`: the window hosting the panels (null: none yet);
    // `shownPanel` answers the panel the container shows (null: none).
    CTabFrameView(ITabSheetHost& studies, HWND container, std::function<HWND()> shownPanel);
    CTabFrameView(const CTabFrameView&) = delete;
    CTabFrameView& operator=(const CTabFrameView&) = delete;

    // Makes the strip, a child of `frame`; false when it could not be made.
    bool Create(HWND frame);
    CTabSheet& Sheet() { return m_sheet; }
    // The strip across the top of `area` (client coordinates of the
    // frame), the container and its shown panel below it.
    void Layout(const RECT& area);

private:
    CTabSheet m_sheet;
    HWND m_container;
    std::function<HWND()> m_shownPanel;
};

class CTabFrame : public CCardFrame {
public:
    using CCardFrame::CCardFrame;
    ~CTabFrame() override;

    // Makes the client with its strip over `studies` and lays it out now
    // and on every size change; false, and no client, when the strip could
    // not be made (the frame then shows no strip).
    bool CreateView(ITabSheetHost& studies, HWND container, std::function<HWND()> shownPanel);
    // The client goes, before its studies or the frame do.
    void DestroyView();
    // The study strip; null without client.
    CTabSheet* TabSheet() const { return m_view ? &m_view->Sheet() : nullptr; }
    void SetOwner(ITabFrameOwner* owner) { m_owner = owner; }

    // With `activate`, the strip goes to the study's tab (unless `force` and
    // it is there already) and the application takes the pick; then the
    // study's panel is refreshed and made current. The answer is the
    // study's panel, null without strip, owner or panel.
    IReportPanel* ActivatePanelTab(CDcvStudy* study, bool force, bool activate);
    // The last panel of the study; with `activate` the other studies'
    // panels are laid out, and the study's panel becomes the one shown, of
    // the current study, laid out last.
    virtual IReportPanel* MakeStudyCurrent(CDcvStudy* study, bool activate);

protected:
    // The strip's current tab becomes `index` without telling the strip's
    // host; when the application takes it, the strip is laid out again.
    void SelectTabIndex(int index, bool force);

private:
    ITabFrameOwner* m_owner = nullptr;
    std::unique_ptr<CTabFrameView> m_view;
};
