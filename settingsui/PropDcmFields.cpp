/*
 * Edits the overlay text templates in a set of the page's own, one template per modality row and
 * location. ShowTemplate loads the chosen template into the editor model, the commands change that
 * model, and ShowItems puts it back on screen. StoreTemplate writes the model into the set and has
 * to run before another template is loaded, or the edits are lost. StoreValues stores the last
 * template and hands the whole set to the commit service.
 */
#include "settingsui/PropDcmFields.h"

#include <algorithm>
#include <cstdlib>

#include "StringTable.h"
#include "settings/ModalityTable.h"
#include "widgets/ColorChooser.h"

namespace {

// Indexed by the row of the precision list: row 1 is code 2, and code 1 has no row.
constexpr int kPrecisionCodes[] = {0, 2, 3, 4, 5, 6};
constexpr int kCornerTexts[] = {42243, 42244, 42245, 42246};
constexpr int kMammoCornerTexts[] = {42280, 42281, 42282, 42283};

std::string Text(int id) { return std::string(LoadStringText(id)); }

// Locations that show numbers with the row's precision: the corners and the thumbnail edges.
bool UsesPrecision(int location) { return location <= 3 || location == 9 || location == 10; }

// The editor works on these texts, so the tags themselves stay as they are until ReadFromEditor.
std::vector<std::string> ItemsOf(const std::vector<std::unique_ptr<CTagString>>& tags) {
    std::vector<std::string> items;
    for (const auto& tag : tags) items.push_back(EditorItemOf(*tag));
    return items;
}

// The leading whole number of a value after the marks around it are trimmed ("12", "50%").
int NumberOf(std::string value, char mark, int fallback) {
    while (!value.empty() && value.front() == mark) value.erase(value.begin());
    while (!value.empty() && value.back() == mark) value.pop_back();
    // Nine digits at most, so the value fits an int. "50%" with the mark '%' gives 50, while
    // "12pt" gives the fallback.
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    return std::atoi(value.c_str());
}

}  // namespace

CPropDcmFields::CPropDcmFields(const CTagTextCreatorSet& application, SServices services)
    : CPropPage(kBit, kTemplateId, "DICOM fields"), m_services(std::move(services)) {
    m_set.SetColours(application.Colours());
    m_set.CopyFrom(application);
    // The row comes from the caller and is used as a list row and template index, so it is brought
    // into range first.
    m_row = std::clamp(m_services.initialRow, 0, kTemplateRows - 1);
    m_editor.tagNames = DictionaryTagNames();
}

void CPropDcmFields::OnAdded() {
    std::vector<std::string> rows;
    for (int r = 0; r < kTemplateRows; ++r) rows.push_back(ModalityName(r));
    SetListItems(kModalities, rows);
    SetListChoice(kModalities, m_row);
    SetListItems(kLocations, LocationNames(m_row));
    SetListChoice(kLocations, 0);
    SetListItems(kPrecision, PrecisionTexts());
    // Filled from the editor's own vectors, so a row number in these two lists is also the index
    // put into the editor's selection.
    SetListItems(kTags, m_editor.tagNames);
    SetListItems(kInfo, m_editor.infoItems);
}

std::vector<std::string> CPropDcmFields::LocationNames(int row) {
    std::vector<std::string> names;
    // Only the first four locations, the corners, have names of their own for mammography.
    for (int location = 0; location < kTemplateSlots; ++location)
        names.push_back(location < 4 && row == kModalityMG ? Text(kMammoCornerTexts[location])
                                                           : Text(kOverlayPositionTextIds[location]));
    return names;
}

std::vector<std::string> CPropDcmFields::PrecisionTexts() {
    std::vector<std::string> texts;
    // Six consecutive texts in the order of kPrecisionCodes. The table, this range and the bound
    // in PrecisionCode have to change together.
    for (int id = 42304; id <= 42309; ++id) texts.push_back(Text(id));
    return texts;
}

SEditorDialogServices CPropDcmFields::SubDialogs() {
    SEditorDialogServices sub = m_services;
    // The page's own window owns what it opens.
    if (GetSafeHwnd()) sub.owner = GetSafeHwnd();
    return sub;
}

void CPropDcmFields::OnInitPage() {
    m_editor.modified = false;
    // Holds only if ShowTemplate finds no template to show; the page then stays read-only.
    // Otherwise the template decides.
    m_useDefault = true;
    ShowTemplate(true);
}

bool CPropDcmFields::Editable() const { return !m_useDefault && m_services.editRight; }

int CPropDcmFields::CharacterSize() const {
    const std::optional<double> size = CurrentNumber(kCharacterSize);
    // Rounds to the nearest whole size, so 7.5 becomes 8. An empty field counts as 10.
    return std::clamp(size ? static_cast<int>(*size + 0.5) : 10, 2, 30);
}

int CPropDcmFields::PrecisionCode() const {
    const int row = CurrentListChoice(kPrecision);
    return row >= 0 && row < 6 ? kPrecisionCodes[row] : 0;
}

void CPropDcmFields::ShowTemplate(bool reselect) {
    // With reselect the template is looked up from the two lists and its inherit state read
    // afresh. Without it the same template is shown again under the current m_useDefault, as after
    // a click on the box.
    if (reselect) {
        const int row = CurrentListChoice(kModalities), location = CurrentListChoice(kLocations);
        // Nothing has been changed at this point, so without a choice the former template stays in
        // place.
        if (row < 0 || location < 0) return;
        CTagTextCreator* shown = m_set.GetTemplate(row, location);
        if (shown == nullptr) return;
        m_row = row;
        m_location = location;
        m_shown = shown;
        EnableControl(kUseDefault, m_row != 0 && m_services.editRight);
        m_useDefault = m_shown->Parent() != nullptr && m_shown->Inherits();
        // Precision belongs to the modality row, not to the location; an inheriting template shows
        // that of row 0.
        m_shownPrecision = m_set.GetPrecision(m_useDefault ? 0 : m_row);
        const auto code = std::find(std::begin(kPrecisionCodes), std::end(kPrecisionCodes), m_shownPrecision);
        // A code outside the table shows as the first row.
        ChooseListRow(kPrecision, code == std::end(kPrecisionCodes) ? 0 : static_cast<int>(code - kPrecisionCodes));
    }
    if (m_shown == nullptr) return;
    ShowCheck(kUseDefault, m_useDefault ? 1 : 0);
    // After the box is unticked, Inherits() stays true until StoreTemplate runs. That is how the
    // code below knows to start from the parent's list.
    const CTagTextCreator* parent = m_shown->Parent();
    // The parent's list while it is used; the own list otherwise, which an
    // inheriting template starts as a copy of.
    const CTagTextCreator& from = m_useDefault || m_shown->Inherits() ? (parent ? *parent : *m_shown) : *m_shown;
    m_editor.items = ItemsOf(from.Tags());
    m_editor.selected = -1;
    // Templates keep the size in tenths: 120 shows as 12. The shown value is remembered so that
    // StoreTemplate can tell whether it was changed.
    m_shownSize = (m_useDefault && parent ? parent->OwnCharacterSize() : from.OwnCharacterSize()) / 10;
    ShowNumber(kCharacterSize, m_shownSize);
    ShowItems();
    UpdateEditControls();
    // A redraw after a click on the box must keep the flag, as that click is itself an edit.
    if (reselect) m_editor.modified = false;
}

void CPropDcmFields::StoreTemplate() {
    if (m_shown == nullptr) return;
    // Size and precision are compared with their controls because changing them does not set the
    // modified flag.
    if (!m_editor.modified && PrecisionCode() == m_set.GetPrecision(m_row) && CharacterSize() == m_shownSize) return;
    // The Default row has no parent: it always keeps its own list.
    if (m_shown->Parent() != nullptr) m_shown->SetInherit(m_useDefault);
    // While the default is used only the inherit flag is written; the template's own items, its
    // size and the row's precision are left alone.
    if (!m_useDefault) {
        // The items returned are gathered over all templates stored while the page is open.
        for (std::string& item : ReadFromEditor(*m_shown, m_editor)) m_skipped.push_back(std::move(item));
        m_shown->SetCharacterSize(CharacterSize() * 10);
        // Applies to the whole modality row, so the row's other locations get it too.
        m_set.SetPrecision(m_row, PrecisionCode());
        m_shown->RefreshFormat();
        // Comes last, once the items, size, precision and format are in place.
        m_shown->BuildLines();
    }
    m_editor.modified = false;
}

void CPropDcmFields::ShowItems() {
    // OnListChoice returns at once while this is set, so filling the list is not taken for a
    // choice by the user.
    m_filling = true;
    ShowListRows(kItems, m_editor.items, m_editor.selected);
    m_filling = false;
    // The same button adds a text or edits the selected one; its label follows the kind of the
    // selected item.
    SetButtonText(kAddText, Text(m_editor.SelectedKind() == 1 ? 42257 : 42258));
    UpdateSelectionButtons(Editable());
}

void CPropDcmFields::UpdateEditControls() {
    if (m_shown == nullptr) return;
    const bool editable = Editable();
    for (int id : {int(kItems), int(kAddTag), int(kAddInfo), int(kAddText), int(kTags), int(kInfo),
                   int(kCharacterSize)})
        EnableControl(id, editable);
    EnableControl(kBreak, editable && m_shown->SeveralLines());
    EnableControl(kPrecision, editable && UsesPrecision(m_location));
    UpdateSelectionButtons(editable);
}

void CPropDcmFields::UpdateSelectionButtons(bool editable) {
    const int s = m_editor.selected, count = static_cast<int>(m_editor.items.size());
    EnableControl(kMoveUp, editable && s > 0);
    // With three items, the one at index 2 cannot move down; with none selected, s is -1 and all
    // the selection buttons are off.
    EnableControl(kMoveDown, editable && s >= 0 && s + 1 < count);
    EnableControl(kRemove, editable && s >= 0);
    // An item that starts with '<' is a mark such as a break or a style, not content, so it cannot
    // be styled. The range check on s must stay ahead of the indexing.
    const bool formatting = editable && s >= 0 && s < count && m_location != kPrintHeader &&
                            m_editor.items[static_cast<size_t>(s)].rfind('<', 0) != 0;
    // Font type and size are offered only at the corners and thumbnail edges, the other styles
    // everywhere but in the print header.
    const bool typeAndSize = formatting && UsesPrecision(m_location);
    EnableControl(kFontType, typeAndSize);
    EnableControl(kFontSize, typeAndSize);
    for (int id : {int(kFontColor), int(kTransparency), int(kBold), int(kItalic)}) EnableControl(id, formatting);
}

void CPropDcmFields::OnListChoice(int id) {
    if (m_filling) return;
    switch (id) {
        case kModalities: {
            const int old = m_row, now = CurrentListChoice(kModalities);
            if (now < 0 || now == old) return;
            // The list already shows the new row, but m_row and m_shown still name the old
            // template, so the edits go where they belong. ShowTemplate then moves both on.
            StoreTemplate();
            // The corner names change only on entering or leaving mammography. The location stays
            // chosen in the refilled list.
            if ((now == kModalityMG) != (old == kModalityMG)) {
                m_filling = true;
                ShowListRows(kLocations, LocationNames(now), m_location);
                m_filling = false;
            }
            ShowTemplate(true);
            return;
        }
        case kLocations: {
            const int now = CurrentListChoice(kLocations);
            if (now < 0 || now == m_location) return;
            // Same order as for the modality: store under the old location, then load the new one.
            StoreTemplate();
            ShowTemplate(true);
            return;
        }
        case kItems:
            m_editor.selected = CurrentListChoice(kItems);
            SetButtonText(kAddText, Text(m_editor.SelectedKind() == 1 ? 42257 : 42258));
            UpdateSelectionButtons(Editable());
            return;
        case kTags: {
            const int row = CurrentListChoice(kTags);
            // The editor takes a set of rows, but this list gives one choice, so the set holds one
            // entry at most.
            m_editor.tagSelection.clear();
            if (row >= 0) m_editor.tagSelection.insert(static_cast<size_t>(row));
            return;
        }
        case kInfo: {
            const int row = CurrentListChoice(kInfo);
            m_editor.infoSelection.clear();
            if (row >= 0) m_editor.infoSelection.insert(static_cast<size_t>(row));
            return;
        }
        default: return;
    }
}

void CPropDcmFields::OnCheckClicked(int id) {
    if (id != kUseDefault || m_shown == nullptr) return;
    // The click has already changed the box, so a refused one is undone by showing the kept state
    // again.
    if (m_row == 0 || !m_services.editRight) {
        ShowCheck(kUseDefault, m_useDefault ? 1 : 0);  // the Default row has no default list to use
        return;
    }
    // The click counts as an edit even if no item changes; otherwise StoreTemplate could return
    // early and lose it.
    m_editor.modified = true;
    m_useDefault = !m_useDefault;
    // Passing true would read the inherit state from the template again and undo the click. The
    // items are reloaded here, so item edits not yet stored are dropped.
    ShowTemplate(false);
    m_editor.modified = true;
}

void CPropDcmFields::StyledRange(const std::string& prefix, const std::string& reset, int control) {
    // The value found becomes the starting value of the dialog; without one, the page's size, 100
    // percent or the location's colour is used.
    const std::string open = m_editor.FindOpenStyleValue(prefix, reset);
    const SEditorDialogServices sub = SubDialogs();
    std::string value;
    bool chosen = false;
    switch (control) {
        // An empty font name is treated like a cancelled dialog.
        case kFontType: chosen = RunFontTypeSelector(sub, open, value) && !value.empty(); break;
        case kFontSize: chosen = RunFontSizeSelector(sub, NumberOf(open, '#', CharacterSize()), value); break;
        case kTransparency: chosen = RunTransparencySelector(sub, NumberOf(open, '%', 100), value); break;
        case kFontColor: {
            // The item's colour is "#rrggbb", red first, as the template's colour tags read it.
            // Without an open colour item: the location's own colour of the colour table.
            const int32_t base = m_shown->BaseFormat().color;
            // The base colour has red in its high byte, while a COLORREF has it in the low one:
            // 0xFF8000 is taken apart into 255, 128, 0 and becomes 0x0080FF.
            COLORREF initial = RGB(base >> 16 & 0xFF, base >> 8 & 0xFF, base & 0xFF), picked = 0;
            if (!open.empty()) ParseHexColor(open, &initial);
            IColorChooser& chooser = m_services.colours ? *m_services.colours : GetColorChooser();
            chosen = chooser.ChooseColor(sub.owner, initial, {}, &picked);
            if (chosen) value = HexColorText(picked);
            break;
        }
        default: return;
    }
    // After a cancelled dialog the items stay as they were.
    if (chosen) m_editor.InsertStyledRange(prefix, value, reset);
}

void CPropDcmFields::OnResetAll() {
    m_filling = true;
    ChooseListRow(kModalities, std::clamp(m_services.initialRow, 0, kTemplateRows - 1));
    ShowListRows(kLocations, LocationNames(CurrentListChoice(kModalities)), 0);
    m_filling = false;
    // Without the edit right only the view returns to its first row and location; the templates
    // are kept.
    if (m_services.editRight) m_set.LoadDefaults();
    // The pointer is dropped before the lookup, so none from before the reload is used.
    // StoreTemplate is not called, so edits still in the editor are discarded.
    m_shown = nullptr;
    ShowTemplate(true);
}

void CPropDcmFields::OnCommand(int id) {
    if (m_shown == nullptr) return;
    // Checked here as well, so a command has no effect on a read-only template even if its control
    // sends one.
    const bool editable = Editable();
    switch (id) {
        case kMoveUp: if (editable) m_editor.MoveUp(); break;
        case kMoveDown: if (editable) m_editor.MoveDown(); break;
        case kRemove: if (editable) m_editor.RemoveSelected(); break;
        case kAddTag: if (editable) m_editor.AddTagItems(m_shown->SeveralLines()); break;
        case kAddInfo: if (editable) m_editor.AddInfoItems(); break;
        case kAddText:
            if (editable)
                m_editor.AddOrEditText([this](const std::string& start) -> std::optional<std::string> {
                    std::string text;
                    // A cancelled dialog gives nullopt, which keeps it apart from a text that was
                    // confirmed empty.
                    if (!RunTagTextEdit(SubDialogs(), start, text)) return std::nullopt;
                    return text;
                });
            break;
        case kBreak: if (editable && m_shown->SeveralLines()) m_editor.InsertBreak(); break;
        case kFontType: if (editable) StyledRange("<Font type: ", "<Font type reset>", id); break;
        case kFontSize: if (editable) StyledRange("<Font size: ", "<Font size reset>", id); break;
        case kFontColor: if (editable) StyledRange("<Font color: ", "<Font color reset>", id); break;
        case kTransparency: if (editable) StyledRange("<Transparency: ", "<Transparency reset>", id); break;
        case kBold: if (editable) m_editor.InsertBold(); break;
        case kItalic: if (editable) m_editor.InsertItalic(); break;
        default: return;
    }
    // Rebuilds the list from the editor after each known command, as the items or the selection
    // may have moved.
    ShowItems();
    // The tag and info lists lose their choice with the items they gave.
    m_filling = true;
    if (id == kAddTag) ChooseListRow(kTags, -1);
    if (id == kAddInfo) ChooseListRow(kInfo, -1);
    m_filling = false;
}

bool CPropDcmFields::StoreValues() {
    // Templates are otherwise stored only when another is chosen, so the one on screen has to be
    // stored first.
    StoreTemplate();
    m_set.ResetDependencies();
    // The set leaves the page only here; without a commit service the edits end with the page.
    if (m_services.commit) m_services.commit(m_set);
    return true;
}
