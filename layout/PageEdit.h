#pragma once
// Layout edit mode: the edit items of lines (insert, lock) and cells (split,
// merge), the four commands they run, and the small floating toolbars that
// show them at the line ends, page corners and edges of the hovered cell,
// with a grid picker on a one-cell page.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/Command.h"
#include "commands/CommandData.h"
#include "commands/CommandItems.h"
#include "platform/WindowObject.h"
#include "widgets/FloatingToolbar.h"
#include "widgets/LayoutPicker.h"

class CDisableGUIItem;
class CGridCell;
class CGridLine;
class CGridPage;
class CPageEditToolbar;
class CTQButton;
class CTQGUIAction;
class CTQSystemVariable;
class CToolbarMetrics;

// Action numbers of the edit buttons (also their icon and text ids).
enum : int32_t {
    kActionInsertRow = 1224,
    kActionInsertColumn = 1225,
    kActionLockHorLine = 1226,
    kActionLockVerLine = 1227,
    kActionMergeRight = 1228,
    kActionMergeLeft = 1229,
    kActionMergeTop = 1230,
    kActionMergeBottom = 1231,
    kActionSplitRight = 1232,
    kActionSplitLeft = 1233,
    kActionSplitTop = 1234,
    kActionSplitBottom = 1235,
};
// The text of an edit button ("Insert row" ...), empty for other numbers.
const char* EditActionText(int32_t action);

inline constexpr int32_t kEditCommandId = 111111;
inline constexpr uint32_t kEditCommandFlags = 2;

class CCGP_InsertLine final : public Corvane::ICommand {
public:
    CCGP_InsertLine(CGridPage* page, CGridLine* line);
    int Execute(Corvane::ICommandData* data) override;

private:
    CGridPage* m_page;
    CGridLine* m_line;
};

class CCGP_LockLine final : public Corvane::ICommand {
public:
    CCGP_LockLine(CGridPage* page, CGridLine* line);
    int Execute(Corvane::ICommandData* data) override;

private:
    // Locking changes the line alone; the page is kept as by the other edits.
    [[maybe_unused]] CGridPage* m_page;
    CGridLine* m_line;
};

class CCGP_MergeCells final : public Corvane::ICommand {
public:
    CCGP_MergeCells(CGridPage* page, CGridCell* cell, int side);
    int Execute(Corvane::ICommandData* data) override;

private:
    CGridPage* m_page;
    CGridCell* m_cell;
    int m_side;
};

class CCGP_SplitCells final : public Corvane::ICommand {
public:
    CCGP_SplitCells(CGridPage* page, CGridCell* cell, int direction);
    int Execute(Corvane::ICommandData* data) override;

private:
    CGridPage* m_page;
    CGridCell* m_cell;
    int m_direction;
};

// One button's worth: the command, the value bound to it (a GUI action, or
// for lock items a state value showing the locked flag), the command item
// the toolbar button shows, the enable state and the toolbars that show it.
// A toolbar builds its button from the item.
class CPageEditItem final : public IToolbarWidgetFactory {
public:
    CPageEditItem(std::unique_ptr<Corvane::ICommand> command, int32_t action, bool stateItem, int32_t initial);
    ~CPageEditItem();

    int32_t GetAction() const { return m_action; }
    Corvane::ICommand* GetCommand() const { return m_command.get(); }
    // Lock items: the state value that shows the locked flag.
    CTQSystemVariable* GetStateValue() const { return m_state.get(); }
    // What the button is bound to: a click changes it and the command runs.
    SInputData<int32_t>* GetValue() const;
    const SCommandItem& GetCommandItem() const { return *m_item; }
    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    // Runs the command unless it is disabled; the command's result or -1.
    int Run();

    // A push button, or an on/off button for lock items.
    ITQToolbarItem* CreateWidget(ITQToolbar& toolbar) override;

    // The toolbars that show the item, in the order it was added to them.
    const std::vector<CPageEditToolbar*>& Toolbars() const { return m_toolbars; }
    // Takes the item off every toolbar that shows it; a toolbar left
    // without items goes.
    void ReleaseFromToolbars();

private:
    friend class CPageEditToolbar;

    std::vector<CPageEditToolbar*> m_toolbars;
    std::unique_ptr<Corvane::ICommand> m_command;
    std::unique_ptr<CTQGUIAction> m_guiAction;
    std::unique_ptr<CTQSystemVariable> m_state;
    std::unique_ptr<SCommandItem> m_item;
    std::unique_ptr<CDisableGUIItem> m_enable;
    int32_t m_action;
};

// A floating toolbar of edit buttons with tips. Line toolbars follow the
// anchor point of their line; cell toolbars sit on the edges of the hovered
// cell. It counts the items added to it; when the last is released the page
// destroys it. An item destroyed while shown takes its toolbars with it, so
// no button outlives the value it is bound to.
class CPageEditToolbar final : public CTQFloatingToolbar {
public:
    struct SButton {
        CPageEditItem* item = nullptr;  // null: a separator
        CTQButton* button = nullptr;
    };

    CPageEditToolbar(CGridPage* page, CGridLine* line, int anchor, int alignment);
    ~CPageEditToolbar() override;

    void AddItem(CPageEditItem* item);
    void AddSeparator();
    // An item leaves the toolbar: at a count of 0 the page destroys it.
    void ReleaseItem(CPageEditItem* item);
    // Creates the window at a screen point placed by the alignment code,
    // builds the buttons and shows it without activation.
    bool Place(POINT screen);
    // Line toolbars: moves to the anchor point of the line's screen rectangle.
    void MoveToAnchor();
    const std::vector<SButton>& Buttons() const { return m_buttons; }
    CGridLine* GetLine() const { return m_line; }
    int GetAnchorCode() const { return m_anchorCode; }
    // Items added and not yet released.
    size_t ItemCount() const { return m_count; }
    // The button of an item, or null.
    CTQButton* ButtonOf(const CPageEditItem* item) const;

    // A point chosen from a rectangle by an anchor code.
    static POINT AnchorPoint(const RECT& rect, int code);
    // The top-left corner of a box of the given size placed at a point.
    static POINT Align(POINT point, SIZE size, int code);
    // The metrics of a toolbar unit in pixels (one set per unit, kept for
    // the process: toolbars of every page share them).
    static IToolbarMetrics* MetricsForUnit(int unit);

private:
    using CTQFloatingToolbar::AddItem;

    friend class CPageEditItem;
    // The item goes: the toolbar goes with it.
    void ForgetItem(CPageEditItem* item);

    CGridPage* m_page;
    CGridLine* m_line;
    int m_anchorCode;
    std::vector<SButton> m_buttons;
    size_t m_count = 0;
};

// What the kit's grid picker of a one-cell page asks of the page: leave
// edit mode (the picker goes), build the chosen grid, come back.
class CPagePickerTarget final : public IGridPageLayoutEdit {
public:
    explicit CPagePickerTarget(CGridPage* page) : m_page(page) {}
    void EndEditMode(bool clearFlag) override;
    void SetGrid(int columns, int rows) override;
    void BeginEditMode(bool setFlag) override;

private:
    CGridPage* m_page;
};
