/*
 * Runs a text box as a child window: input messages become calls on m_model, which holds the text,
 * caret and selection, and the model's change listener leads back to Repaint. Painting measures
 * the shown text into m_edges, scrolls so that the caret stays in view, draws, and records the
 * caret's pixel position. Mouse hits go the other way, from pixels to a character index over the
 * same edges, so drawing and hit testing agree. Measure has to run before the edges are read; with
 * several lines, Wrap calls it and cuts the one layout into lines.
 */
#include "widgets/TextInputWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Clipboard.h"
#include "platform/Display.h"
#include "platform/InputMethod.h"
#include "platform/Messages.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

namespace {


// The high bit means the key is down. GetKeyState answers as of the message being handled, so a
// modifier released since then still counts for its key press.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

gfx::StringFormat LineFormat() {
    gfx::StringFormat f;
    f.align = gfx::StringAlignment::Near;
    f.lineAlign = gfx::StringAlignment::Far;
    f.noWrap = true;
    return f;
}

}  // namespace

// The listener captures this, so the destructor takes it back. Changes before Create are harmless,
// because Repaint returns while there is no window.
CTextInput::CTextInput(const IToolbarMetrics* metrics) : m_metrics(metrics) {
    m_model.SetChangeListener([this] { Repaint(); });
}

// Inside a handler every change only marks the window; it paints once as
// the handler ends, so a key press lays its text out once.
class CTextInput::CPaintOnce {
public:
    // The earlier flag is kept because scopes nest: OnLButtonDown calls SetFocus, which sends
    // WM_SETFOCUS at once, and OnFocus opens a second scope inside the first.
    explicit CPaintOnce(CTextInput& input) : m_input(input), m_outer(input.m_deferPaint) { input.m_deferPaint = true; }
    ~CPaintOnce() {
        // Restored before Repaint, which would otherwise just mark the window again. An inner
        // scope restores true and leaves the pending paint to the outer one.
        m_input.m_deferPaint = m_outer;
        if (m_outer || !m_input.m_paintPending) return;
        m_input.m_paintPending = false;
        m_input.Repaint();
    }
    CPaintOnce(const CPaintOnce&) = delete;
    CPaintOnce& operator=(const CPaintOnce&) = delete;

private:
    CTextInput& m_input;
    bool m_outer;
};

CTextInput::~CTextInput() {
    // Cleared first, so that nothing the model reports during teardown can reach Repaint.
    m_model.SetChangeListener(nullptr);
    if (GetSafeHwnd()) {
        KillTimer(GetSafeHwnd(), kCaretTimer);
        DestroyWindow();
    }
}

bool CTextInput::Create(SInputData<std::string>* source, const RECT& rect, HWND parent) {
    // Bound before the window exists, so the first WM_PAINT already finds a value. If the class or
    // window cannot be made, the model stays bound.
    m_model.Bind(source);
    if (!EnsureClass(kClassName, CS_PARENTDC, LoadCursor(nullptr, IDC_IBEAM))) return false;
    m_width = rect.right - rect.left;
    m_height = rect.bottom - rect.top;
    return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP, rect,
                    parent);
}

// Moves or resizes the window and repaints, but does nothing when both already match, which saves
// a synchronous paint on each repeated layout pass. The position is in the parent's client
// coordinates.
void CTextInput::SetBounds(POINT position, SIZE size) {
    if (!GetSafeHwnd()) return;
    RECT now{};
    GetWindowRect(GetSafeHwnd(), &now);
    POINT at{now.left, now.top};
    // GetWindowRect answers in screen coordinates, so the corner is converted before it is
    // compared with the wanted position.
    if (HWND parent = GetParent(GetSafeHwnd())) ScreenToClient(parent, &at);
    const bool sized = size.cx != m_width || size.cy != m_height;
    const bool moved = position.x != at.x || position.y != at.y;
    if (!sized && !moved) return;
    UINT swp = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!sized) swp |= SWP_NOSIZE;
    if (!moved) swp |= SWP_NOMOVE;
    // Stored before SetWindowPos, so that a paint or hit test it sets off sees the new width; Wrap
    // compares m_width with the width it last wrapped for.
    m_width = size.cx;
    m_height = size.cy;
    SetWindowPos(GetSafeHwnd(), nullptr, position.x, position.y, size.cx, size.cy, swp);
    Repaint();
}

// Null is ignored and the old metrics stay in use.
void CTextInput::SetMetrics(const IToolbarMetrics* metrics) {
    if (!metrics) return;
    m_metrics = metrics;
    // Makes the next Measure lay out a non-empty text again even if the new font has the same
    // family and size, and with that the lines are wrapped again too.
    m_measuredText.clear();
    Repaint();
}

void CTextInput::Repaint() {
    if (!GetSafeHwnd()) return;
    if (m_deferPaint) {
        m_paintPending = true;
        return;
    }
    // No background erase is asked for, as OnPaint fills the area itself. UpdateWindow sends
    // WM_PAINT at once instead of waiting for the message queue to run empty.
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    UpdateWindow(GetSafeHwnd());
}

void CTextInput::ShowCaret() {
    m_caretVisible = true;
    // Setting a timer under an id that is already running restarts it, so after each key the caret
    // stays solid for a full kCaretBlinkMs.
    if (GetSafeHwnd()) SetTimer(GetSafeHwnd(), kCaretTimer, kCaretBlinkMs, nullptr);
    Repaint();
}

// Asks for no paint itself; OnFocus calls Repaint afterwards, and OnLButtonDown goes on to set a
// selection.
void CTextInput::HideCaret() {
    m_caretVisible = false;
    if (GetSafeHwnd()) KillTimer(GetSafeHwnd(), kCaretTimer);
}

void CTextInput::OnTimer(UINT_PTR id) {
    if (id != kCaretTimer) {
        Default();
        return;
    }
    m_caretVisible = !m_caretVisible;
    Repaint();
}

void CTextInput::OnFocus(bool focused) {
    CPaintOnce paint(*this);
    // The editing shortcuts are active as long as the focus is here; WindowProc releases them as
    // well if the window is destroyed while focused.
    WidgetServices().SetShortcutTableActive(kTextEditShortcutTable, focused);
    m_model.SetFocused(focused);
    if (focused) {
        ShowCaret();
    } else {
        HideCaret();
        m_spotSet = false;  // another field may have moved it meanwhile
        m_mouseSelecting = false;
        ResetInputMethod(GetSafeHwnd());
        Repaint();
    }
}

LRESULT CTextInput::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SETFOCUS:
        OnFocus(true);
        return Default();
    case WM_KILLFOCUS:
        OnFocus(false);
        return Default();
    case WM_SYSKEYDOWN:
        // Stops here, so keys pressed with Alt, and F10, do not reach the default window
        // procedure, which would act on them.
        return 0;
    case WM_DESTROY:
        // Going with the focus: the editing keys must not stay claimed.
        if (m_model.IsFocused()) WidgetServices().SetShortcutTableActive(kTextEditShortcutTable, false);
        // The window can also go because its parent is destroyed, when neither HideCaret nor the
        // destructor has stopped the timer yet.
        KillTimer(GetSafeHwnd(), kCaretTimer);
        return CWindowObject::WindowProc(msg, wParam, lParam);
    default:
        return CWindowObject::WindowProc(msg, wParam, lParam);
    }
}

void CTextInput::OnKeyDown(UINT vk, LPARAM) {
    CPaintOnce paint(*this);
    if (m_model.State() == CTextEditModel::kDisabled) return;
    const bool shift = KeyDown(VK_SHIFT), ctrl = KeyDown(VK_CONTROL);
    // Asked before the model, because Up, Down, Home and End depend on where the lines were
    // wrapped, which the window knows and the model does not.
    if (m_model.IsMultiLine() && MultiLineKey(vk, shift, ctrl)) {
        ShowCaret();
        return;
    }
    // Clipboard keys are handled here since the model has no clipboard. With Shift held as well,
    // the key goes on to the model.
    if (ctrl && !shift) {
        switch (vk) {
        case 'C': Copy(); return;
        case 'X': Cut(); ShowCaret(); return;
        case 'V': Paste(); ShowCaret(); return;
        default: break;
        }
    }
    if (m_model.KeyDown(vk, shift, ctrl)) ShowCaret();
}

void CTextInput::OnChar(UINT c, LPARAM) {
    CPaintOnce paint(*this);
    // The message's own character: what the keyboard or the input method
    // committed, or what another program injected.
    m_model.Character(static_cast<char32_t>(c));
    if (m_model.State() != CTextEditModel::kDisabled) ShowCaret();
}

void CTextInput::Copy() {
    std::string text;
    if (m_model.CopySelection(&text)) SetClipboardText(GetSafeHwnd(), text);
}

// The selection is removed after the clipboard has accepted the text, so a failed clipboard call
// leaves the text as it was.
void CTextInput::Cut() {
    std::string text;
    if (!m_model.CopySelection(&text) || !SetClipboardText(GetSafeHwnd(), text)) return;
    m_model.CutSelection(nullptr);
}

void CTextInput::Paste() {
    std::string text;
    if (!GetClipboardText(&text)) return;
    m_model.Paste(text);
}

// Mouse selection.

void CTextInput::OnLButtonDown(WPARAM keys, POINT p) {
    CPaintOnce paint(*this);
    if (m_model.State() == CTextEditModel::kDisabled) return;
    // SetFocus runs OnFocus before it returns, and that shows the caret; this is why HideCaret
    // comes later in this method.
    if (::GetFocus() != GetSafeHwnd()) ::SetFocus(GetSafeHwnd());
    m_mouseSelecting = true;
    // A Shift click selects from the caret: its last painted position stands in for the press
    // point. In a single line the y value is not used.
    if (keys & MK_SHIFT) m_press = POINT{m_caretX, m_caretY};
    else m_press = p;
    m_mouse = p;
    // With the capture, moves and the button release still arrive when the pointer has left the
    // window.
    SetCapture(GetSafeHwnd());
    HideCaret();
    SelectByMouse();
}

void CTextInput::OnMouseMove(WPARAM, POINT p) {
    CPaintOnce paint(*this);
    if (!m_hover) {
        // TrackMouseEvent reports one leave per request, so it is asked for again on the first
        // move after each leave; m_hover marks that a request is running.
        m_hover = true;
        TRACKMOUSEEVENT tme{};
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = GetSafeHwnd();
        TrackMouseEvent(&tme);
        if (m_hoverParent) m_hoverParent->OnChildHoverEnter();
        Repaint();
    }
    if (m_mouseSelecting && m_model.State() != CTextEditModel::kDisabled) {
        m_mouse = p;
        SelectByMouse();
    }
}

void CTextInput::OnLButtonUp(WPARAM, POINT p) {
    CPaintOnce paint(*this);
    // A release without a press that began here is ignored. A press and release on the same
    // character give an empty selection, which just places the caret.
    if (!m_mouseSelecting || m_model.State() == CTextEditModel::kDisabled) return;
    m_mouse = p;
    SelectByMouse();
    m_mouseSelecting = false;
    ReleaseCapture();
    ShowCaret();
}

void CTextInput::OnMouseLeave() {
    if (!m_hover) return;
    m_hover = false;
    if (m_hoverParent) m_hoverParent->OnChildHoverLeave();
    Repaint();
}

// If another window takes the capture, the button release may not arrive here, so the drag ends
// now.
void CTextInput::OnCaptureChanged(HWND) { m_mouseSelecting = false; }

bool CTextInput::OnSetCursor(HWND, UINT, UINT) {
    SetCursor(LoadCursor(nullptr, IDC_IBEAM));
    return true;
}

void CTextInput::SelectByMouse() {
    // Both points are turned into characters anew on each call. The caret goes to the mouse end,
    // so a drag to the left leaves it at the start of the selection.
    const size_t from = CharacterAt(m_press), to = CharacterAt(m_mouse);
    m_model.SetSelection(from, to, to);
}

void CTextInput::SetMarkColor(std::optional<gfx::Color> color) {
    const auto same = [](const gfx::Color& a, const gfx::Color& b) {
        return a.A() == b.A() && a.R() == b.R() && a.G() == b.G() && a.B() == b.B();
    };
    // An unchanged colour returns early and saves a synchronous paint. The colours are compared
    // only when both are present, so neither empty optional is read.
    if (m_mark.has_value() == color.has_value() && (!color || same(*m_mark, *color))) return;
    m_mark = color;
    Repaint();
}

// Several lines.

int CTextInput::LinesTop() const {
    // Frame plus padding, used as the top and the left inset of the lines. The frame is at least
    // one pixel: if the two Scale calls give 0 and 1, the result is 2.
    if (!m_metrics) return 0;
    return std::max(1, m_metrics->Scale(0.03125f)) + m_metrics->Scale(0.0625f);
}

void CTextInput::Wrap() {
    Measure();
    if (!m_metrics) return;
    // Measure sets m_wrappedWidth to -1 after each new layout, so the lines are rebuilt when the
    // text, font or width has changed and reused otherwise.
    if (m_wrappedWidth == m_width && !m_lines.empty()) return;
    m_wrappedWidth = m_width;
    const int b = std::max(1, m_metrics->Scale(0.03125f));
    // Leaves both insets and the caret's width free. With a width of 100, a frame of 1 and an
    // inset of 3, the room is 100 - 6 - 1 = 93.
    const float room = static_cast<float>(std::max(1, m_width - 2 * LinesTop() - b));
    const std::u32string& text = m_measuredText;
    const size_t n = text.size();
    m_lines.clear();
    size_t start = 0, blank = std::u32string::npos;
    for (size_t i = 0; i < n; ++i) {
        const char32_t c = text[i];
        if (c == U'\n') {
            m_lines.push_back({start, i});
            // The line break belongs to neither line, so there is a gap of one between them. After
            // a cut for width the next line starts exactly at the previous end; CharacterInLine
            // tells the two cases apart by this.
            start = i + 1;
            blank = std::u32string::npos;
            continue;
        }
        // The test i > start gives each line at least one character, however narrow the box.
        // Example: "ab cd" at 10 per character with room for 35 overflows at index 3; the blank is
        // at 2, so the lines are [0, 3) and [3, 5).
        if (i > start && EdgeOf(i + 1) - EdgeOf(start) > room) {
            // Cut after the last blank of the line, or else before this character.
            const size_t cut = blank != std::u32string::npos && blank >= start ? blank + 1 : i;
            m_lines.push_back({start, cut});
            start = cut;
            blank = std::u32string::npos;
            for (size_t k = cut; k < i; ++k)
                if (text[k] == U' ') blank = k;
        }
        if (c == U' ') blank = i;
    }
    // Pushed even when empty, so there is at least one line: an empty text gives [0, 0), and "ab"
    // with a break after it gives [0, 2) and [3, 3).
    m_lines.push_back({start, n});
    // Rebuilt together with m_lines, because PaintLines uses one index for both.
    m_lineLayouts.clear();
    const gfx::CFont& font = m_metrics->GetFont();
    for (const SLine& line : m_lines)
        m_lineLayouts.push_back(
            std::make_unique<gfx::CTextLine>(EncodeUtf8(std::u32string_view(text).substr(line.start, line.end - line.start)), font));
    m_firstLine = std::min(m_firstLine, m_lines.size() - 1);
}

// The reference shows the current wrapping; a later change of text, font or width refills the same
// vector.
const std::vector<CTextInput::SLine>& CTextInput::Lines() {
    Wrap();
    return m_lines;
}

size_t CTextInput::LineOf(size_t index) {
    Wrap();
    size_t line = 0;
    // The last line starting at or before the index wins. With [0, 3) and [3, 5), index 3 belongs
    // to the second line, while an index on a line break belongs to the line it ends.
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].start <= index) line = i;
    return line;
}

void CTextInput::PlaceLines() {
    Wrap();
    if (m_lines.empty() || m_lineHeight <= 0) return;
    const int room = m_height - 2 * LinesTop();
    const size_t shown = static_cast<size_t>(std::max(1, static_cast<int>(static_cast<float>(room) / m_lineHeight)));
    const size_t caretLine = LineOf(m_model.Caret());
    if (caretLine < m_firstLine) m_firstLine = caretLine;
    else if (caretLine >= m_firstLine + shown) m_firstLine = caretLine + 1 - shown;
    // No empty room below the last line while earlier lines are hidden.
    m_firstLine = std::min(m_firstLine, m_lines.size() > shown ? m_lines.size() - shown : 0);
    m_textStart = static_cast<float>(LinesTop());
}

size_t CTextInput::CharacterInLine(size_t line, float x) {
    Wrap();
    if (line >= m_lines.size()) return m_model.Text().size();
    const SLine& l = m_lines[line];
    // The edges run through the whole text as one long row, so the line's own start is subtracted
    // to get positions within the line.
    const float origin = EdgeOf(l.start);
    for (size_t k = l.start; k < l.end; ++k)
        if ((EdgeOf(k) + EdgeOf(k + 1)) / 2 - origin >= x) return std::min(k, m_model.Text().size());
    // Past the end of a line cut after a blank: before that blank, so that
    // the caret stays on this line.
    const bool cutAtBlank = line + 1 < m_lines.size() && m_lines[line + 1].start == l.end && l.end > l.start;
    // LineOf counts the end of a cut line as the start of the next, hence the step back by one.
    // The index was found in the shown text, so it is also held within the length of the model's
    // text.
    return std::min(cutAtBlank ? l.end - 1 : l.end, m_model.Text().size());
}

size_t CTextInput::CharacterAt(POINT p) {
    if (!m_model.IsMultiLine()) return CharacterAt(p.x);
    // Brings the wrapping and the scroll position up to date before the point is looked up.
    PlaceLines();
    if (m_lines.empty() || m_lineHeight <= 0) return 0;
    const int dy = std::max(0, p.y - LinesTop());
    const size_t line = std::min(m_lines.size() - 1, m_firstLine + static_cast<size_t>(static_cast<float>(dy) / m_lineHeight));
    return CharacterInLine(line, static_cast<float>(p.x) - m_textStart);
}

bool CTextInput::MultiLineKey(UINT vk, bool shift, bool ctrl) {
    // Ctrl+Home and Ctrl+End are left to the model. The keys taken here return true even when the
    // caret cannot move, as with Up on the first line.
    if (vk != VK_UP && vk != VK_DOWN && ((vk != VK_HOME && vk != VK_END) || ctrl)) return false;
    Wrap();
    if (m_lines.empty()) return true;
    const size_t caret = m_model.Caret(), line = LineOf(caret);
    const SLine& l = m_lines[line];
    size_t to = caret;
    if (vk == VK_HOME) {
        to = l.start;
    } else if (vk == VK_END) {
        // No character's middle lies that far right, so the search falls through to the end of the
        // line.
        to = CharacterInLine(line, std::numeric_limits<float>::max());
    } else {
        const size_t target = vk == VK_UP ? (line == 0 ? line : line - 1) : std::min(line + 1, m_lines.size() - 1);
        if (target == line) return true;
        // Aims at the caret's present distance from the start of its line; no column is remembered
        // between key presses.
        to = CharacterInLine(target, EdgeOf(caret) - EdgeOf(l.start));
    }
    m_model.MoveCaretTo(to, shift);
    return true;
}

void CTextInput::PaintLines(gfx::CGraphics& g, const gfx::RectF& inner, const gfx::Color& ink, const gfx::Color& back) {
    PlaceLines();
    const IToolbarMetrics& m = *m_metrics;
    const int b = std::max(1, m.Scale(0.03125f));
    const float top = static_cast<float>(LinesTop());
    const size_t caret = m_model.Caret();
    const size_t caretLine = LineOf(caret);
    const gfx::Color editBg = KitColor(m, kEditBgColor);
    // The halfway colour of the two backgrounds. The sum is formed as int, so two channels of 255
    // do not overflow before the division.
    const gfx::Color band(static_cast<BYTE>((editBg.R() + back.R()) / 2), static_cast<BYTE>((editBg.G() + back.G()) / 2),
                          static_cast<BYTE>((editBg.B() + back.B()) / 2));
    for (size_t i = m_firstLine; i < m_lines.size(); ++i) {
        const float y = top + static_cast<float>(i - m_firstLine) * m_lineHeight;
        if (y >= inner.Y + inner.Height) break;
        const SLine& l = m_lines[i];
        const float origin = EdgeOf(l.start);
        if (m_model.HasSelection()) {
            const size_t from = std::max(m_model.SelectionStart(), l.start);
            const size_t to = std::min(m_model.SelectionEnd(), l.end);
            // The second case is a line with no selected character of its own whose break is
            // selected. With "a", an empty line and "b" all selected, the middle line has from ==
            // to and still gets a band.
            if (from < to || (from == to && m_model.SelectionEnd() > l.end && m_model.SelectionStart() <= l.end)) {
                const float left = std::floor(m_textStart + EdgeOf(from) - origin);
                // A selected line break shows as a blank's width.
                const float right = std::floor(m_textStart + EdgeOf(to) - origin) +
                                    (m_model.SelectionEnd() > l.end && i + 1 < m_lines.size() ? m_endWidth : 0.0f);
                g.FillRectangle(band, {left, y, right - left, m_lineHeight});
            }
        }
        if (i < m_lineLayouts.size() && l.end > l.start) m_lineLayouts[i]->Draw(g, {m_textStart, y}, ink);
        if (i == caretLine) {
            m_caretX = static_cast<int>(std::floor(m_textStart + EdgeOf(caret) - origin));
            // The middle of the line's height, so that a Shift click that uses this point finds
            // the same line again.
            m_caretY = static_cast<int>(y + m_lineHeight / 2);
        }
    }
    if (!m_model.IsFocused() || m_model.State() == CTextEditModel::kDisabled) return;
    // Keeps the unsigned subtraction below from wrapping around.
    if (caretLine < m_firstLine) return;
    const float y = top + static_cast<float>(caretLine - m_firstLine) * m_lineHeight;
    const POINT spot{m_caretX, static_cast<int>(y + m_lineHeight)};
    // The caret timer repaints at each blink, so the input method is told only when the spot has
    // moved or the focus has come back.
    if (!m_spotSet || !(spot == m_spot)) SetInputMethodSpot(GetSafeHwnd(), spot);
    m_spot = spot;
    m_spotSet = true;
    if (m_caretVisible) g.FillRectangle(gfx::Color(0, 0, 0), {static_cast<float>(m_caretX), y, static_cast<float>(b), m_lineHeight});
}

// Measuring and placing.

void CTextInput::Measure() {
    if (!m_metrics) return;
    const gfx::CFont& font = m_metrics->GetFont();
    std::u32string shown = m_model.ShownText();
    const bool sameFont = font.Family() == m_measuredFont && font.Size() == m_measuredSize;
    // Blinking, hovering and hit tests come through here as well; with the same text and font they
    // cost a comparison instead of a new layout.
    if (m_line && shown == m_measuredText && sameFont) return;
    if (!sameFont || m_endWidth <= 0) {
        // The room the caret keeps after the text: a full stop's width.
        gfx::CBitmap scratch(1, 1);
        gfx::CGraphics g(scratch);
        gfx::StringFormat f = LineFormat();
        m_endWidth = g.MeasureString(".", font, {}, f).Width;
    }
    // A line break is laid out as a blank: the lines are cut from one layout.
    std::u32string laidOut = shown;
    // One character replaces one, so indexes in the layout still match those in the text.
    if (m_model.IsMultiLine()) std::replace(laidOut.begin(), laidOut.end(), U'\n', U' ');
    m_line = std::make_unique<gfx::CTextLine>(EncodeUtf8(laidOut), font);
    m_wrappedWidth = -1;
    const std::vector<gfx::RectF>& boxes = m_line->Characters();
    // One more entry than characters: entry i is the left edge of character i, the last one the
    // right end of the text. Boxes 10 wide at 2 and 12 give 2, 12 and 22, which EdgeOf returns as
    // 0, 10 and 20.
    m_edges.assign(shown.size() + 1, 0.0f);
    for (size_t i = 0; i < shown.size() && i < boxes.size(); ++i) m_edges[i] = boxes[i].X;
    // The end, trailing spaces included.
    if (!boxes.empty()) m_edges[shown.size()] = boxes.back().X + boxes.back().Width;
    m_lineHeight = m_line->Height();
    m_measuredText = std::move(shown);
    m_measuredFont = font.Family();
    m_measuredSize = font.Size();
}

float CTextInput::EdgeOf(size_t index) const {
    if (m_edges.empty()) return 0.0f;
    // An index past the end gives the end of the text, and positions count from the first
    // character's left edge.
    return m_edges[std::min(index, m_edges.size() - 1)] - m_edges.front();
}

size_t CTextInput::CharacterAt(int x) {
    Measure();
    if (m_edges.size() < 2) return 0;
    const float at = static_cast<float>(x) - m_textStart;
    // The first character whose middle lies right of the point.
    size_t lo = 0, hi = m_edges.size() - 1;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const float middle = (EdgeOf(mid) + EdgeOf(mid + 1)) / 2;
        if (middle < at) lo = mid + 1;
        else hi = mid;
    }
    return std::min(lo, m_model.Text().size());
}

// Reads m_edges, so Measure comes first. m_textStart lives on between paints and is the scroll
// position; it goes negative once the text runs out to the left.
void CTextInput::PlaceText() {
    if (!m_metrics) return;
    const float b = static_cast<float>(std::max(1, m_metrics->Scale(0.03125f)));
    const float p = static_cast<float>(m_metrics->Scale(0.0625f));
    const float start = b + p, right = static_cast<float>(m_width) - 2 * b;
    const size_t caret = m_model.Caret(), length = m_model.Text().size();
    const float textEnd = EdgeOf(m_edges.empty() ? 0 : m_edges.size() - 1);
    if (caret == 0 || start + textEnd + m_endWidth <= right) {
        m_textStart = start;
        return;
    }
    // Scroll only as far as needed to keep the caret between the limits;
    // typing at the end keeps the end of the text at the right.
    const float caretAt = EdgeOf(caret);
    if (caret >= length) {
        // With a width of 100, a frame of 1, an end width of 3 and 200 of text, right is 98 and
        // the text starts at -105, which puts the caret at 95.
        m_textStart = right - m_endWidth - caretAt;
    } else {
        const float x = m_textStart + caretAt;
        if (x < start + 1) m_textStart += start + 1 - x;
        else if (x + m_endWidth > right) m_textStart -= x + m_endWidth - right;
    }
    // The text does not start further right than its normal place, so scrolling back leaves no gap
    // before the first character.
    m_textStart = std::min(m_textStart, start);
}

void CTextInput::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok() || !m_metrics) return;
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    const IToolbarMetrics& m = *m_metrics;
    const RECT client = GetClientRect();
    m_width = client.right;
    m_height = client.bottom;
    const int b = std::max(1, m.Scale(0.03125f)), p = m.Scale(0.0625f);
    const int state = m_model.State();
    const bool focused = m_model.IsFocused();

    const gfx::Color back = KitColor(m, focused ? kEditBgColor : kToolbarBackgroundLightColor);
    const gfx::Color text = KitColor(m, focused ? kEditTextColor : kToolbarTextColor);
    const gfx::Color hot = KitColor(m, kToolbarHotColor);
    // The weights 243 and 13 add up to 256, so the frame is the background with a trace of the
    // text colour: 255 against 0 gives 242.
    gfx::Color frame(static_cast<BYTE>((back.R() * 243 + text.R() * 13) / 256),
                     static_cast<BYTE>((back.G() * 243 + text.G() * 13) / 256),
                     static_cast<BYTE>((back.B() * 243 + text.B() * 13) / 256));
    gfx::Color fill = back;
    gfx::Color ink = text;
    // A mark outranks the focus and hover fills but gives way to the invalid and disabled ones.
    if (m_mark && state != CTextEditModel::kInvalid && state != CTextEditModel::kDisabled) {
        fill = *m_mark;
        ink = KitColor(m, kEditTextColor);
    } else if (state == CTextEditModel::kInvalid) {
        fill = KitColor(m, kEditInvalidBgColor);
    } else if (state == CTextEditModel::kDisabled) {
        fill = KitColor(m, kEditDisabledBgColor);
    } else if (focused) {
        fill = BlendColors(back, hot, 0.75f);
    } else if (m_hover) {
        fill = BlendColors(back, hot, 0.25f);
        frame = BlendColors(text, hot, 0.5f);
    }
    // Decided apart from the fill, because a hint can be focused, hovered or marked and still
    // needs its own ink.
    if (state == CTextEditModel::kDisabled) ink = KitColor(m, kEditDisabledTextColor);
    else if (state == CTextEditModel::kHint) ink = BlendColors(back, text, m_hover ? 0.25f : 0.75f);

    FillFrameRect(g, frame, client, b);
    const gfx::RectF inner{static_cast<float>(b), static_cast<float>(b), static_cast<float>(m_width - 2 * b),
                           static_cast<float>(m_height - 2 * b)};
    g.FillRectangle(fill, inner);
    if (!m_model.Source()) return;  // nothing to show but the frame

    // Scrolled text can start left of the box; the clip keeps it off the frame.
    g.SetClip(inner);
    if (m_model.IsMultiLine()) {
        PaintLines(g, inner, ink, back);
        return;
    }
    Measure();
    PlaceText();
    const std::u32string shown = m_model.ShownText();
    if (m_model.HasSelection()) {
        const gfx::Color editBg = KitColor(m, kEditBgColor);
        const gfx::Color band(static_cast<BYTE>((editBg.R() + back.R()) / 2), static_cast<BYTE>((editBg.G() + back.G()) / 2),
                              static_cast<BYTE>((editBg.B() + back.B()) / 2));
        const float left = std::floor(m_textStart + EdgeOf(m_model.SelectionStart()));
        const float right = std::floor(m_textStart + EdgeOf(m_model.SelectionEnd()));
        g.FillRectangle(band, {left, inner.Y, right - left, inner.Height});
    }
    // Integer division: with a height of 20, a frame of 1 and a padding of 2, this is 20 - 5 / 2 =
    // 18.
    const float baseline = static_cast<float>(m_height - (b + 2 * p) / 2);
    // Drawn from the layout it was measured with, standing on the baseline.
    if (!shown.empty() && m_line) m_line->Draw(g, {m_textStart, baseline - m_lineHeight}, ink);
    // Recorded without the focus too, since a Shift click into an unfocused box selects from here.
    m_caretX = static_cast<int>(std::floor(m_textStart + EdgeOf(m_model.Caret())));
    if (focused && state != CTextEditModel::kDisabled) {
        // The input method composes where the user types.
        const POINT spot{m_caretX, static_cast<int>(baseline)};
        if (!m_spotSet || !(spot == m_spot)) SetInputMethodSpot(GetSafeHwnd(), spot);
        m_spot = spot;
        m_spotSet = true;
        if (m_caretVisible)
            g.FillRectangle(gfx::Color(0, 0, 0), {static_cast<float>(m_caretX), static_cast<float>(b + 2 * p),
                                                  static_cast<float>(b), static_cast<float>(m_height - 2 * (b + 2 * p))});
    }
}
