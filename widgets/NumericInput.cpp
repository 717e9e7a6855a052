/*
 * Implements edit fields that show a bound number, or a time in milliseconds, as text with a gauge
 * behind it, plus a helper that keeps a plain edit window's integer within bounds. Keys edit the
 * text, committing reads it back, clamps it and writes the value; a change from outside runs the
 * other way and rebuilds the text. Keys arrive through the focus or through a thread key hook that
 * one control holds at a time. The time field replaces formatting, parsing and the typing rules
 * but shares painting and dragging. All text formatting goes through a parser that admits a narrow
 * set of printf conversions.
 */
#include "widgets/NumericInput.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/Display.h"
#include "platform/MessageBeep.h"
#include "settings/ColorSettings.h"
#include "widgets/Toolbar.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

namespace {

// DropKeyHook clears this when the owner lets go, and the destructor calls it, so the pointer does
// not outlive its control.
CNumericInput* g_keyHookOwner = nullptr;  // one control at a time owns the hook

// One conversion of a format: "%[flags][width][.precision]conv".
struct SConversion {
    // Starts with the percent sign: "%-8.3f" is kept as "%-8.3" and 'f', so that a length modifier
    // can be put between the two.
    std::string spec;  // without the conversion letter
    char letter = 0;
};

// Splits a format into literal text and conversions; false when a
// conversion is malformed or not of the wanted kind.
bool ParseFormat(std::string_view format, std::string_view letters, std::vector<std::string>* literals,
                 std::vector<SConversion>* conversions) {
    // On success there is one literal more than there are conversions, empty ones included:
    // "%d:%02d" gives the literals "", ":" and "", with the specs "%" and "%02".
    std::string literal;
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i++];
        if (c != '%') {
            literal += c;
            continue;
        }
        // A doubled percent sign is plain text and uses up no value.
        if (i < format.size() && format[i] == '%') {
            literal += '%';
            ++i;
            continue;
        }
        SConversion conversion;
        conversion.spec = "%";
        while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
            conversion.spec += format[i++];
        int digits = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            conversion.spec += format[i++];
            // Width and precision are held to two digits each, so a short format cannot ask for an
            // enormous output.
            if (++digits > 2) return false;
        }
        if (i < format.size() && format[i] == '.') {
            conversion.spec += format[i++];
            digits = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                conversion.spec += format[i++];
                if (++digits > 2) return false;
            }
        }
        // Refuses a format that ends in mid-conversion, and also "*", "n", "s" and length
        // modifiers, since none of them is in the wanted letters. Each conversion therefore takes
        // exactly one argument of the type that FormatValues passes.
        if (i >= format.size() || letters.find(format[i]) == std::string_view::npos) return false;
        conversion.letter = format[i++];
        literals->push_back(std::move(literal));
        literal.clear();
        conversions->push_back(std::move(conversion));
    }
    literals->push_back(std::move(literal));
    return true;
}

template <class T>
bool FormatValues(std::string_view format, std::string_view letters, const T* values, int count, std::string* out) {
    // A stored format is outside input: keep it to a sane size.
    if (format.size() > 64 || count < 0) return false;
    std::vector<std::string> literals;
    std::vector<SConversion> conversions;
    if (!ParseFormat(format, letters, &literals, &conversions)) return false;
    // Equal counts keep both values[k] and the literal after it within their arrays. On this and
    // each other failure the output string stays as it was.
    if (static_cast<int>(conversions.size()) != count) return false;
    std::string text = literals[0];
    for (int k = 0; k < count; ++k) {
        const SConversion& c = conversions[static_cast<size_t>(k)];
        std::string spec = c.spec;
        char buffer[512];
        int n;
        if constexpr (std::is_same_v<T, double>) {
            spec += c.letter;
            n = std::snprintf(buffer, sizeof buffer, spec.c_str(), values[k]);
        } else {
            // The value is passed as long long, so the modifier has to match: "%02" and 'd' become
            // "%02lld".
            spec += "ll";
            spec += c.letter;
            n = std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<long long>(values[k]));
        }
        if (n < 0) return false;
        if (static_cast<size_t>(n) >= sizeof buffer) {
            // A huge value in "%f": the full digits, from a buffer of its size.
            std::string big(static_cast<size_t>(n) + 1, '\0');
            if constexpr (std::is_same_v<T, double>)
                std::snprintf(big.data(), big.size(), spec.c_str(), values[k]);
            else
                std::snprintf(big.data(), big.size(), spec.c_str(), static_cast<long long>(values[k]));
            big.resize(static_cast<size_t>(n));
            text += big;
        } else {
            text.append(buffer, static_cast<size_t>(n));
        }
        text += literals[static_cast<size_t>(k) + 1];
    }
    *out = std::move(text);
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The parent item window, when it hovers together with its inner control.
ITQToolbarMouseHover* HoverParent(HWND hwnd) {
    // Null when the parent is no object of this kind, so callers must test the result.
    return dynamic_cast<ITQToolbarMouseHover*>(CWindowObject::FromHandle(GetParent(hwnd)));
}

// An int64 from a double, saturated (a cast of an out-of-range double is
// undefined).
int64_t SaturatedInt64(double v) {
    if (std::isnan(v)) return 0;
    // The limit lies a little below 2^63, about 9.223e18, so whatever passes both tests fits the
    // cast.
    if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

}  // namespace

bool FormatDoubles(std::string_view format, const double* values, int count, std::string* out) {
    // Only floating-point letters are accepted: with "%d" snprintf would read the double as an
    // int.
    return FormatValues(format, "fFeEgG", values, count, out);
}

bool FormatIntegers(std::string_view format, const int64_t* values, int count, std::string* out) {
    // A format must say "%d", not "%lld", because the length modifier is added during formatting.
    return FormatValues(format, "di", values, count, out);
}

// Reads the number at the start of a text and ignores the rest: "  -12.5e3 Hz" gives -12500. Text
// without a digit, such as "abc" or "-.", gives 0 with parsed false, which is how a caller can
// tell it from a typed 0.
double ReadLeadingNumber(std::string_view text, bool* parsed) {
    if (parsed) *parsed = false;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Only a decimal number: from_chars would also take "inf" and "nan",
    // which are no numbers a user types.
    const size_t start = i;
    size_t end = i;
    bool digits = false;
    while (end < text.size() && IsDigit(text[end])) ++end, digits = true;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && IsDigit(text[end])) ++end, digits = true;
    }
    if (!digits) return 0.0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t e = end + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        // The exponent counts only when a digit follows. In "2e" or "2e+" the number ends before
        // the letter and reads as 2.
        if (e < text.size() && IsDigit(text[e])) {
            while (e < text.size() && IsDigit(text[e])) ++e;
            end = e;
        }
    }
    double value = 0.0;
    // from_chars takes no account of the locale, so the decimal separator is a point whatever the
    // user's settings. It accepts no leading plus, which is why the sign was taken off above.
    const auto result = std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small 0, as the C library does.
        const std::string_view number = text.substr(start, end - start);
        const size_t ePos = number.find_first_of("eE");
        const bool tiny = ePos != std::string_view::npos && number.size() > ePos + 1 && number[ePos + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return 0.0;
    }
    if (parsed) *parsed = true;
    return negative ? -value : value;
}

// ---------------------------------------------------------------------------
// CNumericInput

CNumericInput::CNumericInput(bool clickTakesFocus) : m_hookMode(clickTakesFocus ? 0 : 1) { UpdateText(); }

CNumericInput::~CNumericInput() {
    // The hook's callback holds this pointer, so the hook must be gone before the object is.
    DropKeyHook();
    SetTypingTable(false);
    DestroyWindow();
    m_holder.Unbind();
}

void CNumericInput::DropKeyHook() {
    if (m_keyHook) UnhookThreadKey(m_keyHook);
    m_keyHook = 0;
    if (g_keyHookOwner == this) g_keyHookOwner = nullptr;
}

void CNumericInput::SetTypingTable(bool active) {
    // Passes on changes only. Focus and mouse click may both ask for the table, yet it is switched
    // on once and off once.
    if (active == (m_tableActive != 0)) return;
    WidgetServices().SetShortcutTableActive(kTextEditShortcutTable, active);
    m_tableActive = active ? 1 : 0;
}

CNumericInput* CNumericInput::KeyHookOwner() { return g_keyHookOwner; }

void CNumericInput::Bind(SNumericInputData* value) {
    m_holder.Bind(value);
    // Bind sets the disabled state and the text but repaints nothing, which lets Create call it
    // before there is a window.
    RecomputeDisabled();
    UpdateText();
}

SNumericInputData* CNumericInput::GetData() const {
    // Only numeric values are ever bound.
    return static_cast<SNumericInputData*>(m_holder.GetSource());
}

bool CNumericInput::Create(SNumericInputData* value, const RECT& rect, HWND parent) {
    Bind(value);
    if (!EnsureClass(kClassName, CS_PARENTDC, nullptr)) return false;
    m_width = std::max<int>(0, rect.right - rect.left);
    m_height = std::max<int>(0, rect.bottom - rect.top);
    // The back buffer is at least one pixel each way, even when the control has no area.
    m_back = gfx::CBitmap(std::max(1, m_width), std::max(1, m_height));
    return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, parent);
}

void CNumericInput::SetDisplayFormat(const std::string& format) {
    std::string probe;
    const double zero = 0.0;
    // The format is tried on a zero first and kept only if it holds exactly one floating-point
    // conversion. "%.2f dB" is taken; "%d" or "dB" leaves the former format in place.
    if (FormatDoubles(format, &zero, 1, &probe)) m_format = format;
    UpdateText();
}

// Replaces the text shown and puts the caret at its end. The bound value is not changed until
// something commits the text.
void CNumericInput::SetText(std::string_view text) {
    size_t cut = std::min(text.size(), kMaxTextLength);
    // At a whole character: never half of a UTF-8 sequence.
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    m_text.assign(text.substr(0, cut));
    m_caret = static_cast<int>(m_text.size());
}

double CNumericInput::Value() const { return GetData() ? GetData()->GetValue() : 0.0; }

void CNumericInput::RecomputeDisabled() {
    SNumericInputData* data = GetData();
    // Disabled means a bound value that is NaN or not enabled. A control without a value does not
    // count as disabled, so code that needs the value tests for it separately.
    m_disabled = data && (std::isnan(data->GetValue()) || !data->IsEnabled()) ? 1 : 0;
}

// Rebuilds the text from the value and drops whatever was typed. The text then agrees with the
// value, so it is marked valid again, and the caret is pulled back if the new text is shorter.
void CNumericInput::UpdateText() {
    SNumericInputData* data = GetData();
    const double value = data ? data->GetValue() : 0.0;
    if (data && std::isnan(value)) {
        m_text = m_nanText;
    } else if (!FormatDoubles(m_format, &value, 1, &m_text)) {
        FormatDoubles("%.3f", &value, 1, &m_text);
    }
    m_caret = std::min<int>(m_caret, static_cast<int>(m_text.size()));
    m_valid = 1;
}

void CNumericInput::CommitText() {
    SNumericInputData* data = GetData();
    if (m_disabled || !data) {
        m_valid = 1;
        return;
    }
    // Text without a number, the empty text included, reads as 0 and is then clamped like any
    // other number.
    double number = ReadLeadingNumber(m_text);
    const double minimum = data->Minimum(), maximum = data->Maximum();
    m_valid = 1;
    // With bounds 0 to 100 a typed 250 stores 100 and clears m_valid. The text is not rewritten
    // here, so the user can go on editing it while Paint shows the invalid background.
    if (number < minimum) {
        number = minimum;
        m_valid = 0;
    } else if (number > maximum) {
        number = maximum;
        m_valid = 0;
    }
    SetValueFromControl(number);
}

void CNumericInput::SetValueFromControl(double value) {
    if (GetData()) m_holder.Set(value);
}

void CNumericInput::OnInputDataChanged(uint32_t) {
    // The value may change on another thread, while text and window belong to this one, so the
    // call is repeated over there.
    if (!IsOwnThread()) {
        RunOnWindowThread([this] { OnInputDataChanged(0); });
        return;
    }
    RecomputeDisabled();
    UpdateText();
    RepaintNow();
}

void CNumericInput::RepaintNow() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return;
    InvalidateRect(hwnd, nullptr, FALSE);
    // Normally paints at once. While the top-level window is in a batch update, the area just
    // stays invalid and is painted later.
    if (!WidgetServices().IsWindowInBatchUpdate(GetAncestor(hwnd, GA_ROOT))) UpdateWindow(hwnd);
}

void CNumericInput::RestartCaret() {
    m_caretVisible = 1;
    // Setting a timer under an id already in use restarts it, so after each key the caret stays
    // visible for a whole period.
    if (GetSafeHwnd()) SetTimer(GetSafeHwnd(), kCaretTimer, kCaretPeriodMs, nullptr);
    RepaintNow();
}

void CNumericInput::InsertAt(char c) {
    // At the length limit the character is dropped, with neither commit nor caret restart.
    if (m_text.size() >= m_maxLength) return;
    m_caret = std::clamp(m_caret, 0, static_cast<int>(m_text.size()));
    m_text.insert(m_text.begin() + m_caret, c);
    ++m_caret;
    CommitText();
    RestartCaret();
}

int CNumericInput::MarkerPosition(double value) const {
    const SNumericInputData* data = GetData();
    if (!data) return 0;
    const double range = data->Maximum() - data->Minimum();
    // An empty (or unbounded) range has no gauge: the marker rests at 0.
    if (!(range > 0) || !std::isfinite(range) || !std::isfinite(value)) return 0;
    // Maps the value to a pixel: with bounds 0 to 100 and a width of 200, 25 lands at 50. Values
    // outside the bounds rest one pixel beyond the edge. The clamp comes before the cast, so that
    // the result fits an int.
    const double x = (value - data->Minimum()) / range * m_width;
    return static_cast<int>(std::clamp(x, -1.0, static_cast<double>(m_width) + 1.0));
}

// Returns true for keys the field deals with, even when they change nothing, such as a second
// decimal point. False means the key is not one of its own or the field is disabled.
bool CNumericInput::HandleKey(UINT vk) {
    if (m_disabled) return false;
    const int length = static_cast<int>(m_text.size());
    m_caret = std::clamp(m_caret, 0, length);
    SNumericInputData* data = GetData();
    // Steps start from the bound value, not from the typed text, so the text must be rebuilt
    // afterwards.
    auto step = [&](double delta) {
        if (!data) return;
        SetValueFromControl(data->GetValue() + delta);
        UpdateText();
        RestartCaret();
    };
    switch (vk) {
    case VK_BACK:
        if (m_caret > 0) {
            --m_caret;
            m_text.erase(static_cast<size_t>(m_caret), 1);
            CommitText();
            RestartCaret();
        }
        return true;
    case VK_DELETE:
        if (m_caret < length) m_text.erase(static_cast<size_t>(m_caret), 1);
        CommitText();
        RestartCaret();
        return true;
    case VK_HOME:
    case VK_END:
        m_caret = vk == VK_HOME ? 0 : length;
        RestartCaret();
        return true;
    case VK_LEFT:
    case VK_RIGHT:
        m_caret = std::clamp(m_caret + (vk == VK_LEFT ? -1 : 1), 0, length);
        RestartCaret();
        return true;
    case VK_UP:
    case VK_DOWN:
        if (data) step(vk == VK_UP ? data->SmallStep() : -data->SmallStep());
        return true;
    case VK_PRIOR:
    case VK_NEXT:
        if (data) step(vk == VK_PRIOR ? data->BigStep() : -data->BigStep());
        return true;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
        // A minus goes only to the front and only once: at the start of "12" it gives "-12", while
        // in "-12" it is refused.
        if (m_text.empty() || (m_caret == 0 && m_text[0] != '-')) InsertAt('-');
        return true;
    case VK_DECIMAL:
    case VK_OEM_PERIOD:
        // One point per text, and none in front of a leading minus, where it would give ".-5".
        if (!(m_caret == 0 && !m_text.empty() && m_text[0] == '-') && m_text.find('.') == std::string::npos)
            InsertAt('.');
        return true;
    default:
        break;
    }
    if (vk >= '0' && vk <= '9') {
        // For the digit row the virtual key code equals the character code, so it can be inserted
        // directly; the number pad's codes are shifted below.
        InsertAt(static_cast<char>(vk));
        return true;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        InsertAt(static_cast<char>('0' + (vk - VK_NUMPAD0)));
        return true;
    }
    if (m_beepRefused && ((vk >= 'A' && vk <= 'Z') || vk == VK_SPACE || (vk >= VK_OEM_1 && vk <= VK_OEM_7))) {
        MessageBeep(kBeepError);
        return true;
    }
    return false;
}

void CNumericInput::LoseFocus() {
    SetTypingTable(false);
    // The beep has to come before UpdateText, which marks the text valid again.
    if (m_beepOutOfRange && !m_valid) MessageBeep(kBeepError);
    // A typed but out-of-range text gives way to the value.
    UpdateText();
    if (GetSafeHwnd()) KillTimer(GetSafeHwnd(), kCaretTimer);
    m_caretVisible = 0;
    RepaintNow();
    // Hook mode sends no WM_KILLFOCUS here, so this method is also what another control calls to
    // take the keyboard over.
    DropKeyHook();
}

bool CNumericInput::HasFocusOrHook() const { return m_focused || m_keyHook != 0; }

LRESULT CNumericInput::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SETFOCUS:
        m_focused = true;
        SetTypingTable(true);
        RestartCaret();
        if (m_onFocus) m_onFocus(true);
        return 0;
    case WM_KILLFOCUS:
        m_focused = false;
        LoseFocus();
        // The owner's callback runs last, when the text, the caret and the shortcut table are
        // already settled.
        if (m_onFocus) m_onFocus(false);
        return 0;
    default:
        return CWindowObject::WindowProc(msg, wParam, lParam);
    }
}

void CNumericInput::OnKeyDown(UINT vk, LPARAM) {
    // In hook mode the hook hands the keys over; the window itself never
    // has the focus then.
    if (!m_hookMode) HandleKey(vk);
}

void CNumericInput::OnLButtonDown(WPARAM, POINT pt) {
    if (m_disabled) return;
    HWND hwnd = GetSafeHwnd();
    if (!m_hookMode) {
        ::SetFocus(hwnd);
    } else if (!m_keyHook) {
        // The former owner must let go first: its LoseFocus restores its text and drops its hook,
        // which also clears the shared pointer set on the next line.
        if (g_keyHookOwner && g_keyHookOwner != this) g_keyHookOwner->LoseFocus();
        g_keyHookOwner = this;
        m_keyHook = SetThreadKeyHook([this](UINT vk, LPARAM) {
            if (!m_disabled) HandleKey(vk);
        });
    }
    // In hook mode no WM_SETFOCUS does this. In focus mode SetFocus has already done it, and the
    // repeated call changes nothing.
    SetTypingTable(true);
    const int marker = MarkerPosition(Value());
    // Fewer than five pixels from the marker the drag moves the marker itself; further away
    // vertical movement changes the value in steps. For a marker at 50, x from 46 to 54 grabs it.
    m_drag = std::abs(pt.x - marker) < 5 ? kAbsoluteDrag : kRelativeDrag;
    m_anchor = pt;
    SetCapture(hwnd);
    // Must follow SetFocus, whose message handler starts the caret timer. The caret stays hidden
    // until the drag ends.
    KillTimer(hwnd, kCaretTimer);
    m_caretVisible = 0;
    // A null cursor hides the pointer, which a relative drag keeps sending back to its starting
    // point.
    SetCursor(m_drag == kRelativeDrag ? nullptr : LoadCursor(nullptr, IDC_SIZEWE));
    RepaintNow();
}

void CNumericInput::OnMouseMove(WPARAM, POINT pt) {
    HWND hwnd = GetSafeHwnd();
    if (!m_hovering) {
        // Windows reports leaving once per request, so tracking is asked for anew on each entry.
        // This stands before the disabled test, so the parent's hover works for a disabled field
        // too.
        TRACKMOUSEEVENT track{};
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd;
        TrackMouseEvent(&track);
        m_hovering = 1;
        if (ITQToolbarMouseHover* parent = HoverParent(hwnd)) parent->OnChildHoverEnter();
    }
    if (m_disabled) return;
    SNumericInputData* data = GetData();
    if (m_drag == kNoDrag) {
        const bool nearMarker = std::abs(pt.x - MarkerPosition(Value())) < 5;
        SetCursor(LoadCursor(nullptr, nearMarker ? IDC_SIZEWE : IDC_SIZENS));
        return;
    }
    if (!data) return;
    if (m_drag == kRelativeDrag) {
        // Putting the pointer back on the anchor produces another mouse move. It arrives with the
        // anchor's y and ends here, so the drag does not feed itself.
        if (pt.y == m_anchor.y) return;
        // Upwards raises the value, half a small step per pixel: six pixels up with a step of 1
        // add 3.
        SetValueFromControl(data->GetValue() + (m_anchor.y - pt.y) * 0.5 * data->SmallStep());
        // Back to the anchor, so the drag goes on past the screen's edge.
        POINT screen = m_anchor;
        ClientToScreen(hwnd, &screen);
        SetCursorPos(screen.x, screen.y);
    } else {
        const double range = data->Maximum() - data->Minimum();
        // The pointer's place across the width becomes a place in the range: x = 150 of 200 with
        // bounds 0 to 100 gives 75.
        const double share = m_width > 0 ? static_cast<double>(pt.x) / m_width : 0.0;
        // An empty range leaves nothing to choose: the value stays.
        if (range > 0 && std::isfinite(range)) SetValueFromControl(share * range + data->Minimum());
    }
    UpdateText();
    RepaintNow();
}

void CNumericInput::OnLButtonUp(WPARAM, POINT) {
    if (m_disabled || m_drag == kNoDrag) return;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; OnCaptureChanged then
    // finds no drag to break off.
    m_drag = kNoDrag;
    ReleaseCapture();
    RestartCaret();
}

void CNumericInput::OnCaptureChanged(HWND) {
    // Capture taken away mid-drag (a menu closing, say): the drag ends.
    if (m_drag != kNoDrag) {
        m_drag = kNoDrag;
        // The caret comes back only if the field still receives keys; otherwise it would blink in
        // a field nobody is typing in.
        if (HasFocusOrHook()) RestartCaret();
    }
}

void CNumericInput::OnMouseLeave() {
    if (!m_hovering) return;
    // Clearing the flag makes the next mouse move ask for tracking again and tell the parent of
    // the new entry.
    m_hovering = 0;
    if (ITQToolbarMouseHover* parent = HoverParent(GetSafeHwnd())) parent->OnChildHoverLeave();
}

bool CNumericInput::OnSetCursor(HWND, UINT, UINT) {
    // The cursor follows the marker (set on each move); no class cursor.
    return true;
}

void CNumericInput::OnTimer(UINT_PTR id) {
    if (id != kCaretTimer) {
        Default();
        return;
    }
    m_caretVisible = !m_caretVisible;
    RepaintNow();
}

void CNumericInput::OnSize(UINT, int width, int height) {
    m_width = width;
    m_height = height;
    m_back = gfx::CBitmap(std::max(1, width), std::max(1, height));
}

void CNumericInput::OnDestroy() {
    // The hook is not tied to the window's life, so it has to be removed here, or keys would go on
    // reaching a control without a window.
    DropKeyHook();
    if (GetSafeHwnd()) KillTimer(GetSafeHwnd(), kCaretTimer);
    Default();
}

gfx::Color CNumericInput::EditColor(int entry) const {
    if (m_metrics) return KitColor(*m_metrics, entry);
    // Without a toolbar's metrics the entry indexes the shared colour table directly, so it must
    // be a valid index there.
    return gfx::Color::FromCOLORREF(ColorTable()[static_cast<size_t>(entry)].value);
}

void CNumericInput::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    if (m_back.Width() != std::max(1, m_width) || m_back.Height() != std::max(1, m_height))
        m_back = gfx::CBitmap(std::max(1, m_width), std::max(1, m_height));
    {
        // Everything is drawn into the bitmap first, which avoids flicker. The inner block ends
        // the bitmap's graphics object before the bitmap is copied to the window.
        gfx::CGraphics back(m_back);
        if (!back.Ok()) return;
        Paint(back);
    }
    gfx::CGraphics g(hdc);
    if (g.Ok()) g.DrawImage(m_back, 0.0f, 0.0f);
}

void CNumericInput::Paint(gfx::CGraphics& g) {
    const float W = static_cast<float>(m_width), H = static_cast<float>(m_height);
    const gfx::Color light = EditColor(kToolbarBackgroundLightColor);
    const gfx::Color background = EditColor(m_disabled ? kEditDisabledBgColor : kEditBgColor);
    // A weighted average per channel, in integers. Weights 205 and 51 give about four fifths of
    // the first colour; 1 and 1 give the middle.
    auto mix = [](gfx::Color a, gfx::Color b, int wa, int wb) {
        const int sum = wa + wb;
        return gfx::Color(static_cast<BYTE>((a.R() * wa + b.R() * wb) / sum),
                          static_cast<BYTE>((a.G() * wa + b.G() * wb) / sum),
                          static_cast<BYTE>((a.B() * wa + b.B() * wb) / sum));
    };
    g.Clear(mix(light, background, 1, 1));
    // Leaves a one-pixel rim of the mixed colour visible as the frame.
    g.FillRectangle(background, {1, 1, W - 2, H - 2});
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    SNumericInputData* data = GetData();
    if (!m_disabled && data) {
        // The clip keeps the band and the marker off that frame. It is lifted again before the
        // text is drawn.
        g.SetClip({1, 1, W - 2, H - 2});
        const float F = static_cast<float>(MarkerPosition(data->GetValue()));
        const float G = static_cast<float>(MarkerPosition(data->Origin()));
        const gfx::Color grey(0xFF, 0xC0, 0xC0, 0xC0);
        if (m_valid) {
            const gfx::Color band = mix(EditColor(kToolbarHotColor), EditColor(kEditBgColor), 205, 51);
            // The band joins origin and value in either direction. With bounds -10 to 10, origin 0
            // and width 200, a value of 5 fills from 100 to 150, and -5 fills from 50 to 100.
            g.FillRectangle(band, {std::min(F, G), 0, std::abs(F - G), H});
            if (G > 0) g.DrawLine(grey, 3, {G, 0}, {G, H});
        } else {
            if (G > 0) g.DrawLine(grey, 3, {G, 0}, {G, H});
            g.FillRectangle(EditColor(kEditInvalidBgColor), {1, 1, W - 2, H - 2});
        }
        const gfx::Color marker(0xA0, 0, 0, 0);
        // With antialiasing on, the half pixel puts the thin line on the middle of a pixel column,
        // so it is not smeared over two.
        g.DrawLine(marker, 1, {F + 0.5f, 0}, {F + 0.5f, H});
        for (float x : {F - 2 + 0.5f, F + 2 + 0.5f}) g.DrawLine(marker, 1, {x, H * 0.4f}, {x, H * 0.6f});
        g.ResetClip();
    }
    if (!data) return;
    const gfx::CFont font("Segoe UI", 0.6f * H);
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Far;
    format.lineAlign = gfx::StringAlignment::Far;
    format.noWrap = true;
    const gfx::RectF box{0, 0, W - 3, H - 1};
    g.DrawString(m_text, font, box, format, EditColor(m_disabled ? kEditDisabledTextColor : kEditTextColor));
    if (m_caretVisible && !m_disabled) {
        float x = 0;
        if (!m_text.empty()) {
            // The text ends at the box's right edge: the caret stands where
            // the characters after it begin.
            const size_t at = static_cast<size_t>(std::clamp(m_caret, 0, static_cast<int>(m_text.size())));
            // Text is aligned to the right, so the caret's place is found from behind: in "12.5"
            // with the caret after "12", the width of ".5" is taken off the right edge.
            const float tail = at < m_text.size() ? g.MeasureString(m_text.substr(at), font, {}, {}).Width : 0.0f;
            x = box.X + box.Width - tail;
        }
        g.SetSmoothingMode(gfx::SmoothingMode::None);
        g.DrawLine(gfx::Color(0, 0, 0), 1, {x + 0.5f, 5}, {x + 0.5f, H - 5});
    }
}

// ---------------------------------------------------------------------------
// CTimeInput

CTimeInput::CTimeInput(bool clickTakesFocus) : CNumericInput(clickTakesFocus) { UpdateText(); }

void CTimeInput::SetTimeFormat(const std::string& format) {
    std::string probe;
    const int64_t zeros[3] = {0, 0, 0};
    // The format must take three integers, in the order hours, minutes, seconds. One that does not
    // is ignored.
    if (FormatIntegers(format, zeros, 3, &probe)) m_timeFormat = format;
    UpdateText();
}

// Shows milliseconds as whole seconds, cutting off the rest. The base constructor runs its own
// version of this method, so the constructor above calls it again for the time text.
void CTimeInput::UpdateText() {
    SNumericInputData* data = GetData();
    m_valid = 1;
    if (!data) {
        m_text = "0:00";
    } else if (std::isnan(data->GetValue())) {
        m_text = m_nanText;
    } else {
        const int64_t seconds = SaturatedInt64(data->GetValue()) / 1000;
        // Up to one hour the text has two fields: 3600000 ms shows as "60:00" and 3661000 ms, in
        // the default layout, as "1:01:01". The remainder loses its sign, so that -65000 ms shows
        // as "-1:05" with one minus.
        if (seconds <= 3600) {
            const int64_t parts[2] = {seconds / 60, std::abs(seconds % 60)};
            FormatIntegers("%d:%02d", parts, 2, &m_text);
        } else {
            const int64_t parts[3] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
            if (!FormatIntegers(m_timeFormat, parts, 3, &m_text)) FormatIntegers("%d:%02d:%02d", parts, 3, &m_text);
        }
    }
    m_caret = std::min<int>(m_caret, static_cast<int>(m_text.size()));
}

// Reads the fields from right to left, weighting them 1, 60, 3600 and so on. "1:02:03" is 3 + 120
// + 3600 = 3723 seconds. An empty field counts as 0, so ":30" is 30 seconds, and a field may
// exceed 59: "0:90" is 90 seconds.
int64_t CTimeInput::ReadMilliseconds(std::string_view text) {
    constexpr int64_t kLimit = int64_t{1} << 50;  // seconds; far beyond any clip, and ×1000 fits
    __int128 seconds = 0;
    int64_t weight = 1;
    size_t end = text.size();
    for (;;) {
        // The test for 0 keeps end - 1 from wrapping round when the text is empty or begins with a
        // colon.
        const size_t colon = end == 0 ? std::string_view::npos : text.rfind(':', end - 1);
        const size_t start = colon == std::string_view::npos ? 0 : colon + 1;
        // A field: optional blanks and sign, then at most 12 digits.
        std::string_view field = text.substr(start, end - start);
        size_t i = 0;
        while (i < field.size() && field[i] == ' ') ++i;
        bool negative = false;
        if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
        int64_t number = 0;
        for (int digits = 0; i < field.size() && IsDigit(field[i]) && digits < 12; ++i, ++digits)
            number = number * 10 + (field[i] - '0');
        // Weights stop growing past the limit: such a field saturates anyway.
        seconds += static_cast<__int128>(negative ? -number : number) * weight;
        // Clamping after each field keeps the sum small enough for the cast and the multiplication
        // by 1000 below.
        seconds = std::clamp<__int128>(seconds, -kLimit, kLimit);
        if (colon == std::string_view::npos) break;
        end = colon;
        if (weight <= kLimit) weight *= 60;
    }
    const int64_t ms = static_cast<int64_t>(seconds) * 1000;
    // A positive time is put in the middle of its second: "1:02:03" becomes 3723500 ms. UpdateText
    // cuts to whole seconds, so the same text comes back even if the value moves by a few
    // milliseconds. Zero stays exactly 0.
    return ms > 0 ? ms + 500 : ms;
}

void CTimeInput::CommitText() {
    SNumericInputData* data = GetData();
    if (m_disabled || !data) {
        m_valid = 1;
        return;
    }
    // Bounds are in milliseconds as the value is, so the text is converted before it is compared.
    double ms = static_cast<double>(ReadMilliseconds(m_text));
    m_valid = 1;
    if (ms < data->Minimum()) {
        ms = data->Minimum();
        m_valid = 0;
    } else if (ms > data->Maximum()) {
        ms = data->Maximum();
        m_valid = 0;
    }
    SetValueFromControl(ms);
}

bool CTimeInput::HandleKey(UINT vk) {
    if (m_disabled) return false;
    const int length = static_cast<int>(m_text.size());
    m_caret = std::clamp(m_caret, 0, length);
    switch (vk) {
    case VK_BACK:
        if (m_caret > 0) {
            --m_caret;
            m_text.erase(static_cast<size_t>(m_caret), 1);
        }
        // Erasing does not commit, unlike in the number field: a half-edited time is left alone
        // until Return.
        RestartCaret();
        return true;
    case VK_DELETE:
        if (m_caret < length) m_text.erase(static_cast<size_t>(m_caret), 1);
        RestartCaret();
        return true;
    case VK_RETURN:
        CommitText();
        RestartCaret();
        return true;
    default:
        break;
    }
    // The focused control types characters under the time rules (its
    // WM_CHAR); only through the hook, which sees no characters, do digit
    // keys insert as in a number input.
    const bool typed = (vk >= '0' && vk <= '9') || (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) ||
                       vk == VK_SUBTRACT || vk == VK_OEM_MINUS || vk == VK_DECIMAL || vk == VK_OEM_PERIOD;
    if (typed && m_focused) return false;
    // Caret movement, steps and, in hook mode, the digit keys behave as in the number field.
    return CNumericInput::HandleKey(vk);
}

bool CTimeInput::HandleChar(char32_t c) {
    if (m_disabled) return false;
    const int length = static_cast<int>(m_text.size());
    m_caret = std::clamp(m_caret, 0, length);
    const size_t caret = static_cast<size_t>(m_caret);
    // Finds the field around the caret: p is the colon before it, or 0, and n the colon after it,
    // or the end of the text. In "1:23:45" with the caret at 3, p is 1 and n is 4; n - p = 3 means
    // that this field already has its two digits.
    const size_t before = caret == 0 ? std::string::npos : m_text.rfind(':', caret - 1);
    const size_t p = before == std::string::npos ? 0 : before;
    const size_t after = m_text.find(':', caret);
    const size_t n = after == std::string::npos ? m_text.size() : after;
    auto accept = [&](char ch) {
        if (m_text.size() >= m_maxLength) return false;
        // Inserts at m_caret and not at the saved caret, because the colon case below may have
        // moved it.
        m_text.insert(static_cast<size_t>(m_caret), 1, ch);
        ++m_caret;
        RestartCaret();
        return true;
    };
    if (c >= '0' && c <= '9') {
        const bool colonBefore = before != std::string::npos;
        // A field after a colon holds two digits, the first of them 0-5.
        if (colonBefore && n - p == 3) return false;
        char digit = static_cast<char>(c);
        // Typing 8 right after the colon in "1:" gives "1:5", since tens of minutes or seconds end
        // at 5.
        if (colonBefore && caret == p + 1 && digit > '5') digit = '5';
        return accept(digit);
    }
    if (c == ':') {
        // Two colons are the limit, enough for hours, minutes and seconds.
        const auto colons = std::count(m_text.begin(), m_text.end(), ':');
        if ((before != std::string::npos && after != std::string::npos) || colons >= 2) return false;
        // The new colon leaves two digits after it.
        if (n - caret > 2) m_caret = static_cast<int>(n - 2);
        // A colon typed after the 1 in "1234" moves on and gives "12:34". When another field
        // follows, its first digit is lowered to 5 if larger: "1234:78" becomes "12:34:58".
        if (n - static_cast<size_t>(m_caret) == 2 && after != std::string::npos && n + 1 < m_text.size() &&
            m_text[n + 1] > '5')
            m_text[n + 1] = '5';
        return accept(':');
    }
    return false;
}

void CTimeInput::OnChar(UINT c, LPARAM) {
    // Control characters such as Backspace arrive here too, after their key was handled;
    // HandleChar refuses them, so they are not inserted.
    if (m_focused) HandleChar(static_cast<char32_t>(c));
}

// ---------------------------------------------------------------------------
// CEditNumBound

int CEditNumBound::Clamp(int64_t value) const {
    // First the upper bound, then the lower one.
    if (value > m_upper) value = m_upper;
    // Testing the lower bound last means that it wins if the two bounds cross.
    if (value < m_lower) value = m_lower;
    return static_cast<int>(value);
}

int CEditNumBound::GetValue() const {
    // An empty field yields m_empty as it stands, without clamping.
    if (IsWindowTextEmpty(m_window)) return m_empty;
    // The text is cut at the first point or exponent letter, so "12.7" reads as 12 and "1e5" as 1.
    const std::string text = GetWindowTextString(m_window);
    int value = 0;
    // "%d": blanks, a sign and digits; an overlong number is held at the
    // int's limit instead of wrapping.
    const double read = ReadLeadingNumber(text.substr(0, text.find_first_of(".eE")));
    if (read >= 2147483647.0) value = 2147483647;
    else if (read <= -2147483648.0) value = -2147483647 - 1;
    else value = static_cast<int>(read);
    return value;
}

int CEditNumBound::GetValueClamped() {
    const int value = GetValue();
    const int clamped = Clamp(value);
    // Writes only when the number has to change, so a text within the bounds keeps the form it was
    // typed in, leading zeros included.
    if (clamped != value) SetWindowTextInt(m_window, clamped);
    return clamped;
}

void CEditNumBound::SetValue(int value) { SetWindowTextInt(m_window, Clamp(value)); }

void CEditNumBound::StepValue(int delta) {
    if (IsWindowTextEmpty(m_window)) {
        // From an empty field the first step goes to the lower bound, whatever the delta.
        SetWindowTextInt(m_window, Clamp(m_lower));
        return;
    }
    // The sum is formed in 64 bits: 2147483647 plus 1 does not overflow, and Clamp then brings it
    // down to the upper bound.
    SetWindowTextInt(m_window, Clamp(static_cast<int64_t>(GetValue()) + delta));
}

void SetWindowTextInt(HWND window, int value) { SetWindowText(window, std::to_string(value).c_str()); }

// Blanks count as text, so a field holding a single space is not empty and GetValue reads it as 0.
bool IsWindowTextEmpty(HWND window) { return GetWindowTextString(window).empty(); }
