#pragma once
// The small popup in which the user types the text of a text annotation:
// one text field, "Cancel" and "Set". It floats over the image panel at the
// annotation it edits, inside that panel, and never takes the activation
// from the main frame (the field still gets the keys); the frame is not
// dimmed meanwhile, and the wheel turned over it reaches the window
// underneath. A press elsewhere in the frame closes it as Cancel does. Set
// (or Enter in the field) copies the field into the caller's text; Cancel
// and closing leave it untouched. Set is disabled while the field is empty.
#include <string>

#include "settings/InputData.h"
#include "widgets/FloatingPopupWindow.h"

class CTileImg;

// Runs the editor over the tile's view on `text` (the metrics of the tile's
// monitor), placed at `at` (a point of the tile's view) inside the tile's
// panel; true when Set changed it. False without a shown tile.
bool EditAnnotationText(CTileImg* tile, std::string& text, POINT at);

class CTQAnnotationEditText final : public CTQFloatingPopupWindow, public IInputDataCallback {
public:
    static constexpr int kModalId = 1614;
    // DoModal's answer after Set.
    static constexpr int kSet = 1;

    explicit CTQAnnotationEditText(IToolbarMetrics* metrics);
    ~CTQAnnotationEditText() override;

    // Lays out and creates the window over `parent` and fills the field
    // with the target's text.
    bool Setup(HWND parent, std::string* target);
    int CalcWidth() override;
    int CalcHeight() override;
    // Where the window goes (screen pixels): its top left corner just below
    // and right of `anchor`, pushed inside `area` (the panel); without an
    // area it centres over its parent. Set before Setup.
    void SetPlacement(POINT anchor, const RECT& area) {
        m_anchor = anchor, m_area = area, m_placed = true;
    }
    void CalcWindowRect(HWND parent, RECT* out) override;
    void OnInputDataChanged(uint32_t id) override;

    void Set();
    void Cancel();
    // The keyboard focus goes to the text field (the window stays inactive).
    void FocusField();
    bool IsSetEnabled() const { return m_setButton != nullptr && m_setButton->IsEnabled(); }
    SInputData<std::string>& Text() { return m_text; }
    // The window a wheel at the screen point reaches under the editor.
    HWND WindowUnder(POINT screen) const;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The field takes the keyboard focus once shown.
    void OnShownModal() override { FocusField(); }

private:
    std::string* m_target = nullptr;
    SInputData<std::string> m_text{1001, std::string()};
    SDataInputHolderReader<std::string> m_textHolder{this};
    SInputData<int32_t>* m_setButton = nullptr;
    float m_widthUnits = 1.0f, m_heightUnits = 1.0f;
    bool m_wheelBusy = false;
    bool m_placed = false;
    POINT m_anchor{};
    RECT m_area{};
};
