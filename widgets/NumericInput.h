#pragma once
// Number inputs of toolbars, dialogs and option pages.
//
// CNumericInput shows an observable number (SNumericInputData) as text and as
// a gauge between its minimum and maximum. The user types digits (every
// keystroke commits), steps with the arrow and page keys, drags vertically
// (relative) or grabs the marker (absolute). Constructed without "click takes
// the focus" it never takes the keyboard focus: a click makes it the owner of
// the thread's key hook instead (menus keep their focus that way), and the
// keys it sees still reach their normal target.
//
// CTimeInput shows milliseconds as m:ss or h:mm:ss; CEditNumBound keeps an
// integer typed into any window's text between two bounds.
//
// Text from outside (typed, pasted, a stored display format) is checked: a
// number text commits a finite value clamped into the range, time fields are
// read bounded and summed in 64 bits, and a display format is applied one
// conversion at a time, so a format naming other conversions does no harm.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Graphics.h"
#include "platform/WindowObject.h"
#include "settings/NumericInputData.h"

class IToolbarMetrics;

// Applies a printf-style format to values: each conversion must be one of
// "fFeEgG" (doubles) or "di" (integers), with flags, a width and a precision
// of at most two digits each; "%%" is a percent sign. False (and `out`
// untouched) when the format has other conversions or not exactly `count`.
bool FormatDoubles(std::string_view format, const double* values, int count, std::string* out);
bool FormatIntegers(std::string_view format, const int64_t* values, int count, std::string* out);

// The leading decimal number of a text as the C library reads it (blanks,
// sign, digits, point, exponent), in the C locale; `parsed` false when there
// is none (the value is then 0). Overflow gives an infinity of the sign.
double ReadLeadingNumber(std::string_view text, bool* parsed = nullptr);

class CNumericInput : public CWindowObject, public IInputDataCallback {
public:
    static constexpr const char* kClassName = "CorvaneNumericInputWindow";
    // Longest text that typing builds: more digits say nothing new.
    static constexpr size_t kMaxTextLength = 40;
    static constexpr UINT_PTR kCaretTimer = 0;
    static constexpr UINT kCaretPeriodMs = 500;
    enum EDrag { kNoDrag = 0, kRelativeDrag = 1, kAbsoluteDrag = 2 };

    // clickTakesFocus false: hook mode (see above).
    explicit CNumericInput(bool clickTakesFocus = true);
    ~CNumericInput() override;

    // Binds the value (null: unbound) and creates the child window.
    bool Create(SNumericInputData* value, const RECT& rect, HWND parent);
    // Binds without a window (also what Create does first).
    void Bind(SNumericInputData* value);
    SNumericInputData* GetData() const;
    // The colours come from these metrics' colour set; null: built-in colours.
    void SetMetrics(const IToolbarMetrics* metrics) { m_metrics = metrics; }

    // An unusable format (see FormatDoubles) keeps the current one.
    void SetDisplayFormat(const std::string& format);
    const std::string& GetDisplayFormat() const { return m_format; }
    void SetNaNText(const std::string& text) { m_nanText = text; }
    // Told when the window gains (true) or loses (false) the keyboard focus.
    void SetFocusListener(std::function<void(bool)> listener) { m_onFocus = std::move(listener); }
    // The platform's error beep for a key the field refuses (a letter), and
    // for leaving it with a typed text outside the range (the value shown
    // then is the clamped one).
    void SetErrorBeeps(bool refusedKey, bool leftOutOfRange) {
        m_beepRefused = refusedKey;
        m_beepOutOfRange = leftOutOfRange;
    }

    const std::string& GetText() const { return m_text; }
    // The longest text typing builds here (at most kMaxTextLength): a field
    // of two digits takes no third.
    void SetMaxTextLength(size_t length) { m_maxLength = length < kMaxTextLength ? length : kMaxTextLength; }
    // Replaces the text as a paste would (cut to the typing limit at a whole
    // character, caret at its end); nothing is committed.
    void SetText(std::string_view text);
    int GetCaret() const { return m_caret; }
    bool IsCaretVisible() const { return m_caretVisible != 0; }
    bool IsValid() const { return m_valid != 0; }
    bool IsDisabled() const { return m_disabled != 0; }
    bool IsHookMode() const { return m_hookMode != 0; }
    bool OwnsKeyHook() const { return m_keyHook != 0; }
    static CNumericInput* KeyHookOwner();
    int GetDragMode() const { return m_drag; }
    bool IsHovering() const { return m_hovering != 0; }

    // Formats the bound value into the text.
    virtual void UpdateText();
    // Reads the text into the bound value (clamped; valid tells).
    virtual void CommitText();

    // A key press (virtual key) as the focused control or the hook sees it;
    // false when the key means nothing here.
    virtual bool HandleKey(UINT vk);
    // The marker's x for a value: 0 when the range is empty or not finite.
    int MarkerPosition(double value) const;
    // The control is treated as losing the focus: the text shows the value
    // again, the caret stops, the key hook goes.
    void LoseFocus();

    // IInputDataCallback: the bound value or its enabled flag changed.
    void OnInputDataChanged(uint32_t id) override;

protected:
    void InsertAt(char c);
    void RestartCaret();
    void RepaintNow();
    void SetValueFromControl(double value);
    double Value() const;
    void RecomputeDisabled();
    bool HasFocusOrHook() const;
    // The key hook goes and the owner slot is cleared.
    void DropKeyHook();
    // Pushes or takes back the typing shortcut table, once each way.
    void SetTypingTable(bool active);

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnKeyDown(UINT vk, LPARAM) override;
    void OnKeyUp(UINT, LPARAM) override {}
    void OnChar(UINT, LPARAM) override {}
    void OnLButtonDown(WPARAM, POINT pt) override;
    void OnLButtonUp(WPARAM, POINT pt) override;
    void OnMouseMove(WPARAM, POINT pt) override;
    void OnMouseLeave() override;
    void OnMouseWheel(WPARAM, int, POINT) override { Default(); }
    bool OnSetCursor(HWND, UINT, UINT) override;
    void OnTimer(UINT_PTR id) override;
    void OnSize(UINT, int width, int height) override;
    void OnCaptureChanged(HWND) override;
    void OnDestroy() override;

    void Paint(gfx::CGraphics& g);
    gfx::Color EditColor(int entry) const;

    std::string m_text;
    std::string m_format = "%.3f";
    std::string m_nanText = "NaN";
    std::function<void(bool)> m_onFocus;
    bool m_beepRefused = false, m_beepOutOfRange = false;
    SDataInputHolder<double> m_holder{this};
    const IToolbarMetrics* m_metrics = nullptr;
    uint8_t m_hookMode = 0;
    uint8_t m_disabled = 0;
    uint8_t m_tableActive = 0;
    int m_valid = 1;
    int m_caret = 0;
    int m_caretVisible = 0;
    int m_drag = kNoDrag;
    POINT m_anchor{};
    int m_width = 0, m_height = 0;
    gfx::CBitmap m_back{1, 1};
    int m_hovering = 0;
    UINT_PTR m_keyHook = 0;
    bool m_focused = false;
    size_t m_maxLength = kMaxTextLength;
};

// Milliseconds shown as minutes and seconds, above an hour as the display
// format of hours, minutes and seconds.
class CTimeInput : public CNumericInput {
public:
    explicit CTimeInput(bool clickTakesFocus = true);
    // Hours, minutes and seconds must be three integer conversions.
    void SetTimeFormat(const std::string& format);

    void UpdateText() override;
    void CommitText() override;
    bool HandleKey(UINT vk) override;
    // A typed character under the time rules (focused control); false when
    // refused.
    bool HandleChar(char32_t c);

    // The whole milliseconds a text means, from the right: seconds, then
    // minutes, then hours (each further field 60 times more); 500 added when
    // above 0. Fields are read as whole numbers of at most 12 digits and the
    // sum saturates, so any text gives a finite answer.
    static int64_t ReadMilliseconds(std::string_view text);

protected:
    void OnChar(UINT c, LPARAM) override;

private:
    std::string m_timeFormat = "%d:%02d:%02d";
};

// An integer kept between two bounds in the text of a window (an edit
// field); the stored value stands in for an empty text.
class CEditNumBound {
public:
    CEditNumBound(HWND window, int lower, int upper, int emptyValue = 0)
        : m_window(window), m_lower(lower), m_upper(upper), m_empty(emptyValue) {}
    int GetValue() const;
    int GetValueClamped();
    void SetValue(int value);
    void StepValue(int delta);

private:
    int Clamp(int64_t value) const;
    HWND m_window;
    int m_lower, m_upper, m_empty;
};

// The window's text as "%d" of the value; true when a window's text is empty.
void SetWindowTextInt(HWND window, int value);
bool IsWindowTextEmpty(HWND window);
