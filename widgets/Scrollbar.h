#pragma once
// The scroll bar of the thumbnail strips: a thumb bound to an observable int,
// and under it the studies of the scrolled content as coloured segments, so
// the user sees where each study's images begin; a click on a segment jumps
// there. A horizontal bar can show a strip under itself that repeats the
// segments with their texts while the pointer is over it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/WindowObject.h"
#include "settings/InputData.h"

class CDcvStudy;
class IToolbarMetrics;
struct STQIcon;

// One study's run of the scrolled content, in range units.
struct SScrollStudyData {
    int start = 0;
    int count = 0;
    gfx::Color color;
    std::string text;
    CDcvStudy* study = nullptr;  // not owned
    std::vector<std::string> lines;
};

class CTQScrollbarTip : public CWindowObject {
public:
    static constexpr const char* kClassName = "TQScrollbarTip";
    explicit CTQScrollbarTip(const IToolbarMetrics* metrics) : m_metrics(metrics) {}
    // anchor: the bar's bottom-left corner on the screen.
    bool Show(HWND owner, POINT anchor, const std::vector<std::unique_ptr<SScrollStudyData>>* segments,
              double pixelsScale);
    int StripWidth() const { return m_width; }
    int StripHeight() const { return m_height; }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;

private:
    const IToolbarMetrics* m_metrics;
    const std::vector<std::unique_ptr<SScrollStudyData>>* m_segments = nullptr;
    double m_scale = 1.0;
    int m_width = 0, m_height = 0;
};

class CTQScrollbar : public CWindowObject, public IInputDataCallback {
public:
    static constexpr const char* kClassName = "TQScrollbarWindow";
    enum EOrientation { kHorizontal = 0, kVertical = 1 };
    enum ECapture { kCaptureNone = 0, kCaptureThumb = 1, kCaptureFirstSquare = 4, kCaptureSecondSquare = 5 };
    enum EPartState { kPartNormal = 0, kPartHot = 1, kPartPressed = 2 };
    static constexpr uint32_t kHorizontalThumbIcons[2] = {1569, 1570};
    static constexpr uint32_t kVerticalThumbIcons[2] = {1571, 1572};

    CTQScrollbar();
    ~CTQScrollbar() override;

    bool Create(int orientation, const RECT& rect, HWND parent, HWND owner, const IToolbarMetrics* metrics);
    // Asked at each press; false drops it (nothing scrolls). Unset: every
    // press counts.
    std::function<bool()> mayScroll;
    // Shown when page < range, hidden otherwise; true when that changed.
    bool SetRange(int range, int page, double valueScale);
    void Bind(SInputData<int32_t>* value);
    void OnInputDataChanged(uint32_t id) override;
    // Clamped to the track; report: sets the bound value when the position
    // in range units changed. Always true.
    bool SetThumbPos(int pixels, bool report);
    void RemoveAllStudyData();
    void AddStudyData(int count, CDcvStudy* study);
    void SetStudyOffset(int firstIndex);
    int GetStudyPosition() const;
    void UpdateSize();
    void LoadThumbIcons();

    int GetThumbPos() const { return m_thumbPos; }
    int GetThumbLength() const { return m_thumbLength; }
    int GetTrackLength() const { return m_trackLength; }
    double GetPixelsScale() const { return m_pixelsScale; }
    int GetCaptureMode() const { return m_captureMode; }
    int GetThumbState() const { return m_thumbState; }
    int GetSquareState(int which) const { return which == 0 ? m_firstSquareState : m_secondSquareState; }
    const SScrollStudyData* GetHoveredSegment() const { return m_hovered; }
    const std::vector<std::unique_ptr<SScrollStudyData>>& Segments() const { return m_segments; }
    CTQScrollbarTip* GetTip() const { return m_tip.get(); }
    const STQIcon* GetThumbIcon(int which) const { return m_icons[which]; }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    void OnMouseMove(WPARAM flags, POINT pt) override;
    void OnMouseLeave() override;
    void OnLButtonDown(WPARAM flags, POINT pt) override;
    void OnLButtonUp(WPARAM flags, POINT pt) override;
    void OnCaptureChanged(HWND gaining) override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    int Length() const { return m_orientation == kVertical ? m_height : m_width; }
    int Thickness() const { return m_orientation == kVertical ? m_width : m_height; }
    int Along(POINT p) const { return m_orientation == kVertical ? p.y : p.x; }
    // (along, across, along length, across length) to a window rectangle.
    gfx::RectF Oriented(float along, float across, float alongLength, float acrossLength) const;
    RECT ThumbRect() const;
    void PlaceSquares();
    void Recompute();
    void MakeBitmaps();
    void DrawBackgroundLayer();
    void DrawForegroundLayer();
    SScrollStudyData* SegmentAt(int along);
    void LayoutSegment(SScrollStudyData& segment);
    void ResetStates();
    void ShowTip();
    void RepaintNow();
    int Round(double v) const { return static_cast<int>(v + 0.5); }

    int m_orientation = kHorizontal;
    const IToolbarMetrics* m_metrics = nullptr;
    HWND m_owner = nullptr;
    std::unique_ptr<CTQScrollbarTip> m_tip;
    SDataInputHolder<int32_t> m_holder{this};
    double m_valueScale = 1.0;
    std::vector<std::unique_ptr<SScrollStudyData>> m_segments;
    POINT m_pressPoint{0, 0};
    int m_pressThumbPos = 0;
    bool m_backgroundDirty = true, m_foregroundDirty = true;
    std::unique_ptr<gfx::CBitmap> m_foreground, m_background;
    SScrollStudyData* m_hovered = nullptr;
    int m_captureMode = kCaptureNone;
    bool m_tracked = false;
    int m_firstSquareState = kPartNormal, m_secondSquareState = kPartNormal, m_thumbState = kPartNormal;
    RECT m_firstSquare{}, m_secondSquare{};
    int m_range = 0, m_page = 0;
    int m_thumbLength = 0, m_thumbPos = 0, m_trackLength = 0;
    int m_lastReported = 0;
    double m_pixelsScale = 1.0;
    STQIcon* m_icons[2] = {nullptr, nullptr};
    int m_width = 0, m_height = 0;
};
