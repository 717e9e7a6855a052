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
#include "platform/WindowObject.h"

class CDisableGUIItem;
class CGridCell;
class CGridLine;
class CGridPage;
class CPageEditToolbar;
class CTQSystemVariable;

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
    CGridPage* m_page;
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

// One button's worth: the command, its action number, the lock state value
// for lock items, and the enable state.
class CPageEditItem {
public:
    CPageEditItem(std::unique_ptr<Corvane::ICommand> command, int32_t action, bool stateItem, int32_t initial);
    ~CPageEditItem();

    int32_t GetAction() const { return m_action; }
    Corvane::ICommand* GetCommand() const { return m_command.get(); }
    // Lock items: the state value that shows the locked flag.
    CTQSystemVariable* GetStateValue() const { return m_state.get(); }
    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    // Runs the command unless it is disabled; the command's result or -1.
    int Run();

private:
    std::unique_ptr<Corvane::ICommand> m_command;
    std::unique_ptr<CTQSystemVariable> m_state;
    std::unique_ptr<CDisableGUIItem> m_enable;
    int32_t m_action;
};

// A floating toolbar of edit buttons. Line toolbars follow the anchor point
// of their line; cell toolbars sit on the edges of the hovered cell.
class CPageEditToolbar : public CWindowObject {
public:
    struct SButton {
        CPageEditItem* item = nullptr;  // null: a separator
        RECT rect{};
    };

    CPageEditToolbar(CGridPage* page, CGridLine* line, int anchor, int alignment);
    ~CPageEditToolbar() override;

    void AddItem(CPageEditItem* item);
    void AddSeparator();
    // Creates the window at a screen point placed by the alignment code.
    bool Place(POINT screen);
    // Line toolbars: moves to the anchor point of the line's screen rectangle.
    void MoveToAnchor();
    const std::vector<SButton>& Buttons() const { return m_buttons; }
    CGridLine* GetLine() const { return m_line; }
    int GetAnchor() const { return m_anchor; }
    int GetAlignment() const { return m_alignment; }
    size_t ItemCount() const;
    // The button under a client point, or null.
    CPageEditItem* ItemAt(POINT client) const;

    // A point chosen from a rectangle by an anchor code.
    static POINT AnchorPoint(const RECT& rect, int code);
    // The top-left corner of a box of the given size placed at a point.
    static POINT Align(POINT point, SIZE size, int code);

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnLButtonDown(WPARAM keys, POINT pt) override;

private:
    SIZE Measure() const;
    int Unit() const;

    CGridPage* m_page;
    CGridLine* m_line;
    int m_anchor;
    int m_alignment;
    std::vector<SButton> m_buttons;
};

// The grid picker of a one-cell page: columns x rows squares; a click asks
// the page for that regular grid.
class CPageGridPicker : public CWindowObject {
public:
    CPageGridPicker(CGridPage* page, int columns, int rows);
    bool Place(POINT centre);
    int GetColumns() const { return m_columns; }
    int GetRows() const { return m_rows; }
    static constexpr int kSquare = 16;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnLButtonDown(WPARAM keys, POINT pt) override;

private:
    CGridPage* m_page;
    int m_columns;
    int m_rows;
};

// Posted to the page to run an edit button after its toolbar's handler has
// returned (the command may rebuild that toolbar).
inline constexpr UINT kRunEditItemMessage = 0x8000 + 0x1F0;
