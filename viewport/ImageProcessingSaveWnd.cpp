/*
 * Builds a page of text fields, modality toggles and one button, and passes what they hold to the
 * tile's processed copy to be stored as a preset. Edits of the two texts arrive in
 * OnInputDataChanged, which first trims them and then has the name state worked out again. That
 * state drives the button's caption, its enabling and the colour of the name field, and Save
 * relies on it. CreatePage has to run first, because the toggles and item pointers are null until
 * then.
 */
#include "viewport/ImageProcessingSaveWnd.h"

#include <algorithm>
#include <optional>

#include "imaging/FilterSet.h"
#include "imaging/GeneratorStore.h"
#include "imaging/GenericCurve.h"
#include "imaging/ImageProcessingManager.h"
#include "imaging/PresetContainer.h"
#include "imaging/ProcessedImage.h"
#include "settings/ModalityTable.h"
#include "settings/TextHelpers.h"
#include "viewport/ImageProcessingUnits.h"
#include "widgets/Button.h"
#include "widgets/TextInputWindow.h"
#include "widgets/ToolbarTextInput.h"

namespace {

// These have to equal the ids given to m_name and m_description in the class, since
// OnInputDataChanged tells the two texts apart by them.
constexpr uint32_t kNameId = 2001, kDescriptionId = 2002;
constexpr COLORREF kTakenNameColor = 0x0080FFFF;


}  // namespace

CImageProcessingSaveWnd::CImageProcessingSaveWnd(IToolbarMetrics* metrics, IImageProcessingManager* tile)
    : CTQContainerPage(metrics), m_tile(tile) {
    m_name.AddHolder(this);
    m_description.AddHolder(this);
}

CImageProcessingSaveWnd::~CImageProcessingSaveWnd() {
    m_name.RemoveHolder(this);
    m_description.RemoveHolder(this);
}

bool CImageProcessingSaveWnd::CreatePage(HWND container, POINT position, int width, IBackgroundDrawer* background) {
    IToolbarMetrics* metrics = GetMetrics();
    if (!metrics) return false;
    const float a = ip_units::ToKit(*metrics, width), x5 = ip_units::Drawn(5);
    m_pageHeight = ip_units::Pixels(*metrics, 346);
    float y = ip_units::Drawn(6);
    AddTextField(&m_name, "Filter Name", "Filter Name...", "", 0, x5, y, a - 2 * x5, ip_units::Drawn(20));
    // back() is the field just added, so this has to come before another control is added.
    // NameInput reaches the live widget through this item.
    m_nameItem = Controls().back().get();
    y += ip_units::Drawn(22);
    // The description is a box of lines.
    AddTextField(&m_description, "Filter Description", "Filter Description...", "", kTextFieldMultiLine, x5, y,
                 a - 2 * x5, ip_units::Drawn(60));
    y += ip_units::Drawn(64);
    m_specific = &AddToggle(2004, x5, y, ip_units::Drawn(20), ip_units::Drawn(20), 0,
                            [this](int32_t on) { EnableModalities(on != 0); }, {kUncheckedMarkIcon, kCheckedMarkIcon});
    AddTextLabel("Available for specific modalities", x5 + ip_units::Drawn(24), y, a - 2 * x5 - ip_units::Drawn(24),
                 ip_units::Drawn(20), SLabelStyle{});
    y += ip_units::Drawn(24);
    // The modalities in four columns, the image's own ticked.
    const int own = m_tile ? m_tile->GetImageModality() : 0;
    const float column = (a - 2 * x5) / 4, row = ip_units::Drawn(14);
    // Codes fill the columns downwards: 54 codes give (54 + 3) / 4 = 14 rows, so code 14 ends the
    // first column, code 15 (i = 14) starts the second, and the last column holds 12.
    const int rows = (kModalityCount + 3) / 4;
    for (int code = 1; code <= kModalityCount; ++code) {
        const int i = code - 1;
        const float x = x5 + column * static_cast<float>(i / rows), top = y + row * static_cast<float>(i % rows);
        m_modalities[static_cast<size_t>(i)] =
            &AddToggle(3000 + code, x, top, row, row, code == own ? 1 : 0, {}, {kUncheckedMarkIcon, kCheckedMarkIcon});
        const char* name = ModalityName(code);
        SLabelStyle small;
        small.small = true;
        AddTextLabel(name ? name : "", x + row, top, column - row, row, small);
    }
    y += row * static_cast<float>(rows) + ip_units::Drawn(4);
    // The left edge plus the width comes to a - x5, so the button ends flush with the text fields
    // above it.
    m_save = &AddActionButton("Save", 1, 2 * a / 3 + x5 / 2, y, a / 3 - x5 - x5 / 2, ip_units::Drawn(20),
                              [this](int32_t) { Save(); });
    m_saveItem = Controls().back().get();
    // The page grows only if the controls need more than the height set above. With 14 rows the
    // button starts at 316 drawn units and needs 344, so 346 still holds; more modalities would
    // push past it.
    m_pageHeight = std::max(m_pageHeight, metrics->Scale(y + ip_units::Drawn(28)));
    if (!Create(container, position, SIZE{width, m_pageHeight}, background)) return false;
    Layout();
    // The toggle for specific modalities starts at 0, and its callback runs only on a change, so
    // the matching disabled state is set by hand here.
    EnableModalities(false);
    UpdateNameState();
    ShowWindow(GetSafeHwnd(), SW_HIDE);
    return true;
}

// Codes count from 1 and the array from 0. Any other code gives null, as does a valid one before
// CreatePage has filled the array.
SInputData<int32_t>* CImageProcessingSaveWnd::ModalityToggle(int code) const {
    return code >= 1 && code <= kModalityCount ? m_modalities[static_cast<size_t>(code - 1)] : nullptr;
}

void CImageProcessingSaveWnd::EnableModalities(bool on) {
    for (SInputData<int32_t>* toggle : m_modalities)
        if (toggle) toggle->SetEnabled(on);
}

IPresetContainer* CImageProcessingSaveWnd::TargetContainer() const {
    CProcessedDicomImageData* copy = m_tile ? m_tile->GetProcessedCopy() : nullptr;
    const int32_t count = copy ? copy->GetFilterCount() : 0;
    if (count <= 0) return nullptr;
    // One filter goes to its generator, a chain to the compound presets.
    if (count == 1) {
        CRefPtr<SIPFilterData> filter = copy->GetFilter(0);
        return filter ? filter->generator : nullptr;
    }
    // The compound presets are found by position alone: the walk keeps the last container of the
    // store, so their place at the end matters. A missing or empty store gives null.
    IIPGeneratorStore* store = TheGeneratorStore();
    IPresetContainer* last = nullptr;
    if (store)
        for (StorePosition c = store->GetContainerPosition(0); c; c = store->GetNextContainerPosition(c))
            last = store->GetContainerAt(c);
    return last;
}

// An empty name disables saving. Otherwise the name is new unless the target container holds
// exactly the same text, case included; with no target it also counts as new. The result depends
// on the filter chain as well as on the name, so it can go stale without any typing.
void CImageProcessingSaveWnd::UpdateNameState() {
    int state = kNoName;
    const std::string& name = m_name.Ref();
    if (!name.empty()) {
        state = kNewName;
        if (const IPresetContainer* target = TargetContainer())
            for (PresetPosition p = target->GetPresetPosition(0); p; p = target->GetNextPosition(p))
                if (const std::string* existing = target->GetPresetNameAt(p); existing && *existing == name)
                    state = kNameTaken;
    }
    // Compared before the member is overwritten, so the button is repainted only when the state
    // really moves.
    const bool changed = state != m_nameState;
    m_nameState = state;
    // A taken name stands on light yellow.
    if (CTextInput* input = NameInput())
        input->SetMarkColor(state == kNameTaken ? std::optional<gfx::Color>(gfx::Color::FromCOLORREF(kTakenNameColor))
                                                : std::nullopt);
    if (m_save) m_save->SetEnabled(state != kNoName);
    if (m_saveItem) m_saveItem->text = state == kNameTaken ? "Overwrite" : "Save";
    if (changed && m_saveItem && m_saveItem->widget) m_saveItem->widget->RepaintItem();
}

CTextInput* CImageProcessingSaveWnd::NameInput() const {
    auto* field = m_nameItem ? dynamic_cast<CTQToolbarTextInput*>(m_nameItem->widget) : nullptr;
    return field ? field->GetTextInput() : nullptr;
}

// Finds the field by the address of the data it edits, so no item pointer has to be kept for it.
CTextInput* CImageProcessingSaveWnd::DescriptionInput() const {
    for (const auto& control : Controls())
        if (control->kind == EUIControlKind::TextInput && control->textData == &m_description)
            if (auto* field = dynamic_cast<CTQToolbarTextInput*>(control->widget)) return field->GetTextInput();
    return nullptr;
}

bool CImageProcessingSaveWnd::IsNameMarked() const {
    CTextInput* input = NameInput();
    return input && input->MarkColor().has_value();
}

bool CImageProcessingSaveWnd::IsSaveEnabled() const { return m_save && m_save->IsEnabled(); }

std::string CImageProcessingSaveWnd::ButtonText() const { return m_saveItem ? m_saveItem->text : std::string(); }

// Goes by the name state last worked out, and a taken name does not stop it. Ticked modalities
// count only while the specific toggle is on: with codes 3 and 7 ticked the copy gets false and
// {3, 7}, with the toggle off it gets true and an empty list.
bool CImageProcessingSaveWnd::Save() {
    if (m_nameState == kNoName) return false;
    CProcessedDicomImageData* copy = m_tile ? m_tile->GetProcessedCopy() : nullptr;
    if (!copy) return false;
    const bool specific = m_specific && m_specific->Get() != 0;
    std::vector<int32_t> codes;
    if (specific)
        for (int code = 1; code <= kModalityCount; ++code)
            if (SInputData<int32_t>* toggle = ModalityToggle(code); toggle && toggle->Get() != 0) codes.push_back(code);
    return copy->SaveAsPreset(m_name.Ref(), m_description.Ref(), !specific, codes);
}

void CImageProcessingSaveWnd::OnInputDataChanged(uint32_t rawId) {
    const uint32_t id = rawId & ~kInputDataEnabledBit;
    // Set while a trimmed text is written back, so that a notification from that write does not
    // start the trimming again.
    if (m_filtering) return;
    if (id == kNameId) {
        // Only name characters stay, and no more than a name needs.
        std::string text = m_name.Ref();
        const bool clean = FilterName(text);
        // The cap follows the filter, so characters that are dropped do not use up the permitted
        // length.
        CapPresetText(text, kMaxPresetNameLength);
        if (!clean || text != m_name.Ref()) {
            m_filtering = true;
            m_name.SetValue(text, this);
            m_filtering = false;
        }
        // Runs after the write-back, so the state is judged on the text that stays in the field.
        UpdateNameState();
    } else if (id == kDescriptionId) {
        std::string text = m_description.Ref();
        CapPresetText(text, kMaxPresetDescriptionLength);
        if (text != m_description.Ref()) {
            m_filtering = true;
            m_description.SetValue(text, this);
            m_filtering = false;
        }
    }
}
