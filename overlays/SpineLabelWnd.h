#pragma once
// The floating "Spine tool" window of the spine labelling manager: tabs
// "Vertebra" (a button per vertebra), "Interspace" (a button per
// interspace) and "Settings" (eight switches of the set in use), and the
// buttons "Reset all" and "OK". The buttons choose the label placed next;
// the window keeps no state of its own and reads everything from the
// manager, which makes, shows, hides and refreshes it.
#include <array>
#include <memory>
#include <vector>

#include "widgets/ContainerPage.h"
#include "widgets/FloatingWindow.h"
#include "widgets/TabControl.h"

class CSpineManager;

// One page of the window; the label pages rebuild their buttons from the
// manager's texts, the settings page follows the manager's switches.
class CSpineTab : public CTQContainerPage {
public:
    CSpineTab(IToolbarMetrics* metrics, CSpineManager& manager) : CTQContainerPage(metrics), m_manager(manager) {}
    virtual void UpdateContent() = 0;

protected:
    CSpineManager& m_manager;
};

class CSpineLabelWnd final : public CTQFloatingWindow, public ITabCallback {
public:
    // The window's size in units of the toolbar metrics.
    static constexpr float kWidthUnits = 10.3f, kHeightUnits = 15.0f;

    CSpineLabelWnd(IToolbarMetrics* metrics, CSpineManager& manager);
    ~CSpineLabelWnd() override;

    bool Create(HWND frame);
    // Every page from the manager; the tab of the label type shows unless
    // "Settings" does.
    void Refresh();
    void OnReset();
    void OnOk();

    int CalcHeight() override;
    int CalcWidth() override;
    void OnCloseCommand() override;

    bool OnTabSelect(int id, TabPosition tab) override;
    void OnTabDeselect(int id, TabPosition tab) override;
    void OnTabRemoved(int, TabPosition) override {}
    void OnTabMoved(int, TabPosition, int) override {}

    CTabControl* Tabs() const { return m_tabs.get(); }
    CSpineTab* Page(int index) const { return m_pages[static_cast<size_t>(index)].get(); }
    int ShownPage() const;

private:
    CSpineManager& m_manager;
    std::unique_ptr<CTabControl> m_tabs;
    std::array<std::unique_ptr<CSpineTab>, 3> m_pages;
};
