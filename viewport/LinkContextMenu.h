#pragma once
// The small menu of a tile's smart-link icon, opened by a right click on
// it: "Mirror link", "Magic glass link", "Remove link" and "Close". The menu
// owns itself from the click until its pop-up ends or an entry ran; it holds
// the tile and the pop-up through releasers, so that a tile whose panel
// closed under the open menu, or a pop-up that closed by itself, leaves it
// nothing to reach.
#include <memory>
#include <vector>

#include "platform/Types.h"
#include "settings/ReferencedObject.h"
#include "viewport/TileImg.h"
#include "widgets/Popup.h"

class CImagePanel;
class IToolbarMetrics;
struct SPopUpCommandEntry;
template <class T>
class CTilePopupLife;

class CLinkContextMenu final : public ISmartReleaserCallback {
public:
    // The entries' numbers, which are their texts' string ids.
    static constexpr int kMirrorLink = 1344, kMagicGlassLink = 1349, kRemoveLink = 1627, kClose = 32990;

    explicit CLinkContextMenu(IToolbarMetrics* metrics);
    CLinkContextMenu(const CLinkContextMenu&) = delete;
    CLinkContextMenu& operator=(const CLinkContextMenu&) = delete;

    // Opens a new menu for the tile at a screen point over the view window;
    // null when no pop-up could be made (nothing is left open then).
    static CLinkContextMenu* Open(CTileImg& tile, HWND view, POINT screen, IToolbarMetrics* metrics);
    // An entry was chosen (or kClose: the pop-up closed without a choice).
    // The entry's step runs when the tile is still there; then the menu goes.
    void OnCommand(int number);
    // ISmartReleaserCallback: the tile or the pop-up went.
    void OnSmartReleased(ISmartReleaser* releaser) override;

    CTQPopUpWindow* Popup() { return m_window.Get(); }
    CTileImg* Tile() { return m_tile.Get(); }
    // Menus not yet gone, oldest first (tests).
    static std::vector<CLinkContextMenu*> LiveMenus();
    static int LiveCount() { return static_cast<int>(LiveMenus().size()); }
    // Deletes the menus that are done now (the message loop does it otherwise).
    static void DeleteRetired();

    // The steps of the entries, on the tile's panel.
    static void ToggleMirrorLink(CImagePanel& panel);
    static void ToggleMagicGlassLink();

private:
    friend class CTilePopupLife<CLinkContextMenu>;
    ~CLinkContextMenu();
    bool Show(CTileImg& tile, HWND view, POINT screen);
    // The menu is done: no entry runs from now on, and it goes from the
    // message loop, since an entry's own command may be on the stack.
    void Retire();
    // The menu goes from the message loop (an entry may still run until then).
    void Schedule();

    IToolbarMetrics* m_metrics;
    CSmartReleaser<CTileImg> m_tile{this};
    CSmartReleaser<CTQPopUpWindow> m_window{this};
    std::vector<std::unique_ptr<SPopUpCommandEntry>> m_commands;
    bool m_inCallback = false;
    bool m_retired = false;
    bool m_scheduled = false;
};
