#pragma once
// CDefaultCellPanel: the plain panel of kind "base" that every grid cell owns.
// It paints its background colour and, when set, a message text; its state
// text is the colour. It keeps the state line and sources of the image panel
// that last filled its cell, so the cell can be refilled.
#include <string>
#include <string_view>

#include "layout/CellPanel.h"
#include "viewport/QVPanel.h"

// A panel of the grid like any other (a CQVPanel) that stands in its cell
// (ICellPanel) and is its own cell link and container: it maximises over its
// page, or on its whole monitor through the application's full-screen window.
class CDefaultCellPanel : public CQVPanel, public ICellPanel, public IPanelCell, public IPanelContainer {
public:
    explicit CDefaultCellPanel(COLORREF background);
    ~CDefaultCellPanel() override;

    // A child of the page; false for an inverted rectangle or a failed window.
    bool Create(HWND page, const RECT& rect, bool visible);

    HWND GetHwnd() const override { return GetSafeHwnd(); }
    std::string GetKindName() const override { return "base"; }
    // One int field: the background colour.
    bool WriteState(std::string& out, int mode) override;
    // Blanks, decimal digits and a blank: the background colour.
    bool ReadState(std::string_view text);
    std::string GetStateText() override;
    bool ApplyStateText(const std::string& text) override { return ReadState(text); }
    // "col" followed by an unsigned decimal sets the colour: 1; else 0.
    int ReplayAction(std::string_view line);

    void SetGridCell(CGridCell* cell, CGridPage* page) override;
    CGridCell* GetGridCell() const override { return m_cell; }
    CGridPage* GetPage() const { return m_page; }

    COLORREF GetBackground() const { return m_background; }
    void SetMessageText(std::string text);
    const std::string& GetMessageText() const { return m_message; }

    // Only a cell's content maximises: over its page's client area (inPage),
    // or on its monitor when the application can carry it there. The flags
    // stay clear when it cannot.
    void Maximize(bool inPage, CTileView* clicked) override;
    void Restore() override;
    bool IsDetached() const override { return IsPanelMaximized(); }
    int GetMaximizeMode() const override { return IsPanelMaximized() ? (IsMaximizedInPage() ? 1 : 2) : 0; }
    void CopyMaximizeState(int mode) override {
        if (mode) Maximize(mode == 1, nullptr);
    }
    // The whole-monitor form ends when another cell becomes active.
    void OnCellDeactivated(CGridCell* newActive) override;
    void OnLeaving() override;

    SourceList* GetSources() override { return &m_sources; }
    const std::string& GetStoredStateLine() const override { return m_storedState; }
    void SetStoredStateLine(std::string line) { m_storedState = std::move(line); }
    void ClearStoredState() override;

    // IPanelCell: a default panel continues no stack.
    CQVPanel* GetLinkedPanel(int) const override { return nullptr; }
    void OnPanelPressed() override;
    // IPanelContainer
    bool IsGridPage() const override { return true; }
    void MaximizePanel(CQVPanel& panel, bool inPage) override;
    void RestorePanel(CQVPanel& panel) override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    // Offered to the page first (line drags), else the cell becomes active.
    void OnLButtonDown(WPARAM keys, POINT pt) override;
    // Right and middle presses and double clicks activate the cell too.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    COLORREF m_background;
    std::string m_message;
    std::string m_storedState;
    SourceList m_sources;
    CGridCell* m_cell = nullptr;
    CGridPage* m_page = nullptr;
    bool m_carried = false;  // on its whole monitor, in the application's window
};

// The panel factory for the kind "base" (image documents answer the other
// kinds): a hidden default panel over the page that reads the state text.
std::unique_ptr<ICellPanel> CreateBasePanel(CGridPage& page, std::string_view kind, std::string_view state,
                                            const SourceList* sources);
