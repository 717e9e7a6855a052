#pragma once
// A strip of small status icons over an image view: each icon has image
// variants, an optional highlight badge and number, a tooltip and a mouse
// handler. The strip is a tracker object of its view: it lays itself out,
// draws, answers hit tests, shows an icon's tooltip while the mouse rests on
// it and hands presses and releases to the icon's handler.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "imaging/OverlayIconMouseEvent.h"
#include "platform/Gdi.h"
#include "settings/ListData.h"
#include "viewport/TrackerObject.h"

class CImagePanel;
class CTQToolbarTip;
class IToolbarMetrics;
struct STQIcon;

// What the strip needs of the view it is drawn in.
class IOverlayIconView {
public:
    // The view's overlay icon of index 0-22, with one reference for the
    // caller; null when there is none.
    virtual STQIcon* GetOverlayIcon(int index) = 0;
    virtual int GetOverlayIconSize() const = 0;
    virtual void InvalidateViewRect(const RECT& rect, bool erase) = 0;
    // Repaints now, unless a redraw batch repaints the frame anyway.
    virtual void UpdateViewNow() = 0;
    virtual CImagePanel* GetViewPanel() const = 0;
    // The tile whose icons these are, as a click on them acts on it; null
    // when the view has no such tile.
    virtual IImageProcessingManager* GetIconTile() const { return nullptr; }
    virtual const IToolbarMetrics* GetViewMetrics() const = 0;
    // The metrics the icons' tips are drawn with (the view's, unless its
    // owner gives its pop-ups others).
    virtual const IToolbarMetrics* GetTipMetrics() const { return GetViewMetrics(); }
    virtual HWND GetViewWindow() const = 0;
    // The application's right-button flag is cleared after a used right click.
    virtual void ClearRightButtonFlag() {}

protected:
    ~IOverlayIconView() = default;
};

struct SOverlayIconData final : public IDescriptionInfo {
    int32_t index = -1;
    std::string text;
    int32_t textId = -1;
    // Bits 0-3: display masks; bits 4-6: highlight code 0-5.
    uint32_t flags = 0;
    int32_t state = -1;
    std::vector<STQIcon*> images;
    std::vector<int32_t> imageIds;
    bool background = false;
    bool clickable = false;
    int32_t cursor = 2;
    bool numbered = false;
    int32_t number = 0;
    SIZE size{};
    RECT drawn{};
    POINT extent{};
    IOverlayIconMouseEvent* handler = nullptr;

    ~SOverlayIconData() override;
    std::string GetName() const override { return text; }
    std::string GetDescription() const override { return text; }
    int32_t GetId() const override { return -1; }
    int32_t GetIconId() const override { return -1; }
    float GetWidth() const override { return 1.0f; }
    float GetHeight() const override { return 1.0f; }
    int Highlight() const { return static_cast<int>((flags >> 4) & 7); }
    void ReleaseImages();
};

class COverlayIconContainer final : public ITrackerObject, public ITrackerObjectAction {
public:
    static constexpr int kIconCount = 13;
    static constexpr unsigned kPriority = 2560;

    COverlayIconContainer();
    ~COverlayIconContainer() override;
    COverlayIconContainer(const COverlayIconContainer&) = delete;
    COverlayIconContainer& operator=(const COverlayIconContainer&) = delete;

    void BindToView(IOverlayIconView* view, POINT position, SIZE iconSize, POINT step, POINT highlightOffset,
                    SIZE highlightSize);
    void SetIconImages(int index, int count, STQIcon* const* images, const char* text, int textId, uint32_t mask,
                       bool replace);
    void SetIconImagesById(int index, int count, const int* ids, const char* text, int textId, uint32_t mask,
                           bool replace);
    void RebindIconImages(int index);
    void SetIconState(int index, int state);
    void SetIconText(int index, const std::string& text);
    void SetHighlight(int index, int code);
    void SetNumber(int index, bool numbered, int number);
    void SetHandler(int index, IOverlayIconMouseEvent* handler, bool clickable = true, int cursor = 2);
    void SetDisplayMask(uint32_t mask) { m_displayMask = mask; }
    void Invalidate(bool updateNow);
    void Draw(HDC dc);

    bool IsVisible(int index) const;
    const SOverlayIconData& Icon(int index) const { return m_icons[static_cast<size_t>(index)]; }
    RECT GetBounds() const { return m_bounds; }
    int GetHovered() const { return m_hovered != nullptr ? m_hovered->index : -1; }
    IOverlayIconView* GetView() const { return m_view; }
    CTQToolbarTip* GetTooltip() const { return m_tooltip.get(); }
    int GetTooltipIcon() const { return m_tooltipIcon; }

    // --- ITrackerObject ---
    void Attach(CTrackerManager* manager) override { m_manager = manager; }
    void Detach(CTrackerManager*) override { m_manager = nullptr; }
    unsigned GetPriority() const override { return kPriority; }
    void UpdateBounds() override;
    int ClassifyRect(const RECT& rect) const override;
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;

    // --- ITrackerObjectAction ---
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override;
    bool OnMessage(int code, POINT point, int64_t extra) override;

private:
    void LoadHighlights();
    void ShowTooltip();

    IOverlayIconView* m_view = nullptr;
    CTrackerManager* m_manager = nullptr;
    std::array<STQIcon*, 5> m_highlights{};
    int m_boundIconSize = 0;
    int m_tooltipIcon = -1;
    std::unique_ptr<CTQToolbarTip> m_tooltip;
    POINT m_position{};
    SIZE m_iconSize{};
    POINT m_step{1, 0};
    POINT m_highlightOffset{};
    SIZE m_highlightSize{};
    RECT m_bounds{};
    uint32_t m_displayMask = 0;
    std::array<SOverlayIconData, kIconCount> m_icons;
    SOverlayIconData* m_hovered = nullptr;
};
