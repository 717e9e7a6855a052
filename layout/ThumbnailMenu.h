#pragma once
// The small menus of the thumbnail panel (a section's stacking menu, a key
// image's menu): a kit pop-up of plain and check entries, each running its
// step once. The menu owns itself from its opening until an entry ran or
// the pop-up closed; steps carry what they act on by value and check it
// again when they run, since the item that opened the menu may be gone.
// User-interface thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "settings/ReferencedObject.h"
#include "widgets/Popup.h"

class IToolbarMetrics;
struct SPopUpCommandEntry;
template <class T>
class CTilePopupLife;

struct SThumbMenuEntry {
    int stringId = 0;            // 0: a separator
    const char* name = nullptr;  // the entry's command name
    int checked = -1;            // -1 a plain entry, else a check entry
    std::function<void()> step;  // none: the entry only closes the menu
};

class CThumbnailMenu final : public ISmartReleaserCallback {
public:
    // Opens the menu over `owner` at a screen point; null when no pop-up
    // could be made.
    static CThumbnailMenu* Open(HWND owner, POINT screen, IToolbarMetrics* metrics, std::vector<SThumbMenuEntry> entries);
    CThumbnailMenu(const CThumbnailMenu&) = delete;
    CThumbnailMenu& operator=(const CThumbnailMenu&) = delete;

    // Entry `index` was picked: its step runs once, then the menu goes.
    void OnCommand(size_t index);
    // The entry of that string id, or -1.
    int IndexOf(int stringId) const;
    const std::vector<SThumbMenuEntry>& Entries() const { return m_entries; }
    CTQPopUpWindow* Popup() { return m_window.Get(); }
    void OnSmartReleased(ISmartReleaser* releaser) override;

    // Menus not yet gone, oldest first.
    static std::vector<CThumbnailMenu*> LiveMenus();
    static void DeleteRetired();

private:
    friend class CTilePopupLife<CThumbnailMenu>;
    explicit CThumbnailMenu(IToolbarMetrics* metrics);
    ~CThumbnailMenu();
    bool Show(HWND owner, POINT screen);
    // No entry runs from now on; the menu goes from the message loop.
    void Retire();
    void Schedule();

    IToolbarMetrics* m_metrics;
    std::vector<SThumbMenuEntry> m_entries;
    CSmartReleaser<CTQPopUpWindow> m_window{this};
    std::vector<std::unique_ptr<SPopUpCommandEntry>> m_commands;
    bool m_retired = false;
    bool m_scheduled = false;
};
