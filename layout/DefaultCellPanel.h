#pragma once
// CDefaultCellPanel: the plain panel of kind "base" that every grid cell owns.
// It paints its background colour and, when set, a message text; its state
// text is the colour. It keeps the state line and sources of the image panel
// that last filled its cell, so the cell can be refilled.
#include <string>
#include <string_view>

#include "layout/CellPanel.h"
#include "platform/WindowObject.h"

class CDefaultCellPanel : public CWindowObject, public ICellPanel {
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
    // "col" followed by an unsigned decimal sets the colour: 1; else 0.
    int ReplayAction(std::string_view line);

    void SetCell(CGridCell* cell, CGridPage* page) override {
        m_cell = cell;
        m_page = page;
    }
    CGridCell* GetCell() const override { return m_cell; }
    CGridPage* GetPage() const { return m_page; }

    COLORREF GetBackground() const { return m_background; }
    void SetMessageText(std::string text);
    const std::string& GetMessageText() const { return m_message; }

    // Maximised within its page: the panel covers the page's client area until
    // restored. The whole-monitor form needs the full-screen window of the
    // frames and is refused here. Returns the maximised flag.
    bool Maximize(bool inPage);
    void Restore();
    bool IsMaximized() const { return m_maximized; }
    bool IsDetached() const override { return m_maximized; }
    void OnCellDeactivated(CGridCell* newActive) override;

    SourceList* GetSources() override { return &m_sources; }
    const std::string& GetStoredStateLine() const override { return m_storedState; }
    void SetStoredStateLine(std::string line) { m_storedState = std::move(line); }
    void ClearStoredState() override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    // Offered to the page first (line drags), else the cell becomes active.
    void OnLButtonDown(WPARAM keys, POINT pt) override;

private:
    COLORREF m_background;
    std::string m_message;
    std::string m_storedState;
    SourceList m_sources;
    CGridCell* m_cell = nullptr;
    CGridPage* m_page = nullptr;
    bool m_maximized = false;
    bool m_inPage = false;
};

// The panel factory for the kind "base" (image documents answer the other
// kinds): a hidden default panel over the page that reads the state text.
std::unique_ptr<ICellPanel> CreateBasePanel(CGridPage& page, std::string_view kind, std::string_view state,
                                            const SourceList* sources);
