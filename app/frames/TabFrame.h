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

#include "app/frames/CardFrame.h"
#include "widgets/TabSheet.h"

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

private:
    std::unique_ptr<CTabFrameView> m_view;
};
