#pragma once
// The frame factory of the running viewer: main frames are CQVMainFrm
// windows; the card frames are still the plain stand-ins.

#include <memory>
#include <vector>

#include "app/FrameFactory.h"
#include "app/MainFrame.h"

class CMainFrameFactory final : public CPlainFrameFactory {
public:
    CMainFrameFactory() = default;
    explicit CMainFrameFactory(const CQVMainFrm::SContext& context);
    ~CMainFrameFactory() override;

    // Where the frames keep their placement; before the first frame.
    void SetProfile(CProfileAccess* profile) { m_context.profile = profile; }
    void SetHost(IMainFrameHost* host) { m_context.host = host; }

    HWND CreateFrame(const SFrameRequest& request) override;
    void DestroyFrame(HWND frame) override;
    bool PlacesItself(HWND frame) const override { return Find(frame) != nullptr; }
    void FramePlaced(HWND frame, const RECT& rect, UINT dpi, const CToolbarMetrics* metrics) override;
    HWND PanelAtPoint(HWND frame, POINT screen) override;
    void ApplySystemColours(HWND frame) override;
    bool SavePlacement(HWND frame) override;

    CQVMainFrm* Find(HWND frame) const;
    const std::vector<CQVMainFrm*>& Frames() const { return m_group; }
    // Every visible main frame writes its placement.
    void SavePlacements();

private:
    CQVMainFrm::SContext m_context;
    std::vector<std::unique_ptr<CQVMainFrm>> m_frames;
    std::vector<CQVMainFrm*> m_group;
};
