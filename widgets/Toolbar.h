#pragma once
// The roles the kit's windows meet through: a toolbar is a strip of item
// widgets, an item one child window on it, a container holds toolbars and
// paints the background behind them.

#include <cstdint>

#include "platform/Graphics.h"
#include "platform/Types.h"

class IToolbarMetrics;
class IDescriptionInfo;
class ITQToolbarItem;

// What a background drawer fills: a rectangle of a graphics object, and
// where that rectangle lies in the drawer's own coordinates (so one gradient
// runs across all toolbars of a container).
struct SBackgroundPaint {
    gfx::CGraphics* graphics = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    int offsetX = 0, offsetY = 0;
};

class IBackgroundDrawer {
public:
    virtual ~IBackgroundDrawer() = default;
    virtual void SetMetrics(IToolbarMetrics* metrics) {
        if (metrics) m_metrics = metrics;
    }
    virtual void DrawBackground(const SBackgroundPaint& paint) = 0;
    IToolbarMetrics* GetMetrics() const { return m_metrics; }

protected:
    IToolbarMetrics* m_metrics = nullptr;  // not owned
};

class ITQToolbarContainer : public IBackgroundDrawer {
public:
    // True while the container batches redraws (items invalidate only).
    virtual bool IsRedrawDeferred() const { return m_updateCount > 0; }

protected:
    int m_updateCount = 0;
};

// Item kinds of a toolbar.
constexpr int kToolbarPlain = 0, kToolbarMenuStyle = 2, kToolbarDialog = 3;
// Display flags.
constexpr int kShowText = 1, kShowIcon = 2;
// Text alignment.
constexpr int kAlignFar = 1, kAlignNear = 2;

class ITQToolbar : public IBackgroundDrawer {
public:
    explicit ITQToolbar(ITQToolbarContainer* container = nullptr) : m_container(container) {
        if (container) m_metrics = container->GetMetrics();
    }
    // Fills the item's rectangle in the toolbar for a size in units; returns
    // the item kind.
    virtual int AllocItemRect(float widthUnits, float heightUnits, RECT* out) = 0;
    virtual HWND GetWnd() = 0;
    virtual void OnItemEnter(ITQToolbarItem*) {}
    virtual void OnItemLeave(ITQToolbarItem*) {}
    // True when the toolbar took the click itself.
    virtual bool HandleItemClick(ITQToolbarItem*) { return false; }
    virtual void OnItemHover(const IDescriptionInfo*, bool /*noIcon*/) {}
    virtual void OnItemHoverEnd() {}

    ITQToolbarContainer* GetContainer() const { return m_container; }

    int m_x = 0, m_y = 0;
    int m_itemKind = kToolbarPlain;
    int m_displayFlags = kShowIcon;
    int m_textAlign = 0;

protected:
    ITQToolbarContainer* m_container;  // not owned
};

class ITQToolbarItem {
public:
    virtual ~ITQToolbarItem() = default;
    virtual int GetWidth() const { return m_width; }
    virtual int GetHeight() const { return m_height; }
    virtual int GetX() const { return m_x; }
    virtual int GetY() const { return m_y; }
    virtual void SetX(int x) { m_x = x; }
    virtual void SetY(int y) { m_y = y; }
    // flags: bit 0 move, bit 1 resize; false when nothing was done.
    virtual bool SetPlacement(POINT position, SIZE size, int flags) = 0;
    virtual void RepaintItem() = 0;
    virtual void Show(bool show) = 0;
    virtual void SetFocus() {}

protected:
    int m_width = 0, m_height = 0, m_x = 0, m_y = 0;
};
