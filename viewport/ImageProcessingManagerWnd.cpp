/*
 * Edits one filter of a tile's processed copy through controls built from its generator's
 * parameter descriptions. A number edit goes through its SRow to OnNumberEdited, which lets the
 * generator adjust coupled values and restarts the preview timer. The timer, the "Apply" button
 * and a picked preset all end in Apply, which reads the controls into a new parameter list and
 * replaces the filter under its id. While m_suppress is above zero the page is writing to its own
 * controls, and the notices this causes are not taken for user input.
 */
#include "viewport/ImageProcessingManagerWnd.h"

#include <algorithm>
#include <cmath>

#include "imaging/FilterSet.h"
#include "imaging/GenericCurve.h"
#include "imaging/ImageProcessingManager.h"
#include "imaging/PresetContainer.h"
#include "imaging/ProcessedImage.h"
#include "platform/MessageQueue.h"
#include "settings/ListData.h"
#include "viewport/ImageProcessingUnits.h"
#include "widgets/Button.h"

namespace {

// A row of the preset drop list.
struct SPresetChoice final : SSimpleStringListData {
    SPresetChoice(std::string text, const SPresetImageProcessingData* preset)
        : SSimpleStringListData(std::move(text)), preset(preset) {}
    // Null for the "Previous filter" entry, which stands for no preset.
    const SPresetImageProcessingData* preset;
};

// Compares items by address, so entries with equal texts stay distinct. Gives -1 when nothing is
// selected.
int IndexOfSelection(CTQListDataContainer& list) {
    const IListData* selected = list.SelectionRef().IsValid() ? list.SelectionRef().Item() : nullptr;
    int index = 0, found = -1;
    list.ForEach([&](const IListData* item) {
        if (found < 0 && item == selected) found = index;
        ++index;
    });
    return found;
}

void SelectIndex(CTQListDataContainer& list, int index) {
    // An index outside the list is a valid request for no selection; FillPresetList passes -1 for
    // it.
    if (index < 0 || static_cast<size_t>(index) >= list.Count()) {
        list.ClearSelection();
        return;
    }
    STQListItemPtr at(&list, STQListItemPtr::At::First);
    for (int i = 0; i < index; ++i) at.MoveNext(false);
    list.Select(at);
}

}  // namespace

// One parameter row: a number (with the page told of its edits) or a choice.
struct CImageProcessingManagerWnd::SRow final : IInputDataHolderCallback {
    SRow(CImageProcessingManagerWnd& page, size_t index, const SImageProcessingValueDescData* desc)
        : page(page), index(index), desc(desc) {}
    // Leaves the number so that it cannot call a destroyed row.
    ~SRow() {
        if (number) number->RemoveHolder(this);
    }
    void OnInputDataChanged(uint32_t) override { page.OnNumberEdited(index); }
    // The number went first; forgetting it keeps the destructor and the control readers away from
    // it.
    void OnInputDataRemoved(uint32_t) override { number = nullptr; }

    CImageProcessingManagerWnd& page;
    // The parameter's index in the generator's descriptions. It can differ from the row's place in
    // m_rows, because null descriptions get no row.
    size_t index;
    const SImageProcessingValueDescData* desc;
    SNumericInputData* number = nullptr;  // owned by the page's declarations
    std::unique_ptr<CTQListDataContainer> choices;
};

CImageProcessingManagerWnd::CImageProcessingManagerWnd(IToolbarMetrics* metrics, IImageProcessingManager* tile,
                                                       int32_t filterId, SInputData<int32_t>* listChanged)
    : CTQContainerPage(metrics), m_tile(tile), m_filterId(filterId) {
    m_listChanged.Bind(listChanged);
    CProcessedDicomImageData* copy = tile ? tile->GetProcessedCopy() : nullptr;
    // If the tile, its copy or the filter is missing, or the generator is not a CGenericCurve,
    // m_generator stays null and CreatePage refuses to build the page.
    if (CRefPtr<SIPFilterData> filter = copy ? copy->FindFilterById(filterId) : CRefPtr<SIPFilterData>()) {
        m_generator = dynamic_cast<CGenericCurve*>(filter->generator);
        // Kept for "Previous filter". Apply fills a new list each time instead of writing into
        // this one.
        m_values = filter->parameters;
    }
}

CImageProcessingManagerWnd::~CImageProcessingManagerWnd() {
    // Stops a waiting preview before the members that Apply reads are taken down.
    if (GetSafeHwnd()) KillTimer(GetSafeHwnd(), kPreviewTimer);
    m_listChanged.Unbind();
    m_presetSelection.Unbind();
    // The rows leave the numbers before the declarations holding them go.
    m_rows.clear();
    m_presets.RemoveAll(false);
}

bool CImageProcessingManagerWnd::CreatePage(HWND container, POINT position, int width, IBackgroundDrawer* background) {
    IToolbarMetrics* metrics = GetMetrics();
    if (!metrics || !m_generator) return false;
    const float a = ip_units::ToKit(*metrics, width), x5 = ip_units::Drawn(5);
    const auto& descriptions = m_generator->GetParameterDescriptions();
    const size_t n = descriptions.size();
    // Reserves 30 units a parameter, though a row takes 25. Three parameters give 3 * 30 + 5 + 130
    // = 225, while the description ends at 5 + 75 + 40 + 35 + 60 = 215.
    m_pageHeight = ip_units::Pixels(*metrics, (n >= 1 ? 30.0f * static_cast<float>(n) + 5 : 5) + 130);
    float y = x5;
    SLabelStyle right;
    right.horizontalAlign = 2;
    for (size_t i = 0; i < n; ++i) {
        const SImageProcessingValueDescData* s = descriptions[i].get();
        // Skipping leaves i untouched, so later rows still match their own parameter.
        if (!s) continue;
        const SImageProcessingValueData* v =
            m_values && i < m_values->values.size() ? m_values->values[i].get() : nullptr;
        AddTextLabel(s->label, x5, y + ip_units::Drawn(2), 2 * a / 3 - x5 / 2 - x5, ip_units::Drawn(18), right);
        // Label and control meet around two thirds of the width. With a = 300 and x5 = 5 the label
        // runs from 5 to 197.5 and the control from 202.5 to 295.
        const float cx = 2 * a / 3 + x5 / 2, cw = a - x5 - cx, ch = ip_units::Drawn(20);
        auto row = std::make_unique<SRow>(*this, i, s);
        if (const auto* number = dynamic_cast<const SImageProcessingDoubleDescData*>(s)) {
            const auto* value = dynamic_cast<const SImageProcessingDoubleData*>(v);
            // A missing value falls back to the default, and a stored one outside the range shows
            // the nearest limit: 12 in a range of 0 to 10 shows 10.
            const double shown = number->Clamp(value ? value->value : number->defaultValue);
            row->number = &AddValueInputAt("", shown, number->minimum, number->maximum, cx, y, cw, ch);
            // Added after the start value is in place, so filling the row does not count as an
            // edit.
            row->number->AddHolder(row.get());
            // The input tells what its parameter does while it has the focus.
            Controls().back()->onFocus = [this, s](bool focused) {
                if (focused) m_description.Set(s->description);
            };
        } else if (const auto* choice = dynamic_cast<const SImageProcessingListDescData*>(s)) {
            // The parameter's index is part of the id, so no two drop lists share one: parameter 3
            // gets kFirstValueId + 3.
            row->choices = std::make_unique<CTQListDataContainer>(kFirstValueId + static_cast<int32_t>(i), 0);
            for (const std::string& entry : choice->entries) row->choices->AddItem(new SSimpleStringListData(entry));
            const auto* value = dynamic_cast<const SImageProcessingListData*>(v);
            SelectIndex(*row->choices, value ? value->index : choice->defaultIndex);
            AddDropList(row->choices.get(), kFirstValueId + static_cast<int32_t>(i), 0, cw, cx, y, cw, ch);
        }
        // A description of neither kind still gets a row with just its label; ReadControls and
        // WriteControls pass over it.
        m_rows.push_back(std::move(row));
        y += ip_units::Drawn(20) + x5;
    }
    AddTextLabel("Auto preview", a / 2 + x5 / 2, y + ip_units::Drawn(10), a / 2 - 2 * x5 - ip_units::Drawn(24),
                 ip_units::Drawn(25), right);
    m_autoPreview = &AddToggle(2004, a - x5 - ip_units::Drawn(22), y + ip_units::Drawn(12), ip_units::Drawn(20),
                               ip_units::Drawn(20), 1,
                               [this](int32_t on) {
                                   m_description.Set(std::string());
                                   SetAutoPreview(on != 0);
                               },
                               {kUncheckedMarkIcon, kCheckedMarkIcon});
    const float y3 = y + ip_units::Drawn(40);
    AddDropList(&m_presets, 2002, 0, a / 2, x5, y3, a / 2 - x5 / 2 - x5, ip_units::Drawn(25));
    m_apply = &AddActionButton("Apply", 2001, 3 * a / 4 + x5 / 2, y3, a / 4 - x5, ip_units::Drawn(20),
                               [this](int32_t) {
                                   // A control other than a parameter's: no help text.
                                   m_description.Set(std::string());
                                   Apply();
                               });
    // Shown until an input takes the focus or another control clears the text.
    m_description.Set(m_generator->GetDescription());
    SLabelStyle text;
    text.wrap = true;
    text.verticalAlign = 3;
    AddDynamicTextAt(&m_description, text, x5, y3 + ip_units::Drawn(35), a - 2 * x5, ip_units::Drawn(60));
    m_presetSelection.Bind(&m_presets.Selection());
    FillPresetList();
    if (!Create(container, position, SIZE{width, m_pageHeight}, background)) return false;
    Layout();
    // The toggle already starts at 1; this call disables "Apply" to match it.
    SetAutoPreview(true);
    ShowWindow(GetSafeHwnd(), SW_HIDE);
    return true;
}

// Leaves out hidden presets and those meant for other modalities. An empty code list suits all,
// and without a tile the modality counts as 0.
std::vector<const SPresetImageProcessingData*> CImageProcessingManagerWnd::ListedPresets() const {
    std::vector<const SPresetImageProcessingData*> listed;
    if (!m_generator) return listed;
    const int32_t modality = m_tile ? m_tile->GetImageModality() : 0;
    for (PresetPosition p = m_generator->GetPresetPosition(0); p; p = m_generator->GetNextPosition(p)) {
        const SPresetImageProcessingData* preset = m_generator->GetPresetAt(p);
        if (!preset || preset->factoryState == kFactoryPresetHidden) continue;
        const auto& codes = preset->modalities;
        if (codes.empty() || std::find(codes.begin(), codes.end(), modality) != codes.end()) listed.push_back(preset);
    }
    return listed;
}

void CImageProcessingManagerWnd::FillPresetList() {
    // Emptying and reselecting would otherwise look like a user's pick and apply a preset.
    ++m_suppress;
    m_presets.RemoveAll(false);
    m_presetItems.clear();
    m_presets.AddItem(new SPresetChoice("Previous filter", nullptr));
    // m_presetItems runs parallel to the drop list, so a selected index finds its preset. Entry 0
    // is the null of "Previous filter", and the two must be filled together.
    m_presetItems.push_back(nullptr);
    // The preset the copy's filter set was last built from.
    const SPresetImageProcessingData* current = nullptr;
    if (CProcessedDicomImageData* copy = m_tile ? m_tile->GetProcessedCopy() : nullptr) {
        // A holder without a listener: it is bound just to read the current value once.
        SDataInputHolder<const SPresetImageProcessingData*> reader{nullptr};
        copy->BindPresetHolder(reader);
        current = reader.Get();
    }
    int select = -1;
    for (const SPresetImageProcessingData* preset : ListedPresets()) {
        // The size before the push is the index this preset is about to get: 1 for the first one.
        // If the current preset is not listed, select stays -1 and nothing is selected.
        if (preset == current) select = static_cast<int>(m_presetItems.size());
        m_presets.AddItem(new SPresetChoice(preset->name, preset));
        m_presetItems.push_back(preset);
    }
    m_presets.NotifyChanged();
    SelectIndex(m_presets, select);
    --m_suppress;
}

std::vector<std::string> CImageProcessingManagerWnd::PresetNames() {
    std::vector<std::string> names;
    m_presets.ForEach([&](const IListData* item) { names.push_back(item->GetName()); });
    return names;
}

int CImageProcessingManagerWnd::SelectedPreset() const {
    return IndexOfSelection(const_cast<CTQListDataContainer&>(m_presets));
}

// Null for a choice parameter as well as for one without a row.
SNumericInputData* CImageProcessingManagerWnd::NumberAt(size_t parameter) const {
    for (const auto& row : m_rows)
        if (row->index == parameter) return row->number;
    return nullptr;
}

bool CImageProcessingManagerWnd::IsApplyEnabled() const { return m_apply != nullptr && m_apply->IsEnabled(); }

void CImageProcessingManagerWnd::SetAutoPreview(bool on) {
    // The toggle's own handler calls this method, so the toggle is set only when it differs;
    // otherwise the two could call each other in turn.
    if (m_autoPreview && (m_autoPreview->Get() != 0) != on) m_autoPreview->Set(on ? 1 : 0);
    // "Apply" is for the edits that do not apply themselves.
    if (m_apply) m_apply->SetEnabled(!on);
}

// Expects a list already holding defaults: a parameter without a usable control keeps what the
// list has.
void CImageProcessingManagerWnd::ReadControls(SImageProcessingDataList& list) const {
    for (const auto& row : m_rows) {
        // Rows are in ascending parameter order, so the first one beyond the list ends the work.
        if (row->index >= list.values.size()) break;
        SImageProcessingValueData* value = list.values[row->index].get();
        if (auto* number = dynamic_cast<SImageProcessingDoubleData*>(value); number && row->number) {
            const double typed = row->number->Get();
            // What reaches the filter is finite and within its range.
            number->value = number->desc ? number->desc->Clamp(std::isfinite(typed) ? typed : number->desc->defaultValue)
                                         : typed;
        } else if (auto* choice = dynamic_cast<SImageProcessingListData*>(value); choice && row->choices) {
            const int index = IndexOfSelection(*row->choices);
            // With nothing selected the list's own index stands.
            if (index >= 0) choice->index = index;
        }
    }
}

void CImageProcessingManagerWnd::WriteControls(const SImageProcessingDataList& list) {
    // Writing a control can raise the same notice as a user's edit, which would start another
    // adjustment and preview.
    ++m_suppress;
    for (const auto& row : m_rows) {
        if (row->index >= list.values.size()) break;
        const SImageProcessingValueData* value = list.values[row->index].get();
        if (const auto* number = dynamic_cast<const SImageProcessingDoubleData*>(value); number && row->number) {
            // A value that is not finite is skipped, and the input keeps the number it shows.
            if (std::isfinite(number->value)) row->number->SetValue(number->value, row.get());
        } else if (const auto* choice = dynamic_cast<const SImageProcessingListData*>(value); choice && row->choices) {
            SelectIndex(*row->choices, choice->index);
        }
    }
    --m_suppress;
}

void CImageProcessingManagerWnd::Apply() {
    // Whatever led here, this run covers the waiting edits too, so the timer must not apply them a
    // second time.
    if (GetSafeHwnd()) KillTimer(GetSafeHwnd(), kPreviewTimer);
    m_previewPending = false;
    if (!m_generator || !m_tile) return;
    CRefPtr<SImageProcessingDataList> values = m_generator->CreateDefaultData();
    if (!values) return;
    ReadControls(*values);
    CProcessedDicomImageData* copy = m_tile->GetProcessedCopy();
    if (!copy) return;
    // The replacement goes under the same id, so the next Apply from this page addresses the same
    // filter.
    copy->ReplaceFilter(m_generator, values, m_filterId);
}

void CImageProcessingManagerWnd::OnNumberEdited(size_t index) {
    if (m_suppress > 0 || !m_generator) return;
    // Coupled parameters follow the edited one.
    CRefPtr<SImageProcessingDataList> edited = m_generator->CreateDefaultData();
    if (edited) {
        // The generator adjusts a scratch copy of the controls and is told which parameter was
        // edited. The controls are rewritten only when it reports a change.
        ReadControls(*edited);
        if (m_generator->AdjustParameters(*edited, static_cast<int32_t>(index))) WriteControls(*edited);
    }
    if (IsAutoPreview() && GetSafeHwnd()) {
        // A new edit starts the wait again: quick edits apply once.
        SetTimer(GetSafeHwnd(), kPreviewTimer, kPreviewDelayMs, nullptr);
        m_previewPending = true;
    }
    ++m_suppress;
    // The edited values no longer stand for the chosen preset. The clearing is suppressed so that
    // it is not handled as a pick.
    m_presets.ClearSelection();
    --m_suppress;
}

// Silences the selection's notice and calls the handler itself, so the preset is applied once,
// even if that entry was already selected.
void CImageProcessingManagerWnd::ChoosePreset(int index) {
    ++m_suppress;
    SelectIndex(m_presets, index);
    --m_suppress;
    OnPresetPicked();
}

void CImageProcessingManagerWnd::OnPresetPicked() {
    const int index = SelectedPreset();
    if (index < 0 || static_cast<size_t>(index) >= m_presetItems.size()) return;
    if (index == 0) {
        // Brings back the parameters the filter had when this page was constructed.
        if (m_values) WriteControls(*m_values);
    } else {
        const SPresetImageProcessingData* preset = m_presetItems[static_cast<size_t>(index)];
        if (!preset || preset->filters.empty() || !preset->filters.front()->data) return;
        // The page edits a single filter, so only the preset's first one is read, even if the
        // preset holds more.
        WriteControls(*preset->filters.front()->data);
    }
    // A picked preset applies at once, with auto preview on or off.
    Apply();
}

void CImageProcessingManagerWnd::OnTimer(UINT_PTR id) {
    if (id != kPreviewTimer) {
        CTQContainerPage::OnTimer(id);
        return;
    }
    // A Windows timer repeats until it is killed, whereas one round of edits should apply once.
    KillTimer(GetSafeHwnd(), kPreviewTimer);
    Apply();
}

void CImageProcessingManagerWnd::OnInputDataChanged(uint32_t rawId) {
    if (m_suppress > 0) return;
    const uint32_t id = rawId & ~kInputDataEnabledBit;
    if (m_listChanged.GetSource() && id == m_listChanged.GetSource()->GetId()) {
        // A changed preset list refreshes the choices without applying anything; only the
        // selection's notice leads to Apply.
        FillPresetList();
    } else if (id == static_cast<uint32_t>(m_presets.SelectionId())) {
        m_description.Set(std::string());
        OnPresetPicked();
    }
}

// Nothing to release here: a removed number is dropped by its own row in SRow::OnInputDataRemoved.
void CImageProcessingManagerWnd::OnInputDataRemoved(uint32_t) {}
