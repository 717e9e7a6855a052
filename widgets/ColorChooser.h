#pragma once
// The colour chooser: a modal window with 48 basic swatches and up to 16 of
// the caller's own colours, R, G and B number inputs, the colour as
// "#rrggbb" (typed or shown), a preview and "Ok" / "Cancel". Dialogs reach
// it through IColorChooser, so their tests can answer with a double.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WindowObject.h"
#include "settings/NumericInputData.h"
#include "widgets/NumericInput.h"

class IToolbarMetrics;

class IColorChooser {
public:
    virtual ~IColorChooser() = default;
    // Runs the chooser over `owner` starting at `initial`; the first 16 of
    // `custom` show as extra swatches. True with *chosen on "Ok".
    virtual bool ChooseColor(HWND owner, COLORREF initial, const std::vector<COLORREF>& custom, COLORREF* chosen) = 0;
};

// The chooser dialogs use; null restores the kit's own window. Not owned.
void SetColorChooser(IColorChooser* chooser);
IColorChooser& GetColorChooser();

// "#rrggbb" (or "rrggbb", either case, blanks around) as a colour; false for
// anything else.
bool ParseHexColor(std::string_view text, COLORREF* color);
std::string HexColorText(COLORREF color);

// The "#rrggbb" field: a number input over 0..0xFFFFFF that shows and reads
// the hex form and also takes the keys A-F and "#".
class CHexColorInput : public CNumericInput {
public:
    using CNumericInput::CNumericInput;
    void UpdateText() override;
    // A text that is no colour leaves the value and marks the field invalid.
    void CommitText() override;
    bool HandleKey(UINT vk) override;
};

class CColorChooser final : public CWindowObject, public IInputDataCallback {
public:
    static constexpr const char* kClassName = "CorvaneColorChooser";
    static constexpr size_t kMaxCustom = 16;
    static constexpr int kColumns = 8;

    CColorChooser();
    ~CColorChooser() override;

    // Opens the window (not yet modal) at the owner's centre.
    bool Create(HWND owner, COLORREF initial, const std::vector<COLORREF>& custom,
                const IToolbarMetrics* metrics = nullptr);
    // Runs the modal loop until "Ok", "Cancel", Escape, Enter or the window
    // closes; true for "Ok".
    bool RunModal();

    COLORREF GetColor() const { return m_color; }
    void SetColor(COLORREF color);
    bool IsDone() const { return m_done; }
    bool IsAccepted() const { return m_accepted; }
    size_t SwatchCount() const { return m_swatches.size(); }
    // Client rectangles of the parts, for the layout and for clicks.
    RECT SwatchRect(size_t index) const;
    RECT PreviewRect() const;
    RECT OkRect() const;
    RECT CancelRect() const;
    CNumericInput& Channel(int index) { return *m_channels[static_cast<size_t>(index)]; }
    CHexColorInput& Hex() { return *m_hex; }

    void OnInputDataChanged(uint32_t id) override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnLButtonDown(WPARAM, POINT pt) override;
    void OnKeyDown(UINT vk, LPARAM) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    int Px(float units) const;
    void End(bool accepted);

    std::vector<COLORREF> m_swatches;
    size_t m_customCount = 0;
    COLORREF m_color = 0;
    const IToolbarMetrics* m_metrics = nullptr;
    // R, G, B and the hex value; their inputs are children of the window.
    std::array<std::unique_ptr<SNumericInputData>, 3> m_values;
    std::unique_ptr<SNumericInputData> m_hexValue;
    std::array<std::unique_ptr<CNumericInput>, 3> m_channels;
    std::unique_ptr<CHexColorInput> m_hex;
    std::array<std::unique_ptr<SDataInputHolderReader<double>>, 4> m_watch;
    bool m_updating = false;
    bool m_done = false;
    bool m_accepted = false;
    HWND m_owner = nullptr;
};

// The kit's chooser window behind the interface.
class CKitColorChooser final : public IColorChooser {
public:
    bool ChooseColor(HWND owner, COLORREF initial, const std::vector<COLORREF>& custom, COLORREF* chosen) override;
};
