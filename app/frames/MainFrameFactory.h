#pragma once
// The frame factory of the running viewer: main frames are CQVMainFrm
// windows, the card frames CCardFrame (the information frame CInfoFrame);
// the magnifier is still the plain stand-in.

#include <functional>
#include <memory>
#include <vector>

#include "app/frames/CardFrame.h"
#include "app/frames/FrameFactory.h"
#include "app/frames/FrameHooks.h"
#include "app/frames/MainFrame.h"

// Makes the report and transcription frames (null: plain card frames).
using ReportFrameMaker = std::function<std::unique_ptr<CCardFrame>(const SFrameRequest& request, CProfileAccess* profile,
                                                                   ICardFrameHost* host)>;

class CMainFrameFactory final : public CPlainFrameFactory, private ICardFrameHost {
public:
    CMainFrameFactory() = default;
    explicit CMainFrameFactory(const CQVMainFrm::SContext& context);
    ~CMainFrameFactory() override;

    // Where the frames keep their placement; before the first frame.
    void SetProfile(CProfileAccess* profile) { m_context.profile = profile; }
    void SetHost(IMainFrameHost* host) { m_context.host = host; }
    void SetStudyViews(IStudyViewList* views) { m_context.studyViews = views; }
    // The series the thumbnail panes show; before the first frame.
    void SetThumbnailSource(IThumbnailSource* source) { m_context.thumbnails = source; }
    // The current-tile value the information panel follows (null: none);
    // frames made before and after.
    void SetActiveTileSource(SInputData<CTileImg*>* tile);
    void SetReportFrameMaker(ReportFrameMaker maker) { m_reportFrames = std::move(maker); }
    // The information frame's panel lists the active image again (none: nothing).
    void RefreshInfoFramePanel();
    // Every main frame's thumbnail pane reads its series again.
    void RefreshThumbnails();
    // The same, drawing again only what changed in the panes (a loading
    // study's tick).
    void UpdateThumbnails();

    HWND CreateFrame(const SFrameRequest& request) override;
    void DestroyFrame(HWND frame) override;
    bool PlacesItself(HWND frame) const override { return Find(frame) != nullptr; }
    void FramePlaced(HWND frame, const RECT& rect, UINT dpi, const CToolbarMetrics* metrics) override;
    void PageNumberChanged(HWND frame, int number) override {
        if (CQVMainFrm* main = Find(frame)) main->UpdatePageNumber(number);
    }
    HWND PanelAtPoint(HWND frame, POINT screen) override;
    bool IsImagePanel(HWND panel) override;
    void ApplySystemColours(HWND frame) override;
    bool SavePlacement(HWND frame) override;

    CQVMainFrm* Find(HWND frame) const;
    CCardFrame* FindCard(HWND frame) const;
    const std::vector<CQVMainFrm*>& Frames() const { return m_group; }
    // Every visible main frame writes its placement.
    void SavePlacements();

private:
    // ICardFrameHost: the application's answers, and the main frames' work areas.
    bool HasCollaborationControl() override { return !m_context.cards || m_context.cards->HasCollaborationControl(); }
    bool InCollaborationSession() override { return m_context.cards && m_context.cards->InCollaborationSession(); }
    void ShowMessage(int captionId, const std::string& text) override {
        if (m_context.cards) m_context.cards->ShowMessage(captionId, text);
    }
    void FocusKey(char letter) override {
        if (m_context.cards) m_context.cards->FocusKey(letter);
    }
    void SelectInputTargetFromPanel(HWND frame) override {
        if (m_context.cards) m_context.cards->SelectInputTargetFromPanel(frame);
    }
    bool RefreshInfoPanel() override { return m_context.cards && m_context.cards->RefreshInfoPanel(); }
    bool IsExiting() override { return m_context.cards && m_context.cards->IsExiting(); }
    bool CheckCollaborationControl() override {
        return !m_context.cards || m_context.cards->CheckCollaborationControl();
    }
    bool EnterStandby() override { return m_context.cards && m_context.cards->EnterStandby(); }
    const IToolbarMetrics* MetricsFor(HWND frame) override {
        return m_context.cards ? m_context.cards->MetricsFor(frame) : nullptr;
    }
    bool ShowContextToolbar(HWND view, const IToolbarMetrics* metrics, int definition, int popup) override {
        return m_context.cards && m_context.cards->ShowContextToolbar(view, metrics, definition, popup);
    }
    std::vector<RECT> MainFrameWorkAreas() override;
    bool HoldsWaitCursor() override {
        return m_context.host ? m_context.host->HoldsWaitCursor() : CAppWaitCursor::Count() > 0;
    }
    LRESULT QueryEndSession() override { return CQVMainFrm::QueryEndSession(m_context.host); }
    // The main frames' right-click road: one pending flag for every frame.
    bool IsModalOpen() override { return m_context.host && m_context.host->IsModalOpen(); }
    void SetPendingRightClick(bool pending) override {
        if (m_context.host) m_context.host->SetPendingRightClick(pending);
    }
    bool PendingRightClick() override { return m_context.host && m_context.host->PendingRightClick(); }
    void ShowContextMenu(HWND window, POINT screen) override {
        if (m_context.host) m_context.host->ShowContextMenu(window, screen);
    }
    void SetShortcutTableActive(int tableId, bool active) override {
        if (m_context.host) m_context.host->SetShortcutTableActive(tableId, active);
    }
    // What a card frame does not take goes where the main frames' ids go.
    bool RunMappedCommand(UINT id) override { return m_context.host && m_context.host->RunMappedCommand(id); }

    CQVMainFrm::SContext m_context;
    std::vector<std::unique_ptr<CCardFrame>> m_cards;
    std::vector<std::unique_ptr<CQVMainFrm>> m_frames;
    std::vector<CQVMainFrm*> m_group;
    SInputData<CTileImg*>* m_activeTile = nullptr;
    ReportFrameMaker m_reportFrames;
};
