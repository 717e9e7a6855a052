#pragma once
// The ordinary toolbar: one horizontal strip of item widgets laid out left to
// right with separators, drawn over its container's background, with a grip
// at its right end by which the user narrows or widens it. Items that do not
// fit are hidden and offered through the "More " button at the end.

#include <memory>
#include <string>
#include <vector>

#include "settings/InputData.h"
#include "settings/ListData.h"
#include "widgets/BaseToolbar.h"

class CTQButton;
class CTQToolbarTip;

class CTQToolbar : public CTQBaseToolbar {
public:
    static constexpr const char* kClassName = "TQToolbar";
    static constexpr uint32_t kOverflowId = 1393;

    explicit CTQToolbar(ITQToolbarContainer* container);
    ~CTQToolbar() override;

    // Creates the window on the container's window and adds the items of the
    // ids (negative ids and ids without an item become separators).
    // storedWidth: the user's width of the item area in units; negative:
    // natural width.
    bool Create(const IDescriptionInfo* description, const std::vector<int32_t>& ids, float storedWidth = -1.0f,
                int definitionId = -1, int entryIndex = -1);

    // ITQToolbar
    void DrawBackground(const SBackgroundPaint& paint) override;
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) override;
    int AllocItemRect(float widthUnits, float heightUnits, RECT* out) override;
    bool HandleItemClick(ITQToolbarItem* item) override;
    // Shows the tip for an item (or changes the text of the tip that shows).
    void OnItemHover(const IDescriptionInfo* item, bool useDescription) override;
    // Hides the tip 10 ms later, so moving to the next item keeps it.
    void OnItemHoverEnd() override;
    virtual void HideTipNow();
    // Null adds a separator.
    ITQToolbarItem* AddItem(IToolbarWidgetFactory* item) override;
    int GetX() const override { return m_x; }
    int GetY() const override { return m_y; }
    int GetWidth() const override { return m_currentWidth; }
    int GetHeight() const override { return m_currentHeight; }
    int SetWidth(int pixels, bool store) override;
    int GetPreferredWidth() const override;

    void SetStoredWidth(int pixels);
    float GetStoredWidth() const { return m_storedWidth; }
    int GetNaturalWidth() const { return m_naturalWidth; }
    int GetNaturalHeight() const { return m_naturalHeight; }
    int GetOverflowIndex() const { return m_overflowIndex; }
    // The item group the toolbar was made from (its name is the toolbar's).
    const IDescriptionInfo* GetGroup() const { return m_description; }
    const std::vector<int32_t>& GetOverflowIds() const { return m_overflowIds; }
    const std::vector<int>& GetSeparators() const { return m_separators; }
    CTQButton* GetOverflowButton() const { return m_overflowButton.get(); }
    std::string GetOverflowLabel() const { return m_overflowItem ? m_overflowItem->GetName() : std::string(); }
    bool IsGripHot() const { return m_gripHot; }
    bool IsResizing() const { return m_resizing; }
    int GetRightPad() const { return m_rightPad; }
    int GetLeftPad() const { return m_leftPad; }
    CTQToolbarTip* GetTip() const { return m_tip.get(); }
    int GetTipCount() const { return m_tipCount; }
    static constexpr UINT_PTR kHideTipTimer = 1000;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    void OnMouseMove(WPARAM flags, POINT pt) override;
    void OnMouseLeave() override;
    void OnLButtonDown(WPARAM flags, POINT pt) override;
    void OnLButtonUp(WPARAM flags, POINT pt) override;
    void OnCaptureChanged(HWND gaining) override;
    void OnTimer(UINT_PTR id) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    struct SOverflowItem : IDescriptionInfo {
        std::string name;
        std::string GetName() const override { return name; }
        std::string GetDescription() const override { return name; }
        int32_t GetId() const override { return static_cast<int32_t>(kOverflowId); }
        int32_t GetIconId() const override { return static_cast<int32_t>(kOverflowId); }
        float GetWidth() const override { return -1.0f; }
        float GetHeight() const override { return 1.0f; }
    };

    void PlaceWindow();
    void SetGripHot(bool hot);
    RECT GripRect() const;

protected:
    // Shared with the floating toolbars, which lay their items out alike.
    int m_naturalWidth = 0, m_naturalHeight = 0;
    int m_contentWidth = 0, m_contentHeight = 0;
    int m_currentWidth = 0, m_currentHeight = 0;
    int m_visibleWidth = 0, m_visibleHeight = 0;
    int m_leftPad = 0, m_topPad = 0, m_rightPad = 0, m_bottomPad = 0;
    int m_requestedWidth = 0;
    float m_storedWidth = -1.0f;
    bool m_layoutSuspended = false;
    int m_itemGap = 1;
    bool m_gripHot = false, m_tracked = false, m_resizing = false;
    POINT m_dragStart{0, 0};
    std::vector<int> m_separators;
    const IDescriptionInfo* m_description = nullptr;
    std::vector<int32_t> m_ids;  // the item group's ids, separators as -1
    int m_overflowIndex = -1;
    std::unique_ptr<SOverflowItem> m_overflowItem;
    std::unique_ptr<SInputData<int32_t>> m_overflowValue;
    std::unique_ptr<CTQButton> m_overflowButton;
    std::vector<int32_t> m_overflowIds;
    int m_definitionId = -1, m_entryIndex = -1;
    std::unique_ptr<CTQToolbarTip> m_tip;
    int m_tipCount = 0;
    bool m_hoverStarted = false;
    bool m_tipsEnabled = true;
    bool m_hoverTimer = false;
};
