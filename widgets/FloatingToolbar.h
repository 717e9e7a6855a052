#pragma once
// A toolbar row in a top-level pop-up of its own instead of a container
// strip: placed by an anchor point and alignment, growing as items are added,
// over a gradient whose light end lies on the anchor's side. The drop-down
// kind opens under a button with a thin frame left open over it, listens to
// its frame and deletes itself when a press lands elsewhere or a plain item
// is chosen.

#include <memory>

#include "widgets/FrameNotifier.h"
#include "widgets/Popup.h"
#include "widgets/ToolbarRow.h"

// Holds the mini container so it exists before the toolbar row is built on it.
struct SMiniContainerHolder {
    SMiniContainerHolder(IToolbarMetrics* metrics, ITQMiniToolbarContainerOwner* owner)
        : m_mini(std::make_unique<CTQMiniToolbarContainer>(metrics, owner)) {}
    std::unique_ptr<CTQMiniToolbarContainer> m_mini;
};

class CTQFloatingToolbar : private SMiniContainerHolder, public CTQToolbar, public ITQMiniToolbarContainerOwner {
public:
    static constexpr const char* kClassName = "TQFloatingToolbar";
    // Alignment bits.
    enum : int { kTopAtAnchor = 1, kBottomAtAnchor = 2, kLeftAtAnchor = 4, kRightAtAnchor = 8 };

    explicit CTQFloatingToolbar(IToolbarMetrics* metrics);
    ~CTQFloatingToolbar() override;

    bool Create(HWND owner, POINT anchor, int alignment);
    virtual void OnWidthChanged() {}

    void SetAlpha(int alpha) { m_alpha = alpha; }
    void SetFrame(bool frame) { m_frame = frame; }
    int GetAlignment() const { return m_alignment; }
    POINT GetAnchor() const { return m_anchor; }
    int GetFrameGapStart() const { return m_gapStart; }
    int GetFrameGapEnd() const { return m_gapEnd; }
    CTQMiniToolbarContainer& MiniContainer() { return *m_mini; }
    // Moves the running position to the start of the next row of items.
    void NewItemRow();

    // ITQToolbar and ITQMiniToolbarContainerOwner
    int AllocItemRect(float widthUnits, float heightUnits, RECT* out) override;
    void DrawBackground(const SBackgroundPaint& paint) override;
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) override;
    bool HandleItemClick(ITQToolbarItem*) override { return false; }
    HWND GetWnd() override { return GetSafeHwnd(); }
    bool IsRedrawDeferred() const override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    // No grip and no tip of the toolbar itself: only its items react.
    void OnMouseMove(WPARAM, POINT) override { Default(); }
    void OnMouseLeave() override { Default(); }
    // The two ends of the background gradient in window coordinates.
    void GradientEnds(gfx::PointF* from, gfx::PointF* to) const;

    int m_alignment = 0;
    POINT m_anchor{0, 0};
    int m_alpha = 255;
    bool m_frame = false;
    int m_gapStart = 0, m_gapEnd = 0;
    gfx::Color m_frameColor{255, 0, 0, 0};
    int m_runX = 0, m_runY = 0;
};

class CTQSDFloatingToolbar : public CTQFloatingToolbar, public IFrameNotify {
public:
    explicit CTQSDFloatingToolbar(IToolbarMetrics* metrics);
    ~CTQSDFloatingToolbar() override;

    // Opens under the anchor rectangle; the caller shows it without
    // activation. register: listen to the frame of `owner`.
    bool Create(HWND owner, const RECT& anchor, int alignment, bool registerWithFrame);
    void SetSolidBackground(bool on, gfx::Color color) {
        m_solid = on;
        m_solidColor = color;
    }
    IFrameNotifier* GetNotifier() const { return m_notifier; }

    void OnWidthChanged() override;
    bool HandleItemClick(ITQToolbarItem* item) override;
    void DrawBackground(const SBackgroundPaint& paint) override;
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) override;
    void OnFrameClick(CWindowObject* window, const POINT* screen) override;
    void OnFrameActivate(UINT state, HWND other, bool minimized) override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void Unregister();

    int m_anchorWidth = 0;
    IFrameNotifier* m_notifier = nullptr;
    bool m_solid = false;
    gfx::Color m_solidColor{0, 0, 0};
};
