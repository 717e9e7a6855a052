#pragma once
// The frame the modal manager windows share (the toolbar manager, the
// shortcut manager): a floating window of a natural size in layout units,
// shrunk to the work area of the monitor it opens on, with the watermark
// over its background and buttons that run the window's own commands,
// registered by name so that macros and tests reach them.

#include <map>
#include <memory>
#include <string>

#include "commands/Watermark.h"
#include "commands/WindowCommand.h"
#include "resources/StringTable.h"
#include "settings/InputData.h"
#include "widgets/FloatingWindow.h"
#include "widgets/ToolbarMetrics.h"

// The centre of a window on the screen ({0, 0} without one): where a
// manager window opened over it goes.
inline POINT WindowCentre(HWND window) {
    if (!window) return POINT{0, 0};
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

template <class TWindow>
class CManagerWindow : public CTQFloatingWindow {
public:
    static constexpr uint32_t kWatermarkIcon = 1447;

    // The layout area in units: the natural size, shrunk to a work area of
    // the given size in pixels (0: no work area known).
    void FitToWorkArea(int workWidth, int workHeight) {
        m_width = m_naturalWidth;
        m_height = m_naturalHeight;
        if (workWidth > 0 && workWidth < m_metrics->Scale(m_naturalWidth)) m_width = m_metrics->Unscale(workWidth);
        if (workHeight > 0 && workHeight < m_metrics->Scale(m_naturalHeight)) m_height = m_metrics->Unscale(workHeight);
        SetAvailableSize(m_width, m_height);
    }
    float LayoutWidth() const { return m_width; }
    float LayoutHeight() const { return m_height; }

    int CalcWidth() override { return m_metrics->Scale(m_width + 2 * GetMargin()); }
    int CalcHeight() override { return m_metrics->Scale(m_height + GetTopOffset() + GetMargin() + m_bottomGap); }
    // The floating window's background with the watermark over it.
    void DrawBackground(const SBackgroundPaint& paint) override {
        CTQFloatingWindow::DrawBackground(paint);
        m_watermark.Draw(paint, m_currentHeight);
    }
    const CWatermark& Watermark() const { return m_watermark; }

    // The window's buttons, by command name.
    CCFW_Button<TWindow>* FindButtonCommand(const std::string& name) const {
        auto it = m_buttons.find(name);
        return it == m_buttons.end() ? nullptr : it->second.command.get();
    }
    // Whether the button of a command is enabled now.
    bool IsButtonEnabled(const std::string& name) const {
        auto it = m_buttons.find(name);
        return it != m_buttons.end() && it->second.value->IsEnabled();
    }

protected:
    CManagerWindow(IToolbarMetrics* metrics, float naturalWidth, float naturalHeight, ITQCom* registry)
        : CTQFloatingWindow(metrics), m_naturalWidth(naturalWidth), m_naturalHeight(naturalHeight),
          m_commandRegistry(registry) {}

    // Sizes the window to the monitor's work area at `centre` and creates it
    // over the owner with its caption.
    bool CreateOnWorkArea(HWND owner, POINT centre, const std::string& caption) {
        Grid().Measure(true);
        RECT work{};
        if (m_metrics->GetMonitorWorkArea(centre, &work)) FitToWorkArea(work.right - work.left, work.bottom - work.top);
        else FitToWorkArea(0, 0);
        SetTitle(caption);
        m_watermark.Load(kWatermarkIcon, m_height + 1.0f + GetTopOffset(), *m_metrics);
        if (!CTQFloatingWindow::Create(owner, kMovable)) return false;
        Layout();
        return true;
    }

    // A button in `cell` that runs `handler` as the command `name`; a
    // picture button (iconId >= 0) shows the icon of its action id.
    void AddButton(const std::string& name, void (TWindow::*handler)(), int textId, int32_t iconId,
                   std::unique_ptr<SUICellPath> cell) {
        SButton& button = m_buttons[name];
        button.command =
            std::make_unique<CCFW_Button<TWindow>>(static_cast<TWindow*>(this), handler, name, m_commandRegistry);
        CCFW_Button<TWindow>* command = button.command.get();
        button.value = &AddCommandButton(textId ? LoadLabelText(textId) : std::string(), iconId, std::move(cell),
                                         [command](int32_t value) { command->RunWithState(value); });
        if (iconId >= 0) m_controls.back()->iconId = iconId;
    }
    void SetButtonEnabled(const char* name, bool enabled) {
        auto it = m_buttons.find(name);
        if (it != m_buttons.end() && it->second.value->IsEnabled() != enabled) it->second.value->SetEnabled(enabled);
    }
    // The buttons' commands leave the registry (before the lists they act on go).
    void ClearButtons() { m_buttons.clear(); }

    struct SButton {
        std::unique_ptr<CCFW_Button<TWindow>> command;
        SInputData<int32_t>* value = nullptr;
    };
    float m_width = 1.0f, m_height = 1.0f;
    CWatermark m_watermark;
    std::map<std::string, SButton> m_buttons;

private:
    const float m_naturalWidth, m_naturalHeight;
    ITQCom* m_commandRegistry;
};
