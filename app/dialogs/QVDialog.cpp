#include "app/dialogs/QVDialog.h"

#include "platform/Display.h"
#include "settings/AppMessages.h"
#include "settings/CorvaneConnectApp.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The application's modal-state count for the time of a run.
struct SModalStateHold {
    SModalStateHold() {
        if (CCorvaneConnectApp* app = ConnectApp()) app->NotifyModalState(false);
    }
    ~SModalStateHold() {
        if (CCorvaneConnectApp* app = ConnectApp()) app->NotifyModalState(true);
    }
};

}  // namespace

CQVDialog::CQVDialog(int templateId, IToolbarMetrics* metrics, HWND parent)
    : CTQFloatingWindow(metrics), m_templateId(templateId), m_parent(parent) {
    SetWindowId(templateId);
}

CQVDialog::~CQVDialog() = default;

std::string CQVDialog::GetItemText(int id) const {
    auto it = m_texts.find(id);
    return it == m_texts.end() ? std::string() : it->second;
}

int CQVDialog::GetCheck(int id) const {
    auto it = m_checks.find(id);
    return it == m_checks.end() ? 0 : it->second;
}

int CQVDialog::DoModalWithDefaultFont() { return Run(true); }
int CQVDialog::DoModalWithTemplateFont() { return Run(false); }

int CQVDialog::Run(bool forceFont) {
    SModalStateHold hold;
    m_template = FindDialogTemplate(m_templateId);
    if (!m_template) return -1;
    if (forceFont || m_template->fontFamily.empty()) {
        m_runFamily = kDefaultFontFamily;
        m_runPoints = kDefaultFontPoints;
    } else {
        m_runFamily = m_template->fontFamily;
        m_runPoints = m_template->fontPoints;
    }
    // Points at the monitor's scale: 8 points are 8 × 96 / 72 pixels at a
    // 32-pixel unit.
    const float unitScale = static_cast<float>(m_metrics->Scale(1.0f)) / 32.0f;
    m_font = std::make_unique<gfx::CFont>(m_runFamily, m_runPoints * 96.0f / 72.0f * unitScale);
    SetTitle(m_template->caption);
    if (!Create(m_parent, kMovable)) {
        m_template.reset();
        return -1;
    }
    BuildControls();
    const int result = CTQFloatingWindow::DoModal();
    // The values outlive the window, which goes with the run.
    for (const auto& [id, value] : m_checkValues) m_checks[id] = value->GetValue();
    m_checkValues.clear();
    DestroyWindow();
    RemoveAllItems();
    RemoveAll();
    m_template.reset();
    return result;
}

int CQVDialog::CalcHeight() {
    return m_metrics->Scale(GetTopOffset() + 2 * m_margin + (m_template ? m_template->height : 0));
}

int CQVDialog::CalcWidth() { return m_metrics->Scale(2 * m_margin + (m_template ? m_template->width : 0)); }

void CQVDialog::BuildControls() {
    for (const SDialogControl& c : m_template->controls) {
        switch (c.kind) {
        case SDialogControl::kLabel:
            break;  // drawn by the dialog in its font
        case SDialogControl::kCheck: {
            SInputData<int32_t>& value = AddToggle(c.id, c.x, c.y, c.height, c.height, GetCheck(c.id), {},
                                                    {kUncheckedMarkIcon, kCheckedMarkIcon});
            m_checkValues[c.id] = &value;
            break;
        }
        case SDialogControl::kButton: {
            const int id = c.id;
            AddActionButton(c.text, -1, c.x, c.y, c.width, c.height, [this, id](int32_t) {
                if (id == 1 || id == 2) EndModalLoop(id);
                else OnCommand(id);
            });
            break;
        }
        }
    }
    Layout();
}

void CQVDialog::PaintOverlay(gfx::CGraphics& g) {
    if (!m_template || !m_font) return;
    const float unit = static_cast<float>(m_metrics->Scale(1.0f));
    const float left = m_margin * unit, top = (m_margin + GetTopOffset()) * unit;
    gfx::StringFormat format;
    format.lineAlign = gfx::StringAlignment::Center;
    const gfx::Color text = KitColor(*m_metrics, kToolbarTextColor);
    for (const SDialogControl& c : m_template->controls) {
        if (c.kind == SDialogControl::kButton) continue;
        // A check box's text stands right of its box.
        const float indent = c.kind == SDialogControl::kCheck ? c.height + 0.3f : 0.0f;
        const std::string shown = c.kind == SDialogControl::kLabel && m_texts.count(c.id) ? m_texts.at(c.id) : c.text;
        g.DrawString(shown, *m_font, {left + (c.x + indent) * unit, top + c.y * unit, (c.width - indent) * unit, c.height * unit},
                     format, text);
    }
}

void CQVDialog::RequestClose() {
    if (GetSafeHwnd()) SendMessage(GetSafeHwnd(), appmsg::kCancelModalDialog, 0, 0);
}
