/*
 * Builds the names, descriptions, values and pictures of the items that stand for commands in the
 * interface. Texts come from the caller or the string table, and GetName and GetDescription add
 * the command's key each time they are asked. Simple and menu items own a private value, while
 * state list and multi-image items take their look from a value that may be shared, refreshed
 * through OnInputDataChanged. Those two clear their sources in their destructors.
 */
#include "commands/CommandItems.h"

#include <algorithm>

#include "StringTable.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/Shortcut.h"

void LoadItemTexts(int32_t id, std::string& name, std::string& description) {
    const std::string_view text = LoadStringText(id);
    // The name stands before the tab and the description after it: "Open\tOpens a file" splits in
    // two. Without a tab the whole text serves as both.
    const size_t tab = text.find('\t');
    name = std::string(text.substr(0, tab));
    description = tab == std::string_view::npos ? name : std::string(text.substr(tab + 1));
}

namespace {
std::string StringText(int32_t id) { return std::string(LoadStringText(id)); }
}  // namespace

SCommandBaseItem::SCommandBaseItem(int32_t id, std::string name, std::string description, float width, float height)
    : m_name(std::move(name)), m_description(std::move(description)), m_width(width), m_height(height), m_id(id),
      m_iconId(id) {}

SCommandBaseItem::SCommandBaseItem(int32_t nameStringId, int32_t descriptionStringId, float width, float height)
    : m_name(StringText(nameStringId)), m_description(StringText(descriptionStringId)), m_width(width), m_height(height),
      m_id(-1), m_iconId(-1) {}

SCommandBaseItem::SCommandBaseItem(int32_t id, float width, float height)
    : m_width(width), m_height(height), m_id(id), m_iconId(id) {
    LoadItemTexts(id, m_name, m_description);
}

namespace {
// " (key)" for the key of the item's command, or "".
std::string KeySuffix(int32_t id) {
    CommandsContainer* registry = GetCommands();
    Corvane::ICommand* command = registry ? registry->FindById(id) : nullptr;
    if (!command) return {};
    // Looked up on each call rather than stored, so a changed shortcut shows the next time the
    // text is fetched.
    const std::string key = CommandKeyText(*command, registry->GetShortcuts());
    return key.empty() ? std::string() : " (" + key + ")";
}
}  // namespace

std::string SCommandItem::GetName() const {
    // An empty name stays empty, so no item shows a bare key in brackets.
    return m_name.empty() ? m_name : m_name + KeySuffix(m_id);
}

std::string SCommandItem::GetDescription() const {
    return m_description.empty() ? m_description : m_description + KeySuffix(m_id);
}

SCommandSimpleItem::SCommandSimpleItem(int32_t commandId, float width, float height)
    : SCommandItem(static_cast<int32_t>(static_cast<uint32_t>(commandId) & 0x7FFFFFFF), width, height, nullptr),
      m_ownValue(std::make_unique<SInputData<int32_t>>(static_cast<uint32_t>(commandId) & 0x7FFFFFFF, 0)) {
    // The base is built before m_ownValue exists, so it gets null and the pointer is set here.
    m_value = m_ownValue.get();
}

SCommandMenuItem::SCommandMenuItem(int32_t id, std::string name, std::string description)
    : SCommandItem(id, std::move(name), std::move(description), -1.0f, 1.0f, nullptr),
      m_ownValue(std::make_unique<SInputData<int32_t>>(static_cast<uint32_t>(id) & 0x7FFFFFFF, 0)) {
    m_value = m_ownValue.get();
}

SCommandStateListItem::SCommandStateListItem(int32_t id, std::string name, std::string description, float width,
                                             float height, SInputData<int32_t>* value, CCommandManager& manager)
    : SCommandMultiStateItem(id, std::move(name), std::move(description), width, height, value, -1), m_manager(manager) {
    m_initialName = m_name;
    m_initialDescription = m_description;
    m_holder.SetSource(value);
    Apply();
}

SCommandStateListItem::~SCommandStateListItem() { m_holder.SetSource(nullptr); }

void SCommandStateListItem::AddState(int32_t commandId) {
    // An id that is not found, or belongs to another kind of item, is ignored. The found item is
    // kept by pointer and not owned, so it must outlive its use here.
    auto* state = dynamic_cast<SCommandMultiStateItem*>(m_manager.FindItem(commandId));
    if (!state) return;
    m_stateIds.push_back(commandId);
    // A second state with the same value replaces the first in this lookup, though both ids stay
    // in m_stateIds.
    m_states[state->m_stateValue] = state;
    // The value may have been set before its state was added, so a match is shown at once.
    if (m_value && m_value->GetValue() == state->m_stateValue) Apply();
}

void SCommandStateListItem::OnInputDataChanged(uint32_t id) {
    if (!(id & kInputDataEnabledBit)) Apply();
}

void SCommandStateListItem::Apply() {
    if (!m_value) return;
    auto it = m_states.find(m_value->GetValue());
    // A value without a state keeps the look of the last one that matched.
    if (it == m_states.end()) return;
    const SCommandMultiStateItem* state = it->second;
    m_selectedStateId = state->m_id;
    if (state->m_iconId != m_iconId) m_iconId = state->m_iconId;
    m_description = state->m_description;
    m_name = state->m_name;
    if (state->m_stateValue != m_stateValue) m_stateValue = state->m_stateValue;
}

SCommandMultiImageItem::SCommandMultiImageItem(int32_t id, std::string name, std::string description, float width,
                                               float height, SInputData<int32_t>* value)
    : SCommandMultiStateItem(id, std::move(name), std::move(description), width, height, value, -2) {
    m_iconId = 0;
    // Without a value from the caller the item owns a stand-alone one, and SetValueSource later
    // ties it to a bound value instead of replacing it.
    if (!value) {
        m_shown = std::make_unique<SInputData<int32_t>>(static_cast<uint32_t>(id), 0);
        m_value = m_shown.get();
    }
    m_holder.SetSource(m_value);
}

SCommandMultiImageItem::~SCommandMultiImageItem() {
    // Both sources are cleared in the body, before the members, m_shown among them, are destroyed.
    m_bound.SetSource(nullptr);
    m_holder.SetSource(nullptr);
}

// Carries a change of the bound value into m_shown: the enabled state or the value, as the bit in
// id tells. OnInputDataChanged covers the way back.
void SCommandMultiImageItem::Follow(uint32_t id) {
    SInputData<int32_t>* bound = m_bound.GetSource();
    if (!m_shown || !bound) return;
    if (id & kInputDataEnabledBit) m_shown->SetEnabled(bound->IsEnabled());
    else m_shown->SetValue(bound->GetValue(), nullptr);
}

void SCommandMultiImageItem::AddImage(int32_t iconId) {
    // Without its value yet the item shows the picture of value 0, so a
    // widget made before the value is bound still draws a picture.
    if (m_iconId == 0) {
        const int32_t v = m_value ? m_value->GetValue() : 0;
        // Negative values map by complement: -1 gives picture 0 and -3 gives picture 2. Unlike
        // negation, this cannot overflow for the smallest int32.
        const int32_t index = v >= 0 ? v : ~v;
        // The size before the push is the index of the new picture, so with value 2 the third
        // AddImage call sets the icon.
        if (static_cast<size_t>(index) == m_icons.size()) m_iconId = iconId;
    }
    m_icons.push_back(iconId);
}

void SCommandMultiImageItem::SetValueSource(SInputData<int32_t>* value) {
    if (m_shown) {
        // Bound before the copy, so a change callback from m_shown compares with the new source
        // and cannot write into the previous one.
        m_bound.SetSource(value);
        m_shown->SetValue(value ? value->GetValue() : 0, nullptr);
    } else {
        m_value = value;
        m_holder.SetSource(value);
    }
    // Refreshes the picture even when the new value equals the old; 0 carries no enabled bit, so
    // it counts as a value change.
    OnInputDataChanged(0);
}

void SCommandMultiImageItem::OnInputDataChanged(uint32_t id) {
    if ((id & kInputDataEnabledBit) || !m_value) return;
    const int32_t v = m_value->GetValue();
    // A widget's click goes on to the bound value.
    if (SInputData<int32_t>* bound = m_bound.GetSource(); bound && bound->GetValue() != v) bound->SetValue(v, &m_bound);
    const int32_t index = v >= 0 ? v : ~v;
    // Values past the last picture show the last one (a loud input level).
    if (!m_icons.empty()) m_iconId = m_icons[std::min(static_cast<size_t>(index), m_icons.size() - 1)];
}
