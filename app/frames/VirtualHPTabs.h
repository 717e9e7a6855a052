#pragma once
// CVritualHPManager: the tabs of the virtual screens above a main frame's
// grid view: one tab per virtual hanging protocol of the grid collection,
// in its order, then a "+" tab that adds a screen. Clicking a tab makes its
// screen active, closing one deletes its screen, dragging one moves it. The
// tabs follow the collection's active index and its list-change counter.
// The page strip of the active screen (CMonitorManager) stands at the right
// end; the tabs take the rest.

#include <memory>
#include <vector>

#include "app/frames/MonitorManager.h"
#include "settings/InputData.h"
#include "widgets/TabControl.h"

class CGridCollection;
class CVirtualHP;
class IToolbarMetrics;

class CVritualHPManager final : public ITabCallback, public IInputDataCallback, public IMonitorManagerCallback {
public:
    static constexpr int kPlusTabId = -1, kScreenTabId = 1;
    static constexpr int kScreenTabMinWidth = 64;  // layout units of the tab strip

    CVritualHPManager() = default;
    ~CVritualHPManager() override;
    CVritualHPManager(const CVritualHPManager&) = delete;
    CVritualHPManager& operator=(const CVritualHPManager&) = delete;

    // The strip in `parent` over `rect`, following `collection`; the page
    // strip shows `frames` pages at once, the frame's own at `ownMonitor`.
    bool Create(HWND parent, const RECT& rect, const IToolbarMetrics* metrics, CGridCollection& collection,
                int frames = 1, int ownMonitor = 0);
    void Reposition(const RECT& rect);
    // The eight tab colours from the kit's four configurable colours.
    void ApplyColors(const IToolbarMetrics* metrics);

    CTabControl& Tabs() { return m_tabs; }
    CMonitorManager* PageStrip() { return m_strip.get(); }
    size_t TabRecordCount() const { return m_records.size(); }
    TabPosition TabOf(const CVirtualHP* screen) const;
    TabPosition PlusTab() const { return m_plus; }

    // ITabCallback
    bool OnTabSelect(int id, TabPosition tab) override;
    void OnTabDeselect(int, TabPosition) override {}
    void OnTabRemoved(int id, TabPosition tab) override;
    void OnTabMoved(int id, TabPosition tab, int newIndex) override;
    // IInputDataCallback: 2 the active screen, 3 the list of screens.
    void OnInputDataChanged(uint32_t id) override;
    // IMonitorManagerCallback
    void OnStripWidthChanged() override;
    void OnRemovePage(int page) override;

private:
    struct SRecord {
        CVirtualHP* screen = nullptr;
        TabPosition tab = nullptr;
    };
    int IndexOfScreen(const CVirtualHP* screen) const;
    int RecordOf(TabPosition tab) const;
    void SyncList();
    void SelectActive();

    CGridCollection* m_collection = nullptr;
    CTabControl m_tabs;
    std::unique_ptr<CMonitorManager> m_strip;
    RECT m_rect{};
    RECT TabsRect() const;
    TabPosition m_plus = nullptr;
    std::vector<SRecord> m_records;
    bool m_mute = false;
    SDataInputHolder<int32_t> m_active{this};
    SDataInputHolder<int32_t> m_list{this};
};
