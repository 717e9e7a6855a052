#include "widgets/ColorChooser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/KitWindowLoop.h"
#include "widgets/WidgetServices.h"

namespace {

IColorChooser* g_chooser = nullptr;

// The basic swatches, six rows of eight, from light to dark.
constexpr std::array<COLORREF, 48> kBasicColors = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128),   RGB(128, 255, 255),
    RGB(0, 128, 255),   RGB(255, 128, 192), RGB(255, 128, 255), RGB(255, 0, 0),     RGB(255, 255, 0),
    RGB(128, 255, 0),   RGB(0, 255, 64),    RGB(0, 255, 255),   RGB(0, 128, 192),   RGB(128, 128, 192),
    RGB(255, 0, 255),   RGB(128, 64, 64),   RGB(255, 128, 64),  RGB(0, 255, 0),     RGB(0, 128, 128),
    RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64),    RGB(255, 0, 128),   RGB(128, 0, 0),
    RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),    RGB(0, 0, 255),     RGB(0, 0, 160),
    RGB(128, 0, 128),   RGB(128, 0, 255),   RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),
    RGB(0, 64, 64),     RGB(0, 0, 128),     RGB(0, 0, 64),      RGB(64, 0, 64),     RGB(64, 0, 128),
    RGB(0, 0, 0),       RGB(128, 128, 0),   RGB(128, 128, 64),  RGB(128, 128, 128), RGB(64, 128, 128),
    RGB(192, 192, 192), RGB(64, 64, 64),    RGB(255, 255, 255),
};

constexpr uint32_t kChannelIds[3] = {1, 2, 3};
constexpr uint32_t kHexId = 4;
constexpr size_t kHexLength = 7;  // "#rrggbb"

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 0xRRGGBB, as the hex field's number holds it.
double HexNumber(COLORREF c) { return GetRValue(c) * 65536.0 + GetGValue(c) * 256.0 + GetBValue(c); }
COLORREF FromHexNumber(double v) {
    const auto n = static_cast<uint32_t>(std::clamp(v, 0.0, 16777215.0));
    return RGB(static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n));
}

gfx::Color Opaque(COLORREF c) { return gfx::Color::FromCOLORREF(c); }

}  // namespace

void SetColorChooser(IColorChooser* chooser) { g_chooser = chooser; }

IColorChooser& GetColorChooser() {
    static CKitColorChooser kit;
    return g_chooser ? *g_chooser : kit;
}

bool ParseHexColor(std::string_view text, COLORREF* color) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return false;
    int value[6];
    for (size_t i = 0; i < 6; ++i)
        if ((value[i] = HexDigit(text[i])) < 0) return false;
    *color = RGB(static_cast<uint8_t>(value[0] * 16 + value[1]), static_cast<uint8_t>(value[2] * 16 + value[3]),
                 static_cast<uint8_t>(value[4] * 16 + value[5]));
    return true;
}

std::string HexColorText(COLORREF color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(color), GetGValue(color), GetBValue(color));
    return text;
}

// ---------------------------------------------------------------------------
// CHexColorInput

void CHexColorInput::UpdateText() {
    SNumericInputData* data = GetData();
    const double v = data ? data->GetValue() : 0.0;
    m_text = HexColorText(FromHexNumber(std::isnan(v) ? 0.0 : v));
    m_caret = std::min<int>(m_caret, static_cast<int>(m_text.size()));
    m_valid = 1;
}

void CHexColorInput::CommitText() {
    COLORREF color = 0;
    // A half-typed colour keeps the value and shows as invalid.
    if (!ParseHexColor(m_text, &color)) {
        m_valid = 0;
        return;
    }
    m_valid = 1;
    SetValueFromControl(HexNumber(color));
}

bool CHexColorInput::HandleKey(UINT vk) {
    if (IsDisabled()) return false;
    const bool digit = (vk >= '0' && vk <= '9') || (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9);
    if (digit || (vk >= 'A' && vk <= 'F')) {
        const size_t room = !m_text.empty() && m_text[0] == '#' ? kHexLength : kHexLength - 1;
        if (m_text.size() >= room) return true;
        if (digit) return CNumericInput::HandleKey(vk);
        InsertAt(static_cast<char>(vk - 'A' + 'a'));
        return true;
    }
    // No sign, no point, no steps: a colour is not a quantity.
    if (vk == VK_SUBTRACT || vk == VK_OEM_MINUS || vk == VK_DECIMAL || vk == VK_OEM_PERIOD || vk == VK_UP ||
        vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT)
        return true;
    return CNumericInput::HandleKey(vk);
}

// ---------------------------------------------------------------------------
// CColorChooser

CColorChooser::CColorChooser() {
    for (size_t i = 0; i < 3; ++i)
        m_values[i] = std::make_unique<SNumericInputData>(static_cast<int32_t>(kChannelIds[i]), 0, 0, 255, 0, 1, 16);
    m_hexValue = std::make_unique<SNumericInputData>(static_cast<int32_t>(kHexId), 0, 0, 16777215, 0, 1, 16);
    for (size_t i = 0; i < 4; ++i) {
        m_watch[i] = std::make_unique<SDataInputHolderReader<double>>(this);
        m_watch[i]->Bind(i < 3 ? m_values[i].get() : m_hexValue.get());
    }
}

CColorChooser::~CColorChooser() {
    for (auto& watch : m_watch) watch->Unbind();
    m_hex.reset();
    for (auto& channel : m_channels) channel.reset();
    DestroyWindow();
}

int CColorChooser::Px(float units) const {
    return m_metrics ? m_metrics->Scale(units) : static_cast<int>(units * 32.0f + 0.5f);
}

RECT CColorChooser::SwatchRect(size_t index) const {
    const int margin = Px(0.25f), cell = Px(0.75f), gap = Px(0.125f);
    const int column = static_cast<int>(index % kColumns), row = static_cast<int>(index / kColumns);
    // The caller's colours under the basic ones, a little apart.
    const int extra = index >= kBasicColors.size() ? Px(0.25f) : 0;
    const int x = margin + column * (cell + gap), y = margin + row * (cell + gap) + extra;
    return RECT{x, y, x + cell, y + cell};
}

RECT CColorChooser::PreviewRect() const {
    const RECT last = SwatchRect(kColumns - 1);
    const int x = last.right + Px(0.5f), y = Px(0.25f);
    return RECT{x, y, x + Px(3.0f), y + Px(1.5f)};
}

RECT CColorChooser::OkRect() const {
    const RECT cancel = CancelRect();
    const int w = cancel.right - cancel.left;
    return RECT{cancel.left - w - Px(0.25f), cancel.top, cancel.left - Px(0.25f), cancel.bottom};
}

RECT CColorChooser::CancelRect() const {
    const RECT preview = PreviewRect();
    const size_t rows = (m_swatches.size() + kColumns - 1) / kColumns;
    const RECT lastSwatch = SwatchRect(rows * kColumns - 1);
    // Below the swatches and the four inputs, whichever reach lower.
    const int inputsBottom = preview.bottom + Px(0.25f) + 4 * Px(1.0f);
    const int top = std::max<int>(lastSwatch.bottom, inputsBottom) + Px(0.375f);
    return RECT{preview.right - Px(2.5f), top, preview.right, top + Px(0.875f)};
}

bool CColorChooser::Create(HWND owner, COLORREF initial, const std::vector<COLORREF>& custom,
                           const IToolbarMetrics* metrics) {
    m_owner = owner;
    m_metrics = metrics;
    m_swatches.assign(kBasicColors.begin(), kBasicColors.end());
    m_customCount = std::min(custom.size(), kMaxCustom);
    m_swatches.insert(m_swatches.end(), custom.begin(), custom.begin() + static_cast<std::ptrdiff_t>(m_customCount));
    if (!EnsureClass(kClassName, 0, LoadCursor(nullptr, IDC_ARROW))) return false;
    const RECT cancel = CancelRect();
    const int width = cancel.right + Px(0.25f), height = cancel.bottom + Px(0.25f);
    // In the middle of the owner, else of the primary monitor.
    RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner) GetWindowRect(owner, &around);
    const int x = (around.left + around.right - width) / 2, y = (around.top + around.bottom - height) / 2;
    if (!CreateEx(0, kClassName, "Colour", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT{x, y, x + width, y + height},
                  owner))
        return false;
    const RECT preview = PreviewRect();
    const int inputLeft = preview.left + Px(0.75f);
    for (size_t i = 0; i < 4; ++i) {
        const int top = preview.bottom + Px(0.25f) + static_cast<int>(i) * Px(1.0f);
        const RECT r{inputLeft, top, preview.right, top + Px(0.75f)};
        if (i < 3) {
            m_channels[i] = std::make_unique<CNumericInput>(true);
            m_channels[i]->SetMetrics(metrics);
            m_channels[i]->SetDisplayFormat("%.0f");
            if (!m_channels[i]->Create(m_values[i].get(), r, GetSafeHwnd())) return false;
        } else {
            m_hex = std::make_unique<CHexColorInput>(true);
            m_hex->SetMetrics(metrics);
            if (!m_hex->Create(m_hexValue.get(), r, GetSafeHwnd())) return false;
        }
    }
    SetColor(initial);
    return true;
}

void CColorChooser::SetColor(COLORREF color) {
    m_color = color & 0xFFFFFF;
    m_updating = true;
    const uint8_t channels[3] = {GetRValue(color), GetGValue(color), GetBValue(color)};
    for (size_t i = 0; i < 3; ++i) m_values[i]->SetValue(channels[i], nullptr);
    m_hexValue->SetValue(HexNumber(color), nullptr);
    m_updating = false;
    if (GetSafeHwnd()) {
        InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
        UpdateWindow(GetSafeHwnd());
    }
}

void CColorChooser::OnInputDataChanged(uint32_t id) {
    id &= ~kInputDataEnabledBit;
    if (m_updating) return;
    if (id == kHexId) {
        SetColor(FromHexNumber(m_hexValue->GetValue()));
        return;
    }
    auto channel = [&](size_t i) { return static_cast<uint8_t>(std::clamp(m_values[i]->GetValue(), 0.0, 255.0)); };
    const COLORREF color = RGB(channel(0), channel(1), channel(2));
    m_color = color;
    m_updating = true;
    m_hexValue->SetValue(HexNumber(color), nullptr);
    m_updating = false;
    if (GetSafeHwnd()) {
        InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
        UpdateWindow(GetSafeHwnd());
    }
}

void CColorChooser::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    const gfx::Color background = m_metrics ? KitColor(*m_metrics, kToolbarBackgroundLightColor) : gfx::Color(56, 58, 64);
    const gfx::Color text = m_metrics ? KitColor(*m_metrics, kToolbarTextColor) : gfx::Color(216, 216, 216);
    g.Clear(background);
    auto rectF = [](const RECT& r) {
        return gfx::RectF{float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top)};
    };
    for (size_t i = 0; i < m_swatches.size(); ++i) {
        const RECT r = SwatchRect(i);
        g.FillRectangle(Opaque(m_swatches[i]), rectF(r));
        // The swatch of the current colour is framed.
        const bool current = (m_swatches[i] & 0xFFFFFF) == m_color;
        g.DrawRectangle(current ? gfx::Color(255, 255, 255) : gfx::Color(0, 0, 0), current ? 2.0f : 1.0f,
                        rectF(RECT{r.left, r.top, r.right - 1, r.bottom - 1}));
    }
    const RECT preview = PreviewRect();
    g.FillRectangle(Opaque(m_color), rectF(preview));
    g.DrawRectangle(text, 1.0f, rectF(RECT{preview.left, preview.top, preview.right - 1, preview.bottom - 1}));
    const gfx::CFont font("Segoe UI", static_cast<float>(Px(0.4f)));
    gfx::StringFormat centred;
    centred.align = gfx::StringAlignment::Center;
    centred.lineAlign = gfx::StringAlignment::Center;
    centred.noWrap = true;
    const char* labels[4] = {"R", "G", "B", "#"};
    for (int i = 0; i < 4; ++i) {
        const int top = preview.bottom + Px(0.25f) + i * Px(1.0f);
        g.DrawStringAt(labels[i], font, {float(preview.left + Px(0.375f)), float(top + Px(0.375f))}, centred, text);
    }
    for (const auto& [r, label] : {std::pair{OkRect(), "Ok"}, std::pair{CancelRect(), "Cancel"}}) {
        g.FillRectangle(gfx::Color(40, text.R(), text.G(), text.B()), rectF(r));
        g.DrawRectangle(text, 1.0f, rectF(RECT{r.left, r.top, r.right - 1, r.bottom - 1}));
        g.DrawStringAt(label, font, {(r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f}, centred, text);
    }
}

void CColorChooser::OnLButtonDown(WPARAM, POINT pt) {
    auto inside = [&](const RECT& r) { return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom; };
    for (size_t i = 0; i < m_swatches.size(); ++i)
        if (inside(SwatchRect(i))) {
            SetColor(m_swatches[i]);
            return;
        }
    if (inside(OkRect())) End(true);
    else if (inside(CancelRect())) End(false);
}

void CColorChooser::OnKeyDown(UINT vk, LPARAM) {
    if (vk == VK_ESCAPE) End(false);
    else if (vk == VK_RETURN) End(true);
}

LRESULT CColorChooser::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        End(false);
        return 0;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

void CColorChooser::End(bool accepted) {
    if (m_done) return;
    m_done = true;
    m_accepted = accepted;
}

bool CColorChooser::RunModal() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return false;
    // Escape and Enter end the chooser whichever of its inputs has the focus.
    RunKitWindowLoop(
        hwnd, m_owner, m_channels[0] ? m_channels[0]->GetSafeHwnd() : nullptr,
        [this](UINT vk, LPARAM) {
            if (vk == VK_ESCAPE) End(false);
            else if (vk == VK_RETURN) End(true);
        },
        [this] { return !m_done && IsWindow(); });
    return m_accepted;
}

bool CKitColorChooser::ChooseColor(HWND owner, COLORREF initial, const std::vector<COLORREF>& custom,
                                   COLORREF* chosen) {
    std::unique_ptr<CToolbarMetrics> metrics =
        CToolbarMetrics::ForMonitor(owner ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST) : nullptr, nullptr);
    CColorChooser chooser;
    if (!chooser.Create(owner, initial, custom, metrics.get())) return false;
    if (!chooser.RunModal()) return false;
    if (chosen) *chosen = chooser.GetColor();
    return true;
}
