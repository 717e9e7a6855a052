#include "app/dialogs/QVDialog.h"

#include <algorithm>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/AppMessages.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/SecretText.h"
#include "widgets/ButtonList.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"
#include "widgets/Toolbar.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/ToolbarTextInput.h"
#include "widgets/TextInputWindow.h"
#include "widgets/UIControlContainer.h"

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

// Tells the dialog when a list's chosen row changes.
struct CQVDialog::SListWatch final : IInputDataCallback {
    SListWatch(CQVDialog& d, int i) : dialog(d), id(i) {}
    void OnInputDataChanged(uint32_t) override { dialog.OnListChoice(id); }
    CQVDialog& dialog;
    int id;
    SDataInputHolder<STQListItemPtr> holder{this};
};

struct CQVDialog::SNumberWatch final : IInputDataCallback {
    SNumberWatch(CQVDialog& d, int i) : dialog(d), id(i) {}
    void OnInputDataChanged(uint32_t) override { dialog.OnNumberChanged(id); }
    CQVDialog& dialog;
    int id;
    SDataInputHolderReader<double> holder{this};
};

CQVDialog::CQVDialog(int templateId, IToolbarMetrics* metrics, HWND parent)
    : CTQFloatingWindow(metrics), m_templateId(templateId), m_parent(parent) {
    SetWindowId(templateId);
}

CQVDialog::~CQVDialog() {
    // A modeless dialog still shown goes with its owner.
    if (m_running) Finish();
}

std::string CQVDialog::GetItemText(int id) const {
    auto it = m_texts.find(id);
    return it == m_texts.end() ? std::string() : it->second;
}

void CQVDialog::WipeItemText(int id) {
    auto it = m_texts.find(id);
    if (it == m_texts.end()) return;
    WipeSecret(it->second);
    m_texts.erase(it);
}

int CQVDialog::GetCheck(int id) const {
    auto it = m_checks.find(id);
    return it == m_checks.end() ? 0 : it->second;
}

std::optional<double> CQVDialog::GetNumber(int id) const {
    auto it = m_numbers.find(id);
    if (it == m_numbers.end()) return std::nullopt;
    return it->second;
}

int CQVDialog::GetListChoice(int id) const {
    auto it = m_choices.find(id);
    return it == m_choices.end() ? -1 : it->second;
}

int CQVDialog::DoModalWithDefaultFont() { return Run(true); }
int CQVDialog::DoModalWithTemplateFont() { return Run(false); }

int CQVDialog::Run(bool forceFont) {
    SModalStateHold hold;
    if (m_running || !Open(forceFont)) return -1;
    const int result = CTQFloatingWindow::DoModal();
    Finish();
    return result;
}

bool CQVDialog::ShowModeless(std::function<void(int result)> ended) {
    if (m_running || !Open(true)) return false;
    m_ended = std::move(ended);
    if (!CTQFloatingWindow::ShowModeless()) {
        Finish();
        m_ended = nullptr;
        return false;
    }
    return true;
}

void CQVDialog::OnModelessEnded(int result) {
    if (!m_running) return;
    Finish();
    // The last thing done here: the caller may let the dialog go.
    if (auto ended = std::move(m_ended)) ended(result);
}

bool CQVDialog::Open(bool forceFont) {
    m_template = LoadTemplate();
    if (!m_template) return false;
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
    // A title the caller set stands (a dialog captioned with the program's name).
    if (GetTitle().empty()) SetTitle(m_template->caption);
    if (!Create(m_parent, CreationFlags())) {
        m_template.reset();
        return false;
    }
    BuildControls();
    m_running = true;
    OnInitDialog();
    m_keyHook = SetThreadKeyHook([this](UINT vk, LPARAM) {
        // Beside the frame, only while the dialog is the active window.
        if (vk == VK_RETURN && (!IsModeless() || IsActive())) OnEnterKey();
    });
    return true;
}

void CQVDialog::Finish() {
    UnhookThreadKey(m_keyHook);
    m_keyHook = 0;
    m_running = false;
    // The values outlive the window, which goes with the run.
    for (const auto& [id, value] : m_checkValues) m_checks[id] = value->GetValue();
    for (const auto& [id, value] : m_editValues) {
        m_texts[id] = value->GetValue();
        // A password's edit value is overwritten in place before it goes:
        // only the dialog's own copy is left, for the caller to take.
        if (m_passwords.count(id)) {
            value->SetHold(true);
            value->Set(std::string(value->Ref().size(), '\0'));
        }
    }
    for (const auto& [id, value] : m_numberValues) m_numbers[id] = value->GetValue();
    for (const auto& [id, list] : m_lists) {
        const STQListItemPtr& chosen = list->SelectionRef();
        m_choices[id] = chosen.IsValid() ? chosen.InnermostIndex() : -1;
        std::vector<std::string> rows;
        for (const IListData* row : list->Items()) rows.push_back(row->GetName());
        m_rows[id] = std::move(rows);
    }
    m_controlTip.reset();
    m_tipSource = nullptr;
    m_listWatches.clear();
    m_numberWatches.clear();
    m_greyedLists.clear();
    m_controlsById.clear();
    m_checkValues.clear();
    m_numberValues.clear();
    DestroyWindow();
    RemoveAllItems();
    RemoveAll();
    m_editValues.clear();
    m_lists.clear();
    m_template.reset();
}

int CQVDialog::CalcHeight() {
    return m_metrics->Scale(GetTopOffset() + 2 * m_margin + (m_template ? m_template->height : 0));
}

int CQVDialog::CalcWidth() { return m_metrics->Scale(2 * m_margin + (m_template ? m_template->width : 0)); }

void CQVDialog::BuildControls() {
    m_templatePlaces.clear();
    m_growX = m_growY = 0;
    for (const SDialogControl& c : m_template->controls) {
        const size_t before = Controls().size();
        switch (c.kind) {
        case SDialogControl::kLabel:
        case SDialogControl::kLine:
            break;  // drawn by the dialog (a label in its font)
        case SDialogControl::kCheck: {
            SInputData<int32_t>& value = AddToggle(c.id, c.x, c.y, c.height, c.height, GetCheck(c.id), {},
                                                    {kUncheckedMarkIcon, kCheckedMarkIcon});
            m_checkValues[c.id] = &value;
            break;
        }
        case SDialogControl::kEdit:
        case SDialogControl::kPassword: {
            auto text = std::make_unique<SInputData<std::string>>(static_cast<uint32_t>(c.id), GetItemText(c.id));
            const int flag = c.kind == SDialogControl::kPassword ? kTextFieldPassword
                             : c.lines                          ? kTextFieldMultiLine
                                                                : 0;
            if (flag) m_passwords.insert(c.id);
            AddTextField(text.get(), std::string(), c.text, std::string(), flag, c.x, c.y, c.width, c.height);
            m_editValues[c.id] = std::move(text);
            break;
        }
        case SDialogControl::kNumber: {
            const double value = GetNumber(c.id).value_or(c.minimum);
            m_numberValues[c.id] =
                &AddValueInputAt(std::string(), value, c.minimum, c.maximum, c.x, c.y, c.width, c.height, c.text);
            auto watch = std::make_unique<SNumberWatch>(*this, c.id);
            watch->holder.SetSource(m_numberValues[c.id]);
            m_numberWatches[c.id] = std::move(watch);
            break;
        }
        case SDialogControl::kList:
        case SDialogControl::kDropList: {
            auto list = std::make_unique<CTQListDataContainer>(c.id, c.id);
            if (auto rows = m_rows.find(c.id); rows != m_rows.end())
                for (const std::string& row : rows->second) list->AddItem(new SSimpleStringListData(row));
            const int choice = GetListChoice(c.id);
            auto at = list->NewItemPtrAtFirst();
            for (int i = 0; i < choice && at->IsValid(); ++i) at->MoveNext(false);
            if (choice >= 0 && at->IsValid()) list->Select(*at);
            if (c.kind == SDialogControl::kList) AddListAt(list.get(), c.x, c.y, c.width, c.height);
            else AddDropList(list.get(), c.id, choice, c.width, c.x, c.y, c.width, c.height);
            m_lists[c.id] = std::move(list);
            break;
        }
        case SDialogControl::kButton: {
            const int id = c.id;
            AddActionButton(c.text, -1, c.x, c.y, c.width, c.height, [this, id](int32_t) {
                if (id == 1 && !OnOK()) return;
                if (id == 1 || id == 2) EndModalLoop(id);
                else OnCommand(id);
            });
            break;
        }
        }
        if (Controls().size() > before && c.id >= 0) m_controlsById[c.id] = Controls().back().get();
    }
    for (const auto& [id, tip] : m_tips)
        if (SUIItemData* item = Control(id)) item->tip = tip;
    Layout();
    for (const SDialogControl& c : m_template->controls) {
        SUIItemData* item = Control(c.id);
        if (item == nullptr) continue;
        if (c.kind == SDialogControl::kCheck) {
            const int id = c.id;
            item->action = [this, id](int32_t) { OnCheckClicked(id); };
        }
        if (c.kind == SDialogControl::kEdit) {
            if (auto* edit = dynamic_cast<CTQToolbarTextInput*>(item->widget); edit && edit->GetTextInput()) {
                const int id = c.id;
                edit->GetTextInput()->Model().SetFocusListener([this, id](bool focused) {
                    if (!focused && m_running) OnEditFocusLost(id);
                });
                if (auto f = m_forbidden.find(id); f != m_forbidden.end())
                    edit->GetTextInput()->Model().SetForbiddenCharacters(f->second);
                if (m_enterOk.count(id))
                    edit->GetTextInput()->Model().SetEnterAction([this] {
                        if (m_running && OnOK()) EndModalLoop(1);
                    });
            }
        }
        if (c.kind == SDialogControl::kNumber) {
            // Whole-number ranges show whole numbers; a field may take only so many characters.
            auto* widget = dynamic_cast<CTQToolbarNumericInput*>(item->widget);
            CNumericInput* input = widget != nullptr ? widget->GetControl() : nullptr;
            if (input == nullptr) continue;
            if (c.minimum == static_cast<double>(static_cast<long long>(c.minimum)) &&
                c.maximum == static_cast<double>(static_cast<long long>(c.maximum)))
                input->SetDisplayFormat("%.0f");
            if (auto format = m_numberFormats.find(c.id); format != m_numberFormats.end())
                input->SetDisplayFormat(format->second);
            if (c.characters > 0) input->SetMaxTextLength(static_cast<size_t>(c.characters));
            if (auto beeps = m_numberBeeps.find(c.id); beeps != m_numberBeeps.end())
                input->SetErrorBeeps(beeps->second.first, beeps->second.second);
        }
        if (auto* listWindow = dynamic_cast<CTQListWnd*>(item->widget); listWindow && c.kind == SDialogControl::kList) {
            if (auto edges = m_listColumns.find(c.id); edges != m_listColumns.end())
                for (float edge : edges->second) listWindow->AddColumn(edge);
            if (auto painter = m_cellPainters.find(c.id); painter != m_cellPainters.end())
                listWindow->SetCellPainter(painter->second);
        }
        if (c.kind == SDialogControl::kList || c.kind == SDialogControl::kDropList) {
            auto watch = std::make_unique<SListWatch>(*this, c.id);
            watch->holder.SetSource(&m_lists.at(c.id)->Selection());
            m_listWatches[c.id] = std::move(watch);
        }
    }
    for (int id : std::set<int>(m_greyed)) EnableControl(id, false);
    for (int page : std::set<int>(m_hiddenPages)) ShowPage(page, false);
}

void CQVDialog::ShowPage(int page, bool shown) {
    if (page == 0) return;
    if (shown) m_hiddenPages.erase(page);
    else m_hiddenPages.insert(page);
    if (!m_template) return;
    for (const SDialogControl& c : m_template->controls) {
        if (c.page != page) continue;
        SUIItemData* item = Control(c.id);
        if (item != nullptr && item->widget != nullptr) item->widget->Show(shown);
    }
    if (GetSafeHwnd() != nullptr) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

SUIItemData* CQVDialog::Control(int id) const {
    auto it = m_controlsById.find(id);
    return it == m_controlsById.end() ? nullptr : it->second;
}

void CQVDialog::ShowListRows(int id, std::vector<std::string> rows, int choice) {
    auto it = m_lists.find(id);
    if (it == m_lists.end()) {
        m_rows[id] = std::move(rows);
        m_choices[id] = choice;
        return;
    }
    CTQListDataContainer& list = *it->second;
    // As many rows as before: their texts change in place, so the list
    // stays scrolled where the user left it.
    ListDataChildren& items = list.Items();
    const bool sameRows = items.size() == rows.size() && std::all_of(items.begin(), items.end(), [](IListData* row) {
                              return dynamic_cast<SSimpleStringListData*>(row) != nullptr;
                          });
    if (sameRows) {
        size_t i = 0;
        for (IListData* row : items) static_cast<SSimpleStringListData*>(row)->m_text = std::move(rows[i++]);
        ChooseListRow(id, choice);
        if (SUIItemData* item = Control(id); item != nullptr && item->widget != nullptr) item->widget->RepaintItem();
        if (HWND window = ControlWindow(id)) InvalidateRect(window, nullptr, FALSE);
        return;
    }
    list.ChangeCounter().SetHold(true);
    list.Selection().SetHold(true);
    list.RemoveAll(false);
    for (std::string& row : rows) list.AddItem(new SSimpleStringListData(std::move(row)));
    list.NotifyValueHolders(true);
    list.NotifyChanged();
    ChooseListRow(id, choice);
    if (SUIItemData* item = Control(id); item != nullptr && item->widget != nullptr) item->widget->RepaintItem();
}

std::vector<std::string> CQVDialog::ListRows(int id) const {
    std::vector<std::string> rows;
    if (auto it = m_lists.find(id); it != m_lists.end()) {
        for (const IListData* row : it->second->Items()) rows.push_back(row->GetName());
    } else if (auto r = m_rows.find(id); r != m_rows.end()) {
        rows = r->second;
    }
    return rows;
}

int CQVDialog::CurrentListChoice(int id) const {
    auto it = m_lists.find(id);
    if (it == m_lists.end()) return GetListChoice(id);
    const STQListItemPtr& chosen = it->second->SelectionRef();
    return chosen.IsValid() ? chosen.InnermostIndex() : -1;
}

void CQVDialog::ChooseListRow(int id, int row) {
    auto it = m_lists.find(id);
    if (it == m_lists.end()) {
        m_choices[id] = row;
        return;
    }
    CTQListDataContainer& list = *it->second;
    auto at = list.NewItemPtrAtFirst();
    for (int i = 0; i < row && at->IsValid(); ++i) at->MoveNext(false);
    if (row >= 0 && at->IsValid()) list.Select(*at);
    else list.ClearSelection();
}

std::optional<double> CQVDialog::CurrentNumber(int id) const {
    auto it = m_numberValues.find(id);
    if (it == m_numberValues.end()) return GetNumber(id);
    return it->second->GetValue();
}

void CQVDialog::ShowNumber(int id, double value) {
    auto it = m_numberValues.find(id);
    if (it == m_numberValues.end()) m_numbers[id] = value;
    else it->second->Set(value);
}

void CQVDialog::SetNumberRange(int id, double minimum, double maximum) {
    if (auto it = m_numberValues.find(id); it != m_numberValues.end()) it->second->SetRange(minimum, maximum);
}

void CQVDialog::ShowCheck(int id, int state) {
    auto it = m_checkValues.find(id);
    SUIItemData* item = Control(id);
    if (it == m_checkValues.end() || item == nullptr) m_checks[id] = state;
    else item->watch.Set(state);  // the dialog's own change runs no click
}

int CQVDialog::CurrentCheck(int id) const {
    auto it = m_checkValues.find(id);
    return it == m_checkValues.end() ? GetCheck(id) : it->second->GetValue();
}

void CQVDialog::EnableControl(int id, bool enabled) {
    if (enabled) m_greyed.erase(id);
    else m_greyed.insert(id);
    SUIItemData* item = Control(id);
    if (item == nullptr) return;
    if (item->number) item->number->SetEnabled(enabled);
    else if (item->list != nullptr) {
        if (!enabled && !m_greyedLists.count(id)) {
            m_greyedLists[id] = item->list->GetDisableGroup().CreateItem();
            m_greyedLists[id]->Disable();
        } else if (enabled) {
            m_greyedLists.erase(id);
        }
        // A drop list greys (and takes no click) at once, not at its next change of rows.
        if (auto* drop = dynamic_cast<CTQDropList*>(item->widget)) drop->Update();
    } else {
        item->value.SetEnabled(enabled);
    }
    if (item->widget != nullptr) item->widget->RepaintItem();
}

void CQVDialog::SetControlTip(int id, std::string tip) {
    if (SUIItemData* item = Control(id)) item->tip = tip;
    if (tip.empty()) m_tips.erase(id);
    else m_tips[id] = std::move(tip);
}

void CQVDialog::OnItemHover(const IDescriptionInfo* item, bool) {
    // Only the controls given a tip show one, below the control.
    const SUIItemData* control = nullptr;
    for (const auto& [id, data] : m_controlsById)
        if (data == item && !data->tip.empty()) control = data;
    if (control == nullptr || control->widget == nullptr || GetSafeHwnd() == nullptr) {
        OnItemHoverEnd();
        return;
    }
    if (m_controlTip && m_tipSource == control) return;
    const ITQToolbarItem& widget = *control->widget;
    POINT corners[2] = {{widget.GetX(), widget.GetY()},
                        {widget.GetX() + widget.GetWidth(), widget.GetY() + widget.GetHeight()}};
    ClientToScreen(GetSafeHwnd(), &corners[0]);
    ClientToScreen(GetSafeHwnd(), &corners[1]);
    const RECT anchor{corners[0].x, corners[1].y, corners[1].x, corners[1].y};
    m_controlTip = std::make_unique<CTQToolbarTip>(m_metrics);
    m_tipSource = control;
    m_controlTip->ShowTip(GetSafeHwnd(), anchor, KitColor(*m_metrics, kToolbarBackgroundLightColor), 0, control, true,
                          m_metrics->Scale(6.0f), 0);
}

int CQVDialog::ControlIdOf(const IDescriptionInfo* item) const {
    for (const auto& [id, data] : m_controlsById)
        if (data == item) return id;
    return -1;
}

void CQVDialog::OnItemHoverEnd() {
    m_controlTip.reset();
    m_tipSource = nullptr;
}

bool CQVDialog::IsControlEnabled(int id) const { return !m_greyed.count(id); }

void CQVDialog::SetButtonText(int id, const std::string& text) {
    SUIItemData* item = Control(id);
    if (item == nullptr || item->text == text) return;
    item->text = text;
    if (item->widget != nullptr) item->widget->RepaintItem();
}

std::string CQVDialog::ButtonText(int id) const {
    const SUIItemData* item = Control(id);
    return item != nullptr ? item->text : std::string();
}

void CQVDialog::SetForbiddenCharacters(int id, std::string characters) {
    SUIItemData* item = Control(id);
    auto* edit = item != nullptr ? dynamic_cast<CTQToolbarTextInput*>(item->widget) : nullptr;
    if (edit != nullptr && edit->GetTextInput() != nullptr) edit->GetTextInput()->SetForbiddenCharacters(characters);
    m_forbidden[id] = std::move(characters);
}

HWND CQVDialog::ControlWindow(int id) const {
    const SUIItemData* item = Control(id);
    auto* window = item != nullptr ? dynamic_cast<CWindowObject*>(item->widget) : nullptr;
    return window != nullptr ? window->GetSafeHwnd() : nullptr;
}

std::string CQVDialog::CurrentText(int id) const {
    auto it = m_editValues.find(id);
    return it == m_editValues.end() ? GetItemText(id) : it->second->GetValue();
}

void CQVDialog::ShowText(int id, const std::string& text) {
    auto it = m_editValues.find(id);
    if (it == m_editValues.end()) {
        m_texts[id] = text;
        if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);  // a label
    } else if (it->second->GetValue() != text) {
        it->second->Set(text);
    }
}

void CQVDialog::FocusControl(int id) {
    if (SUIItemData* item = Control(id); item != nullptr)
        if (auto* toolbarItem = dynamic_cast<ITQToolbarItem*>(item->widget)) toolbarItem->SetFocus();
}

void CQVDialog::PaintOverlay(gfx::CGraphics& g) {
    if (!m_template || !m_font) return;
    const float unit = static_cast<float>(m_metrics->Scale(1.0f));
    const float left = m_margin * unit, top = (m_margin + GetTopOffset()) * unit;
    gfx::StringFormat format;
    format.lineAlign = gfx::StringAlignment::Center;
    const gfx::Color text = KitColor(*m_metrics, kToolbarTextColor);
    // Separator lines: between the two shades of the window's background.
    const COLORREF light = KitColorRef(*m_metrics, kToolbarBackgroundLightColor),
                   dark = KitColorRef(*m_metrics, kToolbarBackgroundDarkColor);
    const gfx::Color line(static_cast<BYTE>((GetRValue(light) + GetRValue(dark)) / 2),
                          static_cast<BYTE>((GetGValue(light) + GetGValue(dark)) / 2),
                          static_cast<BYTE>((GetBValue(light) + GetBValue(dark)) / 2));
    for (const SDialogControl& c : m_template->controls) {
        if (c.kind == SDialogControl::kLine && !m_hiddenPages.count(c.page)) {
            const auto [dx, dy] = TemplateShift(c.x, c.y);
            // At least a pixel high, whatever the monitor's scale.
            g.FillRectangle(line, {left + (c.x + dx) * unit, top + (c.y + dy) * unit, c.width * unit,
                                   std::max(1.0f, c.height * unit)});
            continue;
        }
        // Only labels and the texts of check boxes are the dialog's to draw.
        if (c.kind != SDialogControl::kLabel && c.kind != SDialogControl::kCheck) continue;
        if (m_hiddenPages.count(c.page)) continue;
        // A check box's text stands right of its box.
        const float indent = c.kind == SDialogControl::kCheck ? c.height + 0.3f : 0.0f;
        std::string shown = c.kind == SDialogControl::kLabel && m_texts.count(c.id) ? m_texts.at(c.id) : c.text;
        // A box of several lines (a rule's readable form) starts at the top.
        format.lineAlign = m_topLabels.count(c.id) ? gfx::StringAlignment::Near : gfx::StringAlignment::Center;
        if (m_topLabels.count(c.id)) std::erase(shown, '\r');
        format.align = m_centredLabels.count(c.id) ? gfx::StringAlignment::Center : gfx::StringAlignment::Near;
        const auto [dx, dy] = TemplateShift(c.x, c.y);
        g.DrawString(shown, *m_font,
                     {left + (c.x + dx + indent) * unit, top + (c.y + dy) * unit, (c.width - indent) * unit, c.height * unit},
                     format, text);
    }
}

float CQVDialog::TemplateWidthUnits() {
    return static_cast<float>(CQVDialog::CalcWidth()) / static_cast<float>(GetMetrics()->Scale(1.0f));
}

float CQVDialog::TemplateHeightUnits() {
    return static_cast<float>(CQVDialog::CalcHeight()) / static_cast<float>(GetMetrics()->Scale(1.0f));
}

RECT CQVDialog::TemplateRect(float x, float y, float width, float height) {
    const float unit = static_cast<float>(GetMetrics()->Scale(1.0f));
    const float left = (GetMargin() + x) * unit, top = (GetMargin() + GetTopOffset() + y) * unit;
    return RECT{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + width * unit),
                static_cast<int32_t>(top + height * unit)};
}

bool CQVDialog::PlaceForGrowth() {
    RECT client{};
    if (GetSafeHwnd() == nullptr || !::GetClientRect(GetSafeHwnd(), &client)) return false;
    const float unit = static_cast<float>(GetMetrics()->Scale(1.0f));
    m_growX = std::max(0.0f, static_cast<float>(client.right - client.left) / unit - TemplateWidthUnits());
    m_growY = std::max(0.0f, static_cast<float>(client.bottom - client.top) / unit - TemplateHeightUnits());
    // The controls' places are kept with the margins added.
    const float left = GetMargin(), top = GetMargin() + GetTopOffset();
    for (const auto& item : Controls()) {
        if (item->widget == nullptr) continue;
        auto place = m_templatePlaces.try_emplace(item.get(), item->x, item->y).first->second;
        const auto [dx, dy] = TemplateShift(place.first - left, place.second - top);
        const float x = place.first + dx, y = place.second + dy;
        if (x == item->x && y == item->y) continue;
        item->x = x, item->y = y;
        item->widget->SetPlacement(POINT{GetMetrics()->Scale(x), GetMetrics()->Scale(y)}, SIZE{0, 0}, 1);
    }
    return true;
}

namespace {

// Posted to the dialog by its Enter key.
constexpr UINT kPressDefaultMessage = WM_USER + 0x52;

}  // namespace

void CQVDialog::OnEnterKey() {
    HWND hwnd = GetSafeHwnd();
    const HWND focus = ::GetFocus();
    // Only the dialog the key is meant for: the focus inside it, or on it
    // (a nested dialog or box above it has its own).
    const bool inside = focus ? focus == hwnd || IsChild(hwnd, focus) : GetActiveWindow() == hwnd;
    if (!m_running || !hwnd || !inside) return;
    for (const auto& [id, item] : m_controlsById) {
        auto* edit = dynamic_cast<CTQToolbarTextInput*>(item->widget);
        CTextInput* input = edit ? edit->GetTextInput() : nullptr;
        if (!input || (input->GetSafeHwnd() != focus && edit->GetSafeHwnd() != focus)) continue;
        // A multi-line edit breaks the line; an edit that presses OK itself
        // has done so.
        if (input->Model().IsMultiLine() || m_enterOk.count(id)) return;
    }
    PostMessage(hwnd, kPressDefaultMessage, 0, 0);
}

void CQVDialog::PressDefaultButton() {
    if (!m_running || !Control(1) || !IsControlEnabled(1)) return;
    if (OnOK()) EndModalLoop(1);
}

LRESULT CQVDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kPressDefaultMessage) {
        PressDefaultButton();
        return 0;
    }
    return CTQFloatingWindow::WindowProc(msg, wParam, lParam);
}

void CQVDialog::RequestClose() {
    if (GetSafeHwnd()) SendMessage(GetSafeHwnd(), appmsg::kCancelModalDialog, 0, 0);
}
