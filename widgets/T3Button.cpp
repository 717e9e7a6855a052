/*
 * Paints a push button from scratch on each paint message and reports clicks to its parent. The
 * mouse handlers and the check message in WindowProc change m_pressed and m_checked and invalidate
 * the window; OnPaint reads both through IsPushed, so a checked button looks held down without a
 * press. A click counts only when press and release both fall on the button, and it goes out as
 * WM_COMMAND, while a double click is posted as a message of its own.
 */
#include "widgets/T3Button.h"

#include <algorithm>

#include "platform/Display.h"
#include "platform/Window.h"

namespace {
constexpr int kPictureMargin = 4, kTextGap = 8;
constexpr UINT kCommand = 0x0111;  // WM_COMMAND
float F(int v) { return static_cast<float>(v); }
}  // namespace

CT3Button::~CT3Button() { DestroyWindow(); }

bool CT3Button::Create(const std::string& text, const RECT& rect, HWND parent, int controlId) {
    m_text = text;
    // Without CS_DBLCLKS Windows sends the class no double-click message, and OnLButtonDblClk
    // would not run.
    if (!EnsureClass(kClassName, CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW))) return false;
    return CreateEx(0, kClassName, text.c_str(), WS_CHILD | WS_VISIBLE, rect, parent, static_cast<UINT_PTR>(controlId));
}

void CT3Button::SetBitmap(const gfx::CBitmap* normal, const gfx::CBitmap* disabled) {
    m_normal = normal;
    // With no disabled picture the normal one serves both looks, so OnPaint can pick either one as
    // it is.
    m_disabled = disabled ? disabled : normal;
    m_autoPlace = false;
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CT3Button::SetMarker(bool shown, gfx::Color color) {
    m_marker = shown;
    m_markerColor = color;
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CT3Button::SetBorder(bool border) {
    m_border = border;
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CT3Button::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    ++m_paints;
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    RECT r = GetClientRect();
    const bool pushed = IsPushed();
    const bool disabled = !IsWindowEnabled(GetSafeHwnd());
    const int shift = pushed ? 1 : 0;
    g.Clear(pushed ? gfx::Color(150, 150, 150) : gfx::Color(212, 208, 200));
    if (m_border) {
        g.DrawRectangle(gfx::Color(0, 0, 0), 1, {0.5f, 0.5f, F(r.right) - 1, F(r.bottom) - 1});
        // The border takes one pixel on each side, so the edge lines below are drawn inside it.
        r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    // The push-button edge: light on the top left, dark on the bottom right, swapped when pushed.
    const gfx::Color light(255, 255, 255), dark(64, 64, 64);
    // The half pixels put a line of width 1 on pixel centres, so it fills one row or column
    // instead of straddling two.
    g.DrawLine(pushed ? dark : light, 1, {F(r.left), F(r.top) + 0.5f}, {F(r.right), F(r.top) + 0.5f});
    g.DrawLine(pushed ? dark : light, 1, {F(r.left) + 0.5f, F(r.top)}, {F(r.left) + 0.5f, F(r.bottom)});
    g.DrawLine(pushed ? light : dark, 1, {F(r.left), F(r.bottom) - 0.5f}, {F(r.right), F(r.bottom) - 0.5f});
    g.DrawLine(pushed ? light : dark, 1, {F(r.right) - 0.5f, F(r.top)}, {F(r.right) - 0.5f, F(r.bottom)});
    // The rows form a triangle in the top left corner: row 0 is 7 pixels long, row 1 is 6, and row
    // 7 has no length left.
    if (m_marker)
        for (int k = 0; k < 8; ++k)
            g.DrawLine(m_markerColor, 1, {F(r.left + 1), F(r.top + 1 + k) + 0.5f}, {F(r.left + 8 - k), F(r.top + 1 + k) + 0.5f});
    const gfx::CBitmap* picture = disabled ? m_disabled : m_normal;
    const int pw = picture ? picture->Width() : 0, ph = picture ? picture->Height() : 0;
    const int width = r.right - r.left, height = r.bottom - r.top;
    gfx::CFont font("Microsoft Sans Serif", 11.0f);
    gfx::StringFormat format;
    format.noWrap = true;
    const float textWidth =
        m_text.empty() ? 0.0f : g.MeasureString(m_text, font, {0, 0, F(width), F(height)}, format).Width;
    if (picture) {
        int px = r.left + (width - pw) / 2;
        if (m_autoPlace && !m_text.empty()) px = r.left + kPictureMargin;
        m_picturePos = POINT{px + shift, r.top + (height - ph) / 2 + shift};
        g.DrawImage(*picture, F(m_picturePos.x), F(m_picturePos.y));
    }
    if (!m_text.empty()) {
        float tx = F(r.left) + (F(width) - textWidth) / 2;
        if (m_autoPlace && picture) {
            const float free = std::max(0.0f, F(width) - textWidth - kTextGap - F(pw) - kPictureMargin);
            tx = F(r.left + kTextGap) + free / 2 + F(pw) + kPictureMargin;
        }
        format.lineAlign = gfx::StringAlignment::Center;
        g.DrawString(m_text, font, {tx + F(shift), F(r.top + shift) - 1, textWidth + 2, F(height)}, format,
                     disabled ? gfx::Color(128, 128, 128) : gfx::Color(0, 0, 0));
    }
    if (!disabled && GetFocus() == GetSafeHwnd()) {
        const int smaller = std::min(width, height);
        // The inset is a quarter of the smaller side but at most 2: a side of 6 gives 1, 11 gives
        // 2, and from 12 on it stays 2.
        const int inset = (smaller / 4) * 4 <= 8 ? smaller / 4 : 2;
        g.DrawRectangle(gfx::Color(0, 0, 0), 1,
                        {F(r.left + inset) + 0.5f, F(r.top + inset) + 0.5f, F(width - 2 * inset) - 1, F(height - 2 * inset) - 1});
    }
}

void CT3Button::OnLButtonDown(WPARAM, POINT) {
    if (!IsWindowEnabled(GetSafeHwnd())) return;
    m_pressed = true;
    SetCapture(GetSafeHwnd());
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CT3Button::OnLButtonUp(WPARAM, POINT p) {
    // A release whose press was not taken here, such as the second one of a double click, sends no
    // command.
    if (!m_pressed) return;
    m_pressed = false;
    ReleaseCapture();
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    const RECT r = GetClientRect();
    if (p.x < 0 || p.y < 0 || p.x >= r.right || p.y >= r.bottom) return;
    const int id = GetDlgCtrlID(GetSafeHwnd());
    // Nothing of the button is touched after this call, so the parent may destroy it while
    // handling the command.
    if (HWND parent = GetParent(GetSafeHwnd()))
        SendMessage(parent, kCommand, static_cast<WPARAM>(static_cast<WORD>(id)) | (static_cast<WPARAM>(kButtonClicked) << 16),
                    reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

void CT3Button::OnLButtonDblClk(WPARAM, POINT) {
    // A double click comes in place of the second press, so m_pressed stays false and the two
    // clicks give one WM_COMMAND and one of these messages.
    if (HWND parent = GetParent(GetSafeHwnd()))
        PostMessage(parent, kT3ButtonDoubleClick, static_cast<WPARAM>(GetDlgCtrlID(GetSafeHwnd())), 0);
}

LRESULT CT3Button::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kButtonSetCheck) {
        const bool checked = wParam == 1;
        // Only a change repaints.
        if (checked != m_checked) {
            m_checked = checked;
            InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
        }
        return 0;
    }
    if (msg == kButtonGetCheck) return m_checked ? 1 : 0;
    return CWindowObject::WindowProc(msg, wParam, lParam);
}
