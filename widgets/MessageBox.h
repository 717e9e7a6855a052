#pragma once
// The kit's own modal message box: the same style bits and results as the
// system box (the low four bits choose the buttons, bits 4 to 6 the faint
// picture behind the text), one centred row of buttons under the text, and
// optionally a "do not show / do not ask again" toggle tied to a setting. With
// the toggle the box can be skipped on later calls: as a show flag (it then
// answers with its first button, so only that button takes the tick) or as a
// remembered answer (only one of the box's own button ids counts). The box
// takes no keys: only a button ends it.

#include <string>
#include <utility>
#include <vector>

#include "widgets/FloatingWindow.h"

class IPropertyManager;
struct STQIcon;

// Standard button ids.
enum EMessageBoxButton : int {
    kMbIdOk = 1,
    kMbIdCancel = 2,
    kMbIdAbort = 3,
    kMbIdRetry = 4,
    kMbIdIgnore = 5,
    kMbIdYes = 6,
    kMbIdNo = 7,
    kMbIdContinue = 11,
};

class CTQMessageBox : public CTQFloatingWindow {
public:
    static constexpr float kButtonWidth = 4.0f;
    static constexpr float kMaximumWidth = 20.0f;

    explicit CTQMessageBox(IToolbarMetrics* metrics);
    ~CTQMessageBox() override;

    // Before Create. Only a path the store knows gives the box its toggle.
    // remember: the value is the answer to give later (-1: ask); otherwise it
    // is a show flag (0: do not show).
    void SetDoNotShow(IPropertyManager* store, const std::string& path, int labelStringId, bool remember);
    // Sizes, creates (hidden) and fills the box. An empty caption is the
    // application's title.
    bool Create(HWND owner, const std::string& text, const std::string& caption, unsigned style, int modalId);
    // Before Create: these buttons (text, answer), in order, in place of the
    // style's.
    void SetButtons(std::vector<std::pair<std::string, int>> buttons) { m_ownButtons = std::move(buttons); }
    const std::vector<std::pair<std::string, int>>& OwnButtons() const { return m_ownButtons; }
    // Runs the box, or answers at once when it is suppressed.
    int DoModal() override;
    bool IsSuppressed() const;
    // Subclasses add their own buttons.
    void AddButtonById(int stringId, int buttonId, float width);
    void AddButton(const std::string& text, int buttonId, float width);
    virtual void OnButton(int buttonId);

    const std::string& GetText() const { return m_text; }
    float GetTextWidth() const { return m_textWidth; }
    float GetMinimumWidth() const { return m_minimumWidth; }
    bool HasToggle() const { return !m_path.empty(); }
    // The toggle's value (1 ticked).
    int32_t ToggleValue() const { return m_toggle ? m_toggle->GetValue() : 0; }
    uint32_t PictureId() const { return m_pictureId; }
    HWND GetOwner() const { return m_owner; }
    // The buttons' ids in their order (the first is the default).
    const std::vector<int>& ButtonIds() const { return m_buttonIds; }

    // The buttons of a style, in order, and their least total width in units.
    static std::vector<std::pair<int, int>> ButtonsOf(unsigned style);  // (string id, button id)
    static float ButtonsMinimumWidth(unsigned style);
    static uint32_t PictureOf(unsigned style);

    int CalcHeight() override;
    int CalcWidth() override;
    void PaintOverlay(gfx::CGraphics& graphics) override;
    void DrawBackground(const SBackgroundPaint& paint) override;
    void Layout() override;

protected:
    // Measured in pixels as the box draws it.
    gfx::RectF MeasureText(const std::string& text, bool trimTrailingSpaces) const;
    void LoadPicture();

    std::string m_text;
    std::string m_path;
    std::string m_toggleLabel;
    bool m_remember = false;
    IPropertyManager* m_store = nullptr;
    SInputData<int32_t>* m_toggle = nullptr;  // owned by its declaration
    HWND m_owner = nullptr;
    STQIcon* m_picture = nullptr;
    uint32_t m_pictureId = 0;
    float m_textWidth = 10.0f;
    float m_minimumWidth = 6.0f;
    std::vector<int> m_buttonIds;  // in the order of the buttons
    std::vector<std::pair<std::string, int>> m_ownButtons;
};

// Two buttons whose texts and width the caller gives; answers 0 or 1.
class CTQCustomMessageBox : public CTQMessageBox {
public:
    using CTQMessageBox::CTQMessageBox;
    static constexpr int kModalId = 40391;
    bool Create(HWND owner, const std::string& text, const std::string& caption, const std::string& first,
                const std::string& second, float buttonWidth);
};
