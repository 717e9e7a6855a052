#pragma once
// The kit's text input: a child window over an observable string, one line
// or (multi-line mode) a box of wrapped lines. Keys edit as in any line edit (caret, Shift selection, Ctrl word
// jumps, Home and End, Backspace and Delete, Ctrl+A, Ctrl+C, Ctrl+X,
// Ctrl+V, Ctrl+Z, Ctrl+Y); the mouse selects; a hint shows while the value
// is empty and the input has no focus; a password shows stars; forbidden
// characters are filtered out and the field turns red instead of changing
// the value; Enter runs the owner's action. Any script is typed, also
// through an input method, whose window is kept at the caret. The editing
// itself lives in widgets/TextEditModel.h.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/WindowObject.h"
#include "settings/InputData.h"
#include "widgets/TextEditModel.h"
#include "widgets/Toolbar.h"

class IToolbarMetrics;

class CTextInput : public CWindowObject {
public:
    static constexpr const char* kClassName = "CorvaneTextInputWindow";
    // The caret blinks on this timer id.
    static constexpr UINT_PTR kCaretTimer = 0;
    static constexpr UINT kCaretBlinkMs = 500;

    explicit CTextInput(const IToolbarMetrics* metrics);
    ~CTextInput() override;

    // Configuration, before Create.
    void SetHintText(const std::string& utf8) { m_model.SetHint(utf8); }
    void SetDisabledText(const std::string& utf8) { m_model.SetDisabledText(utf8); }
    void SetPassword(bool on) { m_model.SetPassword(on); }
    void SetForbiddenCharacters(const std::string& utf8) { m_model.SetForbiddenCharacters(utf8); }
    // A box of several lines: the text wraps at blanks to the width, Enter
    // breaks a line (Ctrl+Enter runs the enter action), Up and Down go to
    // the line above and below, Home and End to the ends of the shown line,
    // and the lines scroll to keep the caret in view.
    void SetMultiLine(bool on) { m_model.SetMultiLine(on); }
    bool IsMultiLine() const { return m_model.IsMultiLine(); }
    // A background that marks the text (a name already taken, say); none:
    // the kit's own.
    void SetMarkColor(std::optional<gfx::Color> color);
    const std::optional<gfx::Color>& MarkColor() const { return m_mark; }
    // Enter runs it (also when the text did not change).
    void SetEnterAction(std::function<void()> action) { m_model.SetEnterAction(std::move(action)); }
    // A parent that shows the hover of the input as its own.
    void SetHoverParent(ITQToolbarMouseHover* parent) { m_hoverParent = parent; }

    // Binds the value (null: none, the input is disabled) and creates the
    // window at `rect` of the parent's client area.
    bool Create(SInputData<std::string>* source, const RECT& rect, HWND parent);
    void Bind(SInputData<std::string>* source) { m_model.Bind(source); }
    void SetBounds(POINT position, SIZE size);
    void SetMetrics(const IToolbarMetrics* metrics);

    const CTextEditModel& Model() const { return m_model; }
    CTextEditModel& Model() { return m_model; }
    bool IsCaretVisible() const { return m_caretVisible; }
    // Where the caret was drawn last (client x), and the text's start.
    int CaretX() const { return m_caretX; }
    float TextStart() const { return m_textStart; }
    // The character whose left edge is nearest to client x (the right half
    // of a character counts for the next).
    size_t CharacterAt(int x);
    // The same for a client point: in a multi-line box its line first.
    size_t CharacterAt(POINT p);

    // A multi-line box's shown lines: the characters [start, end) of each,
    // the first one in view, and the line of a character index.
    struct SLine {
        size_t start = 0, end = 0;
    };
    const std::vector<SLine>& Lines();
    size_t FirstShownLine() const { return m_firstLine; }
    float LineHeight() const { return m_lineHeight; }
    size_t LineOf(size_t index);

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    void OnKeyDown(UINT vk, LPARAM flags) override;
    void OnKeyUp(UINT, LPARAM) override {}
    void OnChar(UINT c, LPARAM flags) override;
    void OnTimer(UINT_PTR id) override;
    void OnLButtonDown(WPARAM keys, POINT p) override;
    void OnLButtonUp(WPARAM keys, POINT p) override;
    void OnMouseMove(WPARAM keys, POINT p) override;
    void OnMouseLeave() override;
    void OnCaptureChanged(HWND) override;
    bool OnSetCursor(HWND, UINT, UINT) override;

private:
    class CPaintOnce;
    void Repaint();
    void ShowCaret();
    void HideCaret();
    void OnFocus(bool focused);
    void Copy();
    void Cut();
    void Paste();
    // The left edges of the shown text's characters and its end, relative
    // to the text's start; laid out again only when the shown text or the
    // font changes.
    void Measure();
    float EdgeOf(size_t index) const;
    void PlaceText();
    void SelectByMouse();
    // Multi-line: the shown lines from the measured edges, and the first
    // line shown so that the caret's is in view.
    void Wrap();
    void PlaceLines();
    int LinesTop() const;
    // Up, Down, Home and End of a multi-line box; false for other keys.
    bool MultiLineKey(UINT vk, bool shift, bool ctrl);
    size_t CharacterInLine(size_t line, float x);
    void PaintLines(gfx::CGraphics& g, const gfx::RectF& inner, const gfx::Color& ink, const gfx::Color& back);

    const IToolbarMetrics* m_metrics;
    CTextEditModel m_model;
    ITQToolbarMouseHover* m_hoverParent = nullptr;
    bool m_caretVisible = false;
    bool m_hover = false;
    bool m_mouseSelecting = false;
    POINT m_press{}, m_mouse{};
    int m_caretX = 0, m_caretY = 0;
    POINT m_spot{};  // told to the input method last
    bool m_spotSet = false;
    float m_textStart = 0;  // x where the text starts (scrolls a long text)
    int m_width = 0, m_height = 0;

    bool m_deferPaint = false, m_paintPending = false;
    std::unique_ptr<gfx::CTextLine> m_line;  // the shown text, laid out once
    std::u32string m_measuredText;
    std::string m_measuredFont;
    float m_measuredSize = 0;
    std::vector<float> m_edges;  // left edge of each character, then the end
    float m_endWidth = 0;        // room kept after the last character
    float m_lineHeight = 0;

    std::optional<gfx::Color> m_mark;
    // Multi-line: the shown lines, their layouts (drawn), the width they
    // were wrapped for, and the first line in view.
    std::vector<SLine> m_lines;
    std::vector<std::unique_ptr<gfx::CTextLine>> m_lineLayouts;
    int m_wrappedWidth = -1;
    size_t m_firstLine = 0;
};
