#include "settings/DataProperty.h"

CDataProperty::CDataProperty(std::string name) : m_name(std::move(name)) {}

CDataProperty::~CDataProperty() { SetParent(nullptr); }

ITagLookUpTableBase* CDataProperty::GetTable(int) { return &DataLeafTable(); }

void CDataProperty::AddUserValues(uint32_t) {}
void CDataProperty::RemoveUserValues(uint32_t) {}

void CDataProperty::SetParent(CDataPropertyContainer* parent) {
    const uint32_t weight = UserValueWeight();
    if (m_parent && weight) m_parent->RemoveUserValues(weight);
    m_parent = parent;
    if (m_parent && weight) m_parent->AddUserValues(weight);
    // A leaf passes its dirty state on; an attached container does not.
    if (m_parent && m_dirty && !AsContainer()) m_parent->MarkDirty();
}

bool CDataProperty::IsMissing(bool defaultLayer) const {
    if (defaultLayer) return m_default == nullptr;
    if (m_user && m_user->Tag() == kTagInherit) return true;
    return !m_user && !m_default;
}

void CDataProperty::SetInherit() {
    if (m_user && m_user->Tag() == kTagInherit) return;
    SetUserValue(std::make_unique<SInheritDataValue>());
}

void CDataProperty::MarkDirty() {
    if (m_dirty) return;
    m_dirty = true;
    if (m_parent) m_parent->MarkDirty();
}

void CDataProperty::SetDefaultValue(std::unique_ptr<IDataPropertyValue> value) {
    if (value.get() == m_default.get()) {
        value.release();  // already held
        return;
    }
    if (value && m_default && value->Equals(*m_default)) return;
    m_default = std::move(value);
    MarkDirty();
}

void CDataProperty::SetUserValue(std::unique_ptr<IDataPropertyValue> value) {
    if (value.get() == m_user.get()) {
        value.release();
        return;
    }
    if (value && m_user && value->Equals(*m_user)) return;
    const bool had = m_user != nullptr;
    m_user = std::move(value);
    const bool has = m_user != nullptr;
    if (m_parent && had != has) {
        if (has) m_parent->AddUserValues(1);
        else m_parent->RemoveUserValues(1);
    }
    MarkDirty();
}

const IDataPropertyValue* CDataProperty::GetEffectiveValue(bool defaultLayer) const {
    if (defaultLayer) return m_default.get();
    if (m_user && m_user->Tag() == kTagInherit) return nullptr;
    return m_user ? m_user.get() : m_default.get();
}

bool CDataProperty::ReaderLayerIsDefault(IDataReader& reader) {
    // Without a layer on the context stack, values go to the user layer.
    if (!reader.HasContext()) return false;
    return *static_cast<const uint8_t*>(reader.TopContext()) == kDefaultLayer;
}

void CDataProperty::ReadIntoLayer(IDataReader& reader, int32_t tag) {
    const bool defaultLayer = ReaderLayerIsDefault(reader);
    std::unique_ptr<IDataPropertyValue> value;
    if (tag == -2) {
        // Bare text stands for a string value, unless a value is already set
        // (so blanks around a value element are ignored).
        if ((defaultLayer ? m_default : m_user) != nullptr) return;
        value = std::make_unique<SStringDataValue>(reader.ReadTextToken());
    } else if (tag >= kTagInt && tag <= kTagInherit) {
        CDataPropertyValueCreator creator;
        reader.PushContext(&value);
        creator.OnElement(reader, tag);
        reader.PopContext();
        if (!value) return;
    } else {
        return;  // an unknown element is skipped by the reader
    }
    if (defaultLayer) SetDefaultValue(std::move(value));
    else SetUserValue(std::move(value));
}

void CDataProperty::OnElement(IDataReader& reader, int32_t tag) { ReadIntoLayer(reader, tag); }

void CDataProperty::Write(IDataWriter& writer) {
    if (m_user) writer.WriteObject(*m_user);
}

// ---------------------------------------------------------------------------

CDataPropertyContainer::CDataPropertyContainer(std::string name, int32_t kind)
    : CDataProperty(std::move(name)), m_kind(kind) {}

CDataPropertyContainer::~CDataPropertyContainer() {
    // Leave the parent first (with the whole count), then drop the children
    // without walking the counts up for each of them.
    SetParent(nullptr);
    for (auto& child : m_children) {
        if (child) child->m_parent = nullptr;
    }
    m_children.clear();
}

ITagLookUpTableBase* CDataPropertyContainer::GetTable(int) {
    return static_cast<SStringTagLookUpTable*>(this);
}

void CDataPropertyContainer::AddUserValues(uint32_t count) {
    m_userCount += count;
    if (m_parent) m_parent->AddUserValues(count);
}

void CDataPropertyContainer::RemoveUserValues(uint32_t count) {
    m_userCount = count > m_userCount ? 0 : m_userCount - count;
    if (m_parent) m_parent->RemoveUserValues(count);
}

CDataProperty* CDataPropertyContainer::FindChild(std::string_view name) {
    auto it = m_childIndex.find(name);
    return it == m_childIndex.end() ? nullptr : m_children[static_cast<size_t>(it->second)].get();
}

void CDataPropertyContainer::ClearUserValues() {
    for (auto& child : m_children) {
        if (child && !child->IsLocalOnly()) child->ClearUserValues();
    }
    SetUserValue(nullptr);
}

void CDataPropertyContainer::ClearDirty() {
    if (!m_dirty) return;  // nothing below can be dirty
    m_dirty = false;
    for (auto& child : m_children) {
        if (child) child->ClearDirty();
    }
}

int32_t CDataPropertyContainer::FindTag(std::string_view name) {
    const int32_t id = SStringTagLookUpTable::FindTag(name);
    if (id >= 0) return id;
    AddChild(std::make_unique<CDataProperty>(std::string(name)));
    return static_cast<int32_t>(m_children.size()) - 1;
}

void CDataPropertyContainer::AddChild(std::unique_ptr<CDataProperty> property) {
    const auto index = static_cast<int32_t>(m_children.size());
    CDataProperty* child = property.get();
    m_children.push_back(std::move(property));
    m_childIndex[std::string_view(child->m_name)] = index;
    child->SetParent(this);
    AddTag(index, child->m_name);
}

std::unique_ptr<CDataProperty> CDataPropertyContainer::RemoveChild(CDataProperty* property) {
    if (!property) return nullptr;
    auto it = m_childIndex.find(property->m_name);
    if (it == m_childIndex.end() || m_children[static_cast<size_t>(it->second)].get() != property) return nullptr;
    const int32_t index = it->second;
    m_childIndex.erase(it);
    RemoveTag(index);
    std::unique_ptr<CDataProperty> owned = std::move(m_children[static_cast<size_t>(index)]);
    owned->SetParent(nullptr);
    return owned;
}

void CDataPropertyContainer::OnElement(IDataReader& reader, int32_t tag) {
    if (tag < 0 || static_cast<size_t>(tag) >= m_children.size() || !m_children[static_cast<size_t>(tag)]) return;
    CDataProperty* child = m_children[static_cast<size_t>(tag)].get();
    // The element replaces the child's own value of that layer.
    if (ReaderLayerIsDefault(reader)) {
        if (child->m_default) {
            child->m_default.reset();
            child->MarkDirty();
        }
    } else {
        child->SetUserValue(nullptr);
    }
    reader.ReadChildren(child);
}

void CDataPropertyContainer::Write(IDataWriter& writer) {
    if (m_localOnly) return;
    for (size_t i = 0; i < m_children.size(); ++i) {
        CDataProperty* child = m_children[i].get();
        if (!child || !child->IsSaved() || !child->HasUserValues()) continue;
        writer.BeginElement(static_cast<int32_t>(i));
        writer.WriteObject(*child);
        writer.EndElement();
    }
}
