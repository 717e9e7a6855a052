#pragma once
// The roles the kit's windows meet through: a toolbar (ITQToolbar) is a strip
// of item widgets, an item (ITQToolbarItem) one child window on it, a
// container (ITQToolbarContainer) holds toolbars in rows and paints the
// background behind them, a tipping host (IToolbarTipping) decides whether
// tips may show and remembers which toolbar shows one.

#include <cstdint>
#include <list>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Types.h"
#include "settings/ConnectionRegiser.h"

class IToolbarMetrics;
class IDescriptionInfo;
class ITQToolbarContainer;
class ITQToolbar;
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
    // The background colour at a point of the drawer's client area.
    virtual gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) = 0;
    IToolbarMetrics* GetMetrics() const { return m_metrics; }

protected:
    IToolbarMetrics* m_metrics = nullptr;  // not owned
};

// An item description that builds its widget on a toolbar (the command
// layer's items implement it).
class IToolbarWidgetFactory {
public:
    // The new widget, owned by the toolbar from then on; null: none.
    virtual ITQToolbarItem* CreateWidget(ITQToolbar& toolbar) = 0;

protected:
    ~IToolbarWidgetFactory() = default;
};

// Item descriptions by id (the command manager's map of items).
class IToolbarItemLookup {
public:
    virtual IToolbarWidgetFactory* FindToolbarItem(int32_t id) = 0;
    // The item ids of the item group `id` (what a menu button of that id
    // shows); false when there is no such group.
    virtual bool FindItemGroup(int32_t /*id*/, std::vector<int32_t>* /*ids*/) { return false; }

protected:
    ~IToolbarItemLookup() = default;
};
// Installed by the command layer; null: ids find nothing.
void SetToolbarItemLookup(IToolbarItemLookup* lookup);
IToolbarItemLookup* GetToolbarItemLookup();

// Fills a container with the toolbars stored for its id (the command
// manager's toolbar definitions).
class IToolbarRowsBuilder {
public:
    virtual void BuildToolbarRows(int containerId, ITQToolbarContainer& container) = 0;

protected:
    ~IToolbarRowsBuilder() = default;
};
// Installed by the command layer; null: containers stay empty.
void SetToolbarRowsBuilder(IToolbarRowsBuilder* builder);
IToolbarRowsBuilder* GetToolbarRowsBuilder();

// Where a toolbar's user-set width is kept (the command layer's toolbar
// definitions, saved with the toolbar layout).
class IToolbarWidthStore {
public:
    // width in units; negative: natural width.
    virtual void StoreToolbarWidth(int definitionId, int entryIndex, float width) = 0;

protected:
    ~IToolbarWidthStore() = default;
};
void SetToolbarWidthStore(IToolbarWidthStore* store);
IToolbarWidthStore* GetToolbarWidthStore();

class IToolbarTipping {
public:
    virtual ~IToolbarTipping() = default;
    bool CanShowTips() const { return m_tipsEnabled != 0 && m_suppression == 0; }
    // Disabling raises the suppression count, enabling lowers it (never below
    // 0); while suppressed the tipping toolbar's tip ends.
    void EnableTips(bool enable);
    void SetTippingToolbar(ITQToolbar* toolbar);
    void ReleaseTippingToolbar(ITQToolbar* toolbar);
    void SetTipsEnabled(int enabled) { m_tipsEnabled = enabled; }
    ITQToolbar* GetTippingToolbar() const { return m_tipping.Get(); }
    int GetSuppressionCount() const { return m_suppression; }

private:
    int m_tipsEnabled = 1;
    int m_suppression = 0;
    CConnectionItem<ITQToolbar> m_tipping;
};

// A toolbar's record in its container: owned toolbar, and whether it starts
// a new row.
struct SToolbarData {
    ITQToolbar* toolbar = nullptr;
    int rowStart = 0;
};

class ITQToolbarContainer : public IBackgroundDrawer {
public:
    // Relations of GetPosition.
    enum ERelation {
        kFirst = 0,
        kLast = 1,
        kRowFirst = 2,
        kRowLast = 3,
        kNextInRow = 4,
        kPreviousInRow = 5,
        kNextRowFirst = 6,
        kPreviousRowLast = 7,
    };
    using Position = SToolbarData*;

    explicit ITQToolbarContainer(IToolbarTipping* tipping = nullptr) : m_tipping(tipping) {}
    // Destroys the window of every toolbar and deletes the toolbars.
    ~ITQToolbarContainer() override;

    // Stores the metrics and hands them to every toolbar.
    void SetMetrics(IToolbarMetrics* metrics) override;
    // rowStart 1 begins a new row; index -1 appends.
    virtual Position AddToolbar(ITQToolbar* toolbar, int rowStart, int index) = 0;
    virtual void Layout() = 0;
    virtual void RemoveAllToolbars() = 0;
    virtual bool IsLocked() const = 0;
    virtual HWND GetWnd() = 0;
    virtual bool HandleItemClick(ITQToolbarItem*) { return false; }
    // True while items must not repaint at once.
    virtual bool IsRedrawDeferred() const = 0;
    void BeginUpdate() { ++m_updateCount; }
    // False (and nothing changes) without a matching BeginUpdate.
    virtual bool EndUpdate();
    Position GetPosition(Position at, int relation);
    ITQToolbar* GetToolbarAt(Position at) const { return at ? at->toolbar : nullptr; }
    Position FindToolbar(const ITQToolbar* toolbar);

    IToolbarTipping* GetTipping() const { return m_tipping; }
    bool OpensMenusOnHover() const { return m_menuHover; }
    int GetUpdateCount() const { return m_updateCount; }

protected:
    // Inserts a record (index -1 or past the end: at the end).
    Position InsertRecord(ITQToolbar* toolbar, int rowStart, int index);
    // Destroys and deletes every toolbar.
    void DeleteAllToolbars();

    IToolbarTipping* m_tipping;  // not owned
    std::list<SToolbarData> m_toolbars;
    int m_updateCount = 0;
    bool m_menuHover = false;
};

// Item kinds of a toolbar.
constexpr int kToolbarPlain = 0, kToolbarMenuStyle = 2, kToolbarDialog = 3;
// Display flags.
constexpr int kShowText = 1, kShowIcon = 2;
// Text alignment.
constexpr int kAlignFar = 1, kAlignNear = 2;

class ITQToolbar : public IBackgroundDrawer, public CConnectionRegiser<ITQToolbar> {
public:
    // Takes the container's metrics.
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
    virtual ITQToolbarItem* AddItem(IToolbarWidgetFactory* item) = 0;
    virtual void AddItems(const std::vector<int32_t>& ids) = 0;
    virtual void OnItemHover(const IDescriptionInfo*, bool /*noIcon*/) {}
    virtual void OnItemHoverEnd() {}
    virtual bool ShowsIcons() const { return true; }
    virtual bool ShowsText() const { return false; }
    void SetActiveMenu(ITQToolbarItem* menu) { m_activeMenu = menu; }
    ITQToolbarItem* GetActiveMenu() const { return m_activeMenu; }
    bool OpensMenusOnHover() const { return m_container && m_container->OpensMenusOnHover(); }
    virtual int GetX() const = 0;
    virtual int GetY() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Returns the resulting width; store: remember it as the user's width.
    virtual int SetWidth(int pixels, bool store) = 0;
    virtual int GetPreferredWidth() const = 0;

    ITQToolbarContainer* GetContainer() const { return m_container; }

    int m_x = 0, m_y = 0;
    int m_itemKind = kToolbarPlain;
    int m_displayFlags = kShowIcon;
    int m_textAlign = 0;

protected:
    ITQToolbarContainer* m_container;  // not owned
    ITQToolbarItem* m_activeMenu = nullptr;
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
    // What PlaceItemWindow changed.
    enum EPlaced { kPlacedNothing = 0, kPlacedMoved = 1, kPlacedResized = 2 };
    // The placement of an item that is a window of its own: takes the
    // position (flags bit 0) and the size (bit 1, both sides above 0) where
    // they differ from the item's, and moves the window to match.
    int PlaceItemWindow(HWND hwnd, POINT position, SIZE size, int flags);
    // Shows or hides the item's window; a hidden one takes no input.
    static void ShowItemWindow(HWND hwnd, bool show);

    int m_width = 0, m_height = 0, m_x = 0, m_y = 0;
};

// A toolbar item window that holds an inner control (a number or text
// input): the control tells its parent when the pointer enters and leaves
// it, so that item and control hover as one area.
class ITQToolbarMouseHover {
public:
    virtual void OnChildHoverEnter() = 0;
    virtual void OnChildHoverLeave() = 0;

protected:
    ~ITQToolbarMouseHover() = default;
};
