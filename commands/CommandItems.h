#pragma once
// Command items: what a menu, toolbar or dialog entry shows of a command (its
// texts, size in toolbar units, id, icon) and the observable value that ties
// the entry's widget to the command. Items draw nothing; the widget kit builds
// the widget of an item. Texts are UTF-8; a width of -1 means as wide as the
// text.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings/InputData.h"
#include "settings/ListData.h"
#include "settings/ListDataContainer.h"
#include "settings/NumericInputData.h"

namespace Corvane {
class ICommand;
}
class CCommandManager;

// Label and description of a string-table entry ("label", or "label\tdescription";
// without a description the label serves as both; a missing entry gives two
// empty texts).
void LoadItemTexts(int32_t id, std::string& name, std::string& description);

class ICommandItem : public IDescriptionInfo {};

class SCommandBaseItem : public ICommandItem {
public:
    SCommandBaseItem(int32_t id, std::string name, std::string description, float width, float height);
    SCommandBaseItem(int32_t nameStringId, int32_t descriptionStringId, float width, float height);
    // Texts from the string-table entry of the id.
    SCommandBaseItem(int32_t id, float width, float height);

    std::string GetName() const override { return m_name; }
    std::string GetDescription() const override { return m_description; }
    int32_t GetId() const override { return m_id; }
    int32_t GetIconId() const override { return m_iconId; }
    float GetWidth() const override { return m_width; }
    float GetHeight() const override { return m_height; }

    std::string m_name;
    std::string m_description;
    float m_width;
    float m_height;
    int32_t m_id;
    int32_t m_iconId;
};

struct SLabelItem : SCommandBaseItem {
    using SCommandBaseItem::SCommandBaseItem;
    int32_t m_horizontalAlign = 0;
    int32_t m_verticalAlign = 1;
    bool m_wrap = false, m_bold = false, m_small = false;
};

struct SDynTextItem : SLabelItem {
    explicit SDynTextItem(SInputData<std::string>* source) : SLabelItem(-1, "", "", -1.0f, 1.0f), m_source(source) {
        m_iconId = -1;
    }
    SInputData<std::string>* m_source;  // not owned
};

struct SInputTextItem : SCommandBaseItem {
    SInputTextItem(SInputData<std::string>* value, float width, float height)
        : SCommandBaseItem(-1, "", "", width, height), m_value(value) {
        m_iconId = -1;
    }
    SInputData<std::string>* m_value;  // not owned
    std::string m_hint, m_disabledText, m_forbidden;
    Corvane::ICommand* m_enterCommand = nullptr;
    int32_t m_password = 0;
};

struct SCommandItem : SCommandBaseItem {
    SCommandItem(int32_t id, std::string name, std::string description, float width, float height,
                 SInputData<int32_t>* value)
        : SCommandBaseItem(id, std::move(name), std::move(description), width, height), m_value(value) {}
    SCommandItem(int32_t id, float width, float height, SInputData<int32_t>* value)
        : SCommandBaseItem(id, width, height), m_value(value) {}
    // The texts end with the key that runs the item's command, when one does
    // ("Play (P)"), so menus and tooltips teach the shortcut.
    std::string GetName() const override;
    std::string GetDescription() const override;
    SInputData<int32_t>* m_value;  // not owned (unless a subclass says so)
};

// Owns its value: id = the command number with bit 31 cleared, value 0.
struct SCommandSimpleItem : SCommandItem {
    SCommandSimpleItem(int32_t commandId, float width, float height);
    std::unique_ptr<SInputData<int32_t>> m_ownValue;
};

struct SCommandStateItem : SCommandItem {
    using SCommandItem::SCommandItem;
};

struct SCommandHoverItem : SCommandItem {
    using SCommandItem::SCommandItem;
};

struct SCommandMultiStateItem : SCommandItem {
    SCommandMultiStateItem(int32_t id, std::string name, std::string description, float width, float height,
                           SInputData<int32_t>* value, int32_t stateValue)
        : SCommandItem(id, std::move(name), std::move(description), width, height, value), m_stateValue(stateValue) {}
    int32_t m_stateValue;
};

// Gathers the options of a radio group: shows the name, description and icon
// of the option whose state value the watched value holds.
class SCommandStateListItem : public SCommandMultiStateItem, public IInputDataCallback {
public:
    SCommandStateListItem(int32_t id, std::string name, std::string description, float width, float height,
                          SInputData<int32_t>* value, CCommandManager& manager);
    ~SCommandStateListItem() override;
    void AddState(int32_t commandId);
    void OnInputDataChanged(uint32_t id) override;
    const std::vector<int32_t>& StateIds() const { return m_stateIds; }
    int32_t m_selectedStateId = -1;
    int32_t m_listDisplay1 = 2, m_listDisplay2 = 2;

private:
    void Apply();
    CCommandManager& m_manager;
    SDataInputHolder<int32_t> m_holder{this};
    std::vector<int32_t> m_stateIds;
    std::map<int32_t, SCommandMultiStateItem*> m_states;
    std::string m_initialName, m_initialDescription;
};

class SCommandMultiImageItem : public SCommandMultiStateItem, public IInputDataCallback {
public:
    SCommandMultiImageItem(int32_t id, std::string name, std::string description, float width, float height,
                           SInputData<int32_t>* value);
    ~SCommandMultiImageItem() override;
    void AddImage(int32_t iconId);
    // Binds the item to the value it shows (its owner may come later).
    void SetValueSource(SInputData<int32_t>* value);
    void OnInputDataChanged(uint32_t id) override;
    const std::vector<int32_t>& Icons() const { return m_icons; }

private:
    // Made without a value, the item shows one of its own (its m_value),
    // which follows the value bound later both ways: a widget made before the
    // binding hears every change, and only after the item took its picture.
    struct SFollow final : IInputDataCallback {
        explicit SFollow(SCommandMultiImageItem& owner) : item(owner) {}
        void OnInputDataChanged(uint32_t id) override { item.Follow(id); }
        SCommandMultiImageItem& item;
    };
    void Follow(uint32_t id);
    std::unique_ptr<SInputData<int32_t>> m_shown;
    SDataInputHolder<int32_t> m_holder{this};
    SFollow m_follow{*this};
    SDataInputHolder<int32_t> m_bound{&m_follow};
    std::vector<int32_t> m_icons;
};

struct SCommandStaticMultiImageItem : SCommandMultiImageItem {
    using SCommandMultiImageItem::SCommandMultiImageItem;
};

struct SCommandListItem : SCommandBaseItem {
    SCommandListItem(int32_t id, std::string name, std::string description, float width, float height,
                     CTQListDataContainer* list)
        : SCommandBaseItem(id, std::move(name), std::move(description), width, height), m_list(list) {}
    CTQListDataContainer* m_list;  // not owned; the owner of the list sets it
    bool m_framed = false;
    int32_t m_visibleRows = -1;
    int32_t m_listSetting = 0;
    int32_t m_style = 0;
};

struct SCommandDropListItem : SCommandListItem {
    using SCommandListItem::SCommandListItem;
    float m_popupWidth = 7.0f;
    int32_t m_dropSetting = 2;
};

struct SCommandValueItem : SCommandBaseItem {
    SCommandValueItem(int32_t id, std::string name, std::string description, float width, float height, double value,
                      double minimum, double maximum, double origin, double smallStep, double bigStep,
                      std::string format, std::string noValueText)
        : SCommandBaseItem(id, std::move(name), std::move(description), width, height),
          m_value(id, value, minimum, maximum, origin, smallStep, bigStep), m_format(std::move(format)),
          m_noValueText(std::move(noValueText)) {}
    SNumericInputData m_value;
    std::string m_format;
    std::string m_noValueText;
};

struct SCommandTimeItem : SCommandValueItem {
    SCommandTimeItem(std::string name, std::string description, float width, float height, double value, double minimum,
                     double maximum, std::string noValueText)
        : SCommandValueItem(20005, std::move(name), std::move(description), width, height, value, minimum, maximum, 0,
                            1000.0, 60000.0, "%d:%02d:%02d", std::move(noValueText)) {}
};

// A menu: owns its value like a simple item; width -1, height 1.
struct SCommandMenuItem : SCommandItem {
    SCommandMenuItem(int32_t id, std::string name, std::string description);
    std::unique_ptr<SInputData<int32_t>> m_ownValue;
};

// A group of item ids inside a toolbar definition: a menu, a toolbar strip, a
// sub-menu. An id of -1 is a separator.
struct SToolbarItemContainer : IDescriptionInfo {
    std::string GetName() const override { return m_name; }
    std::string GetDescription() const override { return m_description; }
    int32_t GetId() const override { return m_id; }
    int32_t GetIconId() const override { return m_id; }
    float GetWidth() const override { return 1.0f; }
    float GetHeight() const override { return 1.0f; }
    std::unique_ptr<SToolbarItemContainer> Clone() const { return std::make_unique<SToolbarItemContainer>(*this); }

    int32_t m_id = -1;
    std::string m_name;
    std::string m_description;
    std::vector<int32_t> m_itemIds;
    int32_t m_kind = 0;
};

struct SContainerData {
    int32_t groupId = -1;  // -1: a row break
    float width = -1.0f;   // stored width in units; -1: natural width
};

// A docking place of a window (toolbar or menu definition): its rows of groups.
struct SToolbarContainer : IDescriptionInfo {
    std::string GetName() const override { return m_name; }
    std::string GetDescription() const override { return m_description; }
    int32_t GetId() const override { return m_id; }
    int32_t GetIconId() const override { return m_iconId; }
    float GetWidth() const override { return 1.0f; }
    float GetHeight() const override { return 1.0f; }
    std::unique_ptr<SToolbarContainer> Clone() const { return std::make_unique<SToolbarContainer>(*this); }

    int32_t m_id = -1;
    int32_t m_iconId = -1;
    int32_t m_setting = 1;
    std::string m_name;
    std::string m_description;
    std::vector<SContainerData> m_entries;
    int32_t m_kind = 0;
};
