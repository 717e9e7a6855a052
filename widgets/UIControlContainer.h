#pragma once
// The kit's dialogs declare their controls instead of placing widgets by
// hand: each control is an item description with a position in units inside
// the layout area or a cell of the nested grid, and Layout turns the
// declarations into widgets on the owning window. The owner supplies the
// margins, the metrics and the creation of each widget. Buttons here carry
// their own observable value; a change of the value (a click) runs the
// button's action. Inputs, lists and texts keep the data they show; pages
// (scrolling sub-containers) take cells like controls.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/InputData.h"
#include "settings/ListData.h"
#include "settings/NumericInputData.h"
#include "widgets/Label.h"
#include "widgets/UILayoutGrid.h"

class CTQBaseToolbar;
class CTQContainerPage;
class CTQListDataContainer;
class IDropListItem;
class INumericInputItem;
class IToolbarMetrics;
class ITQToolbar;
class ITQToolbarItem;
class IToolbarWidgetFactory;

// What a control is.
enum class EUIControlKind {
    Button,
    StateButton,
    Label,
    HoverButton,   // acts while the pointer rests on it
    MultiState,    // one value of a shared int, like a radio button
    ValueInput,    // a number with a range and steps
    TextInput,     // a line of text
    DynamicText,   // a label that follows a text value
    List,          // a scrolling list of rows
    DropList,      // a button that drops a list
};

// One declared control: its description, its value and what its widget is.
struct SUIItemData : IDescriptionInfo, IInputDataCallback {
    SUIItemData(EUIControlKind kind, std::string text, int32_t id, float width, float height);
    ~SUIItemData() override;
    std::string GetName() const override { return text; }
    // A tip of its own when it has one (why a greyed control takes no input).
    std::string GetDescription() const override { return tip.empty() ? text : tip; }
    int32_t GetId() const override { return id; }
    int32_t GetIconId() const override { return iconId; }
    float GetWidth() const override { return width; }
    float GetHeight() const override { return height; }
    // A change that did not come from the dialog itself runs the action.
    void OnInputDataChanged(uint32_t changed) override;

    EUIControlKind kind;
    std::string text;
    std::string tip;
    int32_t id;
    int32_t iconId = -1;
    float width, height;
    float x = 0, y = 0;  // units in the owner's client area, margins added
    // A control in a cell of the container's grid (null: placed by
    // position); Layout writes the cell's position into x and y.
    std::unique_ptr<SUICellPath> cell;
    SLabelStyle labelStyle;
    SInputData<int32_t> value;
    SDataInputHolder<int32_t> watch{this};
    std::function<void(int32_t)> action;
    std::vector<uint32_t> images;  // a toggle's picture per value; none: highlighted when on
    ITQToolbarItem* widget = nullptr;  // owned by the owner's toolbar

    // Texts beyond the name: a value input's unit, a text input's hint and
    // the text it shows while disabled.
    std::string secondText, thirdText;
    int textFlag = 0;
    // A value input's number (owned).
    std::unique_ptr<SNumericInputData> number;
    // A text input's text; a dynamic text's source (not owned).
    SInputData<std::string>* textData = nullptr;
    // A multi-state item: the shared int it shows (`ownShared` when none was
    // given) and the value it stands for.
    SInputData<int32_t>* shared = nullptr;
    std::unique_ptr<SInputData<int32_t>> ownShared;
    int32_t stateValue = 0;
    // Lists and drop lists (the rows are not owned): the dropped list's
    // width in units, the visible rows, the list's style bits.
    CTQListDataContainer* list = nullptr;
    float listWidth = 6.0f;
    int listRows = -1;
    int listStyle = 3;
    // What a drop list widget reads of this record (made when first asked).
    IDropListItem& DropView();
    // What a value input's widget reads of this record.
    INumericInputItem& NumberView();
    // A text input's characters it refuses to take, and what Enter in it runs.
    std::string forbidden;
    std::function<void()> onEnter;
    // Told when a value or text input's window gains (true) or loses the focus.
    std::function<void(bool)> onFocus;

private:
    std::unique_ptr<IDropListItem> m_dropView;
    std::unique_ptr<INumericInputItem> m_numberView;
};

// The text field flag of a password: shown hidden, never copied out.
constexpr int kTextFieldPassword = 1;
// The text field flag of several lines: the text wraps, Enter breaks a line.
constexpr int kTextFieldMultiLine = 2;

// Replaces the kit's own widget of value or text inputs (a test's double);
// a null maker gives the kit's widget back.
using FUIWidgetMaker = std::function<ITQToolbarItem*(SUIItemData& item, ITQToolbar& toolbar)>;
void SetUIWidgetMaker(EUIControlKind kind, FUIWidgetMaker maker);
// The widget of a declaration on a toolbar whose AllocItemRect hands out the
// control's rectangle; null when it cannot be made. The toolbar keeps it.
ITQToolbarItem* BuildDeclaredWidget(SUIItemData& item, ITQToolbar& toolbar, float width, float height);
// The rectangle an owner prepared for the next control, a missing right or
// bottom edge completed from the size the widget asks for.
RECT CompleteItemRect(RECT prepared, float widthUnits, float heightUnits, const IToolbarMetrics& metrics);

class CUIControlContainer {
public:
    virtual ~CUIControlContainer();

    // Room above the layout area (a caption) and the margin left of and
    // above it, in units.
    virtual float GetTopOffset() const = 0;
    virtual float GetMargin() const = 0;
    virtual void Layout();
    // Forgets every declaration; widgets made earlier stay with the owner.
    virtual void RemoveAll();
    // Builds the widget of a declaration at a rectangle in units.
    virtual ITQToolbarItem* CreateItemWidget(SUIItemData& item, float width, float height, float x, float y) = 0;
    virtual IToolbarMetrics* GetMetrics() = 0;
    // The window pages are made in (null: no pages are made).
    virtual CTQBaseToolbar* GetOwnerWindow() { return nullptr; }

    // Positions are relative to the layout area. The action runs with the
    // new value whenever a click changes it.
    SInputData<int32_t>& AddActionButton(const std::string& text, int32_t actionId, float x, float y, float width,
                                         float height, std::function<void(int32_t)> action);
    // An on/off toggle; with images, one picture per value.
    SInputData<int32_t>& AddToggle(int32_t actionId, float x, float y, float width, float height, int32_t initial,
                                   std::function<void(int32_t)> action, std::vector<uint32_t> images = {});
    void AddTextLabel(const std::string& text, float x, float y, float width, float height, const SLabelStyle& style);
    // A label with a text of the string table.
    void AddLabel(int stringId, float x, float y, float width, float height, const SLabelStyle& style);
    // One value of a shared int (null: a new one starting at the value).
    SInputData<int32_t>& AddMultiStateItem(const std::string& text, SInputData<int32_t>* shared, int32_t stateValue,
                                           float x, float y, float width, float height);
    // A number between minimum and maximum, its steps the default ones.
    SNumericInputData& AddValueInputAt(const std::string& text, double value, double minimum, double maximum, float x,
                                       float y, float width, float height, const std::string& unit = {});
    // A line of text editing `data` (not owned); flag kTextFieldPassword
    // hides what is typed, kTextFieldMultiLine makes it a box of lines.
    void AddTextField(SInputData<std::string>* data, const std::string& name, const std::string& hint,
                      const std::string& disabledText, int flag, float x, float y, float width, float height);
    void AddDynamicTextAt(SInputData<std::string>* source, const SLabelStyle& style, float x, float y, float width,
                          float height);
    // The list's width is that of the dropped list, in units.
    void AddDropList(CTQListDataContainer* list, int32_t id, int32_t value, float listWidth, float x, float y,
                     float width, float height);
    void AddListAt(CTQListDataContainer* list, float x, float y, float width, float height, int rows = -1);

    // Controls in cells of the grid (paths from Grid().GetCellPath or a
    // sub-grid's): they take the cell's size, and follow it on Relayout.
    SInputData<int32_t>& AddCommandButton(const std::string& text, int32_t actionId, std::unique_ptr<SUICellPath> cell,
                                          std::function<void(int32_t)> action);
    SInputData<int32_t>& AddStateButton(int32_t actionId, int32_t initial, std::unique_ptr<SUICellPath> cell,
                                        std::function<void(int32_t)> action, std::vector<uint32_t> images = {});
    void AddStaticLabelText(const std::string& text, const SLabelStyle& style, std::unique_ptr<SUICellPath> cell);
    void AddStaticLabel(int stringId, const SLabelStyle& style, std::unique_ptr<SUICellPath> cell);
    // Runs the action while the pointer rests on it.
    SInputData<int32_t>& AddHoverButton(const std::string& text, std::unique_ptr<SUICellPath> cell,
                                        std::function<void(int32_t)> action);
    SNumericInputData& AddValueInput(int32_t id, double value, double minimum, double maximum, double origin,
                                     double smallStep, double bigStep, const std::string& unit,
                                     std::unique_ptr<SUICellPath> cell);
    void AddTextInput(SInputData<std::string>* data, const std::string& hint, const std::string& disabledText,
                      std::unique_ptr<SUICellPath> cell);
    void AddDynamicText(SInputData<std::string>* source, const SLabelStyle& style, std::unique_ptr<SUICellPath> cell);
    void AddValueDropList(CTQListDataContainer* list, int32_t id, int32_t value, float listWidth,
                          std::unique_ptr<SUICellPath> cell);
    void AddList(CTQListDataContainer* list, int rows, int style, std::unique_ptr<SUICellPath> cell);
    // A scrolling page of its own controls in a cell; made in the owner
    // window by Layout, which lays out the page's controls too.
    void AddPage(std::unique_ptr<CTQContainerPage> page, std::unique_ptr<SUICellPath> cell);
    // A cell the owner paints itself; its pixel rectangle is computed by Relayout.
    void AddRect(int id, std::unique_ptr<SUICellPath> cell);
    void ForEachRect(const std::function<void(int id, const RECT& rect)>& fn) const;

    // The layout area's size in units (1 x 1 until the owner sets it).
    void SetAvailableSize(float width, float height) { m_availableWidth = width, m_availableHeight = height; }
    SUILayoutGrid& Grid() { return m_grid; }
    // After the owner changed the available size: controls in cells move and
    // resize, owner-painted cells get their rectangles; controls placed by
    // position stay.
    void Relayout();
    // A cell's pixel rectangle in the owner's client area (null path: empty at 0, 0).
    RECT GetCellPixelRect(const SUICellPath* cell);

    const std::vector<std::unique_ptr<SUIItemData>>& Controls() const { return m_controls; }
    // The pages in the order they were added.
    std::vector<CTQContainerPage*> Pages() const;

protected:
    struct SPageData {
        SPageData(std::unique_ptr<CTQContainerPage> p, std::unique_ptr<SUICellPath> c);
        ~SPageData();
        SPageData(SPageData&&) noexcept;
        std::unique_ptr<CTQContainerPage> page;
        std::unique_ptr<SUICellPath> cell;
    };
    SUIItemData& Add(std::unique_ptr<SUIItemData> item, float x, float y);
    SUIItemData& AddInCell(std::unique_ptr<SUIItemData> item, std::unique_ptr<SUICellPath> cell);
    // Where a page's cell lies, in the owner's client pixels.
    RECT PagePixelRect(const SPageData& page);
    SUILayoutGrid::SCursor RootCursor();

    struct SRectData {
        int id = -1;
        RECT rect{};
        std::unique_ptr<SUICellPath> cell;
    };
    std::vector<std::unique_ptr<SUIItemData>> m_controls;
    std::vector<SRectData> m_rects;
    std::vector<SPageData> m_pages;
    SUILayoutGrid m_grid;
    float m_availableWidth = 1.0f, m_availableHeight = 1.0f;
};
