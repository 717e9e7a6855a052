#include "widgets/MessageBox.h"

#include <algorithm>
#include <cmath>

#include "StringTable.h"
#include "settings/PropertyManager.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

namespace {

constexpr float kButtonGap = 0.0625f;
constexpr float kToggleBand = 1.2f;
constexpr int32_t kToggleActionId = 0;

int Round(float p) { return static_cast<int>(p + 0.5f); }

std::string RightTrimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

CTQMessageBox::CTQMessageBox(IToolbarMetrics* metrics) : CTQFloatingWindow(metrics) {}

CTQMessageBox::~CTQMessageBox() {
    if (m_picture) m_picture->Release();
    m_picture = nullptr;
}

std::vector<std::pair<int, int>> CTQMessageBox::ButtonsOf(unsigned style) {
    switch (style & 0xF) {
    case 1: return {{1430, kMbIdOk}, {1431, kMbIdCancel}};
    case 2: return {{1432, kMbIdAbort}, {1433, kMbIdRetry}, {1434, kMbIdIgnore}};
    case 3: return {{1435, kMbIdYes}, {1436, kMbIdNo}, {1431, kMbIdCancel}};
    case 4: return {{1435, kMbIdYes}, {1436, kMbIdNo}};
    case 5: return {{1433, kMbIdRetry}, {1431, kMbIdCancel}};
    case 6: return {{1431, kMbIdCancel}, {1433, kMbIdRetry}, {1437, kMbIdContinue}};
    default: return {{1430, kMbIdOk}};
    }
}

float CTQMessageBox::ButtonsMinimumWidth(unsigned style) {
    switch (ButtonsOf(style).size()) {
    case 2: return 9.03125f;
    case 3: return 13.0625f;
    default: return 5.0f;
    }
}

uint32_t CTQMessageBox::PictureOf(unsigned style) {
    switch ((style >> 4) & 7) {
    case 1: return 1425;
    case 2: return 1426;
    default: return 1424;
    }
}

void CTQMessageBox::SetDoNotShow(IPropertyManager* store, const std::string& path, int labelStringId, bool remember) {
    const std::string label(LoadStringText(labelStringId));
    // A path the store does not know gives no toggle.
    if (!store || path.empty() || !store->Exists(path)) return;
    m_store = store;
    m_path = path;
    m_toggleLabel = label;
    m_remember = remember;
}

gfx::RectF CTQMessageBox::MeasureText(const std::string& text, bool trimTrailingSpaces) const {
    gfx::CBitmap scratch(1, 1);
    gfx::CGraphics g(scratch);
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Center;
    format.lineAlign = gfx::StringAlignment::Near;
    const float box = kMaximumWidth * static_cast<float>(m_metrics->Scale(1.0f));
    return g.MeasureString(trimTrailingSpaces ? RightTrimmed(text) : text, m_metrics->GetFont(), {0, 0, box, box},
                           format);
}

bool CTQMessageBox::Create(HWND owner, const std::string& text, const std::string& caption, unsigned style,
                           int modalId) {
    m_text = text;
    SetTitle(caption.empty() ? WidgetServices().ApplicationTitle() : caption);
    SetWindowId(modalId);
    m_owner = owner;
    const float captionWidth = m_metrics->Unscale(Round(MeasureText(m_title, true).Width));
    m_minimumWidth = std::min(kMaximumWidth, std::max(6.0f, captionWidth + 4.0f));
    const float buttonsWidth = m_ownButtons.empty() ? ButtonsMinimumWidth(style)
                                                    : m_ownButtons.size() * (kButtonWidth + kButtonGap) + 1.0f;
    m_minimumWidth = std::min(kMaximumWidth, std::max(m_minimumWidth, buttonsWidth));
    m_pictureId = PictureOf(style);
    if (!CTQFloatingWindow::Create(owner, kMovable)) return false;
    LoadPicture();
    if (m_ownButtons.empty())
        for (const auto& [stringId, buttonId] : ButtonsOf(style)) AddButtonById(stringId, buttonId, kButtonWidth);
    for (const auto& [text, buttonId] : m_ownButtons) AddButton(text, buttonId, kButtonWidth);
    Layout();
    return true;
}

void CTQMessageBox::LoadPicture() {
    CIconManager* icons = GetIconManager();
    if (!icons) return;
    float width = 0;
    m_picture = icons->GetIcon(m_pictureId, &width, 1.25f * m_metrics->Unscale(m_currentHeight), *m_metrics, true);
}

int CTQMessageBox::CalcHeight() {
    int height = CTQFloatingWindow::CalcHeight();
    const gfx::RectF measured = MeasureText(m_text, false);
    m_textWidth = std::max(m_minimumWidth, m_metrics->Unscale(Round(measured.Width)) + 1.0f);
    height += m_metrics->Scale(1.3f) + static_cast<int>(measured.Height);
    if (!m_path.empty()) height += m_metrics->Scale(kToggleBand);
    return height;
}

int CTQMessageBox::CalcWidth() { return m_metrics->Scale(2 * m_margin) + m_metrics->Scale(m_textWidth); }

void CTQMessageBox::PaintOverlay(gfx::CGraphics& g) {
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Center;
    format.lineAlign = gfx::StringAlignment::Near;
    const float unit = static_cast<float>(m_metrics->Scale(1.0f));
    const float side = m_textWidth * unit;
    g.DrawString(m_text, m_metrics->GetFont(),
                 {static_cast<float>(m_leftPad), static_cast<float>(m_topPad) + (GetTopOffset() + 0.4f) * unit, side, side},
                 format, KitColor(*m_metrics, kToolbarTextColor));
}

void CTQMessageBox::DrawBackground(const SBackgroundPaint& p) {
    CTQFloatingWindow::DrawBackground(p);
    if (!m_picture || !m_picture->bitmap) return;
    // A faint watermark 1.25 times the box's height, overhanging its left
    // and bottom edges.
    const int w = m_picture->bitmap->Width(), h = m_picture->bitmap->Height();
    gfx::ColorMatrix faint;
    faint.m[3][3] = 0.025f;
    const float x = static_cast<float>(-p.offsetX - static_cast<int>(0.25f * h));
    const float y = static_cast<float>(m_currentHeight - static_cast<int>(0.85f * h) - p.offsetY);
    p.graphics->SetClip({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.width),
                         static_cast<float>(p.height)});
    p.graphics->DrawImage(*m_picture->bitmap, {x, y, static_cast<float>(w), static_cast<float>(h)}, faint);
    p.graphics->ResetClip();
}

void CTQMessageBox::AddButtonById(int stringId, int buttonId, float width) {
    AddButton(std::string(LoadStringText(stringId)), buttonId, width);
}

void CTQMessageBox::AddButton(const std::string& text, int buttonId, float width) {
    // Placed by Layout; the declaration keeps the button's id as its action.
    AddActionButton(text, -1, 0, 0, width, 1.0f, [this, buttonId](int32_t) { OnButton(buttonId); });
    m_buttonIds.push_back(buttonId);
}

void CTQMessageBox::Layout() {
    const float W = m_metrics->Unscale(m_currentWidth), H = m_metrics->Unscale(m_currentHeight);
    float sum = 0;
    for (const std::unique_ptr<SUIItemData>& item : m_controls)
        if (item->kind == EUIControlKind::Button) sum += item->width + kButtonGap;
    float f = H - 0.4f;
    if (!m_path.empty()) f -= kToggleBand;
    float x = W / 2 - (sum - kButtonGap) / 2;
    for (const std::unique_ptr<SUIItemData>& item : m_controls) {
        if (item->kind != EUIControlKind::Button || item->widget) continue;
        item->x = x;
        item->y = f - item->height;
        x += item->width + kButtonGap;
    }
    if (!m_path.empty() && !m_toggle) {
        m_toggle = &AddToggle(kToggleActionId, 0, 0, 0.8f, 0.8f, 0, {}, {kUncheckedMarkIcon, kCheckedMarkIcon});
        SUIItemData& toggle = *m_controls.back();
        toggle.x = 0.4f;
        toggle.y = f + kToggleBand - 0.8f;
        SLabelStyle style;
        style.horizontalAlign = 0;
        style.verticalAlign = 1;
        style.small = true;
        AddTextLabel(m_toggleLabel, 0, 0, W - 1.3f - 0.4f, 1.0f, style);
        SUIItemData& label = *m_controls.back();
        label.x = 1.3f;
        label.y = f + kToggleBand - 1.0f;
    }
    CUIControlContainer::Layout();
}

bool CTQMessageBox::IsSuppressed() const {
    if (m_path.empty() || !m_store) return false;
    int32_t v = 0;
    if (!m_store->GetInt(m_path, v, false)) v = 0;
    if (!m_remember) return v == 0;
    // A stored answer comes from the user's profile, which the server keeps:
    // only one of this box's own buttons is taken as the answer; anything
    // else asks again.
    return v != -1 && std::find(m_buttonIds.begin(), m_buttonIds.end(), v) != m_buttonIds.end();
}

void CTQMessageBox::OnButton(int buttonId) {
    if (!m_path.empty() && m_store) {
        const bool ticked = ToggleValue() == 1;
        if (!m_remember) {
            // A skipped box answers its first button, so only that button
            // may take the tick: "No" with the tick would otherwise turn
            // into "Yes" unasked on every later call.
            const bool hide = ticked && !m_buttonIds.empty() && buttonId == m_buttonIds.front();
            int32_t v = 0;
            if (!m_store->GetInt(m_path, v, false)) v = 0;
            const int32_t show = hide ? 0 : 1;
            if (v != show) m_store->SetInt(m_path, show, false);
        } else if (ticked) {
            m_store->SetInt(m_path, buttonId, false);
        }
    }
    EndModalLoop(buttonId);
}

int CTQMessageBox::DoModal() {
    if (IsSuppressed()) {
        if (m_buttonIds.empty()) return -1;
        if (m_remember) {
            int32_t v = -1;
            m_store->GetInt(m_path, v, false);
            return v;
        }
        return m_buttonIds.front();
    }
    // Block the owner for the run: its overlay when it has one, else disabled.
    auto* inactive = m_owner ? dynamic_cast<CTQInactiveWnd*>(CWindowObject::FromHandle(m_owner)) : nullptr;
    bool reenable = false;
    if (inactive) inactive->SetInactive(true);
    else if (m_owner && ::IsWindow(m_owner) && IsWindowEnabled(m_owner)) reenable = EnableWindow(m_owner, FALSE) == FALSE;
    const int result = CTQFloatingWindow::DoModal();
    if (inactive && ::IsWindow(m_owner)) inactive->SetInactive(false);
    else if (reenable && ::IsWindow(m_owner)) EnableWindow(m_owner, TRUE);
    return result;
}

bool CTQCustomMessageBox::Create(HWND owner, const std::string& text, const std::string& caption,
                                 const std::string& first, const std::string& second, float buttonWidth) {
    m_minimumWidth = std::max(m_minimumWidth, (buttonWidth + kButtonGap) * 2 - kButtonGap + 1.0f);
    m_text = text;
    SetTitle(caption.empty() ? WidgetServices().ApplicationTitle() : caption);
    SetWindowId(kModalId);
    m_owner = owner;
    m_pictureId = 1426;
    if (!CTQFloatingWindow::Create(owner, kMovable)) return false;
    LoadPicture();
    AddButton(first, 0, buttonWidth);
    AddButton(second, 1, buttonWidth);
    Layout();
    return true;
}
