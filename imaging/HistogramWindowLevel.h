#pragma once
// The histogram window/level pop-up: a small top-most window that slides
// down under a toolbar. Its horizontal axis is the level over the image's
// level range, its vertical axis the window width. It shows a value
// distribution estimated from the image's automatic windows, shades what
// lies outside the current window and marks the current (level, width) with
// a cross; a left drag writes level and width into the two values the
// toolbar's inputs show. User-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Graphics.h"
#include "platform/WindowObject.h"
#include "settings/InputData.h"

class CHistogramWindowLevel;

// One entry of the window history the distribution is estimated from.
struct SHistogramWLData {
    int32_t width = 0;
    int32_t level = 0;
    float weight = 0.0f;
};

// One range of the estimated distribution (level units).
struct SHistRangeData {
    double start = 0.0;
    double length = 0.0;
    double mass = 0.0;
};

// Builds the ranges, left to right, from the history in its order; returns
// the peak density (mass per level unit), 0 for none. Entries whose width is
// not above 0 or whose values are not finite add nothing.
double BuildHistogramRanges(const std::vector<SHistogramWLData>& history, std::vector<SHistRangeData>& ranges);

// The pop-up's sizes for a width: margins scale with it from 40/40/10 at 336.
struct SHistogramLayout {
    int width = 336, height = 220, left = 40, top = 40, bottom = 10, markerSize = 10;
    static SHistogramLayout ForWidth(int width);
    int PlotWidth() const { return width - 2 * left; }
    int PlotHeight() const { return height - top - bottom; }
    int WindowHeight() const { return height - top; }
};

// The pop-up's pseudo-random strokes come from a generator seeded per
// pop-up, so the same history always draws the same picture.
class CHistogramNoise {
public:
    explicit CHistogramNoise(uint32_t seed = 1) : m_state(seed) {}
    int Next() {  // 0 to 32767
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }

private:
    uint32_t m_state;
};

// Draws the distribution's bars over a plot whose level axis runs from
// `low` to `high`; nothing when the range is flat or the peak is 0.
void DrawHistogramBars(gfx::CGraphics& g, const SHistogramLayout& layout, const std::vector<SHistRangeData>& ranges,
                       double peak, double low, double high, COLORREF textColour, CHistogramNoise& noise);

// Told when a pop-up's window goes, whatever closed it.
class IHistogramPopupOwner {
public:
    virtual void OnHistogramPopupDestroyed(CHistogramWindowLevel* popup) = 0;

protected:
    ~IHistogramPopupOwner() = default;
};

class CHistogramWindowLevel final : public CWindowObject, public IInputDataCallback {
public:
    static constexpr const char* kClassName = "TQHistogramWindowLevel";
    enum EState { kClosed = 0, kOpen = 1, kOpening = 2, kClosing = 3 };
    static constexpr UINT_PTR kOpenTimer = 1001, kCloseTimer = 1002;
    static constexpr DWORD kSlideMs = 100;
    // The two colours of the kit it draws with, read at each paint: the
    // toolbar text (entry 50) and the toolbar's hot colour (entry 53).
    using ColourLookup = std::function<COLORREF(int entry)>;

    explicit CHistogramWindowLevel(IHistogramPopupOwner* owner = nullptr);
    ~CHistogramWindowLevel() override;

    void AddHistory(const SHistogramWLData& entry) { m_history.push_back(entry); }
    const std::vector<SHistogramWLData>& History() const { return m_history; }
    void MarkHistogramForRedraw() { m_redrawHistogram = true; }

    // Binds the values, creates the window at `position` (screen) owned by
    // the parent's window and starts sliding it open. False when there is
    // no window.
    bool Open(HWND parent, POINT position, COLORREF background, int width, SInputData<int32_t>* toggle,
              SInputData<double>* window, SInputData<double>* level, ColourLookup colours);
    // Slides the pop-up shut; it destroys itself at the end.
    void Close();

    // Sets level and width from a client point (y from the window's top).
    void SetFromPoint(POINT client);

    int GetState() const { return m_state; }
    const SHistogramLayout& Layout() const { return m_layout; }
    int SlideY() const { return m_slideY; }
    bool IsDragging() const { return m_dragging; }

    // The owner goes first: the pop-up tells nobody when it is destroyed.
    void DetachOwner() { m_owner = nullptr; }

    void OnInputDataChanged(uint32_t id) override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnLButtonDown(WPARAM flags, POINT pt) override;
    void OnMouseMove(WPARAM flags, POINT pt) override;
    void OnLButtonUp(WPARAM flags, POINT pt) override;
    void OnRButtonUp(WPARAM flags, POINT pt) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    void PostNcDestroy() override;

private:
    void PaintFrame();
    void RebuildHistogram(double low, double high);
    void Resize(int height);
    COLORREF Colour(int entry) const;

    IHistogramPopupOwner* m_owner;
    int m_state = kClosed;
    SDataInputHolder<double> m_windowHolder{this};
    SDataInputHolder<double> m_levelHolder{this};
    SDataInputHolder<int32_t> m_toggleHolder{nullptr};
    bool m_dragging = false;
    std::unique_ptr<gfx::CBitmap> m_frame;
    std::unique_ptr<gfx::CBitmap> m_histogram;
    SHistogramLayout m_layout;
    bool m_redrawHistogram = true;
    COLORREF m_background = 0;  // black
    int m_slideY = 0;
    DWORD m_animationStart = 0;
    std::vector<SHistogramWLData> m_history;
    CHistogramNoise m_noise;
    ColourLookup m_colours;
    // Set once the window exists: from then on it deletes itself.
    bool m_selfOwned = false;
};
