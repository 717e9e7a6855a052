/*
 * Shows and edits the record's colour set for one modality at a time, with modality 0 as the
 * default that the others fall back on. The list is rebuilt from the set after each edit, and the
 * slots kept beside its rows turn a row number back into a colour slot for both the cell painter
 * and the edit commands. Changes go straight into the record's copy, so StoreValues has nothing to
 * do here.
 */
#include "settingsui/PropColors.h"

#include "StringTable.h"
#include "app/dialogs/DialogTemplate.h"
#include "app/shell/CustomizableData.h"
#include "platform/Graphics.h"
#include "settings/ModalityTable.h"
#include "widgets/ColorChooser.h"

namespace {

std::string Text(int id) { return std::string(LoadStringText(id)); }

// The room of a list's scroll thumb, in units.
constexpr float kThumbUnits = 0.3f;

}  // namespace

CPropColors::CPropColors(IColorChooser* chooser) : CPropPage(kBit, kTemplateId, "Colors"), m_chooser(chooser) {}

ColorSet& CPropColors::Colors() { return Sheet()->Record().values.colors; }

std::vector<CPropColors::SRow> CPropColors::Rows(const ColorSet& set, int modality) {
    std::vector<SRow> rows;
    const auto& table = ColorTable();
    for (int slot = 0; slot < kColorCount; ++slot) {
        const SColorInfo& info = table[static_cast<size_t>(slot)];
        // Row numbers and slots differ once colours are left out here, hence the slot kept in each
        // row.
        if (modality != 0 && !info.perModality) continue;
        // kNoModalityColor marks a slot that follows modality 0. Modality 0 itself is never shown
        // as custom.
        const bool custom = modality != 0 && set.At(modality, slot) != kNoModalityColor;
        rows.push_back({slot, std::string(info.label) + "\t" + Text(custom ? 40802 : 40801)});
    }
    return rows;
}

std::vector<COLORREF> CPropColors::OfferedColors(int slot) {
    if (slot < 0 || slot >= kColorCount) return {};
    return {ColorTable()[static_cast<size_t>(slot)].value};
}

COLORREF CPropColors::StartColor(const ColorSet& set, int modality, int slot) {
    const int32_t own = set.At(modality, slot);
    return static_cast<COLORREF>(own == kNoModalityColor ? set.At(0, slot) : own);
}

void CPropColors::OnAdded() {
    std::vector<std::string> names;
    // The row number is the modality number; OnListChoice relies on this.
    for (int m = 0; m < kColorModalityCount; ++m) names.emplace_back(ModalityName(m));
    SetListItems(kModality, std::move(names));
    SetListChoice(kModality, 0);
    // Name, then a seventh of the list each for the type and the colour.
    float width = 18.0f;
    if (auto t = FindDialogTemplate(kTemplateId))
        for (const SDialogControl& c : t->controls)
            if (c.id == kList) width = c.width;
    // With a width of 21 a seventh is 3, and the two column positions are 14.7 and 17.7. The width
    // of 18 serves when the template or its list control is not found.
    const float seventh = width / 7.0f;
    SetListColumns(kList, {width - 2 * seventh - kThumbUnits, width - seventh - kThumbUnits});
    SetListCellPainter(kList, [this](gfx::CGraphics& g, int row, size_t column, const RECT& cell) {
        // False leaves the cell to the list's own drawing. The row is checked against m_slots
        // because the painter indexes it, and the sheet because Colors() reads through it.
        if (column != 2 || row < 0 || row >= static_cast<int>(m_slots.size()) || Sheet() == nullptr) return false;
        const COLORREF c = GetModalityColor(Colors(), m_modality, m_slots[static_cast<size_t>(row)]);
        const float inset = 2.0f;
        g.FillRectangle(gfx::Color::FromCOLORREF(c),
                        {static_cast<float>(cell.left) + inset, static_cast<float>(cell.top) + inset,
                         static_cast<float>(cell.right - cell.left) - 2 * inset - 4.0f,
                         static_cast<float>(cell.bottom - cell.top) - 2 * inset});
        return true;
    });
}

void CPropColors::OnInitPage() {
    // A record filled without a colour set shows the built-in colours.
    if (!Colors().loaded) LoadDefaultColors(Colors());
    // Set before the row is chosen, so that OnListChoice, if it is called, sees no change and
    // returns.
    m_modality = 0;
    ChooseListRow(kModality, 0);
    FillColorList();
}

void CPropColors::FillColorList() {
    // The choice and the old slots are read first, since the lines below replace both. All
    // modalities except 0 list the same slots, so moving between two of them keeps the chosen row;
    // moving to or from modality 0 drops it when the slots differ.
    const int chosen = CurrentListChoice(kList);
    const std::vector<int> before = m_slots;
    std::vector<std::string> texts;
    m_slots.clear();
    for (SRow& row : Rows(Colors(), m_modality)) {
        m_slots.push_back(row.slot);
        texts.push_back(std::move(row.text));
    }
    // The same rows keep their chosen one; a new list starts without.
    ShowListRows(kList, std::move(texts), before == m_slots ? chosen : -1);
}

int CPropColors::ChosenSlot() const {
    const int row = CurrentListChoice(kList);
    return row >= 0 && row < static_cast<int>(m_slots.size()) ? m_slots[static_cast<size_t>(row)] : -1;
}

void CPropColors::EditColor() {
    const int slot = ChosenSlot();
    if (slot < 0 || m_modality < 0) return;
    IColorChooser& chooser = m_chooser ? *m_chooser : GetColorChooser();
    COLORREF picked = 0;
    if (!chooser.ChooseColor(GetSafeHwnd(), StartColor(Colors(), m_modality, slot), OfferedColors(slot), &picked))
        return;
    // The mask keeps the three colour bytes. On a modality other than 0 this gives the slot a
    // colour of its own, even when the one picked equals the default.
    Colors().At(m_modality, slot) = static_cast<int32_t>(picked & 0xFFFFFF);
    FillColorList();
}

void CPropColors::ResetColor() {
    const int slot = ChosenSlot();
    if (slot < 0 || m_modality < 0) return;
    // Modality 0 has nothing to follow and gets the built-in value; another modality gets the
    // marker and follows modality 0 again, including any change made there.
    Colors().At(m_modality, slot) =
        m_modality == 0 ? static_cast<int32_t>(ColorTable()[static_cast<size_t>(slot)].value) : kNoModalityColor;
    FillColorList();
}

void CPropColors::OnCommand(int id) {
    switch (id) {
    case kChangeColor: EditColor(); break;
    case kResetColor: ResetColor(); break;
    case kResetModality:
        // Affects the shown modality only, unlike the next command, which reloads the whole set.
        ResetModalityColors(Colors(), m_modality);
        FillColorList();
        break;
    case kResetAllModalities: OnResetAll(); break;
    default: break;
    }
}

void CPropColors::OnResetAll() {
    // Replaces the colours of all modalities in the record's copy at once; the modality shown
    // stays chosen.
    LoadDefaultColors(Colors());
    FillColorList();
}

void CPropColors::OnListChoice(int id) {
    if (id != kModality) return;
    const int m = CurrentListChoice(kModality);
    // Choosing the shown modality again is ignored, so the list is not rebuilt for nothing.
    if (m < 0 || m >= kColorModalityCount || m == m_modality) return;
    m_modality = m;
    FillColorList();
}
