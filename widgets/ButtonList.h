#pragma once
// Two composite toolbar items for picking one of several choices without
// leaving the toolbar: the button list (the current choice and a narrow
// arrow that drops the choices down as a menu) and the drop list (a text
// field with the current entry of a list and an arrow that drops the list
// down). Each is an item of its outer toolbar and a small toolbar of its own
// for its two inner buttons, and the menu manager of its pop-up.

#include <memory>
#include <string>
#include <vector>

#include "platform/WindowObject.h"
#include "settings/DisableGUI.h"
#include "settings/InputData.h"
#include "settings/ListData.h"
#include "settings/ListDataContainer.h"
#include "widgets/FrameNotifier.h"
#include "widgets/Menu.h"
#include "widgets/ToolListWnd.h"

class CTQGivenStateButton;
class CTQStateButton;

// A state-list command item as the button list needs it.
class IButtonListItem : public IDescriptionInfo {
public:
    virtual SInputData<int32_t>* GetValue() = 0;
    // The choices' item ids; below 1 a separator.
    virtual std::vector<int32_t> GetChoiceIds() const = 0;
    // The label of the current choice.
    virtual std::string GetCurrentLabel() const = 0;
    virtual int32_t GetStateValue() const { return -1; }
    virtual int GetDisplayFlags() const { return kShowIcon | kShowText; }
    virtual int GetTextAlign() const { return 0; }
    // The command's disable group, or null.
    virtual CDisableGUI* GetDisableGroup() { return nullptr; }
};

// A drop-list command item.
class IDropListItem : public IDescriptionInfo {
public:
    virtual CTQListDataContainer* GetListData() = 0;
    virtual float GetPopupWidth() const { return 6.0f; }
    virtual int GetVisibleRows() const { return 8; }
};

class CTQButtonList : public CWindowObject,
                      public ITQToolbarItem,
                      public ITQToolbar,
                      public IInputDataCallback,
                      public IFrameNotify,
                      public ITQMenuManager,
                      public IDisableCommandCallback {
public:
    static constexpr uint32_t kArrowId = 1394;
    static constexpr const char* kClassName = "TQButtonList";

    CTQButtonList();
    ~CTQButtonList() override;

    virtual bool Create(IButtonListItem& item, ITQToolbar& outer);
    virtual void Update();
    bool IsOpen() const { return m_popup != nullptr; }
    SInputData<int32_t>& ArrowValue() { return m_arrowValue; }
    CTQButton* GetChoiceButton() const { return m_choice.get(); }
    CTQStateButton* GetArrowButton() const { return m_arrow.get(); }

    // ITQToolbarItem
    void SetX(int x) override { ITQToolbarItem::m_x = x; }
    void SetY(int y) override { ITQToolbarItem::m_y = y; }
    bool SetPlacement(POINT position, SIZE size, int flags) override;
    void RepaintItem() override;
    void Show(bool show) override;

    // ITQToolbar (host of the two inner buttons)
    void DrawBackground(const SBackgroundPaint& paint) override;
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) override;
    int AllocItemRect(float widthUnits, float heightUnits, RECT* out) override;
    HWND GetWnd() override { return GetSafeHwnd(); }
    bool HandleItemClick(ITQToolbarItem*) override { return false; }
    ITQToolbarItem* AddItem(IToolbarWidgetFactory*) override { return nullptr; }
    void AddItems(const std::vector<int32_t>&) override {}
    void OnItemHover(const IDescriptionInfo*, bool) override;
    void OnItemHoverEnd() override;
    int GetX() const override { return ITQToolbarItem::m_x; }
    int GetY() const override { return ITQToolbarItem::m_y; }
    int GetWidth() const override { return ITQToolbarItem::m_width; }
    int GetHeight() const override { return ITQToolbarItem::m_height; }
    int SetWidth(int, bool) override { return ITQToolbarItem::m_width; }
    int GetPreferredWidth() const override { return ITQToolbarItem::m_width; }

    void OnInputDataChanged(uint32_t id) override;

    // IFrameNotify
    void OnFrameClick(CWindowObject* window, const POINT* screen) override;
    void OnFrameActivate(UINT state, HWND other, bool minimized) override;

    // ITQMenuManager
    void OpenMenu(int, gfx::Color, POINT, bool) override {}
    void CloseMenu() override;
    void GetAnchorRect(RECT* out) override;
    int GetAnchorWidth() override { return ITQToolbarItem::m_width; }
    CTQMenuBody* GetParentBody() override { return nullptr; }
    CTQMenuBody* GetMenuBody() override { return m_popup.get(); }
    int GetMenuType() override { return 1; }

    // What the outer toolbar's tip shows for the list.
    virtual std::string GetName() const;
    virtual std::string GetDescription() const;
    virtual int32_t GetId() const;
    const IDescriptionInfo& Description() const { return m_description; }

    // IDisableCommandCallback: passed to the choice button.
    void OnEnable() override;
    void OnDisable() override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual void OpenPopup();
    bool CreateWindowAndArrow(float outerWidth, float height, const char* className);
    POINT PopupAnchor(bool shiftLeft);
    void RegisterWithFrame();
    bool InsidePopup(HWND hwnd) const;
    bool IsDropList() const { return m_dropList; }

    ITQToolbar* m_outer = nullptr;
    CDisableGUI* m_disableGroup = nullptr;
    std::unique_ptr<CTQButton> m_choice;
    std::unique_ptr<CTQStateButton> m_arrow;
    std::unique_ptr<CTQMenuBody> m_popup;
    float m_itemWidth = 1.0f;
    float m_popupWidth = 7.0f;
    IButtonListItem* m_item = nullptr;
    SInputData<int32_t> m_arrowValue{kArrowId, 0};
    SDataInputHolder<int32_t> m_arrowHolder{this};
    SDataInputHolder<int32_t> m_itemHolder{this};
    std::unique_ptr<CDescriptionInfo> m_arrowItem;
    IFrameNotifier* m_notifier = nullptr;
    struct SDescription : IDescriptionInfo {
        const CTQButtonList* list = nullptr;
        std::string GetName() const override { return list->GetName(); }
        std::string GetDescription() const override { return list->GetDescription(); }
        int32_t GetId() const override { return list->GetId(); }
        int32_t GetIconId() const override { return 0; }
        float GetWidth() const override { return list->m_itemWidth; }
        float GetHeight() const override { return 1.0f; }
    } m_description;
    bool m_closing = false;
    bool m_dropList = false;
    int m_used = 0;  // pixels taken by the inner buttons
};

class CTQDropList : public CTQButtonList {
public:
    static constexpr const char* kClassName = "TQDropList";
    CTQDropList();
    ~CTQDropList() override;

    bool Create(IDropListItem& item, ITQToolbar& outer);
    bool Create(IButtonListItem&, ITQToolbar&) override { return false; }
    void Update() override;
    void CloseMenu() override;
    bool SetPlacement(POINT position, SIZE size, int flags) override;
    void OnInputDataChanged(uint32_t id) override;
    std::string GetName() const override { return m_drop ? m_drop->GetName() : std::string(); }
    std::string GetDescription() const override { return m_drop ? m_drop->GetDescription() : std::string(); }
    int32_t GetId() const override { return m_drop ? m_drop->GetId() : -1; }
    std::string GetText() const;
    CTQToolListWnd* GetPopupList() const { return m_popupList; }

protected:
    void OpenPopup() override;

private:
    struct STextItem;
    // Builds the pop-up's list window as its one item.
    struct SListFactory;

    IDropListItem* m_drop = nullptr;
    std::unique_ptr<STextItem> m_textItem;
    std::unique_ptr<SListFactory> m_listFactory;
    SDataInputHolder<int32_t> m_contentHolder{this};
    SDataInputHolder<STQListItemPtr> m_positionHolder{this};
    CTQToolListWnd* m_popupList = nullptr;  // owned by the pop-up
    int m_textWidth = 0;
};
