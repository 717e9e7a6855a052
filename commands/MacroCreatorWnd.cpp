/*
 * Collects a name, a description and possibly a key for a macro, and on confirmation writes them
 * to the command registry and the settings. A caller constructs the window, then calls Prepare,
 * Create and DoModal, as ShowMacroCreator does: Prepare looks up the button commands the
 * constructor registers, and Create uses the height Prepare sets. The controls edit data members
 * that OnInputDataChanged cleans and OnOk reads back. Whether m_edited is null decides between a
 * new macro and a rename. OnOk, OnCancel and Close end through Finish, except when OnOk rejects
 * the name and leaves the window open.
 */
#include "commands/MacroCreatorWnd.h"

#include <cstring>

#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/Shortcut.h"
#include "resources/StringTable.h"
#include "settings/PropertyManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr int kNameText = 1477, kDescriptionText = 1478, kAvailabilityText = 1628, kShortcutLabel = 1479;
constexpr int kNameHint = 1480, kDescriptionHint = 1481, kKeyButton = 1482, kOkText = 1483, kCancelText = 1484;
constexpr int kInvalidName = 42693, kNameInUse = 42694, kErrorCaption = 40083;
constexpr int kKeyInUse = 42656, kOverwriteCaption = 42657;
constexpr const char* kForbiddenInName = "#~@%&*()\t";
constexpr const char* kForbiddenInDescription = "\t";

SLabelStyle Aligned(int align) {
    SLabelStyle s;
    s.horizontalAlign = align;
    return s;
}

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string CutUtf8(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the cut
    // would fall inside a character, so it moves back to the lead byte and that character goes
    // whole. With limit 256 and a two-byte character at 255 and 256, end becomes 255.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Works byte by byte, which suits UTF-8 because the forbidden sets are ASCII and no byte of a
// multi-byte character matches them. strchr also finds the set's own terminator, so the extra '\0'
// test keeps an embedded zero byte.
std::string Without(const std::string& text, const char* forbidden) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!std::strchr(forbidden, c) || c == '\0') out.push_back(c);
    return out;
}

}  // namespace

CMacroCreatorWnd::CMacroCreatorWnd(IToolbarMetrics* metrics, CommandsContainer& registry, ICustomizeHost& host,
                                   CCM_Macro* edited)
    : CTQFloatingWindow(metrics), m_registry(registry), m_host(host), m_edited(edited) {
    SetWindowId(kNewCaption);
    // Three command names share OnOk: one for Enter in each text field and one for the button.
    AddCommand("MacroCreatorNameOk", &CMacroCreatorWnd::OnOk);
    AddCommand("MacroCreatorDescOk", &CMacroCreatorWnd::OnOk);
    AddCommand("MacroCreatorAddShortcut", &CMacroCreatorWnd::OnAddShortcut);
    AddCommand("MacroCreatorOk", &CMacroCreatorWnd::OnOk);
    AddCommand("MacroCreatorCancel", &CMacroCreatorWnd::OnCancel);
    m_nameWatch.SetSource(&m_name);
    m_descriptionWatch.SetSource(&m_description);
}

// The watches let go first, so that nothing calls back into a window being torn down. m_commands
// goes last because the control callbacks hold raw pointers to its buttons.
CMacroCreatorWnd::~CMacroCreatorWnd() {
    m_nameWatch.SetSource(nullptr);
    m_descriptionWatch.SetSource(nullptr);
    DestroyWindow();
    m_watermark.Release();
    m_availability.RemoveAll(false);
    m_commands.clear();
}

void CMacroCreatorWnd::AddCommand(const std::string& name, void (CMacroCreatorWnd::*handler)()) {
    m_commands[name] = std::make_unique<CCFW_Button<CMacroCreatorWnd>>(this, handler, name, &m_registry);
}

CCFW_Button<CMacroCreatorWnd>* CMacroCreatorWnd::FindButtonCommand(const std::string& name) const {
    auto it = m_commands.find(name);
    return it == m_commands.end() ? nullptr : it->second.get();
}

// Characters are removed before the cut, so the dropped ones do not use up the byte limit.
std::string CMacroCreatorWnd::CleanName(const std::string& text) {
    return CutUtf8(Without(text, kForbiddenInName), kMaxNameBytes);
}

std::string CMacroCreatorWnd::CleanDescription(const std::string& text) {
    return CutUtf8(Without(text, kForbiddenInDescription), kMaxDescriptionBytes);
}

void CMacroCreatorWnd::OnInputDataChanged(uint32_t id) {
    // What is typed or pasted loses the characters the field refuses.
    if (m_cleaning) return;
    // Set changes the very value being watched; the flag keeps a nested notification from starting
    // another cleaning.
    m_cleaning = true;
    // The top bit is masked off on both sides, so an id matches its field with or without it.
    id &= 0x7FFFFFFF;
    if (id == (m_name.GetId() & 0x7FFFFFFF)) {
        const std::string clean = CleanName(m_name.GetValue());
        // Set runs only when cleaning changed something, so acceptable typing is left alone. A
        // pasted "A#1" becomes "A1".
        if (clean != m_name.GetValue()) m_name.Set(clean);
    } else if (id == (m_description.GetId() & 0x7FFFFFFF)) {
        const std::string clean = CleanDescription(m_description.GetValue());
        if (clean != m_description.GetValue()) m_description.Set(clean);
    }
    m_cleaning = false;
}

void CMacroCreatorWnd::Prepare(std::unique_ptr<Corvane::CMacroData> recorded) {
    m_recorded = std::move(recorded);
    const bool editing = m_edited != nullptr;
    m_layoutHeight = editing ? 3.59375f : 5.59375f;
    if (editing && m_edited->GetData()) {
        m_name.Set(m_edited->GetData()->m_name);
        m_description.Set(m_edited->GetData()->m_description);
    }
    m_shortcutText.Set(GetKeyText(0, false, false, false));

    SUILayoutGrid& root = Grid();
    root.AddColumn(1, 1, 0);
    // The height is the sum of the form's rows below: two rows of 1 and one gap of 0.03125 when
    // editing, four rows and three gaps (4.09375) for a new macro. Adding a form row means
    // changing this and m_layoutHeight too.
    root.AddRow(editing ? 2.03125f : 4.09375f, 0, 0);
    root.AddRow(0.5f, 1, 0.5f);
    root.AddRow(1, 0, 0);
    SUILayoutGrid* form = root.GetSubGrid(0, 0);
    form->AddColumn(4, 0, 0), form->AddColumn(0.25f, 0, 0), form->AddColumn(2, 1, 0);
    form->AddRow(1, 0, 0), form->AddRow(0.03125f, 0, 0), form->AddRow(1, 0, 0);
    if (!editing)
        for (int i = 0; i < 2; ++i) form->AddRow(0.03125f, 0, 0), form->AddRow(1, 0, 0);
    // Enter in either field is "Ok"; the fields refuse what a name or a
    // description may not hold.
    auto enterRuns = [this](const char* command) {
        // The button is looked up once and captured as a raw pointer, so the name must be one the
        // constructor registered and m_commands must keep it for as long as the control can fire.
        CCFW_Button<CMacroCreatorWnd>* ok = FindButtonCommand(command);
        return [ok] { ok->RunWithState(1); };
    };
    AddStaticLabel(kNameText, Aligned(2), form->GetCellPath(0, 0));
    AddTextInput(&m_name, LoadLabelText(kNameHint), "Disabled", form->GetCellPath(2, 0));
    // m_controls.back() is the field just added, so these settings must directly follow their
    // AddTextInput.
    m_controls.back()->forbidden = kForbiddenInName;
    m_controls.back()->onEnter = enterRuns("MacroCreatorNameOk");
    AddStaticLabel(kDescriptionText, Aligned(2), form->GetCellPath(0, 2));
    AddTextInput(&m_description, LoadLabelText(kDescriptionHint), {}, form->GetCellPath(2, 2));
    m_controls.back()->forbidden = kForbiddenInDescription;
    m_controls.back()->onEnter = enterRuns("MacroCreatorDescOk");
    if (!editing) {
        // One row per shortcut context the reader may bind keys in.
        for (SShortcutTable* table : m_registry.GetShortcuts().Tables())
            if (table && !table->m_fixed)
                m_availability.AddItem(new SConstListDataWData(
                    table->m_description.empty() ? table->m_name : table->m_description,
                    static_cast<uintptr_t>(table->m_id)));
        // Walks to the row of kDefaultContext to preselect it. If no such row exists, no row is
        // selected here, and TargetContext falls back to the same context.
        STQListItemPtr row(&m_availability, STQListItemPtr::At::First);
        while (row.IsValid() && static_cast<SConstListDataWData*>(row.Item())->m_data != kDefaultContext)
            row.MoveNext(false);
        if (row.IsValid()) m_availability.Select(row);
        AddStaticLabel(kAvailabilityText, Aligned(2), form->GetCellPath(0, 4));
        AddValueDropList(&m_availability, 1, 10, -1.0f, form->GetCellPath(2, 4));
        AddStaticLabel(kShortcutLabel, Aligned(2), form->GetCellPath(0, 6));
        SUILayoutGrid* key = form->GetSubGrid(2, 6);
        key->AddRow(1, 0, 0);
        key->AddColumn(6, 1, 0), key->AddColumn(1, 0, 0);
        AddDynamicText(&m_shortcutText, Aligned(1), key->GetCellPath(0, 0));
        CCFW_Button<CMacroCreatorWnd>* choose = FindButtonCommand("MacroCreatorAddShortcut");
        AddCommandButton(LoadLabelText(kKeyButton), -1, key->GetCellPath(1, 0),
                         [choose](int32_t value) { choose->RunWithState(value); });
    }
    SUILayoutGrid* buttons = root.GetSubGrid(0, 2);
    buttons->AddRow(1, 0, 0);
    buttons->AddColumn(1, 1, 0), buttons->AddColumn(4, 0, 0), buttons->AddColumn(0.03125f, 0, 0);
    buttons->AddColumn(4, 0, 0), buttons->AddColumn(1, 1, 0);
    CCFW_Button<CMacroCreatorWnd>* ok = FindButtonCommand("MacroCreatorOk");
    CCFW_Button<CMacroCreatorWnd>* cancel = FindButtonCommand("MacroCreatorCancel");
    AddCommandButton(LoadLabelText(kOkText), -1, buttons->GetCellPath(1, 0), [ok](int32_t value) { ok->RunWithState(value); });
    AddCommandButton(LoadLabelText(kCancelText), -1, buttons->GetCellPath(3, 0),
                     [cancel](int32_t value) { cancel->RunWithState(value); });
    SetTitle(LoadLabelText(editing ? kEditCaption : kNewCaption));
    SetAvailableSize(m_layoutWidth, m_layoutHeight);
}

// Margins are added in layout units before scaling, so the sum is rounded to pixels once.
int CMacroCreatorWnd::CalcWidth() { return m_metrics->Scale(m_layoutWidth + 2 * GetMargin()); }

int CMacroCreatorWnd::CalcHeight() {
    return m_metrics->Scale(m_layoutHeight + GetTopOffset() + GetMargin() + m_bottomGap);
}

bool CMacroCreatorWnd::Create(HWND parent) {
    Grid().Measure(true);
    // Drawn at its own size: as high as the window with its caption.
    m_watermark.Load(kWatermarkIcon, m_layoutHeight + 1.0f + GetTopOffset() + GetMargin(), *m_metrics);
    if (!CTQFloatingWindow::Create(parent, kMovable)) return false;
    Layout();
    return true;
}

void CMacroCreatorWnd::DrawBackground(const SBackgroundPaint& paint) {
    CTQFloatingWindow::DrawBackground(paint);
    m_watermark.Draw(paint, 0);
}

// With no row selected, dynamic_cast of null gives null and the default context is answered.
int32_t CMacroCreatorWnd::TargetContext() const {
    const IListData* row = m_availability.SelectionRef().Item();
    const auto* context = dynamic_cast<const SConstListDataWData*>(row);
    return context ? static_cast<int32_t>(context->m_data) : kDefaultContext;
}

// Only remembers the key; the binding is made in OnOk, once the macro exists. A question is asked
// only when the key is bound to a command for which the command manager has an item.
void CMacroCreatorWnd::OnAddShortcut() {
    const ICustomizeHost::SKey key = m_host.CaptureKey();
    if (key.key != 0) {
        if (SShortcutTable* table = m_registry.GetShortcuts().FindTable(TargetContext())) {
            const Corvane::ICommandShortcut* bound =
                table->Find(MakeKeyValue(key.key, key.shift, key.ctrl, key.alt));
            CCommandManager* manager = GetCommandManager();
            const ICommandItem* item =
                bound && bound->GetCommand() && manager ? manager->FindItem(bound->GetCommand()->GetId()) : nullptr;
            if (item) {
                std::string text = LoadLabelText(kKeyInUse);
                const size_t at = text.find("%s");
                // The item's own label, without the key its menu text adds.
                const auto* labelled = dynamic_cast<const SCommandBaseItem*>(item);
                // A text without "%s" is shown unchanged.
                if (at != std::string::npos) text.replace(at, 2, labelled ? labelled->m_name : item->GetName());
                if (m_host.Ask(text, LoadLabelText(kOverwriteCaption), ICustomizeHost::kYesNo) != ICustomizeHost::kYes) return;
            }
        }
    }
    // Reached with key 0 as well, which clears an earlier choice. Answering anything but yes above
    // returns first and keeps the earlier key.
    m_key = key;
    // GetKeyText takes ctrl, alt, shift, while MakeKeyValue and SCommandShortcutKey take shift,
    // ctrl, alt.
    m_shortcutText.Set(GetKeyText(key.key, key.ctrl, key.alt, key.shift));
}

// "Chest CT 2" gives the base "MacroChestCT2" and first tries "MacroChestCT2ID0". If that belongs
// to a command with another display name, such as "Chest-CT 2", it goes on to ID1. Equal display
// names give equal bases, so a duplicate is met while counting up.
std::string CMacroCreatorWnd::ChooseCommandName(const std::string& displayName) const {
    std::string base = "Macro";
    for (char c : displayName)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) base.push_back(c);
    if (m_edited && m_edited->GetData() && m_edited->GetData()->m_name == displayName) return m_edited->GetName();
    bool ownCameUp = false;
    for (int n = 0;; ++n) {
        const std::string candidate = base + "ID" + std::to_string(n);
        Corvane::ICommand* command = m_registry.FindByName(candidate);
        if (!command) return ownCameUp ? m_edited->GetName() : candidate;
        // The edited macro's own name is no conflict, but counting goes on in case a later number
        // shows the same display name. If a free number comes first, the old name is kept. For a
        // new macro m_edited is null and never equals a found command, so ownCameUp implies a
        // non-null m_edited.
        if (command == m_edited) {
            ownCameUp = true;
            continue;
        }
        auto* macro = dynamic_cast<CCM_Macro*>(command);
        if (macro && macro->GetData() && macro->GetData()->m_name == displayName) return {};
    }
}

// All checks come before the first change to the registry, so a rejected name leaves everything as
// it was and the user can correct it. The modal result is 1 only for a saved edit; a newly made
// macro ends with 0, as a cancel does.
void CMacroCreatorWnd::OnOk() {
    const std::string name = CleanName(m_name.GetValue());
    const std::string description = CleanDescription(m_description.GetValue());
    if (name.empty()) {
        m_host.Ask(LoadLabelText(kInvalidName), LoadLabelText(kErrorCaption), ICustomizeHost::kOk | ICustomizeHost::kError);
        return;
    }
    const std::string commandName = ChooseCommandName(name);
    if (commandName.empty()) {
        m_host.Ask(LoadLabelText(kNameInUse), LoadLabelText(kErrorCaption), ICustomizeHost::kOk | ICustomizeHost::kError);
        return;
    }
    if (m_edited) {
        Corvane::CMacroData* data = m_edited->GetData();
        if (!data || (data->m_name == name && data->m_description == description)) {
            Finish(0);
            return;
        }
        // Name and id are copied before the macro leaves the registry, because SetName replaces
        // the name and Register needs the id again.
        const std::string oldName = m_edited->GetName();
        const int32_t id = m_edited->GetId();
        m_registry.RemoveMacro(oldName, false);
        if (commandName != oldName) {
            m_registry.ReuseMacroName(oldName);
            m_edited->SetName(commandName);
        }
        data->m_name = name;
        data->m_description = description;
        // Passing the former id registers the macro under the number it had before the rename.
        m_registry.GetMacros().Register(m_edited, id);
        m_registry.AddMacro(commandName);
        SaveMacrosAndShortcuts();
        Finish(1);
        return;
    }
    if (!m_recorded) {
        Finish(0);
        return;
    }
    m_recorded->m_name = name;
    m_recorded->m_description = description;
    // The macro takes over the recording, so m_recorded is empty from here on and the reset in
    // Finish has nothing to drop.
    auto* macro = new CCM_Macro(commandName, -1, std::move(m_recorded));
    m_registry.GetMacros().Register(macro, -1);
    m_registry.AddMacro(commandName);
    // This follows registration because the binding looks the command up by name. Without a key,
    // or without a table for the context, the macro is saved unbound.
    if (m_key.key != 0)
        if (SShortcutTable* table = m_registry.GetShortcuts().FindTable(TargetContext())) {
            auto* binding = new Corvane::SCommandShortcutKey(m_registry.FindByName(commandName), m_key.key,
                                                             m_key.shift, m_key.ctrl, m_key.alt, false);
            binding->SetTable(table);
        }
    SaveMacrosAndShortcuts();
    Finish(0);
}

// Both parts are put into the settings before the profile is written, so one write stores the
// macros together with the keys that refer to them.
void CMacroCreatorWnd::SaveMacrosAndShortcuts() {
    IPropertyManager& settings = m_host.Settings();
    m_registry.SaveMacros(&settings);
    settings.SetXML("Input/Shortcuts", m_registry.GetShortcuts().WriteText(), false);
    m_host.WriteUserProfile();
}

// Drops a recording that was not used, then ends DoModal with the given result.
void CMacroCreatorWnd::Finish(int result) {
    m_recorded.reset();
    EndModalLoop(result);
}

void CMacroCreatorWnd::OnCancel() { Finish(0); }

void CMacroCreatorWnd::Close() { Finish(0); }

// The window lives on this stack frame, and DoModal returns only after Finish. If Create fails,
// the recording is destroyed along with the window.
int ShowMacroCreator(CommandsContainer& registry, ICustomizeHost& host, IToolbarMetrics* metrics, HWND frame,
                     std::unique_ptr<Corvane::CMacroData> recorded) {
    if (!metrics || !recorded) return 0;
    CMacroCreatorWnd window(metrics, registry, host, nullptr);
    window.Prepare(std::move(recorded));
    if (!window.Create(frame)) return 0;
    return window.DoModal();
}
