#pragma once
// The floating "Image Enhancement Tool" window: the chain of enhancement
// filters of one tile's processed copy as a strip of tabs, one per filter
// (its page edits the filter), then "+" (the generator list, from which
// filters are added) and, while the chain holds a filter, "Save". Each main
// frame has one; the enhancement manager shows it, binds it to the active
// tile, and unbinds and hides it. A drag in its client area (beside the
// tabs, say) moves it.

#include <functional>
#include <memory>
#include <vector>

#include "settings/InputData.h"
#include "viewport/ImageProcessingGeneratorListWnd.h"
#include "widgets/TabControl.h"
#include "widgets/Toolbar.h"

class CTQContainerPage;
class IImageProcessingManager;
class IToolbarMetrics;

class CImageProcessingContainerWnd final : public CWindowObject,
                                           public IManageIPContainer,
                                           public ITabCallback,
                                           public ITabBackgroundCallback,
                                           public IInputDataHolderCallback,
                                           public IBackgroundDrawer {
public:
    static constexpr const char* kClassName = "QVImageProcessingContainerWindow";
    static constexpr const char* kCaption = "Image Enhancement Tool";

    // listChanged: the enhancement manager's list-changed counter, which the
    // pages follow. onClose: what the window's own close asks for (the
    // manager unbinds and hides it).
    CImageProcessingContainerWnd(IToolbarMetrics* metrics, SInputData<int32_t>* listChanged,
                                 std::function<void()> onClose);
    ~CImageProcessingContainerWnd() override;

    bool Create(HWND frame, POINT position, IImageProcessingManager* tile);
    // Binds the tools to a tile (null: unbinds), rebuilding every tab and page.
    void SetTileImage(IImageProcessingManager* tile);

    // IManageIPContainer
    void ApplyPreset(const SPresetImageProcessingData* preset) override;
    IImageProcessingManager* GetTileImage() override { return m_tile; }

    // ITabCallback: the tab's id is the index of its page.
    bool OnTabSelect(int id, TabPosition tab) override;
    void OnTabDeselect(int, TabPosition) override {}
    void OnTabRemoved(int id, TabPosition tab) override;
    void OnTabMoved(int id, TabPosition tab, int newIndex) override;

    // ITabBackgroundCallback: a press beside the tabs moves the window too.
    void OnTabStripBackgroundPress(UINT mouseFlags, POINT screen) override;
    bool IsDragging() const { return m_dragging; }

    void OnInputDataChanged(uint32_t id) override;
    void OnInputDataRemoved(uint32_t) override {}

    // IBackgroundDrawer: the pages continue the window's background.
    void DrawBackground(const SBackgroundPaint& paint) override;
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) override;

    CTabControl* Tabs() const { return m_tabs.get(); }
    std::vector<std::string> TabTexts() const;
    // The page of an index (null: none there), and the one shown (-1: none).
    CTQContainerPage* PageAt(int index) const;
    int CurrentPage() const { return m_currentPage; }
    int GeneratorPage() const { return m_generatorPage; }
    CTQContainerPage* ShownPage() const { return PageAt(m_currentPage); }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnDestroy() override;
    // The window moves with a left-button drag in its own client area.
    void OnLButtonDown(WPARAM flags, POINT p) override;
    void OnMouseMove(WPARAM flags, POINT p) override;
    void OnLButtonUp(WPARAM flags, POINT p) override;
    void OnCaptureChanged(HWND gaining) override;

private:
    void BeginDrag(POINT screen);
    void EndDrag();
    int AddPage(std::unique_ptr<CTQContainerPage> page);
    int MakeFilterPage(int32_t filterId);
    int MakeSavePage();
    void DestroyPages();
    int TabHeight() const;
    POINT PageOrigin() const;

    IToolbarMetrics* m_metrics;
    SInputData<int32_t>* m_listChanged;
    std::function<void()> m_onClose;
    IImageProcessingManager* m_tile = nullptr;
    std::unique_ptr<CTabControl> m_tabs;
    std::vector<std::unique_ptr<CTQContainerPage>> m_pages;
    int m_currentPage = -1;
    int m_generatorPage = -1;
    int m_savePage = -1;
    int m_pageWidth = 0;
    bool m_rebuilding = false;
    bool m_dragging = false;
    POINT m_dragPoint{0, 0};  // screen
    SDataInputHolder<const void*> m_copyPosition{this};
};
